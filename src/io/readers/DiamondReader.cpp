/*
 * Recognises a Diamond file by its signature and walks its tagged blocks into record sets, from
 * which the structures are built. The signature and the one kind the instance accepts decide which
 * parser runs. A structure file gives one structure, built after the walk. A document declares its
 * structures first and then gives sections closed by a zero tag: a structure with no picture
 * section after it is built from its own records, while a picture starts from a copy of the saved
 * ones. The result is assigned at the very end, so an error on the way delivers no partial list.
 */
#include "io/readers/DiamondReader.h"

#include <cstring>
#include <mutex>

#include "appcore/StructureList.h"
#include "io/formats/CoordinateRange.h"
#include "io/readers/DiamondBlocks.h"
#include "io/readers/ReaderSupport.h"
#include "scene/Structure.h"
#include "scene/camera/CameraReset.h"
#include "scene/operations/CellFilling.h"
#include "scene/text/TextHelpers.h"

namespace {

constexpr std::uint32_t kStructureMagic = 0x3C810F8Au;
constexpr std::uint32_t kContainerVersion = 768;

bool startsWithText(const std::string& bytes, std::string_view text) {
    return bytes.size() >= text.size() && std::memcmp(bytes.data(), text.data(), text.size()) == 0;
}

// The caller makes sure that four bytes exist at the offset: the one call comes after the 12-byte
// test and reads bytes 8 to 11.
std::uint32_t u32At(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// The span only borrows the bytes, so the string must outlive the parse; an offset past its end
// would wrap the unsigned length.
std::span<const std::uint8_t> payloadFrom(const std::string& bytes, std::size_t offset) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()) + offset, bytes.size() - offset};
}

// A document structure that kept its own section: the unit cell filled once and the
// camera framed, as the loader would have done.
void finishDocumentStructure(Structure& structure) {
    FillCellRange fill;
    fill.aMin = fill.bMin = fill.cMin = 0.0f;
    fill.aMax = fill.bMax = fill.cMax = 1.0f;
    fill.execute(structure);
    // A view is created only when no camera is active, so that the reset on the next line has a
    // camera to work on.
    if (isNullEntity(structure.cameraManager.activeCamera())) structure.viewManager.create();
    ResetCamera(structure.cameraManager.activeCamera()).execute(structure);
    std::unique_lock lock(structure.registryMutex);
    structure.sceneContext()->resetViewRequested = 1;
}

}  // namespace

void DiamondReader::readWithOption(ReadResult& out, std::istream& stream, OpenStructures& structures,
                                   const std::filesystem::path&, const void*) {
    clearMessages();
    detectedKind = 0;
    std::string bytes;
    // A failed read counts as an empty file and so ends in the message for files under 12 bytes.
    if (!readRemainingBytes(stream, bytes)) bytes.clear();
    const std::size_t n = bytes.size();
    // The 18 letters of the signature are followed by 0x1A and a zero; the length test comes first
    // so that these indexes exist.
    if (n >= 28 && startsWithText(bytes, "Diamond 3 Document") && bytes[18] == '\x1a' && bytes[19] == '\0' &&
        expectedKind == 3) {
        detectedKind = 3;
        parseDocument(out, structures, payloadFrom(bytes, 28));
        return;
    }
    if (n < 12) {
        fail(out, kDiamondNoFileMessage);
        return;
    }
    if (startsWithText(bytes, "DSF2") && bytes[4] == '\x1a' && bytes[5] == '\0' && u32At(bytes, 8) == kStructureMagic &&
        expectedKind == 2) {
        detectedKind = 2;
        parseStructureFile(out, structures, payloadFrom(bytes, 12));
        return;
    }
    // This older signature is recognised only to give a more telling message than the general one.
    if (n >= 24 && startsWithText(bytes, "Diamond Structure File") && bytes[22] == '\x1a' && bytes[23] == '\0' &&
        expectedKind == 1) {
        detectedKind = 1;
        fail(out, "Diamond 1 structure files are not supported.");
        return;
    }
    // Also reached by a valid signature of a kind other than the one this instance expects.
    fail(out, kDiamondNoFileMessage);
}

