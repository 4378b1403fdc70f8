#include "scene/operations/BondDetermination.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "scene/ParallelChunks.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/Tags.h"
#include "scene/operations/BondClassification.h"

using namespace Scene;

namespace {

// The search sets every field. The empty constructor leaves a sized list's pages untouched
// until the threads that fill it write them, rather than clearing them all on one thread.
struct Candidate {
    Candidate() {}
    std::uint32_t firstAtom;
    std::uint32_t secondAtom;
    float distance;
    std::uint8_t firstElement;
    std::uint8_t secondElement;
    std::uint8_t type;
    std::uint32_t firstIndex;  // into the working arrays
    std::uint32_t secondIndex;
};

using Position = std::array<float, 4>;

std::uint64_t pairKey(std::uint32_t a, std::uint32_t b) {
    if (a > b) std::swap(a, b);
    return (std::uint64_t{a} << 32) | b;
}

// How far each pair of the elements present can bond, as squares, over compact element
// slots: most pairs of a real structure are rejected by one comparison, and the cubes of
// the search need be no wider than the furthest reach.
struct ReachTable {
    std::array<std::uint8_t, 128> slotOf{};
    std::size_t slots = 0;
    std::vector<float> squared;  // slots × slots; -1 where the pair never bonds
    float furthest = -1.0f;

    ReachTable(const std::vector<std::uint8_t>& elements, const BondDeterminationSettings& settings, float cap) {
        std::array<bool, 128> present{};
        for (std::uint8_t e : elements) present[e & 0x7F] = true;
        std::array<std::uint8_t, 128> elementOfSlot{};
        for (std::size_t e = 1; e < 128; ++e)
            if (present[e]) {
                elementOfSlot[slots] = static_cast<std::uint8_t>(e);
                slotOf[e] = static_cast<std::uint8_t>(slots++);
            }
        squared.assign(slots * slots, -1.0f);
        for (std::size_t a = 0; a < slots; ++a)
            for (std::size_t b = 0; b < slots; ++b) {
                const float reach = determinationReach(elementOfSlot[a], elementOfSlot[b], settings, cap);
                if (!(reach >= 0.0f)) continue;
                squared[a * slots + b] = reach * reach;
                furthest = std::max(furthest, reach);
            }
    }
};

// Atoms binned into cubes at least as wide as the search reach, so that every partner
// lies in the 27 cubes around an atom. The cube edge grows when the atoms are spread so
// thinly that the grid would outgrow the atom count. The cubes keep their atoms' indices,
// positions and element slots side by side, in index order within a cube.
struct CellGrid {
    std::array<float, 3> origin{};
    float inverseEdge = 1.0f;
    std::array<std::int64_t, 3> dims{1, 1, 1};
    std::vector<std::uint32_t> start;  // per cube, into the binned arrays; one extra at the end
    // Filled on every core, which also spreads the first touch of their pages.
    UntouchedArray<std::uint32_t> order;  // atom indices grouped by cube
    UntouchedArray<Position> binned;      // positions in `order`
    UntouchedArray<std::uint8_t> binnedSlot;

    std::array<std::int64_t, 3> cubeOf(const Position& p) const {
        std::array<std::int64_t, 3> c{};
        for (int a = 0; a < 3; ++a) {
            const auto v = static_cast<std::int64_t>((p[a] - origin[a]) * inverseEdge);
            c[a] = std::clamp<std::int64_t>(v, 0, dims[a] - 1);
        }
        return c;
    }
    std::size_t indexOf(const std::array<std::int64_t, 3>& c) const {
        return static_cast<std::size_t>((c[2] * dims[1] + c[1]) * dims[0] + c[0]);
    }

