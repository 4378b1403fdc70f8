#include "scene/undo/UndoHistory.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <type_traits>
#include <vector>

#include "environment/Logging.h"
#include "environment/SettingsStore.h"
#include "platform/ProcessInfo.h"

#include "scene/ChangedKindOf.h"
#include "scene/EntityHandle.h"
#include "scene/ParallelChunks.h"
#include "scene/Structure.h"
#include "scene/StorageListeners.h"
#include "scene/StructureUpdate.h"
#include "scene/undo/EntityRemoval.h"
#include "scene/undo/SnapshotCodec.h"

using namespace Scene;

bool UndoHistory::isSuspended() {
    std::lock_guard lock(suspendMutex);
    return suspendCount > 0;
}

namespace {

constexpr std::uint16_t kWholeScene = static_cast<std::uint16_t>(SnapshotKind::WholeScene);

// Kinds whose restore replaces everything of theirs that any entry of the kind holds, so
// that an entry of one is spent once a later entry of the same kind follows it. Other
// kinds may hold a part of what their later entries hold, and each of them counts.
bool replacesItsWhole(std::uint16_t kind) {
    switch (static_cast<SnapshotKind>(kind)) {
        case SnapshotKind::SceneSettings:
        case SnapshotKind::UnitCell:
        case SnapshotKind::Cameras:
        case SnapshotKind::Selection:
        case SnapshotKind::Visibility:
        case SnapshotKind::Bonds:
        case SnapshotKind::Lighting:
            return true;
        default:
            return false;
    }
}

// The bytes some snapshots hold together: each one's payload, and each grid once however
// many of them share it.
class HeldBytes {
public:
    void add(const HistorySnapshot& snapshot) {
        payloads_ += snapshot.payload.size();
        for (const auto& grid : snapshot.grids)
            if (grid) grids_.push_back(grid.get());
    }
    std::uint64_t total() {
        std::sort(grids_.begin(), grids_.end());
        grids_.erase(std::unique(grids_.begin(), grids_.end()), grids_.end());
        std::uint64_t bytes = payloads_;
        for (const GridValues* grid : grids_) bytes += grid->size() * sizeof(double);
        return bytes;
    }

private:
    std::uint64_t payloads_ = 0;
    std::vector<const GridValues*> grids_;
};

SnapshotReader readerOf(const HistorySnapshot& snapshot) {
    SnapshotReader reader(snapshot.payload);
    reader.grids = &snapshot.grids;
    return reader;
}

}  // namespace

bool UndoHistory::push(std::uint16_t kind, double timestamp, bool advance, bool storeAsBase) {
    if (isSuspended()) return false;
    std::vector<std::uint8_t> payload;
    std::vector<std::uint64_t> parts;
    snapshot::GridShelf shelf;
    std::uint8_t modified = 1;
    {
        std::lock_guard historyLock(historyMutex);
        std::shared_lock registryLock(owner->registryMutex);
        if (kind == static_cast<std::uint16_t>(SnapshotKind::Removal)) {
            // What the removal left behind is gone from the registry: its record is the payload.
            payload = std::move(stagedRemoval);
            if (payload.empty()) return false;
        } else {
            // The surface grids are shared with the document, not written into the payload.
            snapshot::GridShelfScope shelved(shelf);
            writeSnapshot(kind, payload, &parts);
        }
        stagedRemoval = {};
        modified = owner->sceneContext()->modified;
    }
    // The writer reserves about what it writes; copying a whole scene to give back a few
    // per cent costs more than the push's own writing.
    if (payload.capacity() - payload.size() > payload.size() / 16) payload.shrink_to_fit();

    std::lock_guard historyLock(historyMutex);
    const std::uint64_t budget = maxBytes != 0 ? maxBytes : undoByteBudget();
    const bool asCamera = storeAsBase && kind == static_cast<std::uint16_t>(SnapshotKind::Cameras);
    const bool asBase = storeAsBase && kind == kWholeScene;
    HistorySnapshot entry{pushCount, kind,           modified,        timestamp, std::move(payload),
                          std::move(parts), std::move(shelf.grids)};
    // A kept record is a second copy of the payload (its grids are shared), and it replaces
    // the record before it.
    HeldBytes least;
    least.add(entry);
    if (asCamera || asBase) least.add(entry);
    if (!asCamera) least.add(cameraSnapshot);
    if (!asBase) least.add(baseSnapshot);
    if (least.total() > budget) {
        HeldBytes alone;
        alone.add(entry);
        const std::uint64_t entryBytes = alone.total();
        qCWarning(logCategoryApp, "An undo snapshot of %llu bytes exceeds the undo budget of %llu bytes; it was not recorded.",
                  static_cast<unsigned long long>(entryBytes), static_cast<unsigned long long>(budget));
        return false;
    }
    ++pushCount;
    if (asCamera) cameraSnapshot = entry;
    if (asBase) baseSnapshot = entry;
    if (!entries.empty() && std::size_t{position} + 1 < entries.size()) {
        entries.erase(std::next(entries.begin(), static_cast<std::ptrdiff_t>(position) + 1), entries.end());
    }
    entries.push_back(std::move(entry));
    if (advance) ++position;
    const std::size_t mostEntries = std::max<std::uint32_t>(maxEntries, 1);
    while (entries.size() > 1 && (entries.size() > mostEntries || storedBytes() > budget)) {
        dropOldestEntry();
        if (position > 0) --position;
    }
    // One entry left, and the anchor beside it over the budget: undo cannot go back
    // before that entry anyway.
    if (!anchor.empty() && storedBytes() > budget) anchor.clear();
    return true;
}

void UndoHistory::dropOldestEntry() {
    HistorySnapshot oldest = std::move(entries.front());
    entries.pop_front();
    if (!entries.empty() && entries.front().kind == kWholeScene) {
        // The next whole scene starts every replay from now on.
        anchor.clear();
        return;
    }
    if (oldest.kind == kWholeScene) {
        anchor.clear();
        anchor.push_back(std::move(oldest));
        return;
    }
    // Without a whole scene before it no replay reached the entry, nor reaches the next.
    if (anchor.empty()) return;
    if (replacesItsWhole(oldest.kind)) {
        std::erase_if(anchor, [&](const HistorySnapshot& kept) { return kept.kind == oldest.kind; });
    }
    anchor.push_back(std::move(oldest));
}

std::uint64_t UndoHistory::storedBytes() const {
    HeldBytes held;
    held.add(baseSnapshot);
    held.add(cameraSnapshot);
    for (const HistorySnapshot& e : anchor) held.add(e);
    for (const HistorySnapshot& e : entries) held.add(e);
    return held.total();
}

