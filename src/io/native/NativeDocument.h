#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class OpenStructures;
class Structure;

// The two encodings of a native document; the values are the format ids.
enum class NativeEncoding : std::uint16_t { Ubjson = 1, Json = 2 };

inline constexpr std::string_view kUbjsonSyntaxError =
    "Syntax error while parsing the Vexoral file. The UBJSON format appears to be invalid.";
inline constexpr std::string_view kJsonSyntaxError =
    "Syntax error while parsing the Vexoral file. The JSON format appears to be invalid.";
inline constexpr std::string_view kDocumentFormatError =
    "Syntax error while parsing the Vexoral file. The file format appears to be invalid.";

struct NativeReadResult {
    bool ok = false;
    std::vector<std::shared_ptr<Structure>> structures;  // in file order; not yet in the list
    std::string error;                                   // one of the texts above when !ok
    std::vector<std::string> warnings;
};

// Decodes a whole document and reads each of its structures into a new structure of
// `file` (numbered from its counter, without default view or lights), at most
// kMaxStructuresPerFile of them (then with a warning). A number that is not finite
// anywhere in the document fails it: the program's sums and tests assume finite values. A failure
// discards every structure made by this read. The active index of `file` is reset to 0
// and then set from "activeStructure" when that names one of the structures (under
// listMutex). The document's identity ("file": uuid, revision, created, lastSaved) is
// taken only when `takeDocumentInfo`: an import into an already open file keeps that
// file's identity. Never throws. Locks: the caller holds no lock of `file`.
NativeReadResult readNativeDocument(std::span<const std::uint8_t> bytes, NativeEncoding encoding,
                                    OpenStructures& file, bool takeDocumentInfo);
// The same for bytes that are no longer needed: they are freed once decoded, before the
// structures are made, and their pages go back to the system while they are decoded.
NativeReadResult readNativeDocument(std::vector<std::uint8_t>&& bytes, NativeEncoding encoding,
                                    OpenStructures& file, bool takeDocumentInfo);
// The same for bytes of another owner that gives them up: their pages go back to the
// system while they are decoded (what they hold afterwards is unspecified), and `decoded`
// is called once they are no longer read, so that the owner frees them before the
// structures are made.
NativeReadResult readDisposableNativeDocument(std::span<std::uint8_t> bytes, NativeEncoding encoding,
                                              OpenStructures& file, bool takeDocumentInfo,
                                              const std::function<void()>& decoded);

// The whole file as a document: program header, "file", "activeStructure" when due,
// and "structures". False when memory ran out or a structure cannot be written whole,
// with the reason in `error` when given. Locks: takes listMutex and each structure's
// locks in turn; the caller holds none of them.
bool encodeNativeDocument(OpenStructures& file, NativeEncoding encoding, std::vector<std::uint8_t>& out,
                          std::string* error = nullptr);

// One structure object as compact JSON text with the program header beside the blocks
// (the clipboard form); invalid UTF-8 in texts becomes U+FFFD.
std::string structureToJsonText(Structure& structure);

// Writes `bytes` to `path` (UTF-8) through the safe writer: a failed write, sync or
// rename leaves the previous file as it was. False with the system's reason on failure.
bool writeFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes, std::string& error);

// The document of encodeNativeDocument streamed through the safe writer (as
// writeFileAtomically), so a large document is never held whole in memory.
bool saveNativeDocument(OpenStructures& file, const std::string& path, NativeEncoding encoding, std::string& error);