    void build(const std::vector<Position>& positions, const std::vector<std::uint8_t>& elements,
               const ReachTable& reach, float cutoff) {
        std::array<float, 3> lo{INFINITY, INFINITY, INFINITY};
        std::array<float, 3> hi{-INFINITY, -INFINITY, -INFINITY};
        std::size_t counted = 0;
        for (std::size_t i = 0; i < positions.size(); ++i) {
            if ((elements[i] & 0x7F) == 0) continue;
            ++counted;
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], positions[i][a]);
                hi[a] = std::max(hi[a], positions[i][a]);
            }
        }
        if (counted == 0) return;
        // The margin keeps a partner at the reach from rounding into the next cube but one.
        double edge = std::max(static_cast<double>(cutoff) * 1.001, 1e-3);
        const double limit = 2.0 * static_cast<double>(counted) + 4096.0;
        for (;;) {
            double product = 1.0;
            for (int a = 0; a < 3; ++a) {
                const double extent = std::isfinite(hi[a] - lo[a]) ? static_cast<double>(hi[a] - lo[a]) : 0.0;
                dims[a] = static_cast<std::int64_t>(std::min(extent / edge, 1e6)) + 1;
                product *= static_cast<double>(dims[a]);
            }
            if (product <= limit) break;
            edge *= std::cbrt(product / limit) * 1.01;
        }
        origin = lo;
        inverseEdge = static_cast<float>(1.0 / edge);
        const std::size_t cubes = static_cast<std::size_t>(dims[0] * dims[1] * dims[2]);
        start.assign(cubes + 1, 0);
        // Cube of each atom on every core; kNoCube for the atoms left out.
        constexpr std::uint32_t kNoCube = 0xFFFFFFFFu;
        std::vector<std::uint32_t> cubeOfAtom(positions.size());
        forEachChunk(positions.size(), 16384, [&](std::size_t begin, std::size_t end, std::size_t) {
            for (std::size_t i = begin; i < end; ++i)
                cubeOfAtom[i] = (elements[i] & 0x7F) == 0 ? kNoCube : static_cast<std::uint32_t>(indexOf(cubeOf(positions[i])));
        });
        // Counted on every core: the counts do not depend on the order of the increments.
        forEachChunk(positions.size(), 65536, [&](std::size_t begin, std::size_t end, std::size_t) {
            for (std::size_t i = begin; i < end; ++i)
                if (cubeOfAtom[i] != kNoCube) std::atomic_ref(start[cubeOfAtom[i]]).fetch_add(1, std::memory_order_relaxed);
        });
        // Each start becomes its cube's first slot.
        std::uint32_t before = 0;
        for (std::size_t c = 0; c < cubes; ++c) before += std::exchange(start[c], before);
        start[cubes] = static_cast<std::uint32_t>(counted);
        order = UntouchedArray<std::uint32_t>(counted);
        binned = UntouchedArray<Position>(counted);
        binnedSlot = UntouchedArray<std::uint8_t>(counted);
        // Each task owns a run of cubes and so a run of slots: it walks all atoms in index
        // order and places those of its cubes, so a cube keeps its atoms in index order.
        std::vector<std::uint32_t> next(start.begin(), start.end() - 1);
        forEachChunk(cubes, 4096, [&](std::size_t cubeBegin, std::size_t cubeEnd, std::size_t) {
            for (std::size_t i = 0; i < positions.size(); ++i) {
                const std::uint32_t c = cubeOfAtom[i];
                if (c < cubeBegin || c >= cubeEnd) continue;  // kNoCube is never in range
                const std::uint32_t slot = next[c]++;
                order.construct(slot, static_cast<std::uint32_t>(i));
                binned.construct(slot, positions[i]);
                binnedSlot.construct(slot, reach.slotOf[elements[i] & 0x7F]);
            }
        });
    }
};

struct SearchInput {
    const std::vector<std::uint32_t>* atoms;
    const std::vector<std::uint8_t>* elements;
    const std::vector<Position>* positions;
    const CellGrid* grid;
    const ReachTable* reach;
    const BondDeterminationSettings* settings;
    DeterminationWindow window;
};

