#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "ecs/Registry.h"
#include "scene/SceneContext.h"
#include "scene/components/CameraData.h"
#include "scene/components/SurfaceComponents.h"
#include "scene/reference/UnitCell.h"

// The read cursor over one payload. Every read is bounded: one whose bytes are missing
// clears `ok`, leaves its destination as it was and does not advance; from then on every
// read fails the same way, so a restore from a short payload runs to its end with defaults
// standing for the missing values. Counts and ids that cannot be read come back as 0 and
// null, which ends loops and skips elements.
struct SnapshotReader {
    SnapshotReader() = default;
    explicit SnapshotReader(std::span<const std::uint8_t> bytes)
        : data(bytes.data()), size(bytes.size()), ok(!bytes.empty()) {}

    const std::uint8_t* data = nullptr;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
    bool ok = false;
    // The grids an undo entry's payload names by their place (HistorySnapshot::grids).
    const std::vector<std::shared_ptr<const Scene::GridValues>>* grids = nullptr;

    [[nodiscard]] std::uint64_t remaining() const { return size - offset; }

    bool readBlock(void* destination, std::size_t n);
    // Whether `count` elements of at least `elementBytes` each can still follow; a count
    // they cannot fails like a short read, before anything is allocated for it.
    bool hasRoomFor(std::uint64_t count, std::size_t elementBytes);

    // Counts, lengths and ids the writer always writes whole.
    std::uint32_t readCount();
    ecs::Entity readId();
    // Counts whose absence leaves the destination alone.
    bool readBoundedCount(std::uint32_t& count) { return readBlock(&count, sizeof count); }
    bool readBoundedCount(std::uint64_t& count) { return readBlock(&count, sizeof count); }

    // A length (plain or bounded), then that many bytes; a length longer than the rest
    // of the payload fails the read and leaves the text as it was.
    void readText(std::string& text, bool boundedLength);

    // Resizes to `count` and fills all elements with one block read.
    template <class T, class Allocator>
    void readListBody(std::vector<T, Allocator>& list, std::size_t count) {
        if (!hasRoomFor(count, sizeof(T))) return;
        list.assign(count, T{});
        if (count != 0) readBlock(list.data(), count * sizeof(T));
    }
    // A bounded count, then the list; a missing count empties it.
    template <class T>
    void readList(std::vector<T>& list) {
        std::uint32_t count = 0;
        readBoundedCount(count);
        readListBody(list, count);
    }

    void readSceneSettings(Scene::SceneContext& destination);
    // Every field but the mutex; the destination gets a new mutex of its own.
    void readCameraData(Scene::CameraData& destination);
    void readStringList(std::vector<std::string>& list);

    // One tag set replaced (clear) or extended by the stored ids; ids that are not alive
    // are skipped. Returns the reader so that calls chain.
    template <class Tag>
    SnapshotReader& readTagPool(ecs::Registry& registry, bool clear);

    // The two halves of a camera snapshot: the camera records, then the pen drawings.
    SnapshotReader& readCameraDataPool(ecs::Registry& registry, bool clear);
    SnapshotReader& readCameraDrawingPool(ecs::Registry& registry, bool clear);
    SnapshotReader& readCameraSnapshot(ecs::Registry& registry, bool clear) {
        return readCameraDataPool(registry, clear).readCameraDrawingPool(registry, clear);
    }
};

Scene::UnitCellContext readUnitCellContext(SnapshotReader& reader);

template <class Tag>
SnapshotReader& SnapshotReader::readTagPool(ecs::Registry& registry, bool clear) {
    ecs::Storage<Tag>& pool = registry.storage<Tag>();
    const std::uint32_t count = readCount();
    // A pool that already holds the stored ids in their order is what clearing and refilling
    // it gives: it stays, and the ids are passed over.
    static_assert(sizeof(ecs::Entity) == sizeof(std::uint32_t));
    if (clear && ok && count == pool.size() && count <= remaining() / sizeof(std::uint32_t) &&
        (count == 0 || std::memcmp(data + offset, pool.entities().data(), count * sizeof(std::uint32_t)) == 0)) {
        offset += std::uint64_t{count} * sizeof(std::uint32_t);
        return *this;
    }
    if (clear) pool.clear();
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!ok) break;
        const ecs::Entity e = readId();
        // A partial entry may be replayed over ids destroyed since it was taken.
        if (!registry.valid(e)) continue;
        pool.emplace(e);
    }
    return *this;
}
