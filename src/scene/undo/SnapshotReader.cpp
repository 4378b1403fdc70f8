/*
 * Turns the bytes of a payload back into scene objects, field by field, in the order the writers
 * laid them down; the payload names no fields, so a read of the wrong size or out of turn shifts
 * everything after it. Bytes are taken through readBlock, which moves one shared cursor and keeps
 * the ok flag, and a count that sizes storage passes hasRoomFor first. The scene, camera and cell
 * readers fill a local record, whose defaults stand in for missing bytes, before the result is
 * handed over. The camera pool readers gather the elements of live entities, then insert them in
 * reverse.
 */
#include "scene/undo/SnapshotReader.h"

#include <array>
#include <cstring>

#include "scene/undo/SnapshotCodec.h"

using namespace Scene;

bool SnapshotReader::readBlock(void* destination, std::size_t n) {
    // After the first short read every read fails: the bytes that follow a missing value
    // are the rest of that value, never the next one.
    if (!ok || n > remaining()) {
        ok = false;
        return false;
    }
    // An empty reader has a null data pointer, which memcpy must not be given even for zero bytes.
    if (n != 0) std::memcpy(destination, data + offset, n);
    // Moves only after the check above has passed, so offset stays at or below size and the
    // unsigned subtraction in remaining() cannot wrap.
    offset += n;
    return true;
}

bool SnapshotReader::hasRoomFor(std::uint64_t count, std::size_t elementBytes) {
    // Divides instead of multiplying, so that a huge count cannot overflow the product and slip
    // through. With 10 bytes left and elements of 4, 10 / 4 gives 2: a count of 2 passes and 3
    // fails.
    if (!ok || (elementBytes != 0 && count > remaining() / elementBytes)) {
        ok = false;
        return false;
    }
    return true;
}

std::uint32_t SnapshotReader::readCount() {
    std::uint32_t value = 0;
    readBlock(&value, sizeof value);
    return value;
}

ecs::Entity SnapshotReader::readId() {
    std::uint32_t value = ecs::toIntegral(ecs::null);
    readBlock(&value, sizeof value);
    return ecs::toEntity(value);
}

// Both forms end alike when the length is missing: the plain one gets 0 from readCount, but ok is
// already cleared, so hasRoomFor refuses and the text is not emptied.
void SnapshotReader::readText(std::string& text, bool boundedLength) {
    std::uint32_t length = 0;
    if (boundedLength) {
        if (!readBoundedCount(length)) return;
    } else {
        length = readCount();
    }
    if (!hasRoomFor(length, 1)) return;
    text.assign(length, '\0');
    if (length != 0) readBlock(text.data(), length);
}

namespace {

constexpr std::size_t kSceneHead = offsetof(SceneContext, created);
constexpr std::size_t kSceneBlockStart = offsetof(SceneContext, color);
constexpr std::size_t kSceneBlock = sizeof(SceneContext) - kSceneBlockStart;
// The block's last bytes are padding, neither written nor copied.
constexpr std::size_t kSceneBlockUsed = offsetof(SceneContext, bondAngleListStale) + 1 - kSceneBlockStart;
// The reader takes these bytes as they lie in memory, so a member added to or moved within
// SceneContext can change the payload's layout. The sizes are pinned here: four 32-bit words in
// front of the texts, 312 bytes from color to the end.
static_assert(kSceneHead == 16 && kSceneBlock == 312);

std::uint8_t* bytesOf(SceneContext& context, std::size_t offset) {
    return static_cast<std::uint8_t*>(static_cast<void*>(&context)) + offset;
}

}  // namespace

void SnapshotReader::readSceneSettings(SceneContext& destination) {
    // Supplies the default for each value the payload is too short to give. The destination is
    // overwritten in full either way, so none of its former settings survive a short read.
    SceneContext record;
    std::array<std::uint32_t, 4> head{record.number, record.hoveredEntity, record.inspectedEntity,
                                      record.rotationCenter};
    readBlock(head.data(), sizeof head);
    readText(record.created, false);
    readText(record.name, false);
    readText(record.tag, false);
    readText(record.note, false);
    std::array<std::uint8_t, kSceneBlock> block{};
    // The block is read with its padding, so that the cursor lands on the next record, though only
    // kSceneBlockUsed bytes of it are copied on.
    const bool blockRead = readBlock(block.data(), block.size());

    destination.number = head[0];
    destination.hoveredEntity = head[1];
    destination.inspectedEntity = head[2];
    // Our fourth leading word is the rotation pivot, document state like the rest.
    destination.rotationCenter = head[3];
    destination.created = std::move(record.created);
    destination.name = std::move(record.name);
    destination.tag = std::move(record.tag);
    destination.note = std::move(record.note);
    // The redraw flag is shared with the renderer's thread: it is stored on its own.
    constexpr std::size_t redraw = offsetof(SceneContext, redrawRequested) - kSceneBlockStart;
    // The block arrives whole or not at all; if it is missing, the same byte range of the default
    // record takes its place.
    const std::uint8_t* source = blockRead ? block.data() : bytesOf(record, kSceneBlockStart);
    std::memcpy(bytesOf(destination, kSceneBlockStart), source, redraw);
    destination.redrawRequested.store(source[redraw]);
    std::memcpy(bytesOf(destination, kSceneBlockStart + redraw + 1), source + redraw + 1, kSceneBlockUsed - redraw - 1);
}

