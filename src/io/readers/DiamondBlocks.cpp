/*
 * Decodes one tagged block of a Diamond file per call and appends what it holds to a shared
 * DiamondRecords. Each block starts with a 32-bit tag and a 32-bit size; the tag picks the layout,
 * and the returned step tells the caller how far to move on or that the data is malformed. Counts
 * and lengths come from the file, so lists and texts are checked against the remaining data before
 * they are read. Blocks build on each other through the records: atom sites are expanded with the
 * symmetry operations read up to then. Several lists run in parallel and are matched by index, so
 * their entries must be added together.
 */
#include "io/readers/DiamondBlocks.h"

#include <algorithm>
#include <cmath>

namespace Diamond {

namespace {

// Raised for the callers when the file listed its symmetry operations; no step reads it.
constexpr std::size_t kSymmetryOperationsRead = 10;

// Offsets count from the start of the record. The caller has already checked that the whole list
// of records lies in the data, so nothing is checked here.
AtomSiteRecord readAtomSite(const BlockView& r) {
    AtomSiteRecord site;
    site.atomicNumber = r.u8(0);
    site.label = r.text(2, 8);
    site.oxidationState = r.f32(10);
    site.position = {r.f32(14), r.f32(18), r.f32(22)};
    site.occupancy = r.f32(38);
    site.displacementKind = r.u8(48);
    site.isotropicDisplacement = r.f32(50);
    site.atomTypeIndex = r.i32(62);
    return site;
}

AtomStyleRecord readAtomStyle(const BlockView& r, bool withModel) {
    AtomStyleRecord style;
    style.radius = r.f32(0);
    style.spaceFillingRadius = r.f32(4);
    style.color = r.i32(8);
    style.displayMode = r.u8(28);
    style.opacity = r.f32(56);
    // Only the records of subtype 768 are read as far as offset 78; the other list gets model 0.
    style.model = withModel ? r.i16(78) : 0;
    return style;
}

// Reads the fixed part only. The length of the label's own text follows at offset 68 and is
// handled by readLabelBlock.
LabelRecord readLabel(const BlockView& r) {
    LabelRecord label;
    label.content = r.i16(4);
    label.format = r.i16(6);
    label.offset = {r.f32(8), r.f32(12), r.f32(16)};
    label.fontSize = r.f32(20);
    label.color = r.i32(24);
    label.fontName = r.text(28, 32);
    label.alignment = r.i16(66);
    return label;
}

LineRecord readLine(const BlockView& r) {
    LineRecord line;
    line.color = r.i32(0);
    line.opacity = r.f32(4);
    line.visible = r.u8(13);
    for (std::size_t p = 0; p < 4; ++p) {
        // Four points of three packed floats start at offset 14. The second coordinate of the
        // third point, for example, is at 14 + 24 + 4 = 42.
        for (std::size_t k = 0; k < 3; ++k) line.points[p][k] = r.f32(14 + 12 * p + 4 * k);
    }
    return line;
}

DisplaySettings readDisplaySettings(const BlockView& r, bool document) {
    DisplaySettings s;
    for (std::size_t row = 0; row < 3; ++row) {
        // Rows lie 16 bytes apart although only three floats of each are used, so row 1 starts at
        // offset 20 and row 2 at 36.
        for (std::size_t k = 0; k < 3; ++k) s.viewRotation[row][k] = r.f32(4 + 16 * row + 4 * k);
    }
    s.viewCentre = {r.f32(68), r.f32(72), r.f32(76)};
    s.viewScale = r.f32(80);
    s.viewDistance = r.f32(84);
    s.viewShiftX = r.f32(88);
    s.viewShiftY = r.f32(92);
    s.radiusScale = r.f32(96);
    // Everything behind the missing float moves up by four bytes: the background colour is at 152
    // in a structure block and at 148 in a document block.
    const std::uint64_t shift = document ? 4 : 0;  // the document block lacks the probability
    if (!document) s.ellipsoidProbability = r.f32(100);
    s.textAreaHalfSize = r.f32(108 - shift);
    s.ligandRadiusScale = r.f32(148 - shift);
    s.backgroundColor = r.i32(152 - shift);
    s.atomModel = r.i16(474 - shift);
    s.orthographic = r.u8(484 - shift);
    // For a document block these two keep the defaults of DisplaySettings, as does the
    // probability.
    if (!document) {
        s.whiteBackground = r.u8(488);
        s.showAxes = r.u8(492);
    }
    return s;
}

// Position of a site under every operation known when its block is read.
std::vector<std::array<float, 3>> equivalents(const std::array<float, 3>& p,
                                              const std::vector<SymmetryOperation>& operations) {
    // The result has one position per operation, in the same order, and is empty when no
    // operations are known yet.
    std::vector<std::array<float, 3>> out;
    out.reserve(operations.size());
    for (const SymmetryOperation& op : operations) {
        std::array<float, 3> q{};
        for (std::size_t i = 0; i < 3; ++i) {
            // The rotation is stored by rows. The operation -x, y + 1/2, -z takes (0.1, 0.2, 0.3)
            // to (-0.1, 0.7, -0.3); results are not moved back into the cell.
            const double v = op.rotation[3 * i] * p[0] + op.rotation[3 * i + 1] * p[1] + op.rotation[3 * i + 2] * p[2] +
                             op.translation[i];
            q[i] = static_cast<float>(v);
        }
        out.push_back(q);
    }
    return out;
}

// A counted list at `offset` of `count` records of `size` bytes that lies wholly in the data.
bool listFits(const BlockView& block, std::uint64_t offset, std::uint64_t count, std::uint64_t size) {
    // Dividing first keeps a huge count from wrapping the product. With 100 bytes remaining, at
    // most two records of 48 bytes pass, and the second test then takes the offset into account.
    // `size` must not be zero.
    return count <= block.remaining() / size && block.inData(offset, count * size);
}

void readLabelBlock(const BlockView& block, std::uint64_t size, std::vector<LabelRecord>& records,
                    std::vector<std::string>& texts, std::uint8_t& has) {
    // A block that is too short or runs past the data is skipped without an error, and `has` keeps
    // its value.
    if (size < kLabelSize || size > block.remaining() || !block.inData(8, kLabelSize)) return;
    if (records.capacity() < 32) records.reserve(32);
    if (texts.capacity() < 32) texts.reserve(32);
    records.push_back(readLabel(block.at(8)));
    // The length is the last field before the text: offset 76 in the block, with the text from 80
    // on.
    const std::uint64_t length = block.u32(8 + 68);
    std::string text;
    if (length != 0 && length + kLabelSize <= block.remaining()) text = windows1252ToUtf8(block.text(80, length));
    // An entry is added even when the text is absent or does not fit, so that texts[k] keeps
    // belonging to records[k].
    texts.push_back(std::move(text));
    has = 1;
}

// Serves both lines and planes, which share one layout; the caller passes the lists and the flag
// to fill. The line record has no fixed place, because a list of 8-byte entries and a name of
// variable length come before it.
void readLineBlock(const BlockView& block, std::uint64_t size, std::size_t& heads, std::vector<LineRecord>& lines,
                   std::vector<std::string>& names, std::uint8_t& has) {
    if (size < 184 || size > block.remaining()) return;
    const std::uint64_t skipped = block.u32(8 + 70);
    if (skipped > block.remaining() / 8) return;
    // With two skipped entries the name length is at 98; a name of five bytes then starts at 102
    // and the line record at 107.
    const std::uint64_t lengthAt = 82 + 8 * skipped;
    if (!block.inData(lengthAt, 4)) return;
    const std::uint64_t length = block.u32(lengthAt);
    if (!block.inData(lengthAt + 4, length) || !block.inData(lengthAt + 4 + length, kLineSize)) return;
    // Nothing is added before all checks have passed, so the head count, names and records grow in
    // step.
    ++heads;
    names.push_back(length == 0 ? std::string() : block.text(lengthAt + 4, length));
    lines.push_back(readLine(block.at(lengthAt + 4 + length)));
    has = 1;
}

}  // namespace

// Returns the bytes up to the first zero or, without one, all `length` bytes; a range outside the
// data gives an empty string. The bytes are not converted, so callers that need UTF-8 do that
// themselves.
std::string BlockView::text(std::uint64_t offset, std::uint64_t length) const {
    if (!inData(offset, length)) return {};
    const char* begin = reinterpret_cast<const char*>(data_.data() + start_ + offset);
    const char* end = std::find(begin, begin + length, '\0');
    return std::string(begin, end);
}

// Reads the block at the start of the view. A list that cannot fit is a syntax error for some tags
// and ends the call at once; for others the content is left out and the step still leads past the
// block. `document` selects between the two layouts that some blocks have.
BlockStep readInnerBlock(DiamondRecords& records, PostLoadFlags& flags, const BlockView& block, bool document) {
    const std::uint32_t tag = block.u32(0);
    const std::uint64_t size = block.u32(4);
    const std::uint64_t remaining = block.remaining();
    // Used by the list blocks, which have at least a word at 8 and the record count at 12 before
    // the records start at 16.
    const bool sized = size >= 8 && size <= remaining;
    BlockStep step;
    // The default step is the 8-byte header plus the size. Cases whose size field does not cover
    // the whole block replace it.
    step.advance = 8 + size;
    switch (tag) {
    case 256:
        // Six floats from 12 and six uncertainties from 36 end at byte 60.
        if (remaining >= 60) {
            for (std::size_t k = 0; k < 6; ++k) {
                records.cell[k] = block.f32(12 + 4 * k);
                records.cellUncertainties[k] = block.f32(36 + 4 * k);
            }
            records.hasCell = 1;
            flags[PostLoad::CellRead] = 1;
        }
        break;
    case 272:
        if (remaining >= 12) {
            const std::uint32_t code = block.u32(8);
            records.spaceGroupCode = static_cast<std::uint16_t>(code);
            // The hundreds of the code give the group number, so 1401 yields 14. Larger codes
            // leave the minimum and maximum untouched.
            if (code <= 23099) {
                records.spaceGroupMin = records.spaceGroupMax = static_cast<std::uint16_t>(code / 100);
            }
            std::uint16_t setting = 0;
            // Code 0 is recorded as setting 0, which counts as present but leaves the space group
            // unresolved.
            if (diamondSettingCode(static_cast<std::uint16_t>(code), setting) || code == 0) {
                records.settingCode = setting;
                records.hasSettingCode = 1;
            }
            // A code the table knows settles the setting; others are matched by operations.
            records.spaceGroupResolved = records.hasSettingCode && records.settingCode != 0 ? 1 : 0;
            records.hasSpaceGroup = 1;
            flags[PostLoad::SpaceGroupRead] = 1;
        }
        break;
    case 276:
        if (remaining >= 12) {
            const std::uint64_t n = block.u32(8);
            // A later block replaces the operations instead of adding to them. The old ones are
            // gone even if the new list turns out malformed.
            records.symmetryOperations.clear();
            if (!listFits(block, 12, n, 48)) {
                step.syntaxError = true;
                return step;
            }
            records.symmetryOperations.reserve(n);
            for (std::uint64_t k = 0; k < n; ++k) {
                const BlockView r = block.at(12 + 48 * k);
                SymmetryOperation op;
                // Both layouts take 48 bytes. A structure block has three rows of four floats,
                // each row ending in its translation, so row 1 has it at byte 28. In a document
                // block the nine rotation floats come first and the translations start at byte 36.
                for (std::size_t i = 0; i < 3; ++i) {
                    for (std::size_t j = 0; j < 3; ++j) {
                        // Documents store the rotation by columns, then the translation.
                        op.rotation[3 * i + j] = document ? r.f32(4 * (3 * j + i)) : r.f32(4 * (4 * i + j));
                    }
                    op.translation[i] = document ? r.f32(36 + 4 * i) : r.f32(4 * (4 * i + 3));
                }
                records.symmetryOperations.push_back(op);
            }
            // An empty list does not count as symmetry operations read.
            if (n > 0) {
                records.hasSymmetryOperations = 1;
                flags[kSymmetryOperationsRead] = 1;
            }
        }
        break;
    case 288:
        if (sized) {
            const std::uint64_t n = block.u32(12);
            // The count has 32 bits and is held in 64, so the product cannot wrap. A list that
            // does not fit ends the call with a syntax error before any site is added.
            if (n * kAtomSiteSize >= remaining || !listFits(block, 16, n, kAtomSiteSize)) {
                step.syntaxError = true;
                return step;
            }
            // Further blocks of this kind append, so room is made for old and new sites together.
            // Entities and notes are only reserved here, not filled.
            const std::size_t total = records.atomSites.size() + n;
            records.atomSites.reserve(total);
            records.atomEntities.reserve(total);
            records.atomNotes.reserve(total);
            records.equivalentPositions.reserve(total);
            for (std::uint64_t k = 0; k < n; ++k) {
                records.atomSites.push_back(readAtomSite(block.at(16 + kAtomSiteSize * k)));
                // Uses the operations known at this moment, so a symmetry block that comes later
                // does not change these positions. Exactly one entry is added per site, which
                // keeps both lists aligned.
                records.equivalentPositions.push_back(
                    equivalents(records.atomSites.back().position, records.symmetryOperations));
            }
            records.hasAtomSites = 1;
            flags[PostLoad::AsymmetricUnitTagged] = 1;
        }
        break;
    case 289:
        if (sized) {
            const std::uint64_t n = block.u32(12);
            if (n * kAnisotropicSize >= remaining || !listFits(block, 16, n, kAnisotropicSize)) {
                step.syntaxError = true;
                return step;
            }
            records.anisotropicDisplacements.reserve(records.anisotropicDisplacements.size() + n);
            for (std::uint64_t k = 0; k < n; ++k) {
                const BlockView r = block.at(16 + kAnisotropicSize * k);
                AnisotropicRecord a;
                // The index is stored as the file gives it and is not compared with the number of
                // atom sites.
                a.atomIndex = r.i32(0);
                for (std::size_t j = 0; j < 6; ++j) a.u[j] = r.f32(4 + 4 * j);
                records.anisotropicDisplacements.push_back(a);
            }
        }
        break;
    case 290: {
        const std::uint64_t length = block.u32(12);
        // The step follows from the text length at 12, not from the size field: a note of six
        // bytes moves on by 22.
        step.advance = 16 + length;
        if (length != 0 && block.inData(16, length)) {
            // The last byte of the counted length is left out. The test for zero above also keeps
            // `length - 1` from wrapping.
            records.atomNotes.push_back({block.i32(8), windows1252ToUtf8(block.text(16, length - 1))});
        }
        break;
    }
    case 304:
        if (size >= kAtomTypeSize && size <= remaining && block.inData(8, kAtomTypeSize)) {
            if (records.atomTypes.capacity() < 170) records.atomTypes.reserve(170);
            // Of the whole record only the value at offset 88 is kept, although the full record
            // must be present.
            records.atomTypes.push_back({block.i32(8 + 88)});
            records.hasAtomTypes = 1;
        }
        break;
    case 305:
        // This block has a fixed step that ignores its size field; with less data left the default
        // step stays.
        if (remaining >= 30) step.advance = 38;
        break;
    case 306:
    case 307: {
        const std::uint64_t n = block.u32(12);
        const std::uint64_t recordSize = tag == 306 ? kSiteSize : kBondSize;
        // Unlike the atom sites, an empty or oversized list here is passed over without a syntax
        // error, and the matching flag is not set.
        if (!sized || n == 0 || !listFits(block, 16, n, recordSize)) break;
        if (tag == 306) {
            records.sites.reserve(records.sites.size() + n);
            for (std::uint64_t k = 0; k < n; ++k) {
                const BlockView r = block.at(16 + kSiteSize * k);
                SiteRecord s;
                s.atomIndex = r.i32(0);
                // The shifts are signed bytes, so neighbouring cells in the negative directions
                // are possible.
                s.cellShift = {r.get<std::int8_t>(4), r.get<std::int8_t>(5), r.get<std::int8_t>(6)};
                s.symmetry = r.u8(7);
                s.styleIndex = r.u32(8);
                s.labelIndex = r.u32(12);
                s.kind = r.i16(16);
                records.sites.push_back(s);
            }
            records.hasSites = 1;
        } else {
            records.bonds.reserve(records.bonds.size() + n);
            for (std::uint64_t k = 0; k < n; ++k) {
                const BlockView r = block.at(16 + kBondSize * k);
                records.bonds.push_back({r.i32(0), r.i32(4), r.i32(20), r.u32(24), r.i16(28), r.i16(30)});
            }
            records.hasBonds = 1;
        }
        break;
    }
    case 308:
        if (size >= kPolyhedronSize && size <= remaining && block.inData(8, kPolyhedronSize)) {
            const BlockView r = block.at(8);
            PolyhedronRecord p;
            p.centralSite = r.i32(4);
            p.vertexCount = r.u16(8);
            p.faceCount = r.u16(10);
            p.facesVisible = r.u16(12);
            p.edgeWidth = r.f32(16);
            p.edgeColor = r.i32(26);
            p.faceColor = r.i32(34);
            p.faceOpacity = r.f32(86);
            if (records.polyhedra.capacity() < 170) {
                records.polyhedra.reserve(170);
                records.polyhedronFaces.reserve(170);
            }
            std::vector<PolyhedronFaceRecord> faces;
            const std::uint64_t n = p.faceCount;
            // When the faces do not fit, the polyhedron is kept with an empty face list while
            // faceCount still holds the file's number. Code that walks the faces should go by the
            // size of the list.
            if (n > 0 && listFits(block, 100, n, kFaceSize)) {
                faces.reserve(n);
                for (std::uint64_t k = 0; k < n; ++k) {
                    PolyhedronFaceRecord face;
                    for (std::size_t j = 0; j < 8; ++j) face.siteIndices[j] = block.u32(100 + kFaceSize * k + 4 * j);
                    faces.push_back(face);
                }
            }
            records.polyhedra.push_back(p);
            // Added for every polyhedron, with or without faces, so both lists share one index.
            records.polyhedronFaces.push_back(std::move(faces));
            records.hasPolyhedra = 1;
            // The faces start at byte 100 and the step is worked out from their count, whether or
            // not they were stored.
            step.advance = 100 + kFaceSize * n;
        }
        break;
    case 309:
    case 310:
        // These blocks take four bytes more than the default step.
        step.advance = 12 + size;
        break;
    case 320:
        if (sized) {
            const std::uint32_t subtype = block.u32(8);
            const std::uint64_t n = block.u32(12);
            // The subtype decides the record size as well as the list that receives the records.
            // Other subtypes store nothing.
            const std::uint64_t recordSize = subtype == 768 ? kDocumentStyleSize : kStructureStyleSize;
            if ((subtype == 1 || subtype == 768) && n != 0 && listFits(block, 16, n, recordSize)) {
                std::vector<AtomStyleRecord>& list = subtype == 768 ? records.atomStyles : records.subtype1Styles;
                list.reserve(list.size() + n);
                for (std::uint64_t k = 0; k < n; ++k) {
                    list.push_back(readAtomStyle(block.at(16 + recordSize * k), subtype == 768));
                }
            }
            // Set for every block of plausible size, so the style lists may still be empty when it
            // is 1.
            records.hasAtomStyles = 1;
        }
        break;
    case 321:
        if (sized) {
            const std::uint64_t n = block.u32(12);
            // The step comes from the record count instead of the size field, also when the list
            // does not fit and is left out.
            step.advance = 16 + kBondStyleSize * n;
            if (n != 0 && listFits(block, 16, n, kBondStyleSize)) {
                records.bondStyles.reserve(records.bondStyles.size() + n);
                for (std::uint64_t k = 0; k < n; ++k) {
                    const BlockView r = block.at(16 + kBondStyleSize * k);
                    records.bondStyles.push_back({r.f32(0), r.i32(4), r.u8(16), r.u8(17), r.f32(44)});
                }
            }
            records.hasBondStyles = 1;
        }
        break;
    case 322:
        readLabelBlock(block, size, records.atomLabels, records.atomLabelTexts, records.hasAtomLabels);
        break;
    case 323:
        readLabelBlock(block, size, records.bondLabels, records.bondLabelTexts, records.hasBondLabels);
        break;
    case 324:
        if (size >= kTextSize && size <= remaining && block.inData(8, kTextSize)) {
            const BlockView r = block.at(8);
            records.texts.push_back({r.f32(4), r.f32(8), r.f32(12), r.i32(16), r.text(48, 32)});
            // Offset 80 of the record is byte 88 of the block, so the string starts right behind
            // it at 92.
            const std::uint64_t length = r.u32(80);
            std::string text;
            if (length != 0 && length + kTextSize <= remaining) text = windows1252ToUtf8(block.text(92, length));
            // A string that is missing or too long becomes empty, which keeps textStrings aligned
            // with texts.
            records.textStrings.push_back(std::move(text));
            records.hasTexts = 1;
        }
        break;
    case 336: {
        const std::uint64_t length = document ? kDocumentDisplaySize : kStructureDisplaySize;
        // The size field is not consulted: the length is fixed by the kind of block, and too
        // little data is a syntax error.
        if (remaining < 8 + length) {
            step.syntaxError = true;
            return step;
        }
        // A later display block replaces the settings of an earlier one.
        records.displaySettings = readDisplaySettings(block.at(8), document);
        records.hasDisplaySettings = 1;
        step.advance = 8 + length;
        break;
    }
    case 416:
        readLineBlock(block, size, records.lineHeads, records.lines, records.lineNames, records.hasLines);
        break;
    case 417:
        readLineBlock(block, size, records.planeHeads, records.planes, records.planeNames, records.hasPlanes);
        break;
    case 511:
        if (size >= 4 && size <= remaining) {
            const std::uint64_t length = block.u32(8);
            // The title has its own length at 8 and is not covered by the size, hence the sum in
            // the check. A length of zero leaves an earlier title in place.
            if (length != 0 && size + length + 4 <= remaining) records.title = windows1252ToUtf8(block.text(12, length));
        }
        break;
    default:
        // Unknown tags store nothing and are passed over with the default step.
        break;
    }
    return step;
}

}  // namespace Diamond
