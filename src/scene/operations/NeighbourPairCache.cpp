#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <iterator>
#include <cmath>
#include <limits>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "scene/ParallelChunks.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/StructureCaches.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/operations/BondClassification.h"
#include "scene/operations/CellFilling.h"

using namespace Scene;

namespace {

using Vec3 = std::array<float, 3>;

constexpr std::uint32_t kBelow25Bits = std::bit_cast<std::uint32_t>(24.999998f);
// What real matter holds within the 5 Å cut-off (a sphere of 524 Å³): diamond, the densest
// solid in atoms per volume (0.176 Å⁻³), gives each atom 92 partners; an organic crystal
// with its hydrogens about 60, ice about 50. Disordered sites listed side by side can
// double or triple that. The limit lies five times above the densest of them, so that no
// real structure meets it, while a crafted cell that packs tens of thousands of atoms into
// 1000 Å³ (thousands of partners each) still stops. Each pair counts for both its atoms.
constexpr std::size_t kMaxPartnersPerAtom = 512;
constexpr std::size_t kMaxPairsPerAtom = kMaxPartnersPerAtom / 2;
// The whole list, whatever the atom count: 2 GiB of pairs, room for about three million
// atoms as dense as diamond. The pairs are found in time linear in the atom count.
constexpr std::size_t kMaxPairs = std::size_t{1} << 27;
// Atoms crowded into a few bins of a huge cell have few partners but many candidates to
// test: the work is bounded by a count too, so the result does not depend on the machine.
// A real crystal tests a few thousand candidates per atom at most.
constexpr std::size_t kMaxTestsPerAtom = 16384;
constexpr std::size_t kBaseTests = std::size_t{1} << 25;

struct BuildLimit {
    std::size_t maxPairs;
    std::size_t maxTests;
    bool reached(std::size_t pairs, std::size_t tests) const { return pairs > maxPairs || tests > maxTests; }
};
// Up to this many atoms every pair is tested directly; larger cells are binned.
constexpr std::size_t kDirectSearchAtoms = 2048;
constexpr double kCutoff = 5.0;
// Shifts are stored in 8 bits; a cell this flat has no meaningful neighbours anyway.
constexpr float kMaxReach = 100.0f;
constexpr float kMaxCellsAway = 1.0e6f;

bool below25(float d2) { return std::bit_cast<std::uint32_t>(d2) <= kBelow25Bits; }

Vec3 mulMat(const std::array<float, 9>& m, const Vec3& v) {
    return {m[0] * v[0] + m[3] * v[1] + m[6] * v[2], m[1] * v[0] + m[4] * v[1] + m[7] * v[2],
            m[2] * v[0] + m[5] * v[1] + m[8] * v[2]};
}

float length2(const Vec3& v) { return v[0] * v[0] + v[1] * v[1] + v[2] * v[2]; }

// All images closer than 5 Å, for cells with many atoms: the wrapped atoms are binned
// along each axis into slabs at least 5 Å thick (measured across the slab), so every
// partner lies in the bins next to an atom's own, each bin taken with the lattice shift
// by which it was reached. A slab thinner than 5 Å is a whole cell and its partners can
// lie several cells away, as far as `reach` (the fractional half-width of the cut-off
// sphere) says. A pair's block of one first atom is ordered like the direct search: by
// second atom, then by shift. keep(pair) decides, on any thread, which pairs are stored;
// the limit counts every pair found. keep is not asked about a pair farther apart than
// keepWithin, which it must refuse. False when the limit was reached.
template <class Keep>
bool searchWithCellList(const std::vector<Vec3>& fractional, const std::array<float, 9>& m,
                        const std::array<float, 3>& reach, const BuildLimit& limit, std::size_t storedPerAtom,
                        const Keep& keep, float keepWithin, std::vector<NeighbourPair>& out) {
    const std::size_t n = fractional.size();
    // A square distance over this one has a root over keepWithin whatever the rounding: the
    // room (1e-6) is several times a float's.
    const float farSquare =
        keepWithin < static_cast<float>(kCutoff)
            ? std::nextafter(static_cast<float>(static_cast<double>(keepWithin) * keepWithin * (1.0 + 1e-6)),
                             std::numeric_limits<float>::infinity())
            : std::numeric_limits<float>::infinity();
    std::array<std::int32_t, 3> bins{}, span{};
    for (int a = 0; a < 3; ++a) bins[a] = static_cast<std::int32_t>(std::clamp(std::floor(1.0 / reach[a]), 1.0, 1024.0));
    // A huge cell would get a billion bins, almost all empty; thicker slabs find the same
    // partners, so the bins are coarsened until there are not many more than atoms.
    const auto binTotal = [&] { return static_cast<std::size_t>(bins[0]) * bins[1] * bins[2]; };
    while (binTotal() > 8 * n + 64) {
        std::int32_t& largest = *std::max_element(bins.begin(), bins.end());
        largest = (largest + 1) / 2;
    }
    for (int a = 0; a < 3; ++a) span[a] = bins[a] > 1 ? 1 : std::max(1, static_cast<std::int32_t>(std::ceil(reach[a])));
    const auto binIndex = [&](std::int32_t i, std::int32_t j, std::int32_t k) {
        return static_cast<std::size_t>((k * bins[1] + j) * bins[0] + i);
    };
    const std::size_t binCount = binTotal();

    // Each atom's lattice cell, the Cartesian position of its wrapped fraction and its bin,
    // on every core (each slot by the thread that fills it).
    constexpr std::size_t kAtomsPerChunk = 16384;
    UntouchedArray<std::array<std::int32_t, 3>> whole(n);
    UntouchedArray<Vec3> cartesian(n);
    UntouchedArray<std::array<std::uint16_t, 3>> binXyz(n);
    UntouchedArray<std::uint32_t> binOf(n);
    forEachChunk(n, kAtomsPerChunk, [&](std::size_t begin, std::size_t end, std::size_t) {
        for (std::size_t u = begin; u < end; ++u) {
            std::array<std::int32_t, 3> cell{}, b{};
            Vec3 wrapped{};
            for (int a = 0; a < 3; ++a) {
                const float f = std::floor(fractional[u][a]);
                cell[a] = static_cast<std::int32_t>(f);
                wrapped[a] = fractional[u][a] - f;
                b[a] = std::clamp(static_cast<std::int32_t>(wrapped[a] * static_cast<float>(bins[a])), 0, bins[a] - 1);
            }
            whole.construct(u, cell);
            cartesian.construct(u, mulMat(m, wrapped));
            binXyz.construct(u, std::array<std::uint16_t, 3>{static_cast<std::uint16_t>(b[0]), static_cast<std::uint16_t>(b[1]),
                                                             static_cast<std::uint16_t>(b[2])});
            binOf.construct(u, static_cast<std::uint32_t>(binIndex(b[0], b[1], b[2])));
        }
    });
    // The atoms by bin, in atom order within a bin (a counting sort), and their positions
    // in that order: the candidates of one bin lie side by side, those from a given atom
    // on form the end of the bin's run, and a difference costs no matrix product.
    std::vector<std::uint32_t> start(binCount + 1, 0);
    for (std::size_t u = 0; u < n; ++u) ++start[binOf[u] + 1];
    for (std::size_t c = 0; c < binCount; ++c) start[c + 1] += start[c];
    UntouchedArray<std::uint32_t> order(n);
    {
        std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
        for (std::size_t u = 0; u < n; ++u) order.construct(fill[binOf[u]]++, static_cast<std::uint32_t>(u));
    }
    UntouchedArray<Vec3> binned(n);
    forEachChunk(n, kAtomsPerChunk, [&](std::size_t begin, std::size_t end, std::size_t) {
        for (std::size_t slot = begin; slot < end; ++slot) binned.construct(slot, cartesian[order[slot]]);
    });
    // Per axis, each bin an atom's own bin plus an offset can reach (from -span to
    // bins - 1 + span): that bin within the cell, the lattice translation by which it is
    // reached, and the translation's Cartesian part along the axis. The parts summed in
    // axis order give the product of the matrix with the translation, to the last bit.
    struct Step {
        std::int32_t bin;
        std::int32_t wrap;
        Vec3 part;
    };
    std::array<std::vector<Step>, 3> steps;
    for (int a = 0; a < 3; ++a)
        for (std::int32_t raw = -span[a]; raw < bins[a] + span[a]; ++raw) {
            // Floor division: raw may lie several cells below zero.
            const std::int32_t wrap = (raw >= 0 ? raw : raw - bins[a] + 1) / bins[a];
            const float w = static_cast<float>(wrap);
            steps[a].push_back({raw - wrap * bins[a], wrap, {m[3 * a] * w, m[3 * a + 1] * w, m[3 * a + 2] * w}});
        }
    // Blocks of first atoms taken by the cores in turn, appended in order: the same list on
    // any count.
    struct Part {
        std::vector<NeighbourPair> pairs;
        std::size_t found = 0;
        std::size_t tests = 0;
    };
    constexpr std::size_t kAtomsPerPart = 2048;
    std::vector<Part> parts((n + kAtomsPerPart - 1) / kAtomsPerPart);
    std::atomic<bool> over{false};
    // Counted over all blocks as they go: each block alone may stay under the limit while
    // together they hold many times what it allows.
    std::atomic<std::size_t> pairsSoFar{0}, testsSoFar{0};
    forEachBlock(n, kAtomsPerPart, [&](std::size_t firstAtom, std::size_t endAtom, std::size_t) {
    const std::size_t chunk = firstAtom / kAtomsPerPart;
    if (over) return;
    std::vector<NeighbourPair>& part = parts[chunk].pairs;
    // Counted here and handed on now and then: counters the threads share, or that lie side
    // by side in `parts`, would be fought over at every atom.
    std::size_t tests = 0, found = 0, countedTests = 0, countedFound = 0;
    const auto handOn = [&] {
        const bool reached = limit.reached(pairsSoFar += found - countedFound, testsSoFar += tests - countedTests);
        countedFound = found;
        countedTests = tests;
        if (reached) over = true;
    };
    part.reserve(storedPerAtom * (endAtom - firstAtom));
    const std::uint32_t* const slots = order.data();
    for (std::size_t u = firstAtom; u < endAtom; ++u) {
        const std::size_t atomBegin = part.size();
        const auto first = static_cast<std::uint32_t>(u);
        const std::array<std::uint16_t, 3>& b = binXyz[u];
        const Vec3& here = cartesian[u];
        for (std::int32_t oi = -span[0]; oi <= span[0]; ++oi) {
            const Step& si = steps[0][static_cast<std::size_t>(b[0] + oi + span[0])];
            for (std::int32_t oj = -span[1]; oj <= span[1]; ++oj) {
                const Step& sj = steps[1][static_cast<std::size_t>(b[1] + oj + span[1])];
                for (std::int32_t ok = -span[2]; ok <= span[2]; ++ok) {
                    const Step& sk = steps[2][static_cast<std::size_t>(b[2] + ok + span[2])];
                    const std::size_t c = binIndex(si.bin, sj.bin, sk.bin);
                    const std::uint32_t end = start[c + 1];
                    tests += end - start[c];
                    const Vec3 t{si.part[0] + sj.part[0] + sk.part[0], si.part[1] + sj.part[1] + sk.part[1],
                                 si.part[2] + sj.part[2] + sk.part[2]};
                    const Vec3 origin{here[0] - t[0], here[1] - t[1], here[2] - t[2]};
                    // Each pair once, from its lower atom: the bin's atoms after this one, and
                    // the atom itself too where the bin is reached in another cell. They end
                    // the bin's run, as a bin holds its atoms in atom order.
                    const bool home = si.wrap == 0 && sj.wrap == 0 && sk.wrap == 0;
                    const std::uint32_t lowest = first + (home ? 1u : 0u);
                    for (auto slot = static_cast<std::uint32_t>(std::lower_bound(slots + start[c], slots + end, lowest) - slots);
                         slot < end; ++slot) {
                        const Vec3& p = binned[slot];
                        const float d2 = length2({p[0] - origin[0], p[1] - origin[1], p[2] - origin[2]});
                        if (!below25(d2)) continue;
                        if (d2 > farSquare) {
                            ++found;
                            continue;
                        }
                        const std::uint32_t v = slots[slot];
                        const std::array<std::int32_t, 3> wrap{si.wrap, sj.wrap, sk.wrap};
                        std::array<std::int8_t, 3> shift{};
                        for (int a = 0; a < 3; ++a)
                            shift[a] = static_cast<std::int8_t>(wrap[a] - whole[v][a] + whole[u][a]);
                        NeighbourPair pair{first, v, std::sqrt(d2), shift, 255};
                        ++found;
                        if (keep(pair)) part.push_back(pair);
                    }
                }
            }
        }
        std::sort(part.begin() + static_cast<std::ptrdiff_t>(atomBegin), part.end(),
                  [](const NeighbourPair& x, const NeighbourPair& y) {
                      return x.secondAtom != y.secondAtom ? x.secondAtom < y.secondAtom : x.shift < y.shift;
                  });
        // Every 64 atoms, or at once when this atom alone could pass the limit.
        if ((u - firstAtom) % 64 == 63 || found - countedFound > limit.maxPairs / 64 ||
            tests - countedTests > limit.maxTests / 64)
            handOn();
        if (over) break;
    }
    handOn();
    parts[chunk].found = found;
    parts[chunk].tests = tests;
    });
    if (over) return false;
    std::size_t found = 0, stored = 0, tests = 0;
    for (const Part& part : parts) {
        found += part.found;
        stored += part.pairs.size();
        tests += part.tests;
    }
    if (limit.reached(found, tests)) return false;
    out.reserve(out.size() + stored);
    for (Part& part : parts) {
        out.insert(out.end(), part.pairs.begin(), part.pairs.end());
        std::vector<NeighbourPair>().swap(part.pairs);
    }
    return true;
}

BuildLimit limitFor(std::size_t atoms) {
    return {std::min(kMaxPairsPerAtom * atoms + 4096, kMaxPairs), kMaxTestsPerAtom * atoms + kBaseTests};
}

// Every image closer than 5 Å among the geometry's atoms, as positions in its lists, by
// first atom, then second atom, then shift; keep(pair) decides which are stored, while the
// limit counts every pair found. A pair farther apart than keepWithin must be one keep
// refuses. False when the limit was reached.
template <class Keep>
bool findPairs(const NeighbourPairCache::Geometry& g, std::size_t storedPerAtom, const Keep& keep,
               std::vector<NeighbourPair>& out, float keepWithin = std::numeric_limits<float>::infinity()) {
    const std::size_t n = g.atoms.size();
    const std::vector<Vec3>& fractional = g.fractional;
    const std::array<float, 9>& m = g.orthogonalisation;
    const std::array<float, 3>& reach = g.reach;
    const BuildLimit limit = limitFor(n);
    if (!(std::max({reach[0], reach[1], reach[2]}) <= kMaxReach)) return false;
    out.reserve(storedPerAtom * n);
    if (!g.direct) return searchWithCellList(fractional, m, reach, limit, storedPerAtom, keep, keepWithin, out);

    std::array<Vec3, 3> axes{};
    for (int a = 0; a < 3; ++a) axes[a] = {m[3 * a], m[3 * a + 1], m[3 * a + 2]};
    // Every lattice translation t (ordered along a, then b, then c) that can bring the
    // difference d within the cut-off: |d + t| stays inside the sphere's fractional range.
    // False once the limit is reached (checked per pair: one pair of a tiny cell has
    // millions of images).
    std::size_t tests = 0, found = 0;
    const auto addImages = [&](std::uint32_t u, std::uint32_t v, const Vec3& d, const std::array<int, 3>& rounded) {
        const Vec3 k = mulMat(m, d);
        std::array<int, 3> lo{}, hi{};
        for (int a = 0; a < 3; ++a) {
            lo[a] = static_cast<int>(std::ceil(-reach[a] - d[a]));
            hi[a] = static_cast<int>(std::floor(reach[a] - d[a]));
        }
        tests += static_cast<std::size_t>(std::max(0, hi[0] - lo[0] + 1)) * static_cast<std::size_t>(std::max(0, hi[1] - lo[1] + 1)) *
                 static_cast<std::size_t>(std::max(0, hi[2] - lo[2] + 1));
        if (limit.reached(found, tests)) return false;
        for (int i = lo[0]; i <= hi[0]; ++i)
            for (int j = lo[1]; j <= hi[1]; ++j)
                for (int l = lo[2]; l <= hi[2]; ++l) {
                    if (u == v && i == 0 && j == 0 && l == 0) continue;
                    Vec3 p{};
                    for (int a = 0; a < 3; ++a)
                        p[a] = k[a] + static_cast<float>(i) * axes[0][a] + static_cast<float>(j) * axes[1][a] +
                               static_cast<float>(l) * axes[2][a];
                    const float d2 = length2(p);
                    if (!below25(d2)) continue;
                    const std::array<std::int8_t, 3> shift{static_cast<std::int8_t>(i - rounded[0]),
                                                           static_cast<std::int8_t>(j - rounded[1]),
                                                           static_cast<std::int8_t>(l - rounded[2])};
                    NeighbourPair pair{u, v, std::sqrt(d2), shift, 255};
                    if (keep(pair)) out.push_back(pair);
                    if (++found > limit.maxPairs) return false;
                }
        return true;
    };
    for (std::size_t u = 0; u < n; ++u) {
        const auto first = static_cast<std::uint32_t>(u);
        bool within = addImages(first, first, Vec3{}, {0, 0, 0});
        for (std::size_t v = u + 1; v < n && within; ++v) {
            Vec3 d{};
            std::array<int, 3> r{};
            for (int a = 0; a < 3; ++a) {
                d[a] = fractional[v][a] - fractional[u][a];
                const float whole = std::nearbyint(d[a]);
                r[a] = static_cast<int>(whole);
                d[a] -= whole;
            }
            within = addImages(first, static_cast<std::uint32_t>(v), d, r);
        }
        if (!within) return false;
    }
    return true;
}

// Positions in `pairs` (second atoms as positions among `atoms` atoms) of the pairs whose
// second atom differs from the first, by second atom and in list order within one: a
// counting sort.
std::vector<std::uint32_t> indexBySecond(const std::vector<NeighbourPair>& pairs, std::size_t atoms) {
    std::vector<std::uint32_t> firstOfSecond(atoms + 1, 0);
    for (const NeighbourPair& p : pairs)
        if (p.secondAtom != p.firstAtom) ++firstOfSecond[p.secondAtom + 1];
    for (std::size_t i = 0; i < atoms; ++i) firstOfSecond[i + 1] += firstOfSecond[i];
    std::vector<std::uint32_t> bySecond(firstOfSecond[atoms], 0);
    for (std::uint32_t i = 0; i < pairs.size(); ++i)
        if (pairs[i].secondAtom != pairs[i].firstAtom) bySecond[firstOfSecond[pairs[i].secondAtom]++] = i;
    return bySecond;
}

void toEntityIds(std::vector<NeighbourPair>& pairs, const std::vector<std::uint32_t>& atoms) {
    forEachChunk(pairs.size(), 65536, [&](std::size_t begin, std::size_t end, std::size_t) {
        for (std::size_t i = begin; i < end; ++i) {
            NeighbourPair& p = pairs[i];
            p.firstAtom = atoms[p.firstAtom];
            p.secondAtom = atoms[p.secondAtom];
        }
    });
}

// In list order: first the pairs where the atom is second (their first atoms come earlier),
// then those where it is first. Both halves are found by binary search.
void pairsOfAtom(const std::vector<NeighbourPair>& pairs, const std::vector<std::uint32_t>& bySecond, std::uint32_t atom,
                 std::vector<NeighbourPair>& result) {
    result.clear();
    if (pairs.empty()) return;
    result.reserve(8);
    const auto secondBegin = std::lower_bound(
        bySecond.begin(), bySecond.end(), atom,
        [&pairs](std::uint32_t position, std::uint32_t value) { return pairs[position].secondAtom < value; });
    for (auto it = secondBegin; it != bySecond.end() && pairs[*it].secondAtom == atom; ++it) {
        NeighbourPair q = pairs[*it];
        for (auto& x : q.shift) x = static_cast<std::int8_t>(-x);
        result.push_back(q);
    }
    auto first = std::lower_bound(pairs.begin(), pairs.end(), atom,
                                  [](const NeighbourPair& p, std::uint32_t value) { return p.firstAtom < value; });
    for (; first != pairs.end() && first->firstAtom == atom; ++first) result.push_back(*first);
}

std::vector<NeighbourPair> pairsOfAtom(const std::vector<NeighbourPair>& pairs, const std::vector<std::uint32_t>& bySecond,
                                       std::uint32_t atom) {
    std::vector<NeighbourPair> result;
    pairsOfAtom(pairs, bySecond, atom, result);
    return result;
}

auto pairKey(const NeighbourPair& p) { return std::tuple(p.firstAtom, p.secondAtom, p.shift); }

// The whole list of the last build: the same search finds the same pairs in the same
// order, and the bonded ones (a subsequence of it) give theirs their types.
std::vector<NeighbourPair> wholeList(const NeighbourPairCache::Geometry& g, const std::vector<NeighbourPair>& bonded,
                                     std::vector<std::uint32_t>* bySecond) {
    std::vector<NeighbourPair> all;
    if (g.atoms.empty() || !findPairs(g, 12, [](const NeighbourPair&) { return true; }, all)) return {};
    if (bySecond != nullptr) *bySecond = indexBySecond(all, g.atoms.size());
    toEntityIds(all, g.atoms);
    std::size_t next = 0;
    for (NeighbourPair& p : all) {
        while (next < bonded.size() && pairKey(bonded[next]) < pairKey(p)) ++next;
        if (next < bonded.size() && pairKey(bonded[next]) == pairKey(p)) p.type = bonded[next++].type;
    }
    return all;
}

}  // namespace