void SnapshotReader::readCameraData(CameraData& destination) {
    CameraData record;
    auto* bytes = static_cast<std::uint8_t*>(static_cast<void*>(&record));
    // The head and the tail are read as two runs; what lies between them in the struct is not in
    // the payload and stays as the local record constructed it.
    readBlock(bytes, snapshot::kCameraHead);
    readBlock(bytes + snapshot::kCameraTailStart, snapshot::kCameraTail);
    destination = record;  // an assignment keeps the destination's mutex ...
    destination.cameraMutex = OwnedMutex{};  // ... which is replaced by a new one
}

// A missing count or a count of 0 empties the list, while a count too large for the rest of the
// payload leaves it as it was and clears ok. If a text fails midway, it and those after it stay
// empty.
void SnapshotReader::readStringList(std::vector<std::string>& list) {
    std::uint32_t count = 0;
    if (!readBoundedCount(count) || count == 0) {
        list.clear();
        return;
    }
    // Each text brings at least its length.
    if (!hasRoomFor(count, sizeof(std::uint32_t))) return;
    list.assign(count, std::string{});
    for (std::string& text : list) readText(text, false);
}

// The lists run from the last slot to the first; a cleared pool is refilled in that
// order reversed, so that it gets its old slot order back.
SnapshotReader& SnapshotReader::readCameraDataPool(ecs::Registry& registry, bool clear) {
    ecs::Storage<CameraData>& pool = registry.storage<CameraData>();
    // Happens before the count is read, so a payload that ends here still leaves the pool empty.
    if (clear) pool.clear();
    const std::uint32_t count = readCount();
    std::vector<std::pair<ecs::Entity, CameraData>> records;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!ok) break;
        const ecs::Entity e = readId();
        // No record follows a null id. If the id is null because its read failed, the check of ok
        // ends the loop on the next pass.
        if (ecs::isNull(e)) continue;
        CameraData record;
        // Read before the entity is checked, because the record's bytes must be passed over even
        // when the entity is no longer alive.
        readCameraData(record);
        if (registry.valid(e)) records.emplace_back(e, std::move(record));
    }
    // Slots A, B, C are stored as C, B, A and gathered in that order; walking backwards inserts A,
    // B, C.
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        const ecs::Entity e = it->first;
        if (clear || !pool.contains(e)) {
            pool.emplace(e, it->second);
        } else {
            pool.patch(e, [&](CameraData& camera) {
                camera = it->second;
                // The assignment keeps the mutex of the camera already in the pool, so it is
                // replaced here as in readCameraData.
                camera.cameraMutex = OwnedMutex{};
            });
        }
    }
    return *this;
}

SnapshotReader& SnapshotReader::readCameraDrawingPool(ecs::Registry& registry, bool clear) {
    ecs::Storage<CameraOSDDrawingComponent>& pool = registry.storage<CameraOSDDrawingComponent>();
    if (clear) pool.clear();
    const std::uint32_t count = readCount();
    std::vector<std::pair<ecs::Entity, CameraOSDDrawingComponent>> drawings;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!ok) break;
        const ecs::Entity e = readId();
        // The writer stores an entry for each camera and a bare null id for one without a drawing.
        // Three cameras of which only the middle one has a drawing give a count of 3, then null,
        // id and drawing, null.
        if (ecs::isNull(e)) continue;
        CameraOSDDrawingComponent drawing = snapshot::readerDefault<CameraOSDDrawingComponent>();
        snapshot::readValue(*this, drawing);
        if (registry.valid(e)) drawings.emplace_back(e, std::move(drawing));
    }
    for (auto it = drawings.rbegin(); it != drawings.rend(); ++it) {
        pool.emplace(it->first, std::move(it->second));  // an element already there is replaced
    }
    return *this;
}

