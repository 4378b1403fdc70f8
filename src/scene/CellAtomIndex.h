#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory_resource>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "scene/ParallelChunks.h"

class Structure;

// Which atom of the cell template (by atom id) already stands in which lattice cell,
// so that cell operations never place a copy twice.
class CellAtomIndex {
public:
    using Cell = std::array<std::int32_t, 3>;

    struct CellHash {
        std::size_t operator()(const Cell& c) const noexcept {
            // i zero-extended: widening it with its sign would wipe out j for negative i.
            const std::uint64_t i = static_cast<std::uint32_t>(c[0]);
            const std::uint64_t j = static_cast<std::uint32_t>(c[1]);
            const std::uint64_t k = static_cast<std::uint32_t>(c[2]);
            // Mixed, so that the cells of one plane do not fall into the same buckets.
            std::uint64_t h = (i | (j << 32)) ^ (k * 0x9E3779B97F4A7C15ull);
            h ^= h >> 30;
            h *= 0xBF58476D1CE4E5B9ull;
            h ^= h >> 27;
            h *= 0x94D049BB133111EBull;
            h ^= h >> 31;
            return static_cast<std::size_t>(h);
        }
    };

    // The map's nodes come from the entry's own arena, handed out in order and given back
    // all at once: a rebuild enters about one node per atom.
    struct CellEntry {
        CellEntry() : atoms(&arena) {}
        CellEntry(const CellEntry&) = delete;
        CellEntry& operator=(const CellEntry&) = delete;

        Structure* owner = nullptr;
        std::pmr::monotonic_buffer_resource arena;
        std::pmr::unordered_map<std::uint32_t, std::uint32_t> atoms;  // atom id → entity
    };

    explicit CellAtomIndex(Structure* owner) : owner_(owner) { cells_.max_load_factor(1.0f); }
    CellAtomIndex(const CellAtomIndex&) = delete;
    CellAtomIndex& operator=(const CellAtomIndex&) = delete;

    // Each takes the index's mutex for its whole run.
    void clear();
    bool contains(const Cell& cell);
    // The entry stays where it is until clear(); read or change it with `mutex` held.
    CellEntry& getOrInsert(const Cell& cell);
    // getOrInsert for a caller that already holds `mutex`, placing many copies in one hold.
    CellEntry& getOrInsertHeld(const Cell& cell);
    // The entity of the template atom `atomId` in the cell, in one look under `mutex`;
    // false when the cell holds no copy of it.
    bool find(const Cell& cell, std::uint32_t atomId, std::uint32_t& entity);

    struct Query {
        Cell cell;
        std::uint32_t atomId;
    };
    struct Found {
        std::uint32_t entity = 0;
        bool present = false;
    };
    struct Placed {
        Cell cell;
        std::uint32_t atomId;
        std::uint32_t entity;
        bool operator==(const Placed&) const = default;
    };
    // Replaces the whole index by these placements, a later one of the same cell and atom
    // id winning, under one hold of `mutex`; each cell's map is sized once.
    void assign(const std::vector<Placed>& placed);

    // Under one hold of `mutex`: each placement of `set` names its entity, and each cell
    // and atom id of `erased` leaves the index, with its cell when that is left empty.
    void settle(const std::vector<Placed>& set, const std::vector<Placed>& erased);

    // Whether the index holds what assign(placements) would enter, placement i being what
    // read(i, placed) gives (false for none), in the order of i: every cell and atom id naming
    // the last placement that has it, and nothing else. The looks are shared out over the
    // cores under one hold of `mutex`; `read` must be safe to call from any of them.
    template <class Read>
    bool holdsExactly(std::size_t count, const Read& read);

    // Whether the index is known to hold what a rebuild over the current atom list gives, so
    // that a change the index follows needs no whole check after it. A rebuild over current
    // lists, or a whole check that passed, sets the mark (markCurrent) and notes the edit
    // counts of the cell tuples' and atom ids' storages; any edit counted there since, and
    // clear(), getOrInsert and every edit of an atom's cell or atom id that bypasses the
    // storages' counts (markStale), leaves the index no longer known to be current.
    // Locks: the caller holds registryMutex (shared is enough).
    [[nodiscard]] bool current() const noexcept;
    void markCurrent() noexcept;
    void markStale() noexcept { current_.store(false, std::memory_order_release); }

    // Every placement the index holds, ordered by cell, then atom id.
    std::vector<Placed> entries();

    // find for every query under one hold of `mutex`, the looks shared out over the cores,
    // for the cell operations that test thousands of placements at once.
    std::vector<Found> findEach(const std::vector<Query>& queries);

    std::mutex mutex;

private:
    // The entry of the cell, made when missing; the caller holds `mutex`.
    CellEntry& entryOf(const Cell& cell);

    // The edit counts of the cell tuples' and atom ids' storages.
    std::array<std::uint64_t, 2> editsNow() const noexcept;

    Structure* owner_;
    std::atomic<bool> current_{false};
    std::array<std::uint64_t, 2> editsMarked_{};
    std::unordered_map<Cell, CellEntry, CellHash> cells_;
};

template <class Read>
bool CellAtomIndex::holdsExactly(std::size_t count, const Read& read) {
    std::lock_guard lock(mutex);
    constexpr std::size_t kChunk = 16384;
    struct Tally {
        bool missing = false;
        std::size_t named = 0;                                  // placements the index names
        std::vector<std::pair<std::uint32_t, std::size_t>> beaten;  // (the entity named instead, i)
    };
    std::vector<Tally> tallies(chunkCount(count, kChunk));
    forEachChunk(count, kChunk, [&](std::size_t begin, std::size_t end, std::size_t chunk) {
        Tally& t = tallies[chunk];
        Placed p;
        for (std::size_t i = begin; i < end && !t.missing; ++i) {
            if (!read(i, p)) continue;
            const auto cell = cells_.find(p.cell);
            if (cell == cells_.end()) {
                t.missing = true;
                break;
            }
            const auto atom = cell->second.atoms.find(p.atomId);
            if (atom == cell->second.atoms.end()) {
                t.missing = true;
            } else if (atom->second == p.entity) {
                ++t.named;
            } else {
                t.beaten.emplace_back(atom->second, i);
            }
        }
    });
    std::size_t named = 0;
    std::vector<std::pair<std::uint32_t, std::size_t>> beaten;
    for (const Tally& t : tallies) {
        if (t.missing) return false;
        named += t.named;
        beaten.insert(beaten.end(), t.beaten.begin(), t.beaten.end());
    }
    // Each entry names a placement of its own cell and atom id, and nothing else is held.
    std::size_t entries = 0;
    for (const auto& [cell, entry] : cells_) {
        if (entry.atoms.empty()) return false;
        entries += entry.atoms.size();
    }
    if (entries != named) return false;
    if (beaten.empty()) return true;
    // A placement another one of its cell and atom id beats comes before it.
    std::unordered_map<std::uint32_t, std::size_t> last;
    for (const auto& [winner, i] : beaten) last.emplace(winner, 0);
    Placed p;
    for (std::size_t i = 0; i < count; ++i) {
        if (!read(i, p)) continue;
        const auto it = last.find(p.entity);
        if (it != last.end()) it->second = i;
    }
    for (const auto& [winner, i] : beaten)
        if (last[winner] <= i) return false;
    return true;
}
