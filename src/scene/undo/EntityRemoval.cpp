/*
 * Takes tagged entities out of the registry and keeps a byte record that can put them back in
 * their old slots. The record is a count, one head per entity, then for each recorded pool a count
 * and its elements. removeTaggedRecorded makes its checks before changing the registry, then
 * removeInOrder empties the pools, releases the ids and completes the record. replayRemoval needs
 * only the heads, while undoRemoval walks heads and elements backwards. The record names no
 * component types, so writing and reading must visit the same pools in the same order.
 */
#include "scene/undo/EntityRemoval.h"

#include <cstring>
#include <type_traits>

#include "scene/ChangedKindOf.h"
#include "scene/Structure.h"
#include "scene/undo/SnapshotCodec.h"
#include "scene/undo/SnapshotReader.h"

using namespace Scene;

namespace {

// The pools of a record: those of a whole-scene entry but the deletion tag, which the
// entities had only because they were going.
template <class T>
inline constexpr bool kRecorded = !std::is_same_v<T, DeletedComponent>;

// The front part of the record for one entity. Its index in the list of heads is what the pool
// elements use to name the entity.
struct Head {
    ecs::Entity id = ecs::null;
    std::uint32_t slot = 0;  // in the id pool
    ecs::Entity site = ecs::null;
};

// The written size of a head: id, slot and site at four bytes each. It must follow what
// removeTaggedRecorded appends, because the slot is later patched in by this stride.
constexpr std::size_t kHeadBytes = sizeof(std::uint32_t) * 3;

// Removes `ids`, in their order, from every pool and then from the id pool. With `out`,
// writes the record after the heads already written at `headsAt`.
void removeInOrder(ecs::Registry& registry, const std::vector<ecs::Entity>& ids, snapshot::Payload* out,
                   std::size_t headsAt, EntitySetChange* traced) {
    // Opens the trace entry of one pool. It must run before that pool's first removal, so that the
    // size noted is the old one. The pointer returned is used only until the next pool's entry is
    // pushed.
    const auto trace = [&](const ecs::SparseSet* pool) -> std::vector<std::uint32_t>* {
        if (traced == nullptr) return nullptr;
        traced->pools.push_back({pool, pool->size(), {}});
        return &traced->pools.back().touched;
    };
    snapshot::forEachType(snapshot::WholeScenePools{}, [&]<class T>() {
        if constexpr (kRecorded<T>) {
            ecs::Storage<T>* pool = registry.find<T>();
            // An offset rather than a pointer, since appending may move the buffer. The zero count
            // is written even for a missing or empty pool, because undoRemoval reads a count for
            // each recorded type.
            const std::size_t countAt = out != nullptr ? out->size() : 0;
            if (out != nullptr) snapshot::appendU32(*out, 0);
            if (pool == nullptr || pool->empty()) return;
            std::uint32_t count = 0;
            std::vector<std::uint32_t>* slots = nullptr;
            for (std::size_t i = 0; i < ids.size(); ++i) {
                const std::size_t slot = pool->position(ids[i]);
                // A position equal to the pool's size means that the entity has no element here.
                if (slot == pool->size()) continue;
                if (out != nullptr) {
                    snapshot::appendU32(*out, static_cast<std::uint32_t>(i));
                    // The slot is the one held at this moment, after the earlier removals have
                    // moved elements about. Undo relies on that when it runs the steps backwards.
                    snapshot::appendU32(*out, static_cast<std::uint32_t>(slot));
                    if constexpr (!snapshot::kIsTag<T>) snapshot::writeValue(*out, pool->values()[slot]);
                }
                if (count == 0) slots = trace(pool);
                if (slots != nullptr) slots->push_back(static_cast<std::uint32_t>(slot));
                pool->remove(ids[i]);
                ++count;
            }
            if (out != nullptr) std::memcpy(out->data() + countAt, &count, sizeof count);
        }
    });
    // The pools no entry holds (caches of derived values), and the deletion tag.
    for (ecs::SparseSet* pool : registry.storages()) {
        if (pool->empty()) continue;
        std::vector<std::uint32_t>* slots = nullptr;
        for (const ecs::Entity e : ids) {
            const std::size_t slot = pool->position(e);
            if (slot == pool->size()) continue;
            if (slots == nullptr) slots = trace(pool);
            if (slots != nullptr) slots->push_back(static_cast<std::uint32_t>(slot));
            pool->remove(e);
        }
    }
    if (traced != nullptr)
        for (const ecs::Entity e : ids) traced->gone.push_back(ecs::toIntegral(e));
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // Read just before each release, as releasing an earlier id can move this one. The slot
        // field lies four bytes into its head: with headsAt 4 and i 2, it is written at 4 + 24 + 4
        // = 32.
        const auto slot = static_cast<std::uint32_t>(registry.entities().position(ecs::toIndex(ids[i])));
        if (out != nullptr) std::memcpy(out->data() + headsAt + i * kHeadBytes + sizeof(std::uint32_t), &slot, sizeof slot);
        registry.release(ids[i]);  // an orphan now; drops its link to its site
    }
}

