/*
 * Keeps a two-level lookup from lattice cell and atom id to the entity standing there. The maps
 * are read and changed under one mutex, while the mark of being current is an atomic flag plus
 * noted edit counts that are compared with the registry's. assign rebuilds everything and settle
 * applies a difference, both leaving the mark alone; clearing the index or handing out an entry
 * through getOrInsert drops it.
 */
#include "scene/CellAtomIndex.h"

#include "scene/ParallelChunks.h"
#include "scene/Structure.h"
#include "scene/components/AtomComponents.h"

#include <algorithm>

std::array<std::uint64_t, 2> CellAtomIndex::editsNow() const noexcept {
    const ecs::Registry& registry = owner_->registry;
    const auto* tuples = registry.find<Scene::CellTupleComponent>();
    const auto* ids = registry.find<Scene::AtomIDComponent>();
    // A missing storage gets its own value, so it is not mistaken for one with zero edits.
    constexpr std::uint64_t kNone = ~std::uint64_t{0};
    return {tuples != nullptr ? tuples->edits() : kNone, ids != nullptr ? ids->edits() : kNone};
}

bool CellAtomIndex::current() const noexcept {
    return owner_ != nullptr && current_.load(std::memory_order_acquire) && editsMarked_ == editsNow();
}

void CellAtomIndex::markCurrent() noexcept {
    if (owner_ == nullptr) return;
    // Counts first, then the flag: the release store pairs with the acquire load in current(), so
    // a thread that sees the flag also sees these counts.
    editsMarked_ = editsNow();
    current_.store(true, std::memory_order_release);
}

void CellAtomIndex::clear() {
    std::lock_guard lock(mutex);
    cells_.clear();
    markStale();
}

bool CellAtomIndex::contains(const Cell& cell) {
    std::lock_guard lock(mutex);
    // Also true for a cell whose entry holds no atoms yet, as right after getOrInsert.
    return cells_.find(cell) != cells_.end();
}

CellAtomIndex::CellEntry& CellAtomIndex::getOrInsert(const Cell& cell) {
    std::lock_guard lock(mutex);
    return getOrInsertHeld(cell);
}

CellAtomIndex::CellEntry& CellAtomIndex::getOrInsertHeld(const Cell& cell) {
    // The caller enters atoms the lists may not have yet.
    markStale();
    return entryOf(cell);
}

CellAtomIndex::CellEntry& CellAtomIndex::entryOf(const Cell& cell) {
    // Built in place, since an entry's map points at the arena inside that same entry and so
    // cannot be copied.
    auto [it, inserted] = cells_.try_emplace(cell);
    if (inserted) {
        it->second.owner = owner_;
        it->second.atoms.max_load_factor(1.0f);
    }
    return it->second;
}

bool CellAtomIndex::find(const Cell& cell, std::uint32_t atomId, std::uint32_t& entity) {
    std::lock_guard lock(mutex);
    const auto it = cells_.find(cell);
    if (it == cells_.end()) return false;
    const auto atom = it->second.atoms.find(atomId);
    if (atom == it->second.atoms.end()) return false;
    entity = atom->second;
    return true;
}

void CellAtomIndex::assign(const std::vector<Placed>& placed) {
    std::lock_guard lock(mutex);
    cells_.clear();
    // Neighbouring atoms mostly share a cell: one hash look per run of equal cells.
    std::vector<std::pair<CellEntry*, std::size_t>> runs;
    // Cells A A B A give the runs (A,2), (B,1), (A,1), which add up to 3 for A and 1 for B. The
    // entry pointers stay valid while cells are added, because the map does not move its elements.
    for (std::size_t i = 0; i < placed.size(); ++i) {
        if (i > 0 && placed[i].cell == placed[i - 1].cell) {
            ++runs.back().second;
            continue;
        }
        auto [it, inserted] = cells_.try_emplace(placed[i].cell);
        if (inserted) {
            it->second.owner = owner_;
            it->second.atoms.max_load_factor(1.0f);
        }
        runs.emplace_back(&it->second, 1);
    }
    std::unordered_map<CellEntry*, std::size_t> perCell;
    for (const auto& [entry, count] : runs) perCell[entry] += count;
    // Sized before filling, as the arena would keep each outgrown bucket array until the entry is
    // destroyed.
    for (const auto& [entry, count] : perCell) entry->atoms.reserve(count);
    std::size_t i = 0;
    for (const auto& [entry, count] : runs)
        for (const std::size_t end = i + count; i < end; ++i) entry->atoms.insert_or_assign(placed[i].atomId, placed[i].entity);
}

void CellAtomIndex::settle(const std::vector<Placed>& set, const std::vector<Placed>& erased) {
    std::lock_guard lock(mutex);
    // Erasing comes first, so a cell and atom id found in both lists ends up present with the
    // entity from `set`.
    for (const Placed& p : erased) {
        const auto it = cells_.find(p.cell);
        if (it == cells_.end()) continue;
        it->second.atoms.erase(p.atomId);
        // holdsExactly fails on an empty entry, so an emptied cell must go. References to its
        // entry end here.
        if (it->second.atoms.empty()) cells_.erase(it);
    }
    for (const Placed& p : set) entryOf(p.cell).atoms.insert_or_assign(p.atomId, p.entity);
}

std::vector<CellAtomIndex::Placed> CellAtomIndex::entries() {
    std::vector<Placed> all;
    {
        std::lock_guard lock(mutex);
        for (const auto& [cell, entry] : cells_)
            for (const auto& [atomId, entity] : entry.atoms) all.push_back({cell, atomId, entity});
    }
    // Sorted on the copy, after the mutex is released. Cell and atom id together are unique, so
    // the order does not depend on hashing.
    std::sort(all.begin(), all.end(), [](const Placed& a, const Placed& b) {
        return a.cell != b.cell ? a.cell < b.cell : a.atomId < b.atomId;
    });
    return all;
}

std::vector<CellAtomIndex::Found> CellAtomIndex::findEach(const std::vector<Query>& queries) {
    // Sized up front so that each chunk writes only its own slots: result i answers query i, and a
    // miss keeps present = false.
    std::vector<Found> found(queries.size());
    std::lock_guard lock(mutex);
    // Lookups only, with every writer held off by the lock: the chunks may read together.
    forEachChunk(queries.size(), 16384, [&](std::size_t begin, std::size_t end, std::size_t) {
        for (std::size_t i = begin; i < end; ++i) {
            const auto it = cells_.find(queries[i].cell);
            if (it == cells_.end()) continue;
            const auto atom = it->second.atoms.find(queries[i].atomId);
            if (atom != it->second.atoms.end()) found[i] = {atom->second, true};
        }
    });
    return found;
}