// The candidates of rows [begin, end): each row j pairs with the later atoms i > j, its
// candidates ordered by the partner's id, so rows taken in order give the list ordered by
// pair when the atom ids ascend. A row stops at kMaxBondsPerAtom candidates (true returned
// through rowCapped).
void searchRows(const SearchInput& in, std::size_t begin, std::size_t end, std::vector<Candidate>& out,
                bool& rowCapped) {
    const auto& elements = *in.elements;
    const auto& positions = *in.positions;
    const auto& atoms = *in.atoms;
    const CellGrid& grid = *in.grid;
    const ReachTable& reach = *in.reach;
    for (std::size_t j = begin; j < end; ++j) {
        if ((elements[j] & 0x7F) == 0) continue;
        const Position& pj = positions[j];
        const float* reachOfJ = reach.squared.data() + reach.slotOf[elements[j] & 0x7F] * reach.slots;
        const auto cube = grid.cubeOf(pj);
        const std::size_t rowStart = out.size();
        for (std::int64_t dz = -1; dz <= 1; ++dz) {
            const std::int64_t z = cube[2] + dz;
            if (z < 0 || z >= grid.dims[2]) continue;
            for (std::int64_t dy = -1; dy <= 1; ++dy) {
                const std::int64_t y = cube[1] + dy;
                if (y < 0 || y >= grid.dims[1]) continue;
                const std::int64_t x0 = std::max<std::int64_t>(cube[0] - 1, 0);
                const std::int64_t x1 = std::min<std::int64_t>(cube[0] + 1, grid.dims[0] - 1);
                // Cubes along x are adjacent in the binned arrays: one run of slots.
                const std::uint32_t first = grid.start[grid.indexOf({x0, y, z})];
                const std::uint32_t last = grid.start[grid.indexOf({x1, y, z}) + 1];
                for (std::uint32_t slot = first; slot < last; ++slot) {
                    const std::uint32_t i = grid.order[slot];
                    if (i <= j) continue;
                    const Position& pi = grid.binned[slot];
                    const float ex = pj[0] - pi[0];
                    const float ey = pj[1] - pi[1];
                    const float ez = pj[2] - pi[2];
                    const float d2 = ex * ex + ey * ey + ez * ez;
                    if (!(d2 <= reachOfJ[grid.binnedSlot[slot]])) continue;
                    if (!in.window.contains(d2)) continue;
                    const float d = std::sqrt(d2);
                    const std::uint8_t type = classifyBondPairForDetermination(elements[j], elements[i], d, *in.settings);
                    if (type == 255) continue;
                    Candidate cand;
                    cand.distance = d;
                    cand.type = type;
                    if (atoms[i] < atoms[j]) {
                        cand.firstAtom = atoms[i];
                        cand.secondAtom = atoms[j];
                        cand.firstElement = elements[i] & 0x7F;
                        cand.secondElement = elements[j] & 0x7F;
                        cand.firstIndex = i;
                        cand.secondIndex = static_cast<std::uint32_t>(j);
                    } else {
                        cand.firstAtom = atoms[j];
                        cand.secondAtom = atoms[i];
                        cand.firstElement = elements[j] & 0x7F;
                        cand.secondElement = elements[i] & 0x7F;
                        cand.firstIndex = static_cast<std::uint32_t>(j);
                        cand.secondIndex = i;
                    }
                    out.push_back(cand);
                    if (out.size() - rowStart >= kMaxBondsPerAtom) {
                        rowCapped = true;
                        goto nextRow;
                    }
                }
            }
        }
    nextRow:
        // Few candidates per row: an insertion sort by the partner.
        for (std::size_t k = rowStart + 1; k < out.size(); ++k) {
            const Candidate c = out[k];
            std::size_t m = k;
            for (; m > rowStart && (out[m - 1].firstAtom > c.firstAtom ||
                                    (out[m - 1].firstAtom == c.firstAtom && out[m - 1].secondAtom > c.secondAtom));
                 --m)
                out[m] = out[m - 1];
            out[m] = c;
        }
    }
}

// Of an atom with more than kMaxBondsPerAtom candidates only the shortest are kept,
// shortest pairs first; the rest of the list keeps its order. `atomCount` bounds the
// working indices, which stand for one atom each.
bool capBondsPerAtom(std::vector<Candidate>& candidates, std::size_t atomCount) {
    std::vector<std::uint32_t> degree(atomCount, 0);
    bool over = false;
    for (const Candidate& c : candidates) {
        over = ++degree[c.firstIndex] > kMaxBondsPerAtom || over;
        over = ++degree[c.secondIndex] > kMaxBondsPerAtom || over;
    }
    if (!over) return false;
    std::vector<std::size_t> byDistance(candidates.size());
    for (std::size_t i = 0; i < byDistance.size(); ++i) byDistance[i] = i;
    std::stable_sort(byDistance.begin(), byDistance.end(), [&](std::size_t a, std::size_t b) {
        return candidates[a].distance < candidates[b].distance;
    });
    std::fill(degree.begin(), degree.end(), 0u);
    std::vector<bool> keep(candidates.size(), false);
    for (std::size_t i : byDistance) {
        std::uint32_t& first = degree[candidates[i].firstIndex];
        std::uint32_t& second = degree[candidates[i].secondIndex];
        if (first >= kMaxBondsPerAtom || second >= kMaxBondsPerAtom) continue;
        ++first;
        ++second;
        keep[i] = true;
    }
    std::size_t out = 0;
    for (std::size_t i = 0; i < candidates.size(); ++i)
        if (keep[i]) candidates[out++] = candidates[i];
    candidates.resize(out);
    return true;
}

