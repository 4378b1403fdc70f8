#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <numeric>
#include <shared_mutex>
#include <string>
#include <vector>

#include "scene/Composition.h"
#include "scene/DisjointSets.h"
#include "scene/ParallelChunks.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/StructureCaches.h"
#include "scene/components/AtomComponents.h"
#include "scene/operations/BondClassification.h"

using namespace Scene;

namespace {

using Shift = std::array<std::int8_t, 3>;

Shift addShift(const Shift& a, const Shift& b) {
    return {static_cast<std::int8_t>(a[0] + b[0]), static_cast<std::int8_t>(a[1] + b[1]),
            static_cast<std::int8_t>(a[2] + b[2])};
}

// Rank of integer vectors by fraction-free elimination with gcd reduction.
std::int32_t integerRank(std::vector<std::array<std::int64_t, 3>> rows) {
    std::size_t pivotRow = 0;
    std::int32_t rank = 0;
    for (int column = 0; column < 3 && pivotRow < rows.size(); ++column) {
        std::size_t found = rows.size();
        for (std::size_t r = pivotRow; r < rows.size(); ++r) {
            if (rows[r][column] != 0) {
                found = r;
                break;
            }
        }
        if (found == rows.size()) continue;
        std::swap(rows[pivotRow], rows[found]);
        const std::int64_t p = rows[pivotRow][column];
        for (std::size_t r = 0; r < rows.size(); ++r) {
            if (r == pivotRow || rows[r][column] == 0) continue;
            const std::int64_t q = rows[r][column];
            const std::int64_t g = std::gcd(p < 0 ? -p : p, q < 0 ? -q : q);
            for (int k = 0; k < 3; ++k) rows[r][k] = (p / g) * rows[r][k] - (q / g) * rows[pivotRow][k];
            // Keep the entries small so that long translation lists cannot overflow.
            const std::int64_t h = std::gcd(std::gcd(std::abs(rows[r][0]), std::abs(rows[r][1])), std::abs(rows[r][2]));
            if (h > 1)
                for (auto& x : rows[r]) x /= h;
        }
        ++pivotRow;
        ++rank;
    }
    return rank;
}


// The formula of each distinct element count, kept from the last molecule a thread gave
// it: the molecules of a crystal mostly repeat, and the text of equal counts is equal.
class FormulaMemo {
public:
    const std::string& textOf(const std::vector<ElementCount>& counts) {
        const bool same = counts.size() == counts_.size() &&
                          std::equal(counts.begin(), counts.end(), counts_.begin(), [](const ElementCount& a, const ElementCount& b) {
                              return a.element == b.element && a.count == b.count;
                          });
        if (!same || !held_) {
            counts_ = counts;
            text_ = chemicalFormulaText(counts, " ");
            held_ = true;
        }
        return text_;
    }

private:
    std::vector<ElementCount> counts_;
    std::string text_;
    bool held_ = false;
};

}  // namespace