std::uint64_t defaultUndoByteBudget() {
    static const std::uint64_t budget = std::max<std::uint64_t>(Platform::physicalMemoryBytes() / 4, 256ull << 20);
    return budget;
}

std::uint64_t undoByteBudget() {
    const std::uint64_t setting = SettingsStore::instance().readUInt64("Undo", "MaxBytes", 0);
    return setting != 0 ? setting : defaultUndoByteBudget();
}

void UndoHistory::stageRemoval(std::vector<std::uint8_t> record) {
    std::lock_guard historyLock(historyMutex);
    stagedRemoval = std::move(record);
}

bool UndoHistory::restore(std::uint64_t index) {
    if (isSuspended()) return false;
    std::lock_guard historyLock(historyMutex);
    return restoreLocked(index);
}

bool UndoHistory::restoreLocked(std::uint64_t index) {
    if (index >= entries.size()) return false;
    const HistorySnapshot& entry = *std::next(entries.begin(), static_cast<std::ptrdiff_t>(index));
    if (entry.payload.empty()) return false;
    position = static_cast<std::uint32_t>(index);
    SnapshotReader reader = readerOf(entry);
    apply(reader, entry.kind);
    setModified(entry.modified);
    lastAppliedKind = entry.kind;
    lastAppliedFollowed = false;
    return true;
}

bool UndoHistory::undo() {
    if (isSuspended()) return false;
    std::lock_guard historyLock(historyMutex);
    const std::uint32_t p = position;
    if (p == 0 || p > entries.size()) return false;
    const std::uint32_t target = p - 1;
    auto it = std::next(entries.begin(), static_cast<std::ptrdiff_t>(target));
    std::uint32_t first = target;
    while (it->kind != kWholeScene && first > 0) {
        --first;
        --it;
    }
    // Without a whole scene among the entries, the one the oldest went with is the anchor's.
    const bool fromAnchor = it->kind != kWholeScene;
    if (fromAnchor && anchor.empty()) return false;
    if (undoRemovalLocked(target)) return true;
    if (undoPartLocked(target)) return true;
    if (fromAnchor) {
        for (const HistorySnapshot& kept : anchor) {
            SnapshotReader reader = readerOf(kept);
            apply(reader, kept.kind);
        }
    }
    for (std::uint32_t i = first; i <= target; ++i) {
        if (!restoreLocked(i)) return false;
    }
    lastAppliedKind = static_cast<std::uint16_t>(SnapshotKind::WholeScene);
    lastAppliedFollowed = false;
    return true;
}

bool UndoHistory::redo() {
    if (isSuspended()) return false;
    std::lock_guard historyLock(historyMutex);
    if (entries.empty() || std::uint64_t{position} + 1 >= entries.size()) return false;
    return restoreLocked(std::uint64_t{position} + 1);
}

bool UndoHistory::reset() {
    std::lock_guard historyLock(historyMutex);
    if (baseSnapshot.payload.empty()) return false;
    SnapshotReader base = readerOf(baseSnapshot);
    apply(base, baseSnapshot.kind);
    setModified(baseSnapshot.modified);
    if (cameraSnapshot.kind == static_cast<std::uint16_t>(SnapshotKind::Cameras) && !cameraSnapshot.payload.empty()) {
        SnapshotReader cameras = readerOf(cameraSnapshot);
        apply(cameras, cameraSnapshot.kind);
    }
    lastAppliedKind = static_cast<std::uint16_t>(SnapshotKind::WholeScene);
    lastAppliedFollowed = false;
    return true;
}

bool UndoHistory::canUndo() const {
    std::lock_guard historyLock(historyMutex);
    return canUndoLocked();
}

bool UndoHistory::canUndoLocked() const {
    if (entries.empty() || position == 0 || position > entries.size()) return false;
    if (!anchor.empty()) return true;
    auto it = entries.begin();
    for (std::uint32_t i = 0; i < position; ++i, ++it) {
        if (it->kind == static_cast<std::uint16_t>(SnapshotKind::WholeScene)) return true;
    }
    return false;
}

bool UndoHistory::canRedo() const {
    std::lock_guard historyLock(historyMutex);
    return std::size_t{position} + 1 < entries.size();
}

std::uint32_t UndoHistory::currentPosition() const {
    std::lock_guard historyLock(historyMutex);
    return position;
}

std::size_t UndoHistory::entryCount() const {
    std::lock_guard historyLock(historyMutex);
    return entries.size();
}

std::int32_t UndoHistory::pushesSoFar() const {
    std::lock_guard historyLock(historyMutex);
    return pushCount;
}

void UndoHistory::markSaved() {
    std::lock_guard historyLock(historyMutex);
    std::uint32_t index = 0;
    bool baseIsCurrent = false;
    for (HistorySnapshot& entry : entries) {
        const bool current = index++ == position;
        entry.modified = current ? 0 : 1;
        if (current && !baseSnapshot.payload.empty() && entry.sequence == baseSnapshot.sequence) baseIsCurrent = true;
    }
    baseSnapshot.modified = baseIsCurrent ? 0 : 1;
}

namespace {

// A data pool replaced by the stored elements; ids that are not alive are skipped.
template <class T>
void replacePool(SnapshotReader& reader, ecs::Registry& registry) {
    ecs::Storage<T>& pool = registry.storage<T>();
    pool.clear();
    const std::uint32_t count = reader.readCount();
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!reader.ok) break;
        const ecs::Entity e = reader.readId();
        if (ecs::isNull(e)) continue;
        T value = snapshot::readerDefault<T>();
        snapshot::readValue(reader, value);
        if (registry.valid(e)) pool.emplace(e, std::move(value));
    }
}

// The drawn atoms' stored matrices as the entry lists them: an atom it lists has its matrix
// written over the present one, a drawn atom it does not list keeps none (a sphere, whose
// matrix is derived where it is read). The other entities' matrices stay.
void replaceListedMatrices(SnapshotReader& reader, ecs::Registry& registry) {
    ecs::Storage<ModelMatrixComponent>& pool = registry.storage<ModelMatrixComponent>();
    if (const ecs::Storage<AtomComponent>* atoms = registry.find<AtomComponent>()) {
        std::vector<ecs::Entity> dropped;
        for (const ecs::Entity e : pool.entities())
            if (atoms->contains(e)) dropped.push_back(e);
        for (const ecs::Entity e : dropped) pool.remove(e);
    }
    const std::uint32_t count = reader.readCount();
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!reader.ok) break;
        const ecs::Entity e = reader.readId();
        if (ecs::isNull(e)) continue;
        ModelMatrixComponent value = snapshot::readerDefault<ModelMatrixComponent>();
        snapshot::readValue(reader, value);
        if (registry.valid(e)) pool.emplaceOrReplace(e, value);
    }
}