namespace {

// Two independent 64-bit lanes over the bytes of each input in turn.
struct InputDigest {
    std::array<std::uint64_t, 2> lanes{0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full};

    // Large inputs in pieces of a fixed size, each digested on its own on any core and
    // their lanes added in order: the same digest on any thread count.
    void addBytes(const void* data, std::size_t n) {
        constexpr std::size_t kPiece = std::size_t{1} << 20;
        if (n <= kPiece) {
            addSerially(data, n);
            return;
        }
        const auto* bytes = static_cast<const unsigned char*>(data);
        std::vector<std::array<std::uint64_t, 2>> pieces((n + kPiece - 1) / kPiece);
        forEachBlock(pieces.size(), 1, [&](std::size_t begin, std::size_t end, std::size_t) {
            for (std::size_t p = begin; p < end; ++p) {
                InputDigest piece;
                piece.addSerially(bytes + p * kPiece, std::min(kPiece, n - p * kPiece));
                pieces[p] = piece.lanes;
            }
        });
        add(n);
        for (const auto& piece : pieces) {
            add(piece[0]);
            add(piece[1]);
        }
    }
    void addSerially(const void* data, std::size_t n) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        add(n);
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes + i, 8);
            add(word);
        }
        std::uint64_t tail = 0;
        if (n > i) std::memcpy(&tail, bytes + i, n - i);
        add(tail);
    }
    template <class T>
    void addVector(const std::vector<T>& v) {
        addBytes(v.data(), v.size() * sizeof(T));
    }
    void add(std::uint64_t word) {
        lanes[0] = std::rotl((lanes[0] ^ word) * 0x100000001B3ull, 29);
        lanes[1] = std::rotl((lanes[1] + word) * 0xFF51AFD7ED558CCDull, 31) ^ (lanes[1] >> 17);
    }
};

}  // namespace