// Sorts on every core: fixed parts sorted at once, then merged pairwise. The keys must be
// unique or equal only when identical, so the result is std::sort's on any thread count.
template <class T, class Less>
void sortOnCores(std::vector<T>& list, Less less) {
    constexpr std::size_t kMinPart = 16384;
    std::size_t parts = 1;
    while (parts * 2 <= chunkCount(list.size(), kMinPart)) parts *= 2;
    if (parts == 1) {
        std::sort(list.begin(), list.end(), less);
        return;
    }
    const auto at = [&](std::size_t part) {
        return list.begin() + static_cast<std::ptrdiff_t>(std::min(part, parts) * list.size() / parts);
    };
    forEachChunk(parts, 1, [&](std::size_t begin, std::size_t end, std::size_t) {
        for (std::size_t p = begin; p < end; ++p) std::sort(at(p), at(p + 1), less);
    });
    for (std::size_t width = 1; width < parts; width *= 2) {
        forEachChunk(parts / (2 * width), 1, [&](std::size_t begin, std::size_t end, std::size_t) {
            for (std::size_t m = begin; m < end; ++m)
                std::inplace_merge(at(2 * width * m), at(2 * width * m + width), at(2 * width * (m + 1)), less);
        });
    }
}

// An atom listed twice stands for one atom: its later copies are left out of the search
// (element 0), so that each working index names a different atom.
void dropRepeatedAtoms(const std::vector<std::uint32_t>& atoms, std::vector<std::uint8_t>& elements) {
    // Ids live in a table by entity index unless the indices are spread far wider than the
    // list or two versions of one index meet; then the list is sorted instead.
    std::uint32_t most = 0;
    for (const std::uint32_t atom : atoms) most = std::max(most, ecs::toIndex(toEntity(atom)));
    if (std::size_t{most} <= 4 * atoms.size() + (1u << 20)) {
        std::vector<std::uint32_t> seen(std::size_t{most} + 1, kNullEntity);
        std::vector<std::uint8_t> kept(elements);
        bool clash = false;
        for (std::size_t i = 0; i < atoms.size() && !clash; ++i) {
            std::uint32_t& slot = seen[ecs::toIndex(toEntity(atoms[i]))];
            if (slot == atoms[i])
                kept[i] = 0;
            else if (slot == kNullEntity)
                slot = atoms[i];
            else
                clash = true;
        }
        if (!clash) {
            elements.swap(kept);
            return;
        }
    }
    std::vector<std::uint32_t> byId(atoms.size());
    for (std::size_t i = 0; i < byId.size(); ++i) byId[i] = static_cast<std::uint32_t>(i);
    std::stable_sort(byId.begin(), byId.end(), [&](std::uint32_t a, std::uint32_t b) { return atoms[a] < atoms[b]; });
    for (std::size_t k = 1; k < byId.size(); ++k)
        if (atoms[byId[k]] == atoms[byId[k - 1]]) elements[byId[k]] = 0;
}

std::vector<Candidate> findCandidates(const std::vector<std::uint32_t>& atoms, std::vector<std::uint8_t>& elements,
                                      const std::vector<Position>& positions,
                                      const BondDeterminationSettings& settings, BondDeterminationReport& report) {
    const std::size_t n = atoms.size();
    const bool ascending = std::adjacent_find(atoms.begin(), atoms.end(), std::greater_equal<>()) == atoms.end();
    if (!ascending) dropRepeatedAtoms(atoms, elements);
    const DeterminationWindow window(settings);
    const ReachTable reach(elements, settings, window.cap);
    if (!(reach.furthest >= 0.0f)) return {};
    CellGrid grid;
    grid.build(positions, elements, reach, std::min(reach.furthest, window.cap));
    if (grid.order.size() == 0) return {};
    const SearchInput input{&atoms, &elements, &positions, &grid, &reach, &settings, window};

    // Fixed row ranges, each with its own list, taken by whichever task is free and joined
    // in range order: the same list on any number of threads.
    constexpr std::size_t rowsPerRange = 2048;
    const std::size_t rangeCount = (n + rowsPerRange - 1) / rowsPerRange;
    std::vector<std::vector<Candidate>> results(rangeCount);
    std::vector<std::uint8_t> capped(rangeCount, 0);
    std::atomic<std::size_t> nextRange{0};
    // Counted over all ranges as they finish, so that a crafted input stops early.
    std::atomic<std::size_t> found{0};
    forEachChunk(rangeCount, 1, [&](std::size_t, std::size_t, std::size_t) {
        for (;;) {
            if (found.load(std::memory_order_relaxed) > kMaxBondsPerDetermination) return;
            const std::size_t r = nextRange.fetch_add(1, std::memory_order_relaxed);
            if (r >= rangeCount) return;
            const std::size_t begin = r * rowsPerRange;
            const std::size_t end = std::min(n, begin + rowsPerRange);
            results[r].reserve(2 * (end - begin));
            bool rowCapped = false;
            searchRows(input, begin, end, results[r], rowCapped);
            capped[r] = rowCapped ? 1 : 0;
            found.fetch_add(results[r].size(), std::memory_order_relaxed);
        }
    });
    if (found.load() > kMaxBondsPerDetermination) {
        report.totalLimitReached = true;
        return {};
    }

    std::vector<std::size_t> offsets(rangeCount + 1, 0);
    for (std::size_t r = 0; r < rangeCount; ++r) offsets[r + 1] = offsets[r] + results[r].size();
    std::vector<Candidate> all(offsets.back());
    forEachChunk(rangeCount, 4, [&](std::size_t begin, std::size_t end, std::size_t) {
        for (std::size_t r = begin; r < end; ++r) {
            std::copy(results[r].begin(), results[r].end(), all.begin() + static_cast<std::ptrdiff_t>(offsets[r]));
            std::vector<Candidate>().swap(results[r]);
        }
    });
    if (!ascending) {
        // Rows of one range mostly come in order, so the list is nearly sorted already.
        std::sort(all.begin(), all.end(), [](const Candidate& a, const Candidate& b) {
            return a.firstAtom != b.firstAtom ? a.firstAtom < b.firstAtom : a.secondAtom < b.secondAtom;
        });
    }
    const bool rowCapped = std::find(capped.begin(), capped.end(), 1) != capped.end();
    if (capBondsPerAtom(all, n) || rowCapped) report.perAtomLimitReached = true;
    return all;
}