// The styles of the bonds as the stored records hold them, written into the records of the
// bonds alive now; the rest of each record, and a bond the records do not list, stay.
void replaceBondStyles(SnapshotReader& reader, ecs::Registry& registry) {
    ecs::Storage<BondRecordComponent>* records = registry.find<BondRecordComponent>();
    const std::uint32_t count = reader.readCount();
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!reader.ok) break;
        const ecs::Entity e = reader.readId();
        BondRecordComponent value = snapshot::readerDefault<BondRecordComponent>();
        snapshot::readValue(reader, value);
        if (ecs::isNull(e) || records == nullptr || !registry.valid(e)) continue;
        if (BondRecordComponent* record = records->tryGet(e)) record->style = value.style;
    }
}

// The records an atom style's entry holds, in payload order, each with the reader at its start.
struct AtomStyleRecords {
    SnapshotReader colors, styles, radii, lighting, matrices, bonds;
};

// Past one pool record of elements of `elementBytes` bytes each: a record longer than the rest
// fails the reader, as reading it through would.
void skipPoolRecord(SnapshotReader& reader, std::size_t elementBytes) {
    const std::uint32_t count = reader.readCount();
    if (reader.hasRoomFor(count, elementBytes)) reader.offset += std::uint64_t{count} * elementBytes;
}

// The records of a payload of the atom-style kind, one after another from where it stands.
AtomStyleRecords atomStyleRecordsFrom(SnapshotReader& reader) {
    constexpr std::size_t kId = sizeof(ecs::Entity);
    AtomStyleRecords records;
    records.colors = reader;
    skipPoolRecord(reader, kId + sizeof(ColorComponent));
    records.styles = reader;
    skipPoolRecord(reader, kId + sizeof(UnionStyleComponent));
    records.radii = reader;
    skipPoolRecord(reader, kId + sizeof(AtomRadiusComponent));
    records.lighting = reader;
    skipPoolRecord(reader, kId);
    records.matrices = reader;
    skipPoolRecord(reader, kId + sizeof(ModelMatrixComponent));
    records.bonds = reader;
    skipPoolRecord(reader, kId + sizeof(BondRecordComponent));
    return records;
}

// What the views may draw differently once a record of (id, value) elements is read back:
// the kinds of the entities whose value the record changes (compared by its bytes), or that
// hold one now and are not listed. `now(e, value)` tells, as kHolds and kSame bits, whether
// the entity counts among the `holders` that hold a value now and whether the listed value
// leaves it as it is; `forEachHolder` walks those holders, and a null one is for a record that
// leaves the entities it does not list as they are. Compared on every core before the record
// is read; raw, the caller holds registryMutex.
constexpr int kHolds = 1, kSame = 2;

// The kind whose drawn values follow the entity's style: the atoms of the asymmetric unit
// and of the cell count as atoms, which their drawn copies read.
std::uint16_t styledKindOf(const ecs::Registry& registry, ecs::Entity e) {
    if (registry.containsAny<AsymmetricUnitCellAtomComponent, UnitCellAtomComponent>(e)) return ChangedKind::Atoms;
    return changedKindOf(registry, e);
}

template <class Same, class ForEachHolder>
std::uint16_t kindsChangedBy(SnapshotReader record, const ecs::Registry& registry, std::size_t valueBytes, Same&& now,
                             std::size_t holders, ForEachHolder* forEachHolder) {
    const std::uint32_t count = record.readCount();
    const std::size_t element = sizeof(ecs::Entity) + valueBytes;
    // A record the read would stop in may leave anything behind.
    if (!record.hasRoomFor(count, element)) return ChangedKind::All;
    const std::uint8_t* const first = record.data + record.offset;
    const auto kindOf = [&](ecs::Entity e) { return styledKindOf(registry, e); };
    std::atomic<std::uint16_t> kinds{0};
    std::atomic<std::size_t> listedHolders{0};
    forEachChunk(count, 16384, [&](std::size_t begin, std::size_t end, std::size_t) {
        std::uint16_t found = 0;
        std::size_t holding = 0;
        for (std::size_t i = begin; i < end; ++i) {
            ecs::Entity e;
            std::memcpy(&e, first + i * element, sizeof e);
            if (ecs::isNull(e) || !registry.valid(e)) continue;
            const std::uint8_t* value = first + i * element + sizeof(ecs::Entity);
            const int state = now(e, value);
            if ((state & kHolds) != 0) holding += 1;
            if ((state & kSame) == 0) found |= kindOf(e);
        }
        kinds.fetch_or(found, std::memory_order_relaxed);
        listedHolders.fetch_add(holding, std::memory_order_relaxed);
    });
    // A holder the record does not list loses its value; while every holder is a listed one
    // (each listed once, as the writers list them), there is none.
    if (forEachHolder == nullptr || listedHolders.load() == holders) return kinds.load();
    std::vector<std::uint8_t> listed;
    for (std::size_t i = 0; i < count; ++i) {
        ecs::Entity e;
        std::memcpy(&e, first + i * element, sizeof e);
        if (ecs::isNull(e)) continue;
        const std::uint32_t index = ecs::toIndex(e);
        if (index >= listed.size()) listed.resize(std::size_t{index} + 1, 0);
        listed[index] = 1;
    }
    std::uint16_t unlisted = kinds.load();
    (*forEachHolder)([&](ecs::Entity e) {
        const std::uint32_t index = ecs::toIndex(e);
        if (index >= listed.size() || listed[index] == 0) unlisted |= kindOf(e);
    });
    return unlisted;
}

// The same for a record of a shared type of plain values, whose holders are the entities
// that hold a value of their own or read one through their sites.
template <class T>
std::uint16_t kindsChangedBySharedPool(const SnapshotReader& record, const ecs::Registry& registry) {
    const ecs::Storage<T>* pool = registry.find<T>();
    const auto stateOf = [&](ecs::Entity e, const std::uint8_t* value) -> int {
        const T* held = pool != nullptr ? registry.resolveIn(*pool, e) : nullptr;
        if (held == nullptr) return 0;
        return std::memcmp(held, value, sizeof(T)) == 0 ? kHolds | kSame : kHolds;
    };
    const std::size_t holders = snapshot::countHolders<T>(registry).total();
    const std::function<void(const std::function<void(ecs::Entity)>&)> walk = [&](const auto& fn) {
        registry.forEachHolder<T>([&](ecs::Entity e, const T&) { fn(e); });
    };
    return kindsChangedBy(record, registry, sizeof(T), stateOf, holders, &walk);
}