std::vector<Head> readHeads(SnapshotReader& reader) {
    const std::uint32_t count = reader.readCount();
    std::vector<Head> heads;
    // Tested before the resize, so that a count beyond the bytes left cannot size the vector.
    if (!reader.hasRoomFor(count, kHeadBytes)) return heads;
    heads.resize(count);
    for (Head& head : heads) {
        head.id = reader.readId();
        head.slot = reader.readCount();
        head.site = reader.readId();
    }
    // A record cut short gives no heads at all rather than some with made-up fields.
    if (!reader.ok) heads.clear();
    return heads;
}

// Brings back a released id exactly; false when its index is live or retired.
bool revive(ecs::Registry& registry, ecs::Entity e) {
    if (ecs::isNull(e) || ecs::toVersion(e) == ecs::kRetiredVersion || registry.valid(e)) return false;
    const ecs::EntityStorage& pool = registry.entities();
    const std::size_t at = pool.position(ecs::toIndex(e));
    // The id itself is not valid here, so an index among those in use is held under another
    // version and must not be taken over.
    if (at < pool.inUse() || pool.retired(ecs::toIndex(e))) return false;
    return registry.create(e) == e;
}

// One pool element as read back: `which` is the index of its head, `slot` the place it had in the
// pool.
template <class T>
struct Element {
    std::uint32_t which = 0;
    std::uint32_t slot = 0;
    T value{};
};
// Tags have no value in the record, so theirs has no member for one.
template <class T>
    requires snapshot::kIsTag<T>
struct Element<T> {
    std::uint32_t which = 0;
    std::uint32_t slot = 0;
};

}  // namespace

bool removeTaggedRecorded(Structure& structure, std::vector<std::uint8_t>& out, SceneChange& what,
                          EntitySetChange* traced) {
    ecs::Registry& registry = structure.registry;
    const ecs::Storage<DeletedComponent>* tagged = registry.find<DeletedComponent>();
    if (tagged == nullptr || tagged->empty()) return false;
    // A copy, because the removal empties the tag pool that the loop below walks.
    std::vector<ecs::Entity> ids;
    ids.reserve(tagged->size());
    for (const ecs::Entity e : tagged->entities()) {
        if (!registry.valid(e)) continue;
        if (registry.hasReaders(e)) return false;
        // Releasing an id at its last version would retire the index, and revive refuses retired
        // indices, so such a removal could not be undone.
        if (((ecs::toVersion(e) + 1) & ecs::kVersionMask) == ecs::kRetiredVersion) return false;
        ids.push_back(e);
    }
    if (ids.empty()) return false;
    std::vector<std::uint32_t> named(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) named[i] = ecs::toIntegral(ids[i]);
    // Must come before the removal, since the kinds are looked up in the registry while the
    // entities are still there.
    what = removalChange(registry, named);
    // Cleared only after the last refusal, so a false return leaves the caller's buffer as it was.
    out.clear();
    snapshot::appendU32(out, static_cast<std::uint32_t>(ids.size()));
    const std::size_t headsAt = out.size();
    for (const ecs::Entity e : ids) {
        snapshot::appendId(out, e);
        snapshot::appendU32(out, 0);  // its slot in the id pool, known once the ones before went
        snapshot::appendId(out, registry.siteOf(e));
    }
    removeInOrder(registry, ids, &out, headsAt, traced);
    return true;
}

void replayRemoval(Structure& structure, SnapshotReader& reader) {
    ecs::Registry& registry = structure.registry;
    std::vector<ecs::Entity> ids;
    // Ids that are no longer valid drop out and the rest keep their order. The recorded slots are
    // not used, as the removal finds the current ones itself.
    for (const Head& head : readHeads(reader))
        if (registry.valid(head.id)) ids.push_back(head.id);
    if (!ids.empty()) removeInOrder(registry, ids, nullptr, 0, nullptr);
}