// The rules below must not depend on the order atoms were created in, which differs
// between file formats holding the same structure: where two choices tie, geometry decides.
// Ties are equal to 1e-4 Å (the same atoms read from two files differ by far less), and a
// position orders by its coordinates on that grid.
constexpr float kTieQuantum = 1e4f;  // per Å

std::int64_t quantized(float value) { return std::llround(static_cast<double>(value) * kTieQuantum); }

std::array<std::int64_t, 3> positionKey(const Position& p) { return {quantized(p[0]), quantized(p[1]), quantized(p[2])}; }

float angleBetween(const Position& centre, const Position& a, const Position& b, float da, float db) {
    float dot = 0.0f;
    for (int k = 0; k < 3; ++k) dot += (a[k] - centre[k]) * (b[k] - centre[k]);
    return std::acos(std::clamp(dot / (da * db), -1.0f, 1.0f));
}

// A metal keeps only the ligands that no more electronegative, nearer ligand of another
// element hides within 45 degrees of the same direction. Marks the hidden ones in `rejected`.
void shieldMetals(const std::vector<Candidate>& candidates, const std::vector<Position>& positions,
                  std::vector<std::uint8_t>& rejected) {
    struct Ligand {
        std::uint32_t index;
        float distance;
        std::uint8_t element;
        std::uint32_t candidate;
    };
    std::unordered_map<std::uint32_t, std::pair<std::uint32_t, std::vector<Ligand>>> metals;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const Candidate& c = candidates[i];
        const bool firstMetal = elementBondData[c.firstElement].isMetal != 0;
        const bool secondMetal = elementBondData[c.secondElement].isMetal != 0;
        if (firstMetal == secondMetal) continue;
        const auto candidate = static_cast<std::uint32_t>(i);
        if (firstMetal) {
            auto& entry = metals[c.firstAtom];
            entry.first = c.firstIndex;
            entry.second.push_back({c.secondIndex, c.distance, c.secondElement, candidate});
        } else {
            auto& entry = metals[c.secondAtom];
            entry.first = c.secondIndex;
            entry.second.push_back({c.firstIndex, c.distance, c.firstElement, candidate});
        }
    }
    for (auto& [metal, entry] : metals) {
        auto& ligands = entry.second;
        if (ligands.size() < 2) continue;
        // Equal electronegativities by distance, then element, then place.
        std::sort(ligands.begin(), ligands.end(), [&](const Ligand& a, const Ligand& b) {
            const float ea = elementElectronegativity[a.element], eb = elementElectronegativity[b.element];
            if (ea != eb) return ea > eb;
            if (quantized(a.distance) != quantized(b.distance)) return quantized(a.distance) < quantized(b.distance);
            if (a.element != b.element) return a.element < b.element;
            return positionKey(positions[a.index]) < positionKey(positions[b.index]);
        });
        const Position& pm = positions[entry.first];
        for (std::size_t w = 1; w < ligands.size(); ++w) {
            for (std::size_t k = 0; k < w; ++k) {
                if (ligands[w].element == ligands[k].element) continue;
                if (!(ligands[w].distance >= 1.05f * ligands[k].distance)) continue;
                const float angle = angleBetween(pm, positions[ligands[w].index], positions[ligands[k].index],
                                                 ligands[w].distance, ligands[k].distance);
                if (angle <= 0.7853982f) rejected[ligands[w].candidate] = 1;
            }
        }
    }
}

