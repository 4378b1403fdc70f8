/*
 * Turns a native document into structures of an open file and an open file back into a document.
 * Reading first decodes the bytes into one tree with packed record lists, then walks that tree and
 * builds one structure per element of "structures", or a single one from the root when that key is
 * absent. Writing goes the other way through a DocumentStream whose sink is either a byte vector
 * or a safe file writer, so both outputs share one path. Fields of the open file are set under its
 * listMutex, taken briefly and not held while a structure is built.
 */
#include "io/native/NativeDocument.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>
#include <shared_mutex>

#include <nlohmann/json.hpp>

#include "appcore/StructureCallbacksImpl.h"
#include "appcore/StructureList.h"
#include "environment/PathRegistry.h"
#include "environment/ProgramVersion.h"
#include "io/native/DocumentStream.h"
#include "io/native/JsonGuard.h"
#include "io/native/StructureJson.h"
#include "io/readers/ReaderSupport.h"
#include "platform/SafeFile.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"

using nlohmann::json;

namespace {

constexpr std::uint32_t kDocumentStructureFlags = kNoDefaultView | kNoDefaultLights;

// A fresh result carries no structures and no warnings, so returning it from the middle of a read
// drops the caller's partial result, and with it the references to the structures made so far.
NativeReadResult failWith(std::string_view message) {
    NativeReadResult result;
    result.error = std::string(message);
    return result;
}

// Reads the structure object and frees its record lists as it goes.
std::shared_ptr<Structure> readOneStructure(json& value, OpenStructures& file) {
    // The structure takes its callbacks from the file it will belong to. A creation that fails and
    // content that cannot be read both come back as null, which readRoot turns into the format
    // error.
    std::shared_ptr<Structure> structure = createStructure(file.callbacksHolder, "", kDocumentStructureFlags);
    if (!structure) return nullptr;
    StructureFromJson reader(&value, true);
    if (!reader.execute(*structure)) return nullptr;
    return structure;
}

// Members that are missing or of the wrong type are passed over and leave the file's present
// value, so a damaged "file" object does not make the read fail.
void takeDocumentInfo(const json& root, OpenStructures& file) {
    const auto it = root.find("file");
    if (it == root.end() || !it->is_object()) return;
    const json& info = *it;
    // One lock spans the four members, so another thread that takes listMutex sees the old
    // identity or the new one, not a mixture.
    std::lock_guard lock(file.listMutex);
    if (const auto v = info.find("uuid"); v != info.end() && v->is_string()) file.uuid = v->get<std::string>();
    // Any non-negative integer: the binary encoding stores small unsigned values with
    // signed markers, so insisting on an unsigned value would lose our own revisions.
    if (const auto v = info.find("revision"); v != info.end()) {
        // The unsigned test has to come first, because the library's is_number_integer also
        // accepts unsigned values, and one above the signed 64-bit range would not survive the
        // signed conversion. A signed 5 is stored as 5; a signed -1 leaves the revision alone.
        if (v->is_number_unsigned()) file.revision = v->get<std::uint64_t>();
        else if (v->is_number_integer() && v->get<std::int64_t>() >= 0)
            file.revision = static_cast<std::uint64_t>(v->get<std::int64_t>());
    }
    if (const auto v = info.find("created"); v != info.end() && v->is_string()) file.created = v->get<std::string>();
    if (const auto v = info.find("lastSaved"); v != info.end() && v->is_string()) file.lastSaved = v->get<std::string>();
}

// Non-recursive: the decoder allows nesting deep enough to exhaust a thread's stack.
bool holdsNonFiniteNumber(const json& root) {
    // The pointers refer into `root`, which must not change during the walk. Packed record lists
    // are binary values, neither float nor structured, so the walk passes over them; their numbers
    // are covered by the `nonFinite` flag of the decoder.
    std::vector<const json*> pending{&root};
    while (!pending.empty()) {
        const json* value = pending.back();
        pending.pop_back();
        if (value->is_number_float()) {
            if (!std::isfinite(value->get<double>())) return true;
        } else if (value->is_structured()) {
            for (const json& child : *value) pending.push_back(&child);
        }
    }
    return false;
}

// Needs a mutable tree, since the record lists are freed while the structures are read. The
// identity is taken last, after the structures have succeeded, so a failed document leaves uuid,
// revision and dates untouched; the active index, by contrast, is already reset by then.
NativeReadResult readRoot(json& root, OpenStructures& file, bool takeInfo) {
    NativeReadResult result;
    if (holdsNonFiniteNumber(root)) return failWith(kDocumentFormatError);
    {
        // The lock ends with this block, before a structure is created, and is taken again further
        // down for the single assignment of the new index.
        std::lock_guard lock(file.listMutex);
        file.activeIndex = 0;
    }
    // Any root that is not an object, or has no "structures", takes the last branch and is handed
    // whole to the structure reader, so a lone structure object is a valid document too.
    const auto structures = root.is_object() ? root.find("structures") : root.end();
    if (root.is_object() && structures != root.end()) {
        if (!structures->is_array()) return failWith(kDocumentFormatError);
        // Elements past the limit are not looked at, so a malformed one there adds nothing beyond
        // the warning.
        const std::size_t count = std::min(structures->size(), kMaxStructuresPerFile);
        if (structures->size() > kMaxStructuresPerFile) result.warnings.emplace_back(kTooManyStructuresWarning);
        result.structures.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            json& element = (*structures)[i];
            if (!element.is_object()) return failWith(kDocumentFormatError);
            std::shared_ptr<Structure> structure = readOneStructure(element, file);
            if (!structure) return failWith(kDocumentFormatError);
            result.structures.push_back(std::move(structure));
        }
        if (const auto active = root.find("activeStructure"); active != root.end() && active->is_number_integer()) {
            // Only the low 32 bits count, read as a signed number: -1 becomes 0xFFFFFFFF and then
            // -1 again, which the range test rejects. The test uses `count`, not the size of the
            // array, so an index that names a structure cut off by the limit leaves the first one
            // active.
            const std::uint64_t raw = active->is_number_unsigned() ? active->get<std::uint64_t>()
                                                                   : static_cast<std::uint64_t>(active->get<std::int64_t>());
            const std::int32_t index = static_cast<std::int32_t>(static_cast<std::uint32_t>(raw));
            if (index >= 0 && static_cast<std::size_t>(index) < count) {
                std::lock_guard lock(file.listMutex);
                file.activeIndex = static_cast<std::uint64_t>(index);
            }
        }
    } else {
        std::shared_ptr<Structure> structure = readOneStructure(root, file);
        if (!structure) return failWith(kDocumentFormatError);
        result.structures.push_back(std::move(structure));
    }
    if (takeInfo && root.is_object()) takeDocumentInfo(root, file);
    result.ok = true;
    return result;
}

}  // namespace