// A record of a shared type of plain values read back as replacePool reads it, followed by
// the drop of the values that copies then hold alike with their sites
// (Registry::dropValuesSameAsSites): which of the values a copy would drop is decided from
// the record, so that they are never stored, and the storage ends as the two steps leave it
// (the same elements in the same order). `kinds` gets what kindsChangedBySharedPool gives,
// found in the same pass. False, with nothing read, for a record cut short or one that lists
// a live id twice; the caller then reads it the plain way. Raw: the caller holds
// registryMutex exclusive, and the storage has no listeners.
template <class T>
bool readSharedPoolDecidingDrops(const SnapshotReader& from, ecs::Registry& registry, std::uint16_t& kinds) {
    static_assert(ecs::SharedWithSite<T> && std::is_trivially_copyable_v<T>);
    constexpr std::size_t kElement = sizeof(ecs::Entity) + sizeof(T);
    SnapshotReader record = from;
    const std::uint32_t count = record.readCount();
    if (!record.hasRoomFor(count, kElement)) return false;
    const std::uint8_t* const first = record.data + record.offset;
    const auto idAt = [first](std::size_t i) {
        ecs::Entity e;
        std::memcpy(&e, first + i * kElement, sizeof e);
        return e;
    };
    const auto valueAt = [first](std::size_t i) { return first + i * kElement + sizeof(ecs::Entity); };
    // The live ids the read stores, and where each stands in the record by its index (0 for
    // none): the storage that the drop compares against holds them alone.
    std::vector<std::uint8_t> live(count, 0);
    std::uint32_t highest = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const ecs::Entity e = idAt(i);
        if (ecs::isNull(e) || !registry.valid(e)) continue;
        live[i] = 1;
        highest = std::max(highest, ecs::toIndex(e));
    }
    std::vector<std::uint32_t> listedAt(std::size_t{highest} + 1, 0);
    for (std::size_t i = 0; i < count; ++i) {
        if (live[i] == 0) continue;
        std::uint32_t& at = listedAt[ecs::toIndex(idAt(i))];
        if (at != 0) return false;
        at = static_cast<std::uint32_t>(i + 1);
    }
    const ecs::Storage<T>& present = registry.storage<T>();
    // Kept: not the value that the copy's sites give it once the record is read.
    std::vector<std::uint8_t> keep(count, 0);
    std::atomic<std::uint16_t> found{0};
    std::atomic<std::size_t> listedHolders{0};
    std::atomic<bool> anyDropped{false};
    forEachChunk(count, 16384, [&](std::size_t begin, std::size_t end, std::size_t) {
        std::uint16_t kindsHere = 0;
        std::size_t holding = 0;
        bool dropping = false;
        for (std::size_t i = begin; i < end; ++i) {
            if (live[i] == 0) continue;
            const ecs::Entity e = idAt(i);
            const std::uint8_t* value = valueAt(i);
            const T* held = registry.resolveIn(present, e);
            if (held != nullptr) ++holding;
            if (held == nullptr || std::memcmp(held, value, sizeof(T)) != 0) kindsHere |= styledKindOf(registry, e);
            const std::uint8_t* given = nullptr;
            for (ecs::Entity site = registry.siteOf(e); site != ecs::null; site = registry.siteOf(site)) {
                const std::uint32_t at = listedAt[std::min<std::size_t>(ecs::toIndex(site), highest)];
                if (at != 0 && idAt(at - 1) == site) {
                    given = valueAt(at - 1);
                    break;
                }
            }
            const bool drop = given != nullptr && std::memcmp(given, value, sizeof(T)) == 0;
            keep[i] = drop ? 0 : 1;
            dropping = dropping || drop;
        }
        found.fetch_or(kindsHere, std::memory_order_relaxed);
        listedHolders.fetch_add(holding, std::memory_order_relaxed);
        if (dropping) anyDropped.store(true, std::memory_order_relaxed);
    });
    kinds = found.load();
    // A holder the record does not list loses its value.
    if (listedHolders.load() != snapshot::countHolders<T>(registry).total()) {
        registry.forEachHolder<T>([&](ecs::Entity e, const T&) {
            const std::uint32_t index = ecs::toIndex(e);
            if (index > highest || listedAt[index] == 0) kinds |= styledKindOf(registry, e);
        });
    }
    std::vector<ecs::Entity> kept;
    std::vector<std::uint32_t> keptAt;
    kept.reserve(count);
    keptAt.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (keep[i] == 0) continue;
        kept.push_back(idAt(i));
        keptAt.push_back(static_cast<std::uint32_t>(i));
    }
    ecs::Storage<T>& pool = registry.storage<T>();
    // A storage that holds the kept ids already, in their order (a record that restores values
    // and no holder), ends as clearing and refilling it leaves it once its values are written
    // over in place, on every core.
    const std::span<const ecs::Entity> held = pool.entities();
    if (held.size() == kept.size() &&
        (kept.empty() || std::memcmp(held.data(), kept.data(), kept.size() * sizeof(ecs::Entity)) == 0)) {
        const std::span<T> values = pool.values();
        forEachChunk(kept.size(), 16384, [&](std::size_t begin, std::size_t end, std::size_t) {
            for (std::size_t k = begin; k < end; ++k) std::memcpy(&values[k], valueAt(keptAt[k]), sizeof(T));
        });
    } else {
        pool.clear();
        pool.appendBatch(std::span<const ecs::Entity>(kept), [&](std::size_t k) {
            T value = snapshot::readerDefault<T>();
            std::memcpy(&value, valueAt(keptAt[k]), sizeof value);
            return value;
        });
    }
    if (anyDropped.load()) pool.shrinkToFit();
    return true;
}

