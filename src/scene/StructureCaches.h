#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

class Structure;

namespace Scene {
struct BondDeterminationSettings;
}

// Per-structure analysis caches. The structure embeds them; their rebuilds live with
// the structure operations. Each cache's mutex is a leaf lock: held only around its own
// data, never while waiting for a lock further up.

struct BondAngleRow {
    std::string text;  // atom names joined by the two bond symbols
    double angle = 0.0;  // degrees at the centre atom
    std::uint32_t atom1 = 0xFFFFFFFFu;  // never greater than atom3
    std::uint32_t centre = 0xFFFFFFFFu;
    std::uint32_t atom3 = 0xFFFFFFFFu;
    std::uint32_t bond1 = 0xFFFFFFFFu;  // joins atom1 and centre
    std::uint32_t bond2 = 0xFFFFFFFFu;  // joins centre and atom3
};

// One row per two bonds that share exactly one atom. rebuildFlag is 1 while the table
// is stale: set when bonds are created, tagged for deletion or purged, read by the
// per-frame structure task.
class BondAngleTable {
public:
    explicit BondAngleTable(Structure* owner) : owner_(owner) {}
    BondAngleTable(const BondAngleTable&) = delete;
    BondAngleTable& operator=(const BondAngleTable&) = delete;

    Structure* owner() const { return owner_; }

    // Recomputes every row, holding `mutex` throughout; empty with fewer than 2 or more
    // than 20,000 bonds. Locks: takes `mutex`, waits on updateMutex, reads names under
    // registryMutex shared; the caller holds none of them.
    void rebuild();

    std::mutex mutex;
    std::atomic<std::uint8_t> rebuildFlag{0};
    std::vector<BondAngleRow> rows;  // read with `mutex` held

private:
    Structure* owner_;
};

struct NeighbourPair {
    std::uint32_t firstAtom = 0xFFFFFFFFu;  // never greater than secondAtom
    std::uint32_t secondAtom = 0xFFFFFFFFu;
    float distance = 0.0f;  // Å, from the first atom to the image of the second
    std::array<std::int8_t, 3> shift{};  // lattice translation applied to the second atom
    std::uint8_t type = 255;  // BondType; 255 a contact under 5 Å that is no bond
};

// The pairs of unit-cell atoms of a periodic structure closer than 5 Å, across the cell
// faces, ordered by first atom.
class NeighbourPairCache {
public:
    explicit NeighbourPairCache(Structure* owner) : owner_(owner) {}
    NeighbourPairCache(const NeighbourPairCache&) = delete;
    NeighbourPairCache& operator=(const NeighbourPairCache&) = delete;

    Structure* owner() const { return owner_; }

    // How build() finds the images: by atom count, or one way for tests comparing them.
    enum class Search { ByAtomCount, Direct, Binned };
    // Locks: takes `mutex` for the whole run and waits on updateMutex; the caller holds
    // neither and no registry lock.
    void build(const Scene::BondDeterminationSettings& settings, Search search = Search::ByAtomCount);
    // build() with the owner's own settings context.
    void rebuild();
    // Every pair involving the atom; where the atom is the second, the shift is negated
    // so that it always moves the other atom as seen from this one. The first call after a
    // build finds the contacts again and keeps them. Locks: `mutex`.
    std::vector<NeighbourPair> pairsOf(std::uint32_t atom);
    // pairsOf restricted to the pairs whose type is a bond, in the same order, without the
    // contacts. Locks: `mutex` shared, so that every core can ask at once.
    std::vector<NeighbourPair> bondedPairsOf(std::uint32_t atom);
    // The same pairs into `out`, whose room is kept for the next atom. Locks: `mutex` shared.
    void bondedPairsOf(std::uint32_t atom, std::vector<NeighbourPair>& out);
    // A copy of the whole list, contacts included. Locks: `mutex`.
    std::vector<NeighbourPair> allPairs();
    // The pairs whose type is a bond (not 255), in list order. Locks: `mutex`.
    std::vector<NeighbourPair> bondedPairs();
    // visit(pair) for each of those pairs, in list order, with no copy of the list.
    // Locks: `mutex`; visit must not call back into the cache.
    template <class Visit>
    void forEachBondedPair(Visit&& visit) {
        std::lock_guard lock(mutex);
        for (const NeighbourPair& p : bonded_) visit(p);
    }
    void clear();
    // True when the last build stopped at its pair or work limit and left the list empty.
    bool limitReached() const { return limitReached_.load(); }
    // A digest of what the last complete build read; all zero when no pairs are kept. The
    // same before and after a rebuild() that found its input unchanged and kept its pairs.
    // Locks: `mutex` shared.
    std::array<std::uint64_t, 2> inputDigest() {
        std::shared_lock lock(mutex);
        return inputDigest_;
    }