// Keeps hydrogen bonds to strong acceptors whose donor-hydrogen-acceptor angle is wide
// enough; of one hydrogen's bonds, only those within 15 degrees of the first kept one.
// Marks the others in `rejected`. Donors are found by working index, one per atom: the
// nearest covalent partner, of equally near ones the more electronegative, then the first
// by place; two bonded hydrogens are each the other's donor. A hydrogen's bonds are taken
// nearest first, equally near ones the straighter first, then by the acceptor's place.
void filterHydrogenBonds(const std::vector<Candidate>& candidates, const std::vector<Position>& positions,
                         std::size_t atomCount, float angleLimitDegrees, std::vector<std::uint8_t>& rejected) {
    struct Donor {
        std::array<float, 3> unit{};
        float distance = 0.0f;
        std::uint32_t index = 0;  // of the donor atom
        std::uint8_t element = 0;
        float bestCosine = 2.0f;
    };
    constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    std::vector<std::uint32_t> donorOf;
    std::vector<Donor> donors;
    const auto donorOfHydrogen = [&](std::uint32_t hIndex) -> Donor* {
        return donorOf.empty() || donorOf[hIndex] == kNone ? nullptr : &donors[donorOf[hIndex]];
    };
    // Whether a donor candidate at `distance` wins over the one known.
    const auto better = [&](const Donor& known, float distance, std::uint32_t dIndex, std::uint8_t dElement) {
        if (quantized(distance) != quantized(known.distance)) return quantized(distance) < quantized(known.distance);
        const float e = elementElectronegativity[dElement], k = elementElectronegativity[known.element];
        if (e != k) return e > k;
        return positionKey(positions[dIndex]) < positionKey(positions[known.index]);
    };
    const auto offer = [&](const Candidate& c, std::uint32_t hIndex, std::uint32_t dIndex, std::uint8_t dElement) {
        if (donorOf.empty()) donorOf.assign(atomCount, kNone);
        Donor* known = donorOfHydrogen(hIndex);
        if (known != nullptr && !better(*known, c.distance, dIndex, dElement)) return;
        Donor d;
        for (int k = 0; k < 3; ++k) d.unit[k] = (positions[hIndex][k] - positions[dIndex][k]) / c.distance;
        d.distance = c.distance;
        d.index = dIndex;
        d.element = dElement;
        if (known != nullptr) {
            *known = d;
        } else {
            donorOf[hIndex] = static_cast<std::uint32_t>(donors.size());
            donors.push_back(d);
        }
    };
    // Only the hydrogens of hydrogen bond candidates need a donor: none when there are no
    // such candidates, as in most structures.
    std::vector<std::uint8_t> needsDonor;
    for (const Candidate& c : candidates) {
        if (c.type != 10) continue;
        if (needsDonor.empty()) needsDonor.assign(atomCount, 0);
        needsDonor[c.firstElement == 1 ? c.firstIndex : c.secondIndex] = 1;
    }
    if (needsDonor.empty()) return;
    for (const Candidate& c : candidates) {
        if (isWeakOrNoBond(c.type)) continue;
        if (c.firstElement == 1 && needsDonor[c.firstIndex] != 0) offer(c, c.firstIndex, c.secondIndex, c.secondElement);
        if (c.secondElement == 1 && needsDonor[c.secondIndex] != 0) offer(c, c.secondIndex, c.firstIndex, c.firstElement);
    }

    struct Kept {
        std::uint32_t candidate;
        float cosine;
        std::int64_t distanceKey, cosineKey;  // the order, worked out once
        std::array<std::int64_t, 3> acceptorKey;
    };
    // Gathered on every core in fixed chunks, joined in chunk order; each candidate writes
    // only its own rejection.
    std::vector<std::vector<Kept>> parts(chunkCount(candidates.size(), 65536));
    forEachChunk(candidates.size(), 65536, [&](std::size_t begin, std::size_t end, std::size_t chunk) {
        std::vector<Kept>& kept = parts[chunk];
        for (std::size_t i = begin; i < end; ++i) {
            const Candidate& c = candidates[i];
            if (c.type != 10) continue;
            const std::uint8_t acceptor = c.firstElement == 1 ? c.secondElement : c.firstElement;
            const std::uint8_t group = elementBondData[acceptor].group;
            const bool firstIsH = c.firstElement == 1;
            const Donor* donor = donorOfHydrogen(firstIsH ? c.firstIndex : c.secondIndex);
            if (!(group >= 15 && group <= 17 && elementElectronegativity[acceptor] > 3.04f) || donor == nullptr) {
                rejected[i] = 1;
                continue;
            }
            const std::uint32_t hIndex = firstIsH ? c.firstIndex : c.secondIndex;
            const std::uint32_t aIndex = firstIsH ? c.secondIndex : c.firstIndex;
            float cosine = 0.0f;
            for (int k = 0; k < 3; ++k) cosine += (positions[aIndex][k] - positions[hIndex][k]) / c.distance * donor->unit[k];
            cosine = std::clamp(cosine, -1.0f, 1.0f);
            kept.push_back({static_cast<std::uint32_t>(i), cosine, quantized(c.distance), -quantized(cosine),
                            positionKey(positions[aIndex])});
        }
    });
    std::vector<Kept> kept;
    std::size_t total = 0;
    for (const auto& part : parts) total += part.size();
    kept.reserve(total);
    for (auto& part : parts) {
        kept.insert(kept.end(), part.begin(), part.end());
        std::vector<Kept>().swap(part);
    }
    // The candidate's place breaks every tie, so the order is the same on any thread count.
    sortOnCores(kept, [](const Kept& a, const Kept& b) {
        return std::tie(a.distanceKey, a.cosineKey, a.acceptorKey, a.candidate) <
               std::tie(b.distanceKey, b.cosineKey, b.acceptorKey, b.candidate);
    });

    const float cosLimit = std::cos((180.0f - angleLimitDegrees) * 3.14159265f / 180.0f);
    for (const Kept& k : kept) {
        const Candidate& c = candidates[k.candidate];
        Donor& donor = *donorOfHydrogen(c.firstElement == 1 ? c.firstIndex : c.secondIndex);
        bool keep = false;
        if (k.cosine < cosLimit) {
            keep = false;
        } else if (donor.bestCosine == 2.0f) {
            donor.bestCosine = k.cosine;
            keep = true;
        } else {
            keep = std::fabs(std::acos(k.cosine) - std::acos(donor.bestCosine)) < 0.2617994f;
        }
        if (!keep) rejected[k.candidate] = 1;
    }
}