// What an atom style sets, read back from its records; gives what the views may draw
// differently afterwards, found before each record is read. Each record replaces a storage
// of its own, so the records are read side by side on several cores while no storage has
// listeners (which would hear them in another order); then the copies read through their
// sites again what the records wrote as their own, each shared type on its own core. The
// caller holds registryMutex exclusive.
SceneChange readAtomStyles(ecs::Registry& registry, AtomStyleRecords records) {
    const bool serial = anyStorageListened<ColorComponent, UnionStyleComponent, AtomRadiusComponent,
                                           EnableLightingComponent, ModelMatrixComponent, BondRecordComponent>(registry);
    using Walk = std::function<void(const std::function<void(ecs::Entity)>&)>;
    // Colours, styles, radii, lighting, matrices, bond styles.
    std::uint16_t changed[6] = {};
    // Whether the colours, styles and radii were read with their copies' drops.
    bool dropsDone[3] = {};
    const auto readShared = [&]<class T>(const SnapshotReader& record, std::size_t k) {
        if (!serial && readSharedPoolDecidingDrops<T>(record, registry, changed[k])) {
            dropsDone[k] = true;
            return;
        }
        SnapshotReader plain = record;
        changed[k] = kindsChangedBySharedPool<T>(plain, registry);
        replacePool<T>(plain, registry);
    };
    const auto lightingChanges = [&] {
        const ecs::Storage<EnableLightingComponent>* lit = registry.find<EnableLightingComponent>();
        const auto stateOf = [&](ecs::Entity e, const std::uint8_t*) -> int {
            return lit != nullptr && lit->contains(e) ? kHolds | kSame : 0;
        };
        const Walk walk = [&](const auto& fn) {
            if (lit != nullptr)
                for (const ecs::Entity e : lit->entities()) fn(e);
        };
        return kindsChangedBy(records.lighting, registry, 0, stateOf, lit != nullptr ? lit->size() : 0, &walk);
    };
    // The read drops the drawn atoms' matrices it does not list, and leaves the others'.
    const auto matrixChanges = [&] {
        const ecs::Storage<ModelMatrixComponent>* matrices = registry.find<ModelMatrixComponent>();
        const ecs::Storage<AtomComponent>* atoms = registry.find<AtomComponent>();
        const auto stateOf = [&](ecs::Entity e, const std::uint8_t* value) -> int {
            const ModelMatrixComponent* held = matrices != nullptr ? matrices->tryGet(e) : nullptr;
            if (held == nullptr) return 0;
            // Only the drawn atoms' matrices count as holders: the read drops those alone.
            const int holds = atoms != nullptr && atoms->contains(e) ? kHolds : 0;
            return std::memcmp(held, value, sizeof *held) == 0 ? holds | kSame : holds;
        };
        std::size_t drawnHolders = 0;
        if (matrices != nullptr && atoms != nullptr)
            for (const ecs::Entity e : matrices->entities()) drawnHolders += atoms->contains(e) ? 1 : 0;
        const Walk walk = [&](const auto& fn) {
            if (matrices == nullptr || atoms == nullptr) return;
            for (const ecs::Entity e : matrices->entities())
                if (atoms->contains(e)) fn(e);
        };
        return kindsChangedBy(records.matrices, registry, sizeof(ModelMatrixComponent), stateOf, drawnHolders, &walk);
    };
    const auto bondStyleChanges = [&] {
        const ecs::Storage<BondRecordComponent>* bonds = registry.find<BondRecordComponent>();
        const auto stateOf = [&](ecs::Entity e, const std::uint8_t* value) -> int {
            const BondRecordComponent* held = bonds != nullptr ? bonds->tryGet(e) : nullptr;
            if (held == nullptr) return kSame;  // without a record the read leaves it alone
            BondRecordComponent stored;
            std::memcpy(&stored, value, sizeof stored);
            return held->style == stored.style ? kSame : 0;
        };
        return kindsChangedBy(records.bonds, registry, sizeof(BondRecordComponent), stateOf, 0, static_cast<Walk*>(nullptr));
    };
    const std::function<void()> reads[] = {
        [&] { readShared.operator()<ColorComponent>(records.colors, 0); },
        [&] { readShared.operator()<UnionStyleComponent>(records.styles, 1); },
        [&] { readShared.operator()<AtomRadiusComponent>(records.radii, 2); },
        [&] {
            changed[3] = lightingChanges();
            records.lighting.readTagPool<EnableLightingComponent>(registry, true);
        },
        [&] {
            changed[4] = matrixChanges();
            replaceListedMatrices(records.matrices, registry);
        },
        [&] {
            // Bonds whose records all hold the listed styles already are left as they are.
            changed[5] = bondStyleChanges();
            if (changed[5] != 0) replaceBondStyles(records.bonds, registry);
        },
    };
    if (serial) {
        for (const auto& read : reads) read();
    } else {
        // Taken in turn, so that the caller goes on with the next record while a worker is slow
        // to start on a busy machine.
        forEachBlock(std::size(reads), 1, [&](std::size_t begin, std::size_t end, std::size_t) {
            for (std::size_t i = begin; i < end; ++i) reads[i]();
        });
    }
    SceneChange what;
    const std::uint16_t drawnWith = changed[0] | changed[1] | changed[2] | changed[4] | changed[5];
    if (drawnWith != 0) what.add(drawnWith, ChangedAspect::Appearance);
    if (changed[3] != 0) what.add(changed[3], ChangedAspect::Lighting);
    if (registry.siteLinks().linked() == 0) return what;
    if (serial) {
        registry.dropValuesSameAsSites();
        return what;
    }
    const auto dropped = [&](std::size_t type) {
        return (dropsDone[0] && registry.isSharedType<ColorComponent>(type)) ||
               (dropsDone[1] && registry.isSharedType<UnionStyleComponent>(type)) ||
               (dropsDone[2] && registry.isSharedType<AtomRadiusComponent>(type));
    };
    forEachBlock(registry.sharedTypeCount(), 1, [&](std::size_t begin, std::size_t end, std::size_t) {
        for (std::size_t type = begin; type < end; ++type)
            if (!dropped(type)) registry.dropValuesSameAsSitesOf(type);
    });
    return what;
}

// The list update a kind's content asks for: selection and visibility are narrowed lists;
// lighting and atom styles change no list, only what the views draw.
std::uint8_t listLevelAfter(std::uint16_t kind) {
    switch (static_cast<SnapshotKind>(kind)) {
        case SnapshotKind::Selection: return 1;
        case SnapshotKind::Visibility: return 2;
        case SnapshotKind::Lighting:
        case SnapshotKind::AtomStyles: return 0;
        default: return 3;
    }
}


// The parts of the document that an entry of each kind replaces; 0 for a kind that is
// replayed only from a whole-scene entry.
enum Holds : std::uint32_t {
    kHoldsSceneSettings = 1u << 0,
    kHoldsUnitCell = 1u << 1,
    kHoldsCameras = 1u << 2,
    kHoldsSelection = 1u << 3,
    kHoldsVisibility = 1u << 4,
    kHoldsLighting = 1u << 5,
    kHoldsBonds = 1u << 6,
    kHoldsAtomStyles = 1u << 7,
};

std::uint32_t holdsOf(std::uint16_t kind) {
    switch (static_cast<SnapshotKind>(kind)) {
        case SnapshotKind::WholeScene: return ~0u;
        case SnapshotKind::SceneSettings: return kHoldsSceneSettings;
        case SnapshotKind::UnitCell: return kHoldsUnitCell;
        case SnapshotKind::Cameras: return kHoldsCameras;
        case SnapshotKind::Selection: return kHoldsSelection;
        case SnapshotKind::Visibility: return kHoldsVisibility;
        case SnapshotKind::Lighting: return kHoldsLighting;
        case SnapshotKind::Bonds: return kHoldsVisibility | kHoldsLighting | kHoldsBonds;
        case SnapshotKind::AtomStyles: return kHoldsLighting | kHoldsAtomStyles;
        default: return 0;
    }
}


