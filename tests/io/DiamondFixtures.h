/*
 * Builds binary Diamond files in memory for tests. Records and single values become byte strings,
 * block() puts a tag and a size before them, and structureFile() or documentFile() adds the
 * signature in front of the joined blocks. The two file kinds lay out some blocks differently, so
 * the document flag passed to a block builder must match the wrapper used around it.
 */
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "scene/reference/SpaceGroupTable.h"

// Synthetic Diamond files written from the record layouts; no vendor files are used.
namespace diamondfix {

// A zero-filled record with little-endian fields set at their offsets.
class Record {
public:
    // The size is fixed here. Each field set later must end within it, because the setters do not
    // grow the record.
    explicit Record(std::size_t size) : bytes_(size, '\0') {}
    template <class T>
    Record& set(std::size_t offset, T value) {
        // Copying bytes allows offsets that are not aligned, such as 10 or 50. The type of the
        // value decides how many bytes are written, so a plain -1 fills four. The bytes keep the
        // host's order, which must be little-endian.
        std::memcpy(bytes_.data() + offset, &value, sizeof value);
        return *this;
    }
    Record& text(std::size_t offset, const std::string& s) {
        // Copies the characters without a terminator. What follows stays zero from the
        // constructor.
        std::memcpy(bytes_.data() + offset, s.data(), s.size());
        return *this;
    }
    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
};

template <class T>
std::string le(T value) {
    std::string out(sizeof value, '\0');
    std::memcpy(out.data(), &value, sizeof value);
    return out;
}

inline std::string block(std::uint32_t tag, const std::string& payload) {
    // The size counts the payload without the eight bytes of tag and size: spaceGroupBlock(1401)
    // is 272, 4, 1401, twelve bytes in total.
    return le(tag) + le(static_cast<std::uint32_t>(payload.size())) + payload;
}

// Blocks whose records follow a reserved word and a count.
inline std::string countedBlock(std::uint32_t tag, const std::vector<std::string>& records, std::uint32_t word = 0) {
    // The word and the count are part of the payload, so two 66-byte atom records give a block
    // size of 8 + 132 = 140.
    std::string payload = le(word) + le(static_cast<std::uint32_t>(records.size()));
    for (const std::string& r : records) payload += r;
    return block(tag, payload);
}

inline std::string structureFile(const std::string& blocks) {
    // The explicit length keeps the zero bytes of the signature, since a string built from the
    // bare literal would end at the first one. A zero tag with a zero size closes the block list.
    return std::string("DSF2\x1a\0\0\0", 8) + le(0x3C810F8Au) + blocks + le(0u) + le(0u);
}

inline std::string documentFile(const std::string& blocks) {
    // The signature takes 20 bytes and eight zeros follow, so blocks start at offset 28. No
    // closing pair is added here, and callers append sectionEnd() where they need it.
    return std::string("Diamond 3 Document\x1a\0", 20) + std::string(8, '\0') + blocks;
}

inline std::string cellBlock(std::array<float, 6> cell) {
    std::string payload = le(0u);
    for (float v : cell) payload += le(v);
    for (int k = 0; k < 6; ++k) payload += le(0.0f);
    return block(256, payload);
}

inline std::string spaceGroupBlock(std::uint32_t code) { return block(272, le(code)); }

// The setting's operators without centring, as a file lists them.
inline std::vector<SymmetryOperation> settingOperations(std::int16_t code) {
    const SpaceGroupSetting& row = findSpaceGroupSetting(code);
    // The pointer pair is copied into a vector, so a test can alter its list without touching the
    // table.
    return {row.reducedOperators, row.reducedOperators + row.reducedOperatorCount};
}

// Both layouts use twelve floats for each operation, in a different order. A structure file stores
// each rotation row followed by its translation, while a document stores the rotation column by
// column and then the three translations. For -y, x, z+1/4 the structure order is 0 -1 0 0, 1 0 0
// 0, 0 0 1 0.25, and the document order is 0 1 0, -1 0 0, 0 0 1, 0 0 0.25.
inline std::string operationsBlock(const std::vector<SymmetryOperation>& ops, bool document) {
    std::string payload = le(static_cast<std::uint32_t>(ops.size()));
    for (const SymmetryOperation& op : ops) {
        if (document) {
            for (int j = 0; j < 3; ++j) {
                for (int i = 0; i < 3; ++i) payload += le(static_cast<float>(op.rotation[3 * i + j]));
            }
            for (int i = 0; i < 3; ++i) payload += le(static_cast<float>(op.translation[i]));
        } else {
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j) payload += le(static_cast<float>(op.rotation[3 * i + j]));
                payload += le(static_cast<float>(op.translation[i]));
            }
        }
    }
    return block(276, payload);
}

struct Atom {
    std::uint8_t z = 1;
    std::string label;
    std::array<float, 3> xyz{};
    std::uint8_t displacementKind = 0;
    float iso = 0.0f;
    float oxidation = -999.0f;
    float occupancy = 1.0f;
    std::int32_t type = -1;
};