void NeighbourPairCache::forgetPairs() {
    inputDigest_ = {};
    geometry_ = Geometry{};
    std::vector<NeighbourPair>().swap(bonded_);
    std::vector<std::uint32_t>().swap(bondedBySecond_);
    allKept_ = false;
    std::vector<NeighbourPair>().swap(all_);
    std::vector<std::uint32_t>().swap(allBySecond_);
}

void NeighbourPairCache::build(const BondDeterminationSettings& settings, Search search) {
    Structure& s = *owner_;
    std::vector<std::uint32_t> atoms = s.entityLists.copy(&EntityListCache::unitCellAtoms);
    if (atoms.empty() || !hasValidUnitCell(s)) {
        std::lock_guard cacheLock(mutex);
        forgetPairs();
        limitReached_ = false;
        return;
    }
    // The list is usually in id order already.
    if (!std::is_sorted(atoms.begin(), atoms.end())) std::sort(atoms.begin(), atoms.end());
    std::size_t n = atoms.size();

    Geometry geometry;
    std::vector<Vec3>& fractional = geometry.fractional;
    std::array<float, 9>& m = geometry.orthogonalisation;
    std::vector<std::uint8_t> elements(n, 0);
    fractional.assign(n, Vec3{});
    // Each slot made by the thread that reads its atom (see UntouchedArray).
    UntouchedArray<std::array<double, 3>> cartesian(n);
    float angleLimit = 120.0f;
    {
        std::shared_lock lock(s.registryMutex);
        const ecs::Registry& registry = s.registry;
        const UnitCellContext& cell = *s.unitCellContext();
        m = cell.orthogonalisationF;
        // The margin keeps an image at the cut-off from being lost to the float rounding.
        const FractionalRange sphere = fractionalRangeOfSphere(cell, {0.0, 0.0, 0.0}, kCutoff);
        for (int a = 0; a < 3; ++a) geometry.reach[a] = sphere.max[a] * 1.0001f;
        angleLimit = s.registry.ctx().get<BondDeterminationSettings>().thrHBondAngle;
        // Each atom's slots only, on every core under this thread's lock.
        forEachChunk(n, 8192, [&](std::size_t begin, std::size_t end, std::size_t) {
            for (std::size_t i = begin; i < end; ++i) {
                const ecs::Entity e = toEntity(atoms[i]);
                if (const auto* d = registry.tryGet<AtomDataComponent>(e)) elements[i] = d->atomicNumber & 0x7F;
                if (const auto* f = registry.tryGet<FractionalCoordinateComponent>(e))
                    fractional[i] = {static_cast<float>(f->value[0]), static_cast<float>(f->value[1]),
                                     static_cast<float>(f->value[2])};
                const auto* c = registry.tryGet<CoordinateComponent>(e);
                cartesian.construct(i, c != nullptr ? c->value : std::array<double, 3>{});
            }
        });
    }
    InputDigest digest;
    digest.addVector(atoms);
    digest.addVector(elements);
    digest.addVector(fractional);
    digest.addBytes(cartesian.data(), n * sizeof(std::array<double, 3>));
    digest.addBytes(m.data(), sizeof m);
    digest.addBytes(geometry.reach.data(), sizeof geometry.reach);
    digest.addBytes(&angleLimit, sizeof angleLimit);
    digest.addBytes(&settings, sizeof settings);
    digest.add(static_cast<std::uint64_t>(search));
    // The cache's own lock is taken after the registry's: readers of the pairs may hold
    // the registry lock, so this one is the inner lock.
    std::lock_guard cacheLock(mutex);
    if (inputDigest_ == digest.lanes && !limitReached_) return;
    forgetPairs();
    limitReached_ = false;
    // An atom a million cells away has lost its place in the cell to rounding (and its
    // cell index fits no integer): it has no partners.
    const auto placed = [](const Vec3& f) {
        return std::abs(f[0]) <= kMaxCellsAway && std::abs(f[1]) <= kMaxCellsAway && std::abs(f[2]) <= kMaxCellsAway;
    };
    if (!std::all_of(fractional.begin(), fractional.end(), placed)) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (!placed(fractional[i])) continue;
            atoms[kept] = atoms[i];
            elements[kept] = elements[i];
            fractional[kept] = fractional[i];
            cartesian[kept] = cartesian[i];
            ++kept;
        }
        n = kept;
        atoms.resize(n);
        elements.resize(n);
        fractional.resize(n);
    }
    geometry.atoms = std::move(atoms);
    geometry.direct = search == Search::ByAtomCount ? n <= kDirectSearchAtoms : search == Search::Direct;

    // Indices into the sorted list while building; entity ids at the end. Only the pairs
    // that classify as bonds are stored: the passes below only ever turn a bond into a
    // contact, so the contacts play no part in them.
    std::vector<NeighbourPair> pairs;
    // Most pairs within 5 Å lie beyond the farthest distance at which their two elements
    // can bond at all: those are no bond without asking the rules (whose hydrogen rule
    // takes an exponential). By element pair, for the elements present.
    std::array<bool, 128> present{};
    for (const std::uint8_t e : elements) present[e] = true;
    std::vector<float> bondReach(128 * 128, -1.0f);
    float farthestReach = 0.0f;  // beyond it no pair can bond
    for (int a = 0; a < 128; ++a)
        for (int b = 0; b < 128 && present[a]; ++b)
            if (present[b]) {
                bondReach[128 * a + b] = determinationReach(static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b),
                                                            settings, static_cast<float>(kCutoff));
                farthestReach = std::isnan(bondReach[128 * a + b]) ? static_cast<float>(kCutoff)
                                                                   : std::max(farthestReach, bondReach[128 * a + b]);
            }
    const auto classify = [&](NeighbourPair& p) {
        const std::uint8_t a = elements[p.firstAtom];
        const std::uint8_t b = elements[p.secondAtom];
        if (p.distance > bondReach[128 * a + b]) return false;
        p.type = classifyBondPair(a, b, p.distance, settings);
        return p.type != 255;
    };
    if (!findPairs(geometry, 2, classify, pairs, farthestReach)) {
        limitReached_ = true;
        return;
    }

    // The image of the second atom of pair p, or of the first moved back by the shift.
    auto imageOf = [&](const NeighbourPair& p, bool second) {
        const std::uint32_t atom = second ? p.secondAtom : p.firstAtom;
        const float sign = second ? 1.0f : -1.0f;
        return mulMat(m, Vec3{fractional[atom][0] + sign * p.shift[0], fractional[atom][1] + sign * p.shift[1],
                             fractional[atom][2] + sign * p.shift[2]});
    };
    {
        struct Ligand {
            Vec3 vector;
            float distance;
            std::uint8_t element;
            std::size_t pair;
        };
        std::unordered_map<std::uint32_t, std::vector<Ligand>> metals;
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            const NeighbourPair& p = pairs[i];
            if (p.type < 1 || p.type > 254) continue;
            const bool firstMetal = elementBondData[elements[p.firstAtom]].isMetal != 0;
            const bool secondMetal = elementBondData[elements[p.secondAtom]].isMetal != 0;
            if (firstMetal == secondMetal) continue;
            const std::uint32_t metal = firstMetal ? p.firstAtom : p.secondAtom;
            const std::uint32_t ligand = firstMetal ? p.secondAtom : p.firstAtom;
            const Vec3 image = imageOf(p, firstMetal);
            Vec3 v{};
            for (int a = 0; a < 3; ++a) v[a] = image[a] - static_cast<float>(cartesian[metal][a]);
            metals[metal].push_back({v, std::sqrt(length2(v)), elements[ligand], i});
        }
        for (auto& [metal, ligands] : metals) {
            std::stable_sort(ligands.begin(), ligands.end(), [](const Ligand& a, const Ligand& b) {
                return elementElectronegativity[a.element] > elementElectronegativity[b.element];
            });
            bool done = false;
            for (std::size_t j = 1; j < ligands.size() && !done; ++j) {
                for (std::size_t k = 0; k < j && !done; ++k) {
                    if (ligands[j].element == ligands[k].element) continue;
                    if (!(ligands[j].distance >= 1.05f * ligands[k].distance)) continue;
                    float dot = 0.0f;
                    for (int a = 0; a < 3; ++a) dot += ligands[j].vector[a] * ligands[k].vector[a];
                    const float c = std::clamp(dot / (ligands[j].distance * ligands[k].distance), -1.0f, 1.0f);
                    if (std::acos(c) <= 0.7853982f) {
                        pairs[ligands[j].pair].type = 255;
                        done = true;
                    }
                }
            }
        }
    }

    {
        struct Donor {
            Vec3 vector{};
            float distance = 0.0f;
            std::uint32_t donor = 0;
            float best = 2.0f;
        };
        // Positions in the frame where the pair's first atom stays put.
        auto firstPos = [&](const NeighbourPair& p) { return mulMat(m, fractional[p.firstAtom]); };
        auto secondPos = [&](const NeighbourPair& p) { return imageOf(p, true); };
        constexpr std::size_t kPairsPerChunk = 16384;
        // Each hydrogen's donor is its shortest bond to another element, of equal ones the
        // last in list order: the largest of (complement of the distance's bits, position),
        // as the bits of positive floats order as the floats do. Found on every core.
        UntouchedArray<std::atomic<std::uint64_t>> chosen(n);
        forEachChunk(n, 16384, [&](std::size_t begin, std::size_t end, std::size_t) {
            for (std::size_t i = begin; i < end; ++i) chosen.construct(i, 0);
        });
        forEachChunk(pairs.size(), kPairsPerChunk, [&](std::size_t begin, std::size_t end, std::size_t) {
            for (std::size_t i = begin; i < end; ++i) {
                const NeighbourPair& p = pairs[i];
                if (isWeakOrNoBond(p.type)) continue;
                const bool firstH = elements[p.firstAtom] == 1;
                const bool secondH = elements[p.secondAtom] == 1;
                if (firstH == secondH) continue;
                const std::uint64_t key =
                    (std::uint64_t{~std::bit_cast<std::uint32_t>(p.distance)} << 32) | static_cast<std::uint32_t>(i);
                std::atomic<std::uint64_t>& slot = chosen[firstH ? p.firstAtom : p.secondAtom];
                std::uint64_t held = slot.load(std::memory_order_relaxed);
                while (held < key && !slot.compare_exchange_weak(held, key, std::memory_order_relaxed)) {
                }
            }
        });
        // By the hydrogen's place in the atom list: a flat table reads faster than a map.
        // Only the slots of hydrogens with a donor are made and read.
        UntouchedArray<Donor> donors(n);
        std::vector<char> hasDonor(n, 0);
        forEachChunk(n, 16384, [&](std::size_t begin, std::size_t end, std::size_t) {
            for (std::size_t hydrogen = begin; hydrogen < end; ++hydrogen) {
                const std::uint64_t key = chosen[hydrogen].load(std::memory_order_relaxed);
                if (key == 0) continue;  // 0 would be a NaN distance: no bond has one
                const NeighbourPair& p = pairs[static_cast<std::uint32_t>(key)];
                const bool firstH = p.firstAtom == hydrogen;
                const Vec3 h = firstH ? firstPos(p) : secondPos(p);
                const Vec3 d = firstH ? secondPos(p) : firstPos(p);
                Donor donor{{h[0] - d[0], h[1] - d[1], h[2] - d[2]}, p.distance, firstH ? p.secondAtom : p.firstAtom, 2.0f};
                if (donor.distance > 0.0f)
                    for (float& x : donor.vector) x /= donor.distance;
                donors.construct(hydrogen, donor);
                hasDonor[hydrogen] = 1;
            }
        });
        // The cosine of each hydrogen bond's angle at its hydrogen, on every core (above 1
        // where the rule does not apply); which bonds stay is decided in list order, as the
        // first kept bond of a hydrogen sets the angle the others must match.
        constexpr float kNoAngle = 4.0f;
        std::vector<float> cosines(pairs.size(), kNoAngle);
        forEachChunk(pairs.size(), kPairsPerChunk, [&](std::size_t begin, std::size_t end, std::size_t) {
            for (std::size_t i = begin; i < end; ++i) {
                const NeighbourPair& p = pairs[i];
                if (p.type != 10) continue;
                const bool firstH = elements[p.firstAtom] == 1;
                const bool secondH = elements[p.secondAtom] == 1;
                if (firstH == secondH) continue;
                const std::uint32_t hydrogen = firstH ? p.firstAtom : p.secondAtom;
                if (hasDonor[hydrogen] == 0) continue;
                const Donor& donor = donors[hydrogen];
                const Vec3 h = firstH ? firstPos(p) : secondPos(p);
                const Vec3 a = firstH ? secondPos(p) : firstPos(p);
                float c = 0.0f;
                for (int k = 0; k < 3; ++k) c += (a[k] - h[k]) / p.distance * donor.vector[k];
                cosines[i] = std::clamp(c, -1.0f, 1.0f);
            }
        });
        const float cosLimit = std::cos((180.0f - angleLimit) * 3.14159265f / 180.0f);
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            const float c = cosines[i];
            if (c == kNoAngle) continue;
            NeighbourPair& p = pairs[i];
            Donor& donor = donors[elements[p.firstAtom] == 1 ? p.firstAtom : p.secondAtom];
            if (c < cosLimit) {
                p.type = 255;
            } else if (donor.best == 2.0f) {
                donor.best = c;
            } else if (!(std::fabs(std::acos(c) - std::acos(donor.best)) < 0.2617994f)) {
                p.type = 255;
            }
        }
    }

    std::erase_if(pairs, [](const NeighbourPair& p) { return p.type == 255; });
    pairs.shrink_to_fit();
    bondedBySecond_ = indexBySecond(pairs, n);
    toEntityIds(pairs, geometry.atoms);
    bonded_ = std::move(pairs);
    geometry_ = std::move(geometry);
    inputDigest_ = digest.lanes;
}