// The whole-scene parts that an entry of each kind holds, for the kinds read back by parts.
std::vector<std::size_t> partsOf(std::uint16_t kind) {
    using snapshot::kWholeScenePart;
    switch (static_cast<SnapshotKind>(kind)) {
        case SnapshotKind::SceneSettings: return {snapshot::kSceneSettingsPart};
        case SnapshotKind::UnitCell: return {snapshot::kUnitCellPart};
        case SnapshotKind::Selection:
            return {kWholeScenePart<SelectableComponent>, kWholeScenePart<SelectedComponent>};
        case SnapshotKind::Visibility: return {kWholeScenePart<VisibleComponent>};
        case SnapshotKind::Lighting: return {kWholeScenePart<EnableLightingComponent>};
        case SnapshotKind::AtomStyles:
            return {kWholeScenePart<ColorComponent>,       kWholeScenePart<UnionStyleComponent>,
                    kWholeScenePart<AtomRadiusComponent>,  kWholeScenePart<EnableLightingComponent>,
                    kWholeScenePart<ModelMatrixComponent>, kWholeScenePart<BondRecordComponent>};
        default: return {};
    }
}

// The tag pools whose members an entry of the kind replaces, with the aspect they are;
// none for the other kinds.
struct ReplacedTags {
    std::uint8_t aspect = 0;
    std::vector<const ecs::SparseSet*> pools;
};

// The aspect whose tag pools an entry of the kind replaces whole; 0 for the other kinds.
std::uint8_t replacedTagAspect(std::uint16_t kind) {
    switch (static_cast<SnapshotKind>(kind)) {
        case SnapshotKind::Selection: return ChangedAspect::Selection;
        case SnapshotKind::Visibility: return ChangedAspect::Visibility;
        case SnapshotKind::Lighting: return ChangedAspect::Lighting;
        default: return 0;
    }
}

ReplacedTags replacedTags(ecs::Registry& registry, std::uint16_t kind) {
    ReplacedTags tags;
    tags.aspect = replacedTagAspect(kind);
    switch (static_cast<SnapshotKind>(kind)) {
        case SnapshotKind::Selection:
            tags.pools = {&registry.storage<SelectableComponent>(), &registry.storage<SelectedComponent>()};
            break;
        case SnapshotKind::Visibility: tags.pools = {&registry.storage<VisibleComponent>()}; break;
        case SnapshotKind::Lighting: tags.pools = {&registry.storage<EnableLightingComponent>()}; break;
        default: break;
    }
    return tags;
}

// Which entities a replacement of tag pools changed, for the views to redo only those:
// the members before are kept, a pool that holds them afterwards in their order changed
// nothing, and in any other the entities whose membership differs (found by their index) are
// named with their kinds, or, beyond the few, only their kinds are. Linear in the pools'
// sizes. Raw: the caller holds registryMutex exclusive from before to after.
class TagChanges {
public:
    TagChanges(ecs::Registry& registry, std::uint16_t kind) : registry_(registry), tags_(replacedTags(registry, kind)) {
        for (const ecs::SparseSet* pool : tags_.pools) {
            const std::span<const ecs::Entity> members = pool->entities();
            std::vector<std::uint32_t>& copy = before_.emplace_back(members.size());
            if (!members.empty()) std::memcpy(copy.data(), members.data(), members.size() * sizeof(std::uint32_t));
        }
    }

    // Null for a kind without tag pools.
    std::unique_ptr<SceneChange> changes() const {
        if (tags_.pools.empty()) return nullptr;
        std::vector<std::uint32_t> changed;
        const auto note = [&](std::uint32_t id) { changed.push_back(id); };
        for (std::size_t i = 0; i < tags_.pools.size(); ++i) {
            const ecs::SparseSet& pool = *tags_.pools[i];
            const std::vector<std::uint32_t>& members = before_[i];
            const std::span<const ecs::Entity> now = pool.entities();
            // A pool that holds what it held, in its order, changed no entity.
            if (now.size() == members.size() &&
                (now.empty() || std::memcmp(now.data(), members.data(), now.size() * sizeof(std::uint32_t)) == 0))
                continue;
            // The whole id at its index: a slot reused by another entity does not count.
            std::vector<std::uint32_t> before;
            for (const std::uint32_t id : members) {
                const std::uint32_t index = ecs::toIndex(ecs::toEntity(id));
                if (index >= before.size()) before.resize(index + 1, kNoMember);
                before[index] = id;
            }
            for (const std::uint32_t id : before)
                if (id != kNoMember && !pool.contains(ecs::toEntity(id))) note(id);
            for (const ecs::Entity e : now) {
                const std::uint32_t index = ecs::toIndex(e);
                if (index >= before.size() || before[index] != ecs::toIntegral(e)) note(ecs::toIntegral(e));
            }
        }
        auto what = std::make_unique<SceneChange>();
        // Each pool names an id once at most, so beyond the few times the pools' count
        // there are too many to name whatever repeats: their kinds need no sorted list.
        if (changed.size() <= SceneChange::kFewEntities * tags_.pools.size()) {
            std::sort(changed.begin(), changed.end());
            changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
        }
        if (changed.size() > SceneChange::kFewEntities) {
            // Too many to name, but still only their kinds: hiding every atom again must
            // not count as a change of the scene-wide values, which every list reads.
            std::uint16_t kinds = 0;
            for (const std::uint32_t id : changed) kinds |= changedKindOf(registry_, ecs::toEntity(id));
            what->add(kinds, tags_.aspect);
            return what;
        }
        for (const std::uint32_t id : changed)
            what->add(changedKindOf(registry_, ecs::toEntity(id)), tags_.aspect, std::span<const std::uint32_t>(&id, 1));
        return what;
    }

private:
    static constexpr std::uint32_t kNoMember = 0xFFFFFFFFu;
    ecs::Registry& registry_;
    ReplacedTags tags_;
    std::vector<std::vector<std::uint32_t>> before_;
};