// Drops the candidates whose pair is already bonded; both lists ordered by pair.
void dropExistingPairs(std::vector<Candidate>& candidates, std::vector<std::uint64_t>& existing) {
    if (!std::is_sorted(existing.begin(), existing.end())) sortOnCores(existing, std::less<>());
    std::size_t e = 0;
    std::erase_if(candidates, [&](const Candidate& c) {
        const std::uint64_t key = pairKey(c.firstAtom, c.secondAtom);
        while (e < existing.size() && existing[e] < key) ++e;
        return e < existing.size() && existing[e] == key;
    });
}

std::size_t deleteAllBonds(Structure& structure) {
    return structure.bondManager.destroy(structure.entityLists.copy(&EntityListCache::bonds));
}

// The pairs already bonded. After a deletion the cached list still names the destroyed
// bonds, so the bonds are read as its rebuild would list them.
std::vector<std::uint64_t> existingPairs(Structure& structure, bool listIsStale) {
    std::vector<std::uint64_t> existing;
    const EntityList bonds = listIsStale ? EntityList{} : structure.entityLists.copy(&EntityListCache::bonds);
    std::shared_lock lock(structure.registryMutex);
    const ecs::Registry& registry = structure.registry;
    const auto* ends = registry.find<BondRecordComponent>();
    if (ends == nullptr) return existing;
    const auto add = [&](ecs::Entity e) {
        if (const auto* c = ends->tryGet(e)) existing.push_back(pairKey(c->first, c->second));
    };
    if (listIsStale) {
        const auto* kind = registry.find<BondComponent>();
        const auto* deleted = registry.find<DeletedComponent>();
        if (kind == nullptr) return existing;
        existing.reserve(kind->size());
        for (const ecs::Entity e : kind->entities())
            if (deleted == nullptr || !deleted->contains(e)) add(e);
    } else {
        // Read on every core in fixed chunks, joined in list order.
        std::vector<std::vector<std::uint64_t>> parts(chunkCount(bonds.size(), 16384));
        forEachChunk(bonds.size(), 16384, [&](std::size_t begin, std::size_t end, std::size_t chunk) {
            std::vector<std::uint64_t>& part = parts[chunk];
            part.reserve(end - begin);
            for (std::size_t i = begin; i < end; ++i)
                if (const auto* c = ends->tryGet(toEntity(bonds[i]))) part.push_back(pairKey(c->first, c->second));
        });
        std::size_t total = 0;
        for (const auto& part : parts) total += part.size();
        existing.reserve(total);
        for (const auto& part : parts) existing.insert(existing.end(), part.begin(), part.end());
    }
    return existing;
}

}  // namespace