    std::shared_mutex mutex;

    // What the last build searched: the contacts are found again from it when asked for.
    struct Geometry {
        std::vector<std::uint32_t> atoms;  // sorted ids of the atoms that take part
        std::vector<std::array<float, 3>> fractional;  // of those atoms
        std::array<float, 9> orthogonalisation{};
        std::array<float, 3> reach{};  // fractional half-widths of the cut-off sphere
        bool direct = true;
    };

private:
    void forgetPairs();

    Structure* owner_;
    // A digest of everything the last complete build read (atoms, elements, coordinates,
    // cell, settings, search): a build that would read the same finds the same pairs and
    // keeps them, as after an Undo that changed no atom. 0 when nothing is kept.
    std::array<std::uint64_t, 2> inputDigest_{};
    // Most pairs within 5 Å are contacts that almost nothing reads, at tens per atom: only
    // the bonded pairs are held, and the whole list is found again from `geometry_`.
    Geometry geometry_;
    std::vector<NeighbourPair> bonded_;  // list order
    // Positions in bonded_ of the pairs whose second atom differs from the first, ordered by
    // second atom: bondedPairsOf finds both halves of an atom's pairs without a scan.
    std::vector<std::uint32_t> bondedBySecond_;
    // The whole list and its index by second atom, once pairsOf has asked for it.
    bool allKept_ = false;
    std::vector<NeighbourPair> all_;
    std::vector<std::uint32_t> allBySecond_;
    std::atomic<bool> limitReached_{false};
};

struct MoleculeRecord {
    // Bits 0-31 the unit-cell atom, 32-39, 40-47, 48-55 its signed cell shift along a, b,
    // c relative to the first member, in the order the traversal reached them.
    std::vector<std::uint64_t> members;
    std::string formula;
    double mass = 0.0;
    std::int32_t dimensionality = 0;  // 0 discrete, 1 chain, 2 layer, 3 framework
};

constexpr std::uint64_t packMoleculeMember(std::uint32_t atom, const std::array<std::int8_t, 3>& shift) {
    return std::uint64_t{atom} | (std::uint64_t{static_cast<std::uint8_t>(shift[0])} << 32) |
           (std::uint64_t{static_cast<std::uint8_t>(shift[1])} << 40) |
           (std::uint64_t{static_cast<std::uint8_t>(shift[2])} << 48);
}
constexpr std::uint32_t moleculeMemberAtom(std::uint64_t member) { return static_cast<std::uint32_t>(member); }
constexpr std::array<std::int8_t, 3> moleculeMemberShift(std::uint64_t member) {
    return {static_cast<std::int8_t>(static_cast<std::uint8_t>(member >> 32)),
            static_cast<std::int8_t>(static_cast<std::uint8_t>(member >> 40)),
            static_cast<std::int8_t>(static_cast<std::uint8_t>(member >> 48))};
}

// The connected fragments of the unit-cell atoms over the neighbour pairs, heaviest first.
class MoleculeTable {
public:
    explicit MoleculeTable(Structure* owner) : owner_(owner) {}
    MoleculeTable(const MoleculeTable&) = delete;
    MoleculeTable& operator=(const MoleculeTable&) = delete;

    Structure* owner() const { return owner_; }

    // Locks: takes `mutex` throughout, the pair cache's mutex and updateMutex briefly,
    // registryMutex shared for the formulas; the caller holds none of them.
    void rebuild();

    std::mutex mutex;
    std::vector<MoleculeRecord> records;
    std::int32_t maxDimensionality = 0;

private:
    Structure* owner_;
};