void DiamondReader::parseStructureFile(ReadResult& out, OpenStructures& structures,
                                       std::span<const std::uint8_t> payload) {
    DiamondRecords records;
    std::size_t pos = 0;
    // The position never passes the end, because an advance larger than the rest stops the loop;
    // the subtraction therefore cannot wrap.
    while (payload.size() >= 8 && payload.size() - pos >= 8) {
        const Diamond::BlockView block(payload, pos);
        const std::uint32_t tag = block.u32(0);
        if (tag == 0) break;
        if (tag < 256 || tag > 546) {
            fail(out, kDiamondSyntaxMessage);
            return;
        }
        const Diamond::BlockStep step = Diamond::readInnerBlock(records, postLoadFlags, block, false);
        if (step.syntaxError) {
            fail(out, kDiamondSyntaxMessage);
            return;
        }
        // A block that claims more than is left ends the walk without an error, and the records
        // read so far are still built. With 100 bytes, position 60 and an advance of 48, only 40
        // remain and the loop stops.
        if (step.advance > payload.size() - pos) break;
        pos += static_cast<std::size_t>(step.advance);
    }
    std::shared_ptr<Structure> structure = createReaderStructure(structures);
    if (!structure) {
        fail(out, kOutOfMemoryMessage);
        return;
    }
    if (!buildStructureFileScene(*structure, records)) {
        fail(out, kDiamondNoFileMessage);
        return;
    }
    out = std::vector<std::shared_ptr<Structure>>{std::move(structure)};
}