void MoleculeTable::rebuild() {
    std::lock_guard tableLock(mutex);
    Structure& s = *owner_;
    const std::vector<NeighbourPair> pairs = s.neighbourPairCache.bondedPairs();
    const EntityList atoms = s.entityLists.copy(&EntityListCache::unitCellAtoms);

    // Atoms by their place in one sorted list of every id met, so that the walk below reads
    // flat arrays. An id's place is looked up through its entity index, checked against the
    // id itself: a stale id of a reused index falls back to a binary search.
    std::vector<std::uint32_t> ids(atoms);
    if (!std::is_sorted(ids.begin(), ids.end())) std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    constexpr std::uint32_t kNoBond = kNone - 1;  // the ends of a pair that is no bond here
    std::vector<std::uint32_t> placeOfIndex;
    const auto indexPlaces = [&] {
        std::uint32_t largest = 0;
        for (const std::uint32_t id : ids) largest = std::max(largest, ecs::toIndex(toEntity(id)));
        placeOfIndex.assign(ids.empty() ? 0 : std::size_t{largest} + 1, kNone);
        for (std::size_t i = 0; i < ids.size(); ++i) placeOfIndex[ecs::toIndex(toEntity(ids[i]))] = static_cast<std::uint32_t>(i);
    };
    const auto find = [&](std::uint32_t id) -> std::uint32_t {
        const std::uint32_t index = ecs::toIndex(toEntity(id));
        if (index < placeOfIndex.size() && placeOfIndex[index] != kNone && ids[placeOfIndex[index]] == id)
            return placeOfIndex[index];
        const auto it = std::lower_bound(ids.begin(), ids.end(), id);
        return it != ids.end() && *it == id ? static_cast<std::uint32_t>(it - ids.begin()) : kNone;
    };
    indexPlaces();
    // The places of each pair's atoms, looked up on every core; true when some bonded atom
    // is not among the ids yet.
    UntouchedArray<std::array<std::uint32_t, 2>> ends(pairs.size());
    const auto placeEnds = [&] {
        std::vector<char> missingIn(chunkCount(pairs.size(), 4096), 0);
        forEachChunk(pairs.size(), 4096, [&](std::size_t begin, std::size_t end, std::size_t chunk) {
            bool missing = false;
            for (std::size_t k = begin; k < end; ++k) {
                const NeighbourPair& p = pairs[k];
                if (isWeakOrNoBond(p.type)) {
                    ends.construct(k, std::array<std::uint32_t, 2>{kNoBond, kNoBond});
                    continue;
                }
                ends.construct(k, std::array<std::uint32_t, 2>{find(p.firstAtom), find(p.secondAtom)});
                missing = missing || ends[k][0] == kNone || ends[k][1] == kNone;
            }
            missingIn[chunk] = missing ? 1 : 0;
        });
        return std::find(missingIn.begin(), missingIn.end(), 1) != missingIn.end();
    };
    if (placeEnds()) {
        std::vector<std::uint32_t> missing;
        for (const NeighbourPair& p : pairs) {
            if (isWeakOrNoBond(p.type)) continue;
            for (const std::uint32_t id : {p.firstAtom, p.secondAtom})
                if (find(id) == kNone) missing.push_back(id);
        }
        ids.insert(ids.end(), missing.begin(), missing.end());
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        indexPlaces();
        placeEnds();
    }

    // Neighbours of each atom in pair order, as one list cut at `first`; the bonded atoms
    // joined into sets as they go.
    // Large arrays are first touched on every core (a page fault costs more than a write).
    const std::size_t n = ids.size();
    UntouchedArray<std::size_t> first = constructedOnEveryCore<std::size_t>(n + 1, [](std::size_t) { return 0; });
    auto sets = std::make_unique<DisjointSets>(n);
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        const auto [a, b] = ends[k];
        if (a == kNoBond) continue;
        ++first[a + 1];
        ++first[b + 1];
        sets->join(a, b);
    }
    std::partial_sum(first.data(), first.data() + n + 1, first.data());
    using Neighbour = std::pair<std::uint32_t, Shift>;  // (place, shift)
    UntouchedArray<Neighbour> adjacency =
        constructedOnEveryCore<Neighbour>(first[n], [](std::size_t) { return Neighbour{0, Shift{0, 0, 0}}; });
    {
        UntouchedArray<std::size_t> fill = constructedOnEveryCore<std::size_t>(n, [&](std::size_t i) { return first[i]; });
        for (std::size_t k = 0; k < pairs.size(); ++k) {
            const auto [a, b] = ends[k];
            if (a == kNoBond) continue;
            const Shift& t = pairs[k].shift;
            adjacency[fill[a]++] = {b, t};
            adjacency[fill[b]++] = {a, Shift{static_cast<std::int8_t>(-t[0]), static_cast<std::int8_t>(-t[1]),
                                             static_cast<std::int8_t>(-t[2])}};
        }
    }
    ends = {};

    // One molecule per set, numbered in the order the list first meets one of its atoms,
    // and walked from that atom; the sets are walked on every core, each on its own.
    std::vector<std::uint32_t> starts;
    UntouchedArray<std::uint32_t> members = constructedOnEveryCore<std::uint32_t>(n, [](std::size_t) { return 0; });  // by record
    {
        UntouchedArray<std::uint32_t> recordOfRoot =
            constructedOnEveryCore<std::uint32_t>(n, [](std::size_t) { return kNone; });
        for (const std::uint32_t startAtom : atoms) {
            const std::uint32_t start = find(startAtom);
            const std::uint32_t root = sets->find(start);
            if (recordOfRoot[root] != kNone) continue;
            recordOfRoot[root] = static_cast<std::uint32_t>(starts.size());
            starts.push_back(start);
        }
        for (std::uint32_t x = 0; x < n; ++x) {
            const std::uint32_t record = recordOfRoot[sets->find(x)];
            if (record != kNone) ++members[record];
        }
    }
    sets.reset();

    std::vector<MoleculeRecord> result(starts.size());
    UntouchedArray<Shift> reachedShift = constructedOnEveryCore<Shift>(n, [](std::size_t) { return Shift{0, 0, 0}; });
    UntouchedArray<char> isReached = constructedOnEveryCore<char>(n, [](std::size_t) { return char{0}; });
    struct Scratch {
        std::vector<std::pair<std::uint32_t, Shift>> queue;
        std::vector<std::uint32_t> atoms;
        FormulaMemo formulas;
    };
    std::vector<Scratch> scratch(chunkCount(result.size(), 64));
    forEachBlock(result.size(), 64, [&](std::size_t begin, std::size_t end, std::size_t worker) {
        Scratch& room = scratch[worker];
        std::vector<std::pair<std::uint32_t, Shift>>& queue = room.queue;
        for (std::size_t r = begin; r < end; ++r) {
            MoleculeRecord& record = result[r];
            record.members.reserve(members[r]);
            std::vector<std::array<std::int64_t, 3>> translations;
            const std::uint32_t start = starts[r];
            queue.clear();
            queue.emplace_back(start, Shift{0, 0, 0});
            isReached[start] = 1;
            reachedShift[start] = Shift{0, 0, 0};
            for (std::size_t head = 0; head < queue.size(); ++head) {
                const auto [x, t] = queue[head];
                record.members.push_back(packMoleculeMember(ids[x], t));
                for (std::size_t k = first[x]; k < first[x + 1]; ++k) {
                    const auto [y, d] = adjacency[k];
                    const Shift candidate = addShift(t, d);
                    if (isReached[y] != 0) {
                        const Shift& found = reachedShift[y];
                        if (candidate != found)
                            translations.push_back({candidate[0] - found[0], candidate[1] - found[1], candidate[2] - found[2]});
                    } else {
                        isReached[y] = 1;
                        reachedShift[y] = candidate;
                        queue.emplace_back(y, candidate);
                    }
                }
            }
            record.dimensionality = translations.empty() ? 0 : integerRank(std::move(translations));
        }
        // Formulas and masses only read the registry: under its shared lock.
        std::shared_lock lock(s.registryMutex);
        std::vector<std::uint32_t>& atomsOf = room.atoms;
        for (std::size_t r = begin; r < end; ++r) {
            MoleculeRecord& record = result[r];
            atomsOf.clear();
            for (std::uint64_t m : record.members) atomsOf.push_back(moleculeMemberAtom(m));
            record.formula = room.formulas.textOf(elementCountTable(atomsOf, s, false));
            double mass = 0.0;
            for (std::uint32_t id : atomsOf) {
                const auto* data = s.registry.tryGet<AtomDataComponent>(toEntity(id));
                if (data == nullptr || (data->atomicNumber & 0x7F) == 0) continue;
                if (!s.registry.contains<MassComponent>(toEntity(id))) continue;
                mass += AtomHandle(&s, id).massTimesOccupancy();
            }
            record.mass = mass;
        }
    });
    // Heaviest first, equal masses in the order found: sorted as (mass, position) pairs, so
    // that each record moves once and no second table is held.
    std::vector<std::pair<double, std::size_t>> order(result.size());
    for (std::size_t r = 0; r < result.size(); ++r) order[r] = {result[r].mass, r};
    const auto heavierFirst = [](const std::pair<double, std::size_t>& a, const std::pair<double, std::size_t>& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    };
    if (!std::is_sorted(order.begin(), order.end(), heavierFirst)) {
        std::sort(order.begin(), order.end(), heavierFirst);
        // Position r takes the record at order[r]: moved along each cycle, in place.
        for (std::size_t start = 0; start < order.size(); ++start) {
            if (order[start].second == start) continue;
            MoleculeRecord held = std::move(result[start]);
            std::size_t current = start;
            while (order[current].second != start) {
                const std::size_t next = order[current].second;
                result[current] = std::move(result[next]);
                order[current].second = current;
                current = next;
            }
            result[current] = std::move(held);
            order[current].second = current;
        }
    }
    maxDimensionality = 0;
    for (const MoleculeRecord& r : result) maxDimensionality = std::max(maxDimensionality, r.dimensionality);
    records = std::move(result);
}