void undoRemoval(Structure& structure, SnapshotReader& reader, EntitySetChange* traced) {
    ecs::Registry& registry = structure.registry;
    const std::vector<Head> heads = readHeads(reader);
    // Marks which heads really came back; links and pool values are restored for those alone.
    std::vector<std::uint8_t> revived(heads.size(), 0);
    ecs::EntityStorage& entities = registry.entities();
    // Last removed, first back: each slot was noted after the earlier ids had gone, so it fits
    // only while those are still missing.
    for (std::size_t i = heads.size(); i-- > 0;) {
        if (!revive(registry, heads[i].id)) continue;
        revived[i] = 1;
        entities.moveLive(heads[i].id, heads[i].slot);
        if (traced != nullptr) traced->back.push_back(ecs::toIntegral(heads[i].id));
    }
    for (std::size_t i = 0; i < heads.size(); ++i) {
        const ecs::Entity site = heads[i].site;
        // A recorded entity had no readers, so a link to it could only close a loop.
        if (revived[i] != 0 && !ecs::isNull(site) && site != heads[i].id && registry.valid(site) &&
            registry.siteOf(heads[i].id) == ecs::null && !registry.hasReaders(heads[i].id))
            registry.linkSite(heads[i].id, site);
    }
    snapshot::forEachType(snapshot::WholeScenePools{}, [&]<class T>() {
        if constexpr (kRecorded<T>) {
            const std::uint32_t count = reader.readCount();
            // Two 32-bit fields are the least an element takes, which is all a tag has; the test
            // bounds the allocation below.
            if (count == 0 || !reader.hasRoomFor(count, 2 * sizeof(std::uint32_t))) return;
            // The elements are read forwards but needed backwards, and values can differ in
            // length, so the pool's whole list is decoded first. A failed read then leaves this
            // pool untouched.
            std::vector<Element<T>> elements(count);
            for (Element<T>& element : elements) {
                element.which = reader.readCount();
                element.slot = reader.readCount();
                if constexpr (!snapshot::kIsTag<T>) {
                    element.value = snapshot::readerDefault<T>();
                    snapshot::readValue(reader, element.value);
                }
            }
            if (!reader.ok) return;
            ecs::Storage<T>& pool = registry.storage<T>();
            std::vector<std::uint32_t>* slots = nullptr;
            if (traced != nullptr) {
                traced->pools.push_back({&pool, pool.size(), {}});
                slots = &traced->pools.back().touched;
            }
            // Undoes the moves of the removal. From [A,B,C,D], removing A (slot 0) gives [D,B,C],
            // then D (slot 0) gives [C,B]. Backwards, D is appended and swapped with slot 0 for
            // [D,B,C], then A likewise for [A,B,C,D].
            for (std::size_t k = elements.size(); k-- > 0;) {
                Element<T>& element = elements[k];
                if (element.which >= heads.size() || revived[element.which] == 0) continue;
                const ecs::Entity e = heads[element.which].id;
                // An element that is already there keeps its present value.
                if (pool.contains(e)) continue;
                if constexpr (snapshot::kIsTag<T>)
                    pool.emplace(e);
                else
                    pool.emplace(e, std::move(element.value));
                const std::size_t last = pool.size() - 1;
                // The new element stands last, and the swap sends the one in its old slot back to
                // the end. Nothing moves when the last slot is already the right one.
                if (element.slot < last) pool.swapSlots(element.slot, last);
                if (slots != nullptr) {
                    slots->push_back(static_cast<std::uint32_t>(last));
                    slots->push_back(element.slot);
                }
            }
        }
    });
}

std::vector<std::uint32_t> removedIds(SnapshotReader reader) {
    std::vector<std::uint32_t> ids;
    // The ids come in removal order; an unreadable list of heads gives an empty result.
    for (const Head& head : readHeads(reader)) ids.push_back(ecs::toIntegral(head.id));
    return ids;
}

SceneChange removalChange(const ecs::Registry& registry, std::span<const std::uint32_t> ids) {
    std::uint16_t kinds = 0;
    // The kinds are bits merged into one mask, so several entities of one kind set the same bits.
    for (const std::uint32_t id : ids) kinds |= changedKindOf(registry, ecs::toEntity(id));
    SceneChange what;
    what.addLeftOrCameBack(kinds, ids);
    return what;
}