void DiamondReader::parseDocument(ReadResult& out, OpenStructures& structures, std::span<const std::uint8_t> payload) {
    DiamondRecords records;
    std::uint8_t state = 0;  // 0 outside a section, 1 structure section, 2 picture section
    std::int64_t structureIndex = -1;
    std::int64_t pictureIndex = -1;
    std::int32_t activeStructureNumber = -1;
    std::int32_t activePictureNumber = -1;
    // Holds the declared structures first, in number order, and then one entry per closed picture
    // section. The discard list covers the declared ones only.
    std::vector<std::shared_ptr<Structure>> result;
    std::vector<bool> discard;
    std::vector<DiamondRecords> saved;
    Structure* active = nullptr;
    bool headerSeen = false;

    auto failWith = [&](std::string_view message) { fail(out, message); };
    // A structure section not replaced by pictures is built from its own records.
    auto finishPending = [&]() -> bool {
        // Nothing is pending before the first structure section, or once a picture section has
        // taken over from it.
        if (structureIndex == -1 || pictureIndex != -1) return true;
        if (structureIndex >= static_cast<std::int64_t>(result.size()) ||
            structureIndex >= static_cast<std::int64_t>(discard.size())) {
            return false;
        }
        if (discard[static_cast<std::size_t>(structureIndex)]) return true;
        Structure& structure = *result[static_cast<std::size_t>(structureIndex)];
        // The fill below would work on coordinates or cell edges no float holds.
        if (!buildDocumentScene(structure, records) || !coordinatesWithinRange(structure)) return false;
        finishDocumentStructure(structure);
        return true;
    };

    std::size_t pos = 0;
    while (payload.size() - pos >= 8) {
        const Diamond::BlockView block(payload, pos);
        const std::uint32_t tag = block.u32(0);
        const std::uint64_t size = block.u32(4);
        // The size field leaves out the 8-byte block head. This default serves the container tags;
        // inner blocks replace it with their own advance.
        std::uint64_t advance = 8 + size;
        // A zero tag closes the open section, and outside a section it ends the document. The
        // records stay in place after closing, because the picture settings or the pending build
        // still need them.
        if (tag == 0) {
            if (state == 0) break;
            if (state == 1) {
                // Saved before any scene is built from them, so that a later picture starts
                // without entity lists from another structure.
                saved.push_back(records);
            } else {
                // The structure for a picture is made when its section closes; the following tag
                // 754 then fills it as the last entry of the result.
                std::shared_ptr<Structure> picture = createReaderStructure(structures);
                if (!picture) {
                    failWith(kOutOfMemoryMessage);
                    return;
                }
                result.push_back(std::move(picture));
                if (structureIndex >= 0 && structureIndex < static_cast<std::int64_t>(discard.size())) {
                    discard[static_cast<std::size_t>(structureIndex)] = true;
                }
            }
            state = 0;
            pos += 8;
            continue;
        }
        const bool container = tag >= 752 && tag <= 755;
        if (container && state != 0) {
            failWith(kDiamondNoFileMessage);
            return;
        }
        // Between sections only the container tags 752 to 755 may appear; inner blocks need an
        // open section to belong to.
        if (tag < 256 || tag > 755 || (state == 0 && !container)) {
            failWith(kDiamondSyntaxMessage);
            return;
        }
        if (tag == 755) {
            if (block.remaining() < 26 || size != 26 || block.u32(8) != kContainerVersion || headerSeen ||
                !result.empty()) {
                failWith(kDiamondNoFileMessage);
                return;
            }
            headerSeen = true;
            const std::uint64_t count = block.u32(12);
            // A document that declares no structures is not an error: it gives an empty result.
            if (count == 0) break;
            // Each declared structure needs at least its 16-byte section head.
            if (count > kMaxStructuresPerFile || count > block.remaining() / 16) {
                failWith(kDiamondNoFileMessage);
                return;
            }
            for (std::uint64_t k = 0; k < count; ++k) {
                std::shared_ptr<Structure> structure = createReaderStructure(structures);
                if (!structure) {
                    failWith(kOutOfMemoryMessage);
                    return;
                }
                result.push_back(std::move(structure));
            }
            discard.assign(count, false);
            saved.reserve(count);
            activeStructureNumber = block.i32(26);
            activePictureNumber = block.i32(30);
        } else if (tag == 752) {
            const std::uint32_t number = block.u32(12);
            if (size != 8 || block.u32(8) != kContainerVersion || number < 1 || number > result.size()) {
                failWith(kDiamondNoFileMessage);
                return;
            }
            // The previous structure must be built here, since the next statement throws its
            // records away.
            if (!finishPending()) {
                failWith(kDiamondNoFileMessage);
                return;
            }
            records = DiamondRecords();
            state = 1;
            structureIndex = static_cast<std::int64_t>(number) - 1;
            pictureIndex = -1;
        } else if (tag == 753) {
            if (size < 16 || size > block.remaining() || block.u32(8) != kContainerVersion || structureIndex == -1 ||
                structureIndex >= static_cast<std::int64_t>(saved.size())) {
                failWith(kDiamondNoFileMessage);
                return;
            }
            records = saved[static_cast<std::size_t>(structureIndex)];
            const std::uint64_t length = block.u32(20);
            // The title replaces the one inherited from the structure only if it has a length and
            // fits the data; otherwise the inherited title stays.
            if (length != 0 && size + length + 16 <= block.remaining()) {
                records.title = windows1252ToUtf8(block.text(24, length));
            }
            pictureIndex = static_cast<std::int64_t>(block.u32(12)) - 1;
            state = 2;
        } else if (tag == 754) {
            // Settings of another size or version are passed over, and the picture is still built
            // below with the records it has.
            if (block.remaining() >= 8 + Diamond::kPictureSettingsSize && size == Diamond::kPictureSettingsSize &&
                block.u32(8) == kContainerVersion) {
                const std::uint32_t number = block.u32(12);
                if (static_cast<std::int64_t>(number) != pictureIndex + 1) {
                    failWith(kDiamondNoFileMessage);
                    return;
                }
                // Offsets from here on count from the record's own start, 8 bytes into the block.
                const Diamond::BlockView settings = block.at(8);
                Diamond::PictureSettings& picture = records.pictureSettings;
                picture.pictureNumber = number;
                const bool alternate = settings.i16(12) == 2;
                picture.whiteBackground = settings.u8(alternate ? 43 : 42);
                picture.fitView = settings.u8(45) != 0 || settings.i16(12) != 0 ? 1 : 0;
                records.hasPictureSettings = 1;
            }
            if (result.empty() || !buildDocumentScene(*result.back(), records)) {
                failWith(kDiamondNoFileMessage);
                return;
            }
            // The header's numbers start at 1 and the index at 0, so active structure 2 matches
            // index 1. A pointer is kept because positions shift when replaced structures are
            // dropped.
            if (activeStructureNumber == structureIndex + 1 && records.hasPictureSettings &&
                static_cast<std::int64_t>(activePictureNumber) == records.pictureSettings.pictureNumber) {
                active = result.back().get();
            }
        } else {
            const Diamond::BlockStep step = Diamond::readInnerBlock(records, postLoadFlags, block, true);
            if (step.syntaxError) {
                failWith(kDiamondSyntaxMessage);
                return;
            }
            advance = step.advance;
        }
        if (advance > payload.size() - pos) break;
        pos += static_cast<std::size_t>(advance);
    }

    // The last structure section has no later section to trigger its build.
    if (!finishPending()) {
        failWith(kDiamondNoFileMessage);
        return;
    }
    std::vector<std::shared_ptr<Structure>> kept;
    kept.reserve(result.size());
    for (std::size_t k = 0; k < result.size(); ++k) {
        // Pictures lie beyond the end of the discard list and are therefore kept.
        if (k < discard.size() && discard[k]) continue;
        kept.push_back(std::move(result[k]));
    }
    for (std::size_t k = 0; k < kept.size(); ++k) {
        // The index counts in the filtered list. With two structures, the first replaced by two
        // pictures, the kept order is structure 2, picture 1, picture 2, so an active second
        // picture gives index 2. Without a match the index is left alone.
        if (kept[k].get() == active) {
            std::lock_guard lock(structures.listMutex);
            structures.activeIndex = k;
        }
    }
    out = std::move(kept);
}