namespace {

// The document's tree with its record lists packed; the error to report when it fails.
std::string_view decodeDocument(std::span<const std::uint8_t> bytes, NativeEncoding encoding, json& root) {
    bool nonFinite = false;
    // An empty return text stands for success, which is what readNativeDocument tests for; the
    // error constants are non-empty.
    if (!decodeDocumentGuarded(bytes, encoding == NativeEncoding::Ubjson, root, nonFinite))
        return encoding == NativeEncoding::Ubjson ? kUbjsonSyntaxError : kJsonSyntaxError;
    // A number that is not finite in a record fails the document as it does elsewhere.
    if (nonFinite) return kDocumentFormatError;
    return {};
}

}  // namespace

NativeReadResult readNativeDocument(std::span<const std::uint8_t> bytes, NativeEncoding encoding, OpenStructures& file,
                                    bool takeInfo) {
    try {
        json root;
        if (const std::string_view error = decodeDocument(bytes, encoding, root); !error.empty()) return failWith(error);
        return readRoot(root, file, takeInfo);
    } catch (...) {
        // Allocation and the library's typed getters can throw. Whatever arrives here is reported
        // as a format error, and the structures built so far go away with the unwound result.
        return failWith(kDocumentFormatError);
    }
}

NativeReadResult readNativeDocument(std::vector<std::uint8_t>&& bytes, NativeEncoding encoding, OpenStructures& file,
                                    bool takeInfo) {
    // Swapping with an empty temporary releases the vector's storage, where clear() would keep its
    // capacity. The span passed on refers to that storage, so it is dangling once the callback has
    // run.
    return readDisposableNativeDocument(bytes, encoding, file, takeInfo, [&bytes] { std::vector<std::uint8_t>().swap(bytes); });
}

NativeReadResult readDisposableNativeDocument(std::span<std::uint8_t> bytes, NativeEncoding encoding,
                                              OpenStructures& file, bool takeInfo,
                                              const std::function<void()>& decoded) {
    try {
        json root;
        bool nonFinite = false;
        std::string_view error;
        if (!decodeDisposableDocumentGuarded(bytes, encoding == NativeEncoding::Ubjson, root, nonFinite))
            error = encoding == NativeEncoding::Ubjson ? kUbjsonSyntaxError : kJsonSyntaxError;
        else if (nonFinite)
            error = kDocumentFormatError;
        // Called whether or not the decoding succeeded, and before readRoot, so that the input and
        // the structures do not occupy memory together. Nothing below may touch `bytes`; the error
        // text is a view of a constant and does not depend on them.
        if (decoded) decoded();
        if (!error.empty()) return failWith(error);
        return readRoot(root, file, takeInfo);
    } catch (...) {
        return failWith(kDocumentFormatError);
    }
}