void NeighbourPairCache::rebuild() {
    BondDeterminationSettings settings;
    {
        std::shared_lock lock(owner_->registryMutex);
        settings = owner_->registry.ctx().get<BondDeterminationSettings>();
    }
    build(settings);
}

std::vector<NeighbourPair> NeighbourPairCache::pairsOf(std::uint32_t atom) {
    if (isNullEntity(atom)) return {};
    std::lock_guard lock(mutex);
    if (!allKept_) {
        all_ = wholeList(geometry_, bonded_, &allBySecond_);
        allKept_ = true;
    }
    return pairsOfAtom(all_, allBySecond_, atom);
}

std::vector<NeighbourPair> NeighbourPairCache::bondedPairsOf(std::uint32_t atom) {
    if (isNullEntity(atom)) return {};
    std::shared_lock lock(mutex);
    return pairsOfAtom(bonded_, bondedBySecond_, atom);
}

void NeighbourPairCache::bondedPairsOf(std::uint32_t atom, std::vector<NeighbourPair>& out) {
    out.clear();
    if (isNullEntity(atom)) return;
    std::shared_lock lock(mutex);
    pairsOfAtom(bonded_, bondedBySecond_, atom, out);
}

std::vector<NeighbourPair> NeighbourPairCache::allPairs() {
    std::lock_guard lock(mutex);
    if (allKept_) return all_;
    return wholeList(geometry_, bonded_, nullptr);
}

std::vector<NeighbourPair> NeighbourPairCache::bondedPairs() {
    std::lock_guard lock(mutex);
    return bonded_;
}

void NeighbourPairCache::clear() {
    std::lock_guard lock(mutex);
    forgetPairs();
}
