#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/native/NativeDocument.h"

class QImage;

inline constexpr std::string_view kNotPngError = "This file does not appear to be a PNG image file.";
inline constexpr std::string_view kNoEmbeddedDataError =
    "This PNG image file does not contain any embedded structural data.";

// The private ancillary chunk that carries a UBJSON document inside a PNG image.
inline constexpr char kDocumentChunkType[5] = "bvXr";

// Stream positions (of each chunk's length field) found by scanPngChunks.
struct PngChunkScan {
    std::streamoff ihdr = 0;
    std::streamoff lastIdat = 0;
    std::streamoff iend = 0;
    std::streamoff document = 0;  // the last document chunk before IEND
    bool valid = false;           // signature, sound chunks up to IEND, IHDR and IDAT seen
    bool hasDocument = false;
};

// The CRC-32 of PNG chunks (reflected polynomial EDB88320, all-ones start, complemented).
std::uint32_t pngCrc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0xFFFFFFFFu);

// Walks the chunks up to IEND, checking each CRC. Chunk data are read piecewise, so a
// declared length larger than the rest of the stream ends the scan without reserving it.
PngChunkScan scanPngChunks(std::istream& stream);
// The data of the document chunk found by the scan; empty when there is none.
std::vector<std::uint8_t> readDocumentChunk(std::istream& stream, const PngChunkScan& scan);
// False for a null buffer or a stream not good; true at once for n = 0; else whether all
// n bytes arrived.
bool readExactly(std::istream& stream, std::uint8_t* buffer, std::size_t n);

// Reads the document embedded in a PNG file's bytes; the errors are the two texts above,
// or those of the inner UBJSON read. `takeDocumentInfo` as readNativeDocument.
NativeReadResult readPngDocument(std::span<const std::uint8_t> bytes, OpenStructures& file, bool takeDocumentInfo);

// Inserts a document chunk holding `payload` right before IEND of a sound PNG (replacing
// document chunks it already had). False when `png` is no sound PNG or the payload does
// not fit a chunk.
bool embedDocumentChunk(std::vector<std::uint8_t>& png, std::span<const std::uint8_t> payload);

// The image as PNG bytes carrying the whole file as a UBJSON document.
bool encodePngDocument(OpenStructures& file, const QImage& image, std::vector<std::uint8_t>& out);
// encodePngDocument, then writeFileAtomically.
bool savePngDocument(OpenStructures& file, const QImage& image, const std::string& path, std::string& error);