namespace {

// The document as one stream: the program header and "file" as whole values, each
// structure object record by record inside "structures". False with the reason in
// `error` (when given) when a structure cannot be written whole, memory ran out or the
// sink refused bytes (then `sinkError` says why).
bool streamDocument(OpenStructures& file, DocumentStream& stream, std::string* error, const char* sinkError) {
    try {
        json head = json::object();
        writeDocumentInfo(file, head);
        bool listed = false;
        // Returns false with the reason already set. `listed` records that the array was written,
        // so that it appears exactly once wherever its place in the key order falls.
        const auto structures = [&]() -> bool {
            stream.key("structures");
            stream.beginArray();
            const std::size_t count = file.size();
            for (std::size_t i = 0; i < count; ++i) {
                const std::shared_ptr<Structure> structure = file.at(i);
                // An index that yields no structure is passed over; the count was read before the
                // loop and listMutex is not held across it.
                if (!structure) continue;
                if (streamStructureObject(*structure, stream)) continue;
                if (error != nullptr) {
                    // A failed structure has two possible causes: if the stream itself broke, the
                    // sink is to blame and the structure's name would mislead; otherwise the
                    // structure could not be written whole and is named.
                    if (!stream.ok()) {
                        *error = sinkError;
                    } else {
                        std::string name;
                        {
                            // Taken only after streamStructureObject has returned, and released
                            // before the message is composed.
                            std::shared_lock lock(structure->registryMutex);
                            name = structure->sceneContext()->tag;
                        }
                        *error = "The structure '" + name +
                                 "' cannot be saved completely: its unit cell is invalid or memory ran out.";
                    }
                }
                return false;
            }
            stream.endArray();
            listed = true;
            return true;
        };
        stream.beginObject();
        // The library keeps object keys sorted, so the array is slipped in before the first key
        // greater than "structures". "file" sorts before it; a key such as "version" would come
        // after it.
        for (const auto& [name, value] : head.items()) {
            if (!listed && std::string_view("structures") < name && !structures()) return false;
            stream.member(name, value);
        }
        // Covers a header with no key that sorts after "structures".
        if (!listed && !structures()) return false;
        stream.endObject();
        // Bytes may still be buffered at this point, so a sink that refuses the final ones is
        // noticed here; without this check a truncated document would count as written.
        if (!stream.flush()) {
            if (error != nullptr) *error = sinkError;
            return false;
        }
        return true;
    } catch (...) {
        if (error != nullptr) *error = "Out of memory.";
        return false;
    }
}

}  // namespace

bool encodeNativeDocument(OpenStructures& file, NativeEncoding encoding, std::vector<std::uint8_t>& out,
                          std::string* error) {
    out.clear();
    DocumentStream stream(encoding == NativeEncoding::Ubjson, [&out](const std::uint8_t* bytes, std::size_t size) {
        // Growing the vector can throw; turning that into a refusal lets the stream stop in the
        // ordinary way and report the sink's error.
        try {
            out.insert(out.end(), bytes, bytes + size);
            return true;
        } catch (...) {
            return false;
        }
    });
    if (streamDocument(file, stream, error, "Out of memory.")) return true;
    // The vector may hold the beginning of a document by now, and a caller must not mistake it for
    // a whole one.
    out.clear();
    return false;
}

std::string structureToJsonText(Structure& structure) {
    try {
        json object = json::object();
        writeProgramHeader(object);
        StructureToJson(&object).execute(structure);
        // With the replacing handler a damaged text still gives output, where the library's
        // default handler would throw and the result would be empty. An empty string thus means
        // failure, since an object dumps to at least two braces.
        return object.dump(-1, ' ', false, json::error_handler_t::replace);
    } catch (...) {
        return std::string();
    }
}

bool writeFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes, std::string& error) {
    return Platform::writeFileSafely(pathFromUtf8(path), bytes, error);
}

// The order is open, stream, then commit; commit runs only after the whole document, including the
// final flush, was accepted. A failure while streaming cancels the writer instead.
bool saveNativeDocument(OpenStructures& file, const std::string& path, NativeEncoding encoding, std::string& error) {
    Platform::SafeFileWriter target(pathFromUtf8(path));
    if (!target.open()) {
        error = target.error();
        return false;
    }
    DocumentStream stream(encoding == NativeEncoding::Ubjson, [&target](const std::uint8_t* bytes, std::size_t size) {
        return target.write(bytes, size);
    });
    // The reason of a refused write is the file's own.
    std::string reason;
    if (!streamDocument(file, stream, &reason, "")) {
        // The sink's text was passed as empty, so an empty reason means the file refused bytes and
        // the writer knows why; a structure that could not be written brings its own message.
        error = reason.empty() ? target.error() : reason;
        target.cancel();
        return false;
    }
    if (!target.commit()) {
        error = target.error();
        return false;
    }
    return true;
}