// Mirrors writeUnitCellContext step by step; a change to the order or size of a field has to be
// made in both.
UnitCellContext readUnitCellContext(SnapshotReader& reader) {
    UnitCellContext result;
    UnitCellContext group;
    group.setSpaceGroup(0);
    reader.readBlock(&group.settingCode, sizeof group.settingCode);
    reader.readList(group.operators);
    reader.readList(group.inverseOperators);
    reader.readList(group.reducedOperators);
    reader.readList(group.wyckoffRecords);
    reader.readStringList(group.operatorTexts);
    reader.readStringList(group.inverseOperatorTexts);
    reader.readStringList(group.reducedOperatorTexts);
    // Only the symmetry part is taken over from group; its other parts are dropped, and result
    // gets its own from the reads below.
    static_cast<CellSymmetry&>(result) = std::move(static_cast<CellSymmetry&>(group));

    for (std::array<double, 3>* values : {&result.dimensions, &result.angles, &result.dimensionsESD, &result.anglesESD}) {
        for (double& value : *values) reader.readBlock(&value, sizeof value);
    }
    // Needs the lengths, angles and their ESD values in place. The reads below come later, so the
    // stored matrices, volume and reciprocal values have the last word.
    result.formatCellParameters();

    reader.readBlock(static_cast<CellMatrices*>(&result), sizeof(CellMatrices));
    reader.readBlock(static_cast<CellVolume*>(&result), sizeof(CellVolume));
    auto* reciprocal = static_cast<std::uint8_t*>(static_cast<void*>(static_cast<CellReciprocal*>(&result)));
    // Each half succeeds or fails on its own: with 60 bytes left the first 48 are restored, and
    // the second half keeps what it held.
    reader.readBlock(reciprocal, 48);
    reader.readBlock(reciprocal + 48, 48);
    return result;
}

namespace snapshot {

// Children are added to those the value already holds. The count needs no room check, as nothing
// is sized by it and the loop stops at the first short read: a count of 5 followed by 8 bytes
// inserts two ids and clears ok.
void readValue(SnapshotReader& reader, ChildrenComponent& value) {
    std::uint32_t count = 0;
    reader.readBoundedCount(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!reader.ok) break;
        std::uint32_t child = 0;
        if (reader.readBlock(&child, sizeof child)) value.children.insert(child);
    }
}

void readValue(SnapshotReader& reader, CameraOSDDrawingComponent& value) {
    reader.readList(value.points);
    reader.readBlock(&value.lineWidth, sizeof value.lineWidth);
    reader.readBlock(&value.lineColor, sizeof value.lineColor);
}

void readValue(SnapshotReader& reader, LabelDataComponent& value) {
    reader.readText(value.text, true);
    reader.readText(value.font, true);
    reader.readBlock(&value.pivot, sizeof value.pivot);
    reader.readBlock(&value.sceneFontSize, sizeof(float));
    reader.readBlock(&value.pixelFontSize, sizeof(float));
    reader.readBlock(&value.kerning, sizeof(float));
    reader.readBlock(&value.lineSpacing, sizeof(float));
}

void readValue(SnapshotReader& reader, PolyhedronHullComponent& value) {
    reader.readBlock(&value.offset, sizeof value.offset);
    reader.readList(value.vertices);
    const std::uint32_t faces = reader.readCount();
    // A face takes at least the count of its indices and its normal, even with no indices.
    // Returning early skips nothing readable, since ok is cleared and the reads below would fail
    // too.
    if (!reader.hasRoomFor(faces, sizeof(std::uint32_t) + sizeof(PolyhedronFace::normal))) return;
    value.faces.assign(faces, PolyhedronFace{});
    for (PolyhedronFace& face : value.faces) {
        reader.readList(face.indices);
        reader.readBlock(&face.normal, sizeof face.normal);
    }
    reader.readList(value.edges);
    reader.readBlock(&value.status, sizeof value.status);
    reader.readBlock(&value.planar, sizeof value.planar);
}

void readValue(SnapshotReader& reader, PolyhedronVerticesComponent& value) { reader.readList(value.vertices); }

void readValue(SnapshotReader& reader, SurfaceVolumetricDataComponent& value) {
    std::uint64_t count = 0;
    if (!reader.readBoundedCount(count)) return;
    // This one count is a marker, not a length, so it has to be tested before the count is used to
    // size a list; a place in the reader's grids follows it instead of values.
    if (count == kShelvedGrid) {
        // The entry's own share of the grid: taken, not copied.
        std::uint32_t place = 0;
        if (!reader.readBoundedCount(place)) return;
        // Without a grid at that place the entry fails like a short read, and the value keeps the
        // grid it had.
        if (reader.grids == nullptr || place >= reader.grids->size() || !(*reader.grids)[place]) {
            reader.ok = false;
            return;
        }
        value.values = SharedGridValues((*reader.grids)[place]);
        return;
    }
    GridValues values;
    // A count too large for the payload leaves this list empty, and the empty list still replaces
    // the grid below; only a missing count leaves the grid alone.
    reader.readListBody(values, static_cast<std::size_t>(count));
    value.values = std::move(values);
}

}  // namespace snapshot
