#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

class Structure;

// Per-structure analysis caches. The structure only embeds them and keeps their
// flags; their contents and rebuilds belong to the structure operations.

// The table of bond angles. rebuildFlag is 1 while the table is stale: set when bonds
// are created, tagged for deletion or purged, read by the per-frame structure task.
class BondAngleTable {
public:
    explicit BondAngleTable(Structure* owner) : owner_(owner) {}
    BondAngleTable(const BondAngleTable&) = delete;
    BondAngleTable& operator=(const BondAngleTable&) = delete;

    Structure* owner() const { return owner_; }

    std::mutex mutex;
    std::atomic<std::uint8_t> rebuildFlag{0};

private:
    Structure* owner_;
};

class NeighbourPairCache {
public:
    explicit NeighbourPairCache(Structure* owner) : owner_(owner) {}
    NeighbourPairCache(const NeighbourPairCache&) = delete;
    NeighbourPairCache& operator=(const NeighbourPairCache&) = delete;

    Structure* owner() const { return owner_; }

    std::mutex mutex;

private:
    Structure* owner_;
};

class MoleculeTable {
public:
    explicit MoleculeTable(Structure* owner) : owner_(owner) {}
    MoleculeTable(const MoleculeTable&) = delete;
    MoleculeTable& operator=(const MoleculeTable&) = delete;

    Structure* owner() const { return owner_; }

    std::mutex mutex;

private:
    Structure* owner_;
};
