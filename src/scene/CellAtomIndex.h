#pragma once

#include <array>
#include <cstdint>
#include <memory_resource>
#include <mutex>
#include <unordered_map>
#include <vector>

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
    };
    // Replaces the whole index by these placements, a later one of the same cell and atom
    // id winning, under one hold of `mutex`; each cell's map is sized once.
    void assign(const std::vector<Placed>& placed);

    // find for every query under one hold of `mutex`, the looks shared out over the cores,
    // for the cell operations that test thousands of placements at once.
    std::vector<Found> findEach(const std::vector<Query>& queries);

    std::mutex mutex;

private:
    Structure* owner_;
    std::unordered_map<Cell, CellEntry, CellHash> cells_;
};