// The label has the eight bytes from offset 2 up to the oxidation value at 10. Longer text would
// be partly overwritten by the fields set after it.
inline std::string atomSite(const Atom& a) {
    return Record(66)
        .set<std::uint8_t>(0, a.z)
        .text(2, a.label)
        .set(10, a.oxidation)
        .set(14, a.xyz[0])
        .set(18, a.xyz[1])
        .set(22, a.xyz[2])
        .set(38, a.occupancy)
        .set<std::uint8_t>(48, a.displacementKind)
        .set(50, a.iso)
        .set(62, a.type)
        .bytes();
}

inline std::string anisotropic(std::int32_t atom, std::array<float, 6> u) {
    Record r(52);
    r.set(0, atom);
    for (int k = 0; k < 6; ++k) r.set(4 + 4 * k, u[k]);
    return r.bytes();
}

// The member types set the field widths in site(): each shift takes one byte, so offsets 4 to 7
// hold three shifts and the symmetry index.
struct Site {
    std::int32_t atom = 0;
    std::array<std::int8_t, 3> shift{};
    std::uint8_t symmetry = 0;
    std::uint32_t style = 0xFFFFFFFFu;
    std::uint32_t label = 0xFFFFFFFFu;
    std::int16_t kind = 0;
};

inline std::string site(const Site& s) {
    return Record(20)
        .set(0, s.atom)
        .set(4, s.shift[0])
        .set(5, s.shift[1])
        .set(6, s.shift[2])
        .set(7, s.symmetry)
        .set(8, s.style)
        .set(12, s.label)
        .set(16, s.kind)
        .bytes();
}

inline std::string bond(std::int32_t a, std::int32_t b, std::int32_t style = -1, std::int16_t kind = 0) {
    return Record(32).set(0, a).set(4, b).set(20, style).set(24, 0xFFFFFFFFu).set(28, kind).bytes();
}

inline std::string bondStyle(float radius, std::int32_t color, std::uint8_t mode) {
    return Record(50).set(0, radius).set(4, color).set<std::uint8_t>(16, mode).set(44, 1.0f).bytes();
}

// Block 322 with the record's text length at record offset 68.
inline std::string atomLabelBlock(std::int16_t content, std::int16_t format, const std::string& text) {
    Record r(72);
    // The length field ends the 72-byte record and the text follows directly, so the length counts
    // the text alone.
    r.set(4, content).set(6, format).set(20, 0.5f).set(24, -1).set(68, static_cast<std::uint32_t>(text.size()));
    return block(322, r.bytes() + text);
}

struct View {
    std::array<float, 3> centre{};
    float scale = 1.0f;
    float distance = 10.0f;
    float ligandScale = 1.0f;
};

inline std::string displayBlock(const View& v, bool document) {
    Record r(document ? 527 : 550);
    // Rows are 16 bytes apart and columns 4, so the ones land at offsets 4, 24 and 44, the
    // diagonal.
    for (int k = 0; k < 3; ++k) r.set(4 + 16 * k + 4 * k, 1.0f);  // identity rotation rows
    r.set(68, v.centre[0]).set(72, v.centre[1]).set(76, v.centre[2]);
    r.set(80, v.scale).set(84, v.distance).set(96, 1.0f);
    // The structure record has a float at offset 100 that the document record lacks. Later fields
    // therefore move up by four bytes there, for example 148 to 144.
    const std::size_t shift = document ? 4 : 0;
    if (!document) r.set(100, 50.0f);
    r.set(108 - shift, 14.0f).set(148 - shift, v.ligandScale).set(152 - shift, -1);
    return block(336, r.bytes());
}

// A polyhedron around a site with faces of up to eight site indices (-1 for an empty slot).
inline std::string polyhedronBlock(std::int32_t central, const std::vector<std::vector<std::int32_t>>& faces) {
    std::string payload = Record(92)
                              .set(4, central)
                              .set<std::uint16_t>(8, 8)
                              .set<std::uint16_t>(10, static_cast<std::uint16_t>(faces.size()))
                              .set<std::uint16_t>(12, 1)
                              .set(26, -1)
                              .set(34, 0x0000FF)
                              .set(86, 0.5f)
                              .bytes();
    for (const auto& face : faces) {
        Record r(44);
        // A triangle {0, 1, 2} is written as 0 1 2 followed by five times -1. Indices after the
        // eighth are dropped, and the last 12 bytes of the record stay zero.
        for (std::size_t k = 0; k < 8; ++k) r.set(4 * k, k < face.size() ? face[k] : -1);
        payload += r.bytes();
    }
    return block(308, payload);
}

// Document containers.
inline std::string header(std::uint32_t count, std::int32_t activeStructure, std::int32_t activePicture,
                          std::uint32_t size = 26, std::uint32_t version = 768) {
    Record r(size);
    r.set(0, version).set(4, count);
    // The second field ends at 22 + 4 = 26, so a shorter record has no room for the active numbers
    // and goes without them.
    if (size >= 26) r.set(18, activeStructure).set(22, activePicture);
    return block(755, r.bytes());
}
inline std::string structureSection(std::uint32_t number) { return block(752, le(768u) + le(number)); }
inline std::string pictureSection(std::uint32_t number, const std::string& title) {
    return block(753, le(768u) + le(number) + le(0u) + le(static_cast<std::uint32_t>(title.size())) + title);
}
inline std::string pictureSettings(std::uint32_t number) {
    return block(754, Record(54).set(0, 768u).set(4, number).bytes());
}
inline std::string sectionEnd() { return le(0u) + le(0u); }

}  // namespace diamondfix
