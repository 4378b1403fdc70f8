#include "io/native/DocumentReaders.h"

#include <iterator>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "appcore/StructureList.h"
#include "io/formats/MemoryStream.h"
#include "io/native/NativeDocument.h"
#include "io/native/PngContainer.h"

namespace {

std::vector<std::uint8_t> remainingBytes(std::istream& stream) {
    std::vector<std::uint8_t> bytes;
    // Sized once where the stream can tell its length, so that a large document is not
    // held twice while the buffer grows.
    const std::istream::pos_type here = stream.tellg();
    if (here != std::istream::pos_type(-1)) {
        if (stream.seekg(0, std::ios::end)) {
            const std::istream::pos_type end = stream.tellg();
            if (end != std::istream::pos_type(-1) && end >= here) bytes.reserve(static_cast<std::size_t>(end - here));
        }
        stream.clear();
        stream.seekg(here);
    }
    char buffer[65536];
    while (stream.good()) {
        stream.read(buffer, sizeof buffer);
        bytes.insert(bytes.end(), buffer, buffer + stream.gcount());
    }
    return bytes;
}

// Only a file record that holds no structure yet takes the document's identity.
bool isNewFile(const OpenStructures& structures) { return structures.size() == 0; }

void finish(StructureReader& reader, ReadResult& out, NativeReadResult&& result) {
    if (!result.ok) {
        reader.postLoadFlags = {};
        reader.fail(out, result.error);
        return;
    }
    reader.postLoadFlags = kDocumentPostLoadFlags;
    for (std::string& warning : result.warnings) reader.addWarning(std::move(warning));
    out = std::move(result.structures);
}

void readDocument(StructureReader& reader, ReadResult& out, std::istream& stream, OpenStructures& structures,
                  NativeEncoding encoding) {
    reader.clearMessages();
    // A file the loader holds in memory is decoded where it lies (a copy would hold a large
    // document twice); when the loader lets it go (releaseInput), its pages go back as it
    // is decoded, and it is freed once decoded.
    if (const auto* memory = dynamic_cast<const MemoryStreamBuffer*>(stream.rdbuf())) {
        const std::string_view text = memory->remaining();
        if (reader.releaseInput) {
            // The loader's own buffer, which releaseInput hands over.
            const std::span<std::uint8_t> bytes(reinterpret_cast<std::uint8_t*>(const_cast<char*>(text.data())),
                                                text.size());
            finish(reader, out,
                   readDisposableNativeDocument(bytes, encoding, structures, isNewFile(structures), reader.releaseInput));
        } else {
            const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
            finish(reader, out, readNativeDocument(bytes, encoding, structures, isNewFile(structures)));
        }
        return;
    }
    std::vector<std::uint8_t> bytes = remainingBytes(stream);
    if (reader.releaseInput) reader.releaseInput();
    finish(reader, out, readNativeDocument(std::move(bytes), encoding, structures, isNewFile(structures)));
}

}  // namespace

void UbjsonDocumentReader::read(ReadResult& out, std::istream& stream, OpenStructures& structures,
                                const std::filesystem::path&, const ReaderOptionMap&) {
    readDocument(*this, out, stream, structures, NativeEncoding::Ubjson);
}

void UbjsonDocumentReader::readWithOption(ReadResult& out, std::istream& stream, OpenStructures& structures,
                                          const std::filesystem::path&, const void*) {
    readDocument(*this, out, stream, structures, NativeEncoding::Ubjson);
}

void JsonDocumentReader::read(ReadResult& out, std::istream& stream, OpenStructures& structures,
                              const std::filesystem::path&, const ReaderOptionMap&) {
    readDocument(*this, out, stream, structures, NativeEncoding::Json);
}

void JsonDocumentReader::readWithOption(ReadResult& out, std::istream& stream, OpenStructures& structures,
                                        const std::filesystem::path&, const void*) {
    readDocument(*this, out, stream, structures, NativeEncoding::Json);
}

void PngDocumentReader::readWithOption(ReadResult& out, std::istream& stream, OpenStructures& structures,
                                       const std::filesystem::path&, const void*) {
    clearMessages();
    const std::vector<std::uint8_t> bytes = remainingBytes(stream);
    // The inner document's messages are passed on, so a broken chunk says why.
    finish(*this, out, readPngDocument(bytes, structures, isNewFile(structures)));
}