bool determineBonds(Structure& structure, const std::vector<std::uint32_t>& atoms,
                    const BondDeterminationSettings& settings, int replaceExisting, int updateMoleculeDefinitions,
                    BondDeterminationReport* report) {
    BondDeterminationReport local;
    // Whether the cached lists still wait for the deletion: one rebuild at the end serves
    // both the deletion and the creation, unless the molecule step reads them first.
    bool listsStale = false;
    if (replaceExisting == 1) {
        local.deletedBonds = deleteAllBonds(structure);
        listsStale = local.deletedBonds != 0;
        if (listsStale && updateMoleculeDefinitions == 1) {
            ApplyPendingUpdate{}.execute(structure);
            listsStale = false;
        }
    }

    std::vector<Candidate> candidates;
    bool listed = false;  // the entity lists hold the new bonds already
    if (atoms.size() >= 2) {
        std::vector<std::uint8_t> elements(atoms.size(), 0);
        std::vector<Position> positions(atoms.size(), Position{});
        {
            std::shared_lock lock(structure.registryMutex);
            const ecs::Registry& registry = structure.registry;
            // Each atom writes only its own slots.
            forEachChunk(atoms.size(), 16384, [&](std::size_t begin, std::size_t end, std::size_t) {
                for (std::size_t i = begin; i < end; ++i) {
                    const ecs::Entity e = toEntity(atoms[i]);
                    if (!registry.valid(e)) continue;
                    const auto* data = registry.tryGet<AtomDataComponent>(e);
                    const auto* coordinate = registry.tryGet<CoordinateComponent>(e);
                    if (data == nullptr || coordinate == nullptr) continue;
                    elements[i] = data->atomicNumber & 0x7F;
                    positions[i] = {static_cast<float>(coordinate->value[0]), static_cast<float>(coordinate->value[1]),
                                    static_cast<float>(coordinate->value[2]), 0.0f};
                }
            });
        }
        candidates = findCandidates(atoms, elements, positions, settings, local);

        if (!candidates.empty()) {
            std::vector<std::uint64_t> existing = existingPairs(structure, listsStale);
            if (!existing.empty()) dropExistingPairs(candidates, existing);
        }

        if (!candidates.empty()) {
            std::vector<std::uint8_t> rejected(candidates.size(), 0);
            shieldMetals(candidates, positions, rejected);
            filterHydrogenBonds(candidates, positions, atoms.size(), structure.bondDeterminationSettings()->thrHBondAngle,
                                rejected);
            std::size_t out = 0;
            for (std::size_t i = 0; i < candidates.size(); ++i)
                if (rejected[i] == 0) candidates[out++] = candidates[i];
            candidates.resize(out);
        }

        // createPlain grows each storage once, its columns on every core at once.
        std::vector<BondRequest> requests;
        requests.reserve(candidates.size());
        for (const Candidate& c : candidates) requests.push_back({c.firstAtom, c.secondAtom, c.type});
        local.createdBonds += structure.bondManager.createPlain(requests, &listed);
    }

    if (updateMoleculeDefinitions == 1) {
        structure.neighbourPairCache.build(settings);
        structure.moleculeTable.rebuild();
    }
    if (!candidates.empty()) {
        structure.bondAngleTable.rebuildFlag = 1;
        if (!listed) updateStructure(structure);
    } else if (listsStale) {
        ApplyPendingUpdate{}.execute(structure);
    }
    if (report != nullptr) *report = local;
    return !candidates.empty();
}

bool determineStructureBonds(Structure& structure, const BondDeterminationSettings& settings, int replaceExisting,
                             int updateMoleculeDefinitions, BondDeterminationReport* report) {
    const EntityList atoms = structure.entityLists.copy(&EntityListCache::atoms);
    return determineBonds(structure, atoms, settings, replaceExisting, updateMoleculeDefinitions, report);
}