// The list update after an entry of the kind was read back, and what it replaced for the
// views: `tagChanges` when the read found them (the tags it changed, the kinds an atom style
// drew differently), else what the kind may touch.
void raiseListLevel(Structure& owner, std::uint16_t kind, const SceneChange* tagChanges) {
    const std::uint8_t level = listLevelAfter(kind);
    SceneChange what;
    if (tagChanges != nullptr) {
        what = *tagChanges;
    } else if (const std::uint8_t aspect = replacedTagAspect(kind); aspect != 0) {
        what.add(ChangedKind::All, aspect);
    } else if (kind == static_cast<std::uint16_t>(SnapshotKind::AtomStyles)) {
        // The colour pool and the lighting tags are shared with other kinds.
        what.add(ChangedKind::All, ChangedAspect::Appearance | ChangedAspect::Lighting | ChangedAspect::Geometry);
    } else {
        what = SceneChange::everything();
    }
    if (level != 0)
        owner.entityLists.raiseLevel(level, what);
    else
        markDrawnValuesChanged(owner, what);
}

}  // namespace

bool UndoHistory::undoPartLocked(std::uint32_t target) {
    if (std::uint64_t{target} + 1 >= entries.size()) return false;
    auto it = std::next(entries.begin(), static_cast<std::ptrdiff_t>(target));
    const HistorySnapshot& current = *std::next(it);
    const std::uint32_t holds = holdsOf(current.kind);
    if (current.kind == static_cast<std::uint16_t>(SnapshotKind::WholeScene) || holds == 0) return false;
    const std::uint8_t modified = it->modified;
    for (std::uint32_t i = target;; --i, --it) {
        // An entry the replay would refuse makes the undo fail the way the replay does.
        if (it->payload.empty()) return false;
        if (it->kind == current.kind) {
            SnapshotReader reader = readerOf(*it);
            apply(reader, it->kind);
            break;
        }
        // The nearest entry that holds any of the part gives its state at `target`; one that
        // holds only some of it leaves the rest to the replay.
        if ((holdsOf(it->kind) & holds) != 0) {
            if (!applyPartOf(*it, current.kind)) return false;
            break;
        }
        if (i == 0) return false;
    }
    position = target;
    setModified(modified);
    lastAppliedKind = current.kind;
    lastAppliedFollowed = false;
    return true;
}

bool UndoHistory::undoRemovalLocked(std::uint32_t target) {
    if (std::uint64_t{target} + 1 >= entries.size()) return false;
    auto it = std::next(entries.begin(), static_cast<std::ptrdiff_t>(target));
    const HistorySnapshot& current = *std::next(it);
    if (current.kind != static_cast<std::uint16_t>(SnapshotKind::Removal) || current.payload.empty()) return false;
    SceneChange what;
    EntityListCache& lists = owner->entityLists;
    // Lists current before the entities come back follow them in place, with the cell index.
    std::unique_lock listLock(lists.updateMutex);
    const bool follow = lists.pendingUpdateLevel == 0;
    if (!follow) listLock.unlock();
    {
        std::unique_lock registryLock(owner->registryMutex);
        SnapshotReader reader = readerOf(current);
        EntitySetChange traced;
        const bool indexCurrent = follow && owner->cellAtomIndex.current();
        undoRemoval(*owner, reader, follow ? &traced : nullptr);
        what = removalChange(owner->registry, removedIds(readerOf(current)));
        owner->bondAngleTable.rebuildFlag = 1;
        if (follow) {
            lists.followEntitySetChange(traced, what);
            followCellIndex(*owner, cellPlacesOf(*owner, traced.back), indexCurrent);
        }
    }
    if (follow)
        listLock.unlock();
    else
        lists.raiseLevel(3, what);
    position = target;
    setModified(it->modified);
    lastAppliedKind = current.kind;
    lastAppliedFollowed = follow;
    return true;
}

bool UndoHistory::applyPartOf(const HistorySnapshot& entry, std::uint16_t kind) {
    if (entry.parts.size() != snapshot::kWholeScenePartCount) return false;
    for (const std::size_t part : partsOf(kind))
        if (entry.parts[part] == kSnapshotNoPart) return false;
    SnapshotReader reader = readerOf(entry);
    const auto from = [&](std::size_t part) -> SnapshotReader& {
        reader.offset = std::min<std::uint64_t>(entry.parts[part], reader.size);
        return reader;
    };
    std::unique_ptr<SceneChange> tagChanges;
    {
        std::unique_lock registryLock(owner->registryMutex);
        ecs::Registry& registry = owner->registry;
        const TagChanges tags(registry, kind);
        switch (static_cast<SnapshotKind>(kind)) {
            case SnapshotKind::SceneSettings:
                readSceneSettingsSnapshot(from(snapshot::kSceneSettingsPart));
                break;
            case SnapshotKind::UnitCell:
                readUnitCellSnapshot(from(snapshot::kUnitCellPart));
                break;
            case SnapshotKind::Selection:
                from(snapshot::kWholeScenePart<SelectableComponent>).readTagPool<SelectableComponent>(registry, true);
                from(snapshot::kWholeScenePart<SelectedComponent>).readTagPool<SelectedComponent>(registry, true);
                break;
            case SnapshotKind::Visibility:
                from(snapshot::kWholeScenePart<VisibleComponent>).readTagPool<VisibleComponent>(registry, true);
                break;
            case SnapshotKind::Lighting:
                from(snapshot::kWholeScenePart<EnableLightingComponent>)
                    .readTagPool<EnableLightingComponent>(registry, true);
                break;
            case SnapshotKind::AtomStyles: {
                using snapshot::kWholeScenePart;
                // from() moves one reader: each record takes a copy where it starts.
                AtomStyleRecords records;
                records.colors = from(kWholeScenePart<ColorComponent>);
                records.styles = from(kWholeScenePart<UnionStyleComponent>);
                records.radii = from(kWholeScenePart<AtomRadiusComponent>);
                records.lighting = from(kWholeScenePart<EnableLightingComponent>);
                records.matrices = from(kWholeScenePart<ModelMatrixComponent>);
                records.bonds = from(kWholeScenePart<BondRecordComponent>);
                tagChanges = std::make_unique<SceneChange>(readAtomStyles(registry, records));
                break;
            }
            default:
                return false;
        }
        if (!tagChanges) tagChanges = tags.changes();
    }
    raiseListLevel(*owner, kind, tagChanges.get());
    return true;
}

void UndoHistory::setModified(std::uint8_t modified) {
    std::unique_lock registryLock(owner->registryMutex);
    owner->sceneContext()->modified = modified;
}


void UndoHistory::raiseListLevelAfter(std::uint16_t kind) { raiseListLevel(*owner, kind, nullptr); }

