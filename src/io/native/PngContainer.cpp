/*
 * Stores a UBJSON document in a private chunk of a PNG and gets it back. Reading goes through a
 * stream: the scan verifies the framing and CRCs and records chunk positions, then the document
 * chunk is fetched by seeking to its recorded position and its bytes go to the native document
 * reader. Writing works on bytes in memory: the image is encoded as PNG, its chunks are listed,
 * and the file is rebuilt with the new chunk just before IEND. Both directions share the CRC table
 * and the big-endian helpers.
 */
#include "io/native/PngContainer.h"

#include <array>
#include <cstring>
#include <sstream>

#include <QImage>

#include "io/native/ImageFile.h"

namespace {

constexpr std::array<std::uint8_t, 8> kSignature{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

std::array<std::uint32_t, 256> makeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        // Eight shift steps, one per bit of n, low bit first. For n = 128 the set bit needs seven
        // plain shifts to reach the bottom, and the eighth step XORs in the polynomial, so
        // table[128] is 0xEDB88320.
        for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

const std::array<std::uint32_t, 256> kCrcTable = makeCrcTable();

// Works on the raw register: the caller supplies the all-ones start and does the final complement,
// so data can be fed in pieces.
std::uint32_t updateCrc(std::uint32_t crc, const std::uint8_t* data, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) crc = kCrcTable[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8);
    return crc;
}

std::uint32_t bigEndian(const std::uint8_t* p) {
    // Each byte is widened to unsigned before shifting; a promoted int would overflow for a top
    // byte of 0x80 or more. Bytes 00 00 01 02 give 258.
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

void appendBigEndian(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

// Whole chunks of a PNG held in memory: offset of the length field, data length, type.
struct ChunkRef {
    std::size_t offset;
    std::uint32_t length;
    std::array<char, 4> type;
};

// Succeeds only when IEND is reached. Lengths are checked here but CRCs are not compared; chunks
// may already have been appended when it returns false.
bool listChunks(std::span<const std::uint8_t> png, std::vector<ChunkRef>& chunks) {
    if (png.size() < kSignature.size() || !std::equal(kSignature.begin(), kSignature.end(), png.begin())) return false;
    std::size_t pos = kSignature.size();
    while (pos + 12 <= png.size()) {
        const std::uint32_t length = bigEndian(png.data() + pos);
        // The loop condition guarantees 12 bytes at pos, so the subtraction cannot wrap. With 100
        // bytes and pos 80, at most 8 data bytes fit, and a length of 9 is rejected.
        if (length > png.size() - pos - 12) return false;
        ChunkRef ref{pos, length, {}};
        std::memcpy(ref.type.data(), png.data() + pos + 4, 4);
        chunks.push_back(ref);
        pos += 12 + static_cast<std::size_t>(length);
        if (std::memcmp(ref.type.data(), "IEND", 4) == 0) return true;
    }
    return false;
}

}  // namespace

// `crc` is a raw register while the result is complemented, so a returned value must be
// complemented again before it can be passed in to continue.
std::uint32_t pngCrc32(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
    return updateCrc(crc, bytes.data(), bytes.size()) ^ 0xFFFFFFFFu;
}

bool readExactly(std::istream& stream, std::uint8_t* buffer, std::size_t n) {
    if (buffer == nullptr || !stream.good()) return false;
    if (n == 0) return true;
    stream.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(n));
    // A short read also sets the stream's fail bit, so later calls return false until the state is
    // cleared.
    return static_cast<std::size_t>(stream.gcount()) == n;
}

PngChunkScan scanPngChunks(std::istream& stream) {
    PngChunkScan scan;
    if (!stream.good()) return scan;
    stream.seekg(0);
    if (stream.fail()) return scan;
    std::array<std::uint8_t, 8> signature{};
    if (!readExactly(stream, signature.data(), signature.size()) || signature != kSignature) return scan;
    bool ihdr = false;
    bool idat = false;
    bool document = false;
    std::array<std::uint8_t, 4096> buffer{};
    while (stream.good()) {
        // Taken before the header is read, so the recorded position is that of the length field,
        // which readDocumentChunk relies on.
        const std::streamoff position = stream.tellg();
        std::array<std::uint8_t, 8> header{};
        if (!readExactly(stream, header.data(), header.size())) break;
        std::uint32_t remaining = bigEndian(header.data());
        // A chunk's CRC covers its type and data but not its length, hence the start at the fifth
        // header byte.
        std::uint32_t crc = updateCrc(0xFFFFFFFFu, header.data() + 4, 4);
        bool shortRead = false;
        while (remaining > 0) {
            // A 10000-byte chunk is read as 4096, 4096 and 1808 bytes.
            const std::size_t n = std::min<std::size_t>(remaining, buffer.size());
            if (!readExactly(stream, buffer.data(), n)) {
                shortRead = true;
                break;
            }
            crc = updateCrc(crc, buffer.data(), n);
            remaining -= static_cast<std::uint32_t>(n);
        }
        std::array<std::uint8_t, 4> stored{};
        if (shortRead || !readExactly(stream, stored.data(), stored.size())) break;
        if ((crc ^ 0xFFFFFFFFu) != bigEndian(stored.data())) break;
        const char* type = reinterpret_cast<const char*>(header.data() + 4);
        if (std::memcmp(type, "IHDR", 4) == 0) {
            scan.ihdr = position;
            ihdr = true;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            scan.lastIdat = position;
            idat = true;
        } else if (std::memcmp(type, kDocumentChunkType, 4) == 0) {
            scan.document = position;
            document = true;
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            scan.iend = position;
            scan.hasDocument = document;
            scan.valid = ihdr && idat;
            return scan;
        }
    }
    // Reached without a sound IEND: `valid` stays false even if a document chunk was seen, so
    // callers must test `valid` first.
    scan.hasDocument = document;
    return scan;
}

std::vector<std::uint8_t> readDocumentChunk(std::istream& stream, const PngChunkScan& scan) {
    // Position 0 can't be a chunk, since the signature occupies the first 8 bytes.
    if (!stream.good() || !scan.hasDocument || scan.document == 0) return {};
    stream.seekg(scan.document);
    if (stream.fail()) return {};
    std::array<std::uint8_t, 4> field{};
    if (!readExactly(stream, field.data(), field.size())) return {};
    // The scan has checked this chunk's CRC, so all its bytes are there.
    std::vector<std::uint8_t> payload(bigEndian(field.data()), 0);
    if (!stream.good()) return payload;
    std::array<std::uint8_t, 4> type{};
    if (!readExactly(stream, type.data(), type.size())) return payload;
    if (std::memcmp(type.data(), kDocumentChunkType, 4) == 0 && payload.size() > 3)
        readExactly(stream, payload.data(), payload.size());
    return payload;
}

NativeReadResult readPngDocument(std::span<const std::uint8_t> bytes, OpenStructures& file, bool takeInfo) {
    NativeReadResult result;
    try {
        std::istringstream stream(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                  std::ios::binary);
        const PngChunkScan scan = scanPngChunks(stream);
        if (!scan.valid) {
            result.error = std::string(kNotPngError);
            return result;
        }
        if (!scan.hasDocument) {
            result.error = std::string(kNoEmbeddedDataError);
            return result;
        }
        stream.clear();
        std::vector<std::uint8_t> payload = readDocumentChunk(stream, scan);
        // An empty or very short payload is reported as a UBJSON syntax error, not as missing
        // data.
        if (payload.size() < 4) {
            result.error = std::string(kUbjsonSyntaxError);
            return result;
        }
        return readNativeDocument(std::move(payload), NativeEncoding::Ubjson, file, takeInfo);
    } catch (...) {
        // Any exception, including a failed allocation, ends up as the not-a-PNG error.
        result.error = std::string(kNotPngError);
        return result;
    }
}

// `png` is replaced only at the end, so it is unchanged when this returns false. Bytes after IEND
// are not carried over.
bool embedDocumentChunk(std::vector<std::uint8_t>& png, std::span<const std::uint8_t> payload) {
    // PNG limits a chunk length to 2^31 - 1.
    if (payload.size() > 0x7FFFFFFFu) return false;
    std::vector<ChunkRef> chunks;
    if (!listChunks(png, chunks)) return false;
    std::vector<std::uint8_t> out;
    out.reserve(png.size() + payload.size() + 12);
    // A false positive of g++ 12 under -fsanitize=thread: the reserved, empty vector taken for a 0-byte destination.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
    out.insert(out.end(), kSignature.begin(), kSignature.end());
#pragma GCC diagnostic pop
    for (const ChunkRef& chunk : chunks) {
        const auto begin = png.begin() + static_cast<std::ptrdiff_t>(chunk.offset);
        const auto end = begin + 12 + static_cast<std::ptrdiff_t>(chunk.length);
        if (std::memcmp(chunk.type.data(), kDocumentChunkType, 4) == 0) continue;
        if (std::memcmp(chunk.type.data(), "IEND", 4) == 0) {
            const std::size_t start = out.size();
            appendBigEndian(out, static_cast<std::uint32_t>(payload.size()));
            out.insert(out.end(), kDocumentChunkType, kDocumentChunkType + 4);
            out.insert(out.end(), payload.begin(), payload.end());
            // Skips the length field just written. A 5-byte payload gives a CRC over 9 bytes and
            // adds 17 bytes in all.
            const std::span<const std::uint8_t> typed(out.data() + start + 4, out.size() - start - 4);
            appendBigEndian(out, pngCrc32(typed));
        }
        out.insert(out.end(), begin, end);
    }
    png = std::move(out);
    return true;
}

bool encodePngDocument(OpenStructures& file, const QImage& image, std::vector<std::uint8_t>& out) {
    std::vector<std::uint8_t> document;
    // The document is encoded first, so a failure here leaves `out` untouched.
    if (image.isNull() || !encodeNativeDocument(file, NativeEncoding::Ubjson, document)) return false;
    return encodeImage(image, "png", out) && embedDocumentChunk(out, document);
}

bool savePngDocument(OpenStructures& file, const QImage& image, const std::string& path, std::string& error) {
    std::vector<std::uint8_t> bytes;
    if (!encodePngDocument(file, image, bytes)) {
        // One message covers every encoding failure, whether of the image or the document; write
        // errors are left to writeFileAtomically.
        error = "The image could not be encoded.";
        return false;
    }
    return writeFileAtomically(path, bytes, error);
}