void UndoHistory::apply(SnapshotReader& reader, std::uint16_t kind) {
    std::unique_ptr<SceneChange> tagChanges;
    SceneChange removal;
    {
        std::unique_lock registryLock(owner->registryMutex);
        ecs::Registry& registry = owner->registry;
        const TagChanges tags(registry, kind);
        switch (static_cast<SnapshotKind>(kind)) {
            case SnapshotKind::WholeScene:
                readScene(reader);
                break;
            case SnapshotKind::SceneSettings:
                readSceneSettingsSnapshot(reader);
                break;
            case SnapshotKind::UnitCell:
                readUnitCellSnapshot(reader);
                break;
            case SnapshotKind::Cameras:
                reader.readCameraSnapshot(registry, true);
                break;
            case SnapshotKind::Selection:
                reader.readTagPool<SelectableComponent>(registry, true).readTagPool<SelectedComponent>(registry, true);
                break;
            case SnapshotKind::Visibility:
                reader.readTagPool<VisibleComponent>(registry, true);
                break;
            case SnapshotKind::Bonds:
                readBondSnapshot(reader);
                break;
            case SnapshotKind::Lighting:
                reader.readTagPool<EnableLightingComponent>(registry, true);
                break;
            case SnapshotKind::AtomStyles:
                tagChanges = std::make_unique<SceneChange>(readAtomStyles(registry, atomStyleRecordsFrom(reader)));
                break;
            case SnapshotKind::Removal: {
                // Named before they go, while their kinds can still be read.
                SnapshotReader names = reader;
                removal = removalChange(registry, removedIds(names));
                replayRemoval(*owner, reader);
                break;
            }
            default:
                return;
        }
        if (kind == static_cast<std::uint16_t>(SnapshotKind::WholeScene) ||
            kind == static_cast<std::uint16_t>(SnapshotKind::Bonds) ||
            kind == static_cast<std::uint16_t>(SnapshotKind::Removal)) {
            owner->bondAngleTable.rebuildFlag = 1;
        }
        if (!tagChanges) tagChanges = tags.changes();
    }
    // Never the update mutex while the registry lock is held.
    if (kind == static_cast<std::uint16_t>(SnapshotKind::Removal)) {
        owner->entityLists.raiseLevel(3, removal);
        return;
    }
    raiseListLevel(*owner, kind, tagChanges.get());
}

namespace {

// Brings back a stored id unless its index is live with another version (which no
// payload of ours holds); true when the id is alive afterwards.
bool reviveStoredId(ecs::Registry& registry, ecs::Entity e) {
    if (registry.valid(e)) return true;
    if (ecs::isNull(e) || ecs::toVersion(e) == ecs::kRetiredVersion) return false;
    const ecs::EntityStorage& pool = registry.entities();
    if (pool.position(ecs::toIndex(e)) < pool.inUse()) return false;
    return registry.create(e) == e;
}

template <class T>
void readScenePool(SnapshotReader& reader, ecs::Registry& registry, std::vector<bool>& holdsElement) {
    ecs::Storage<T>& pool = registry.storage<T>();
    const std::uint32_t count = reader.readCount();
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!reader.ok) break;
        const ecs::Entity e = reader.readId();
        if (ecs::isNull(e)) continue;
        if constexpr (snapshot::kIsTag<T>) {
            if (!reviveStoredId(registry, e)) continue;
            pool.emplace(e);
        } else {
            T value = snapshot::readerDefault<T>();
            snapshot::readValue(reader, value);
            if (!reviveStoredId(registry, e)) continue;
            pool.emplace(e, std::move(value));
        }
        const std::uint32_t index = ecs::toIndex(e);
        if (index >= holdsElement.size()) holdsElement.resize(std::size_t{index} + 1, false);
        holdsElement[index] = true;
    }
}

}  // namespace

void UndoHistory::readScene(SnapshotReader& reader) {
    ecs::Registry& registry = owner->registry;
    registry.clear();
    owner->cellAtomIndex.markStale();

    ecs::EntityStorage& entities = registry.entities();
    const std::uint32_t length = reader.readCount();
    const std::uint32_t inUse = reader.readCount();
    entities.reserve(std::min<std::uint64_t>(length, reader.remaining() / 4));
    std::size_t restored = 0;
    std::uint32_t largestIndex = 0;
    bool anyIndex = false;
    for (std::uint32_t i = 0; i < length; ++i) {
        if (!reader.ok) break;
        const ecs::Entity e = reader.readId();
        if (!reviveStoredId(registry, e)) continue;
        ++restored;
        largestIndex = std::max(largestIndex, ecs::toIndex(e));
        anyIndex = true;
    }
    // Ids past the live ones are released ids again; no more than were brought back.
    entities.setInUse(std::min<std::size_t>(inUse, restored));
    // A fresh index starts past every stored one (indices of the pool are skipped anyway).
    entities.setNextIndex(anyIndex ? largestIndex + 1 : 0);

    std::vector<bool> holdsElement(std::size_t{largestIndex} + 1, false);
    snapshot::forEachType(snapshot::WholeScenePools{},
                          [&]<class T>() { readScenePool<T>(reader, registry, holdsElement); });

    // Orphans among the live ids only: released ids are orphans by nature and must not be
    // released twice. A construct listener may have added elements elsewhere, so an id that
    // received none from the payload gets the full test.
    for (std::size_t i = entities.inUse(); i-- > 0;) {
        const ecs::Entity e = entities.packed()[i];
        const std::uint32_t index = ecs::toIndex(e);
        if (index < holdsElement.size() && holdsElement[index]) continue;
        registry.release(e);  // releases only an orphan
    }

    readSceneSettingsSnapshot(reader);
    readUnitCellSnapshot(reader);
    BondDeterminationSettings settings;
    reader.readBlock(&settings, sizeof settings);
    *owner->bondDeterminationSettings() = settings;
    // The links of the copies, when the payload has them: each copy reads its values through
    // its source again, and drops the ones it held only because the pools were written whole.
    if (reader.ok && reader.remaining() >= 4) {
        const std::uint32_t links = reader.readCount();
        for (std::uint32_t i = 0; i < links && reader.ok; ++i) {
            const ecs::Entity copy = reader.readId();
            const ecs::Entity site = reader.readId();
            if (reader.ok) registry.relinkSite(copy, site);
        }
        registry.dropValuesSameAsSites();
    }
}

void UndoHistory::readSceneSettingsSnapshot(SnapshotReader& reader) {
    reader.readSceneSettings(*owner->sceneContext());
}

void UndoHistory::readUnitCellSnapshot(SnapshotReader& reader) { *owner->unitCellContext() = readUnitCellContext(reader); }

void UndoHistory::readBondSnapshot(SnapshotReader& reader) {
    ecs::Registry& registry = owner->registry;
    reader.readTagPool<VisibleComponent>(registry, true);
    reader.readTagPool<EnableLightingComponent>(registry, true);
    // The bonds' styles come back with their records.
    snapshot::forEachType(snapshot::BondDataPools{}, [&]<class T>() { replacePool<T>(reader, registry); });

}
