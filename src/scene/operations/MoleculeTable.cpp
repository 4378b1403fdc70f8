#include <algorithm>
#include <mutex>
#include <numeric>
#include <shared_mutex>

#include "scene/Composition.h"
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
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    constexpr std::uint32_t kNone = 0xFFFFFFFFu;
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
    {
        std::vector<std::uint32_t> missing;
        for (const NeighbourPair& p : pairs) {
            if (isWeakOrNoBond(p.type)) continue;
            for (const std::uint32_t id : {p.firstAtom, p.secondAtom})
                if (find(id) == kNone) missing.push_back(id);
        }
        if (!missing.empty()) {
            ids.insert(ids.end(), missing.begin(), missing.end());
            std::sort(ids.begin(), ids.end());
            ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
            indexPlaces();
        }
    }

    // Neighbours of each atom in pair order, as one list cut at `first`.
    std::vector<std::size_t> first(ids.size() + 1, 0);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ends;  // (place of first, place of second) per kept pair
    for (const NeighbourPair& p : pairs) {
        if (isWeakOrNoBond(p.type)) continue;
        const std::uint32_t a = find(p.firstAtom);
        const std::uint32_t b = find(p.secondAtom);
        ends.emplace_back(a, b);
        ++first[a + 1];
        ++first[b + 1];
    }
    std::partial_sum(first.begin(), first.end(), first.begin());
    std::vector<std::pair<std::uint32_t, Shift>> adjacency(first.back());  // (place, shift)
    {
        std::vector<std::size_t> fill(first.begin(), first.end() - 1);
        std::size_t k = 0;
        for (const NeighbourPair& p : pairs) {
            if (isWeakOrNoBond(p.type)) continue;
            const auto [a, b] = ends[k++];
            adjacency[fill[a]++] = {b, p.shift};
            adjacency[fill[b]++] = {a, Shift{static_cast<std::int8_t>(-p.shift[0]), static_cast<std::int8_t>(-p.shift[1]),
                                             static_cast<std::int8_t>(-p.shift[2])}};
        }
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>>().swap(ends);

    std::vector<MoleculeRecord> result;
    result.reserve(atoms.size());  // at most one per atom; pages never written cost nothing
    std::vector<char> visited(ids.size(), 0);
    std::vector<char> isReached(ids.size(), 0);
    std::vector<Shift> reachedShift(ids.size());
    std::vector<std::uint32_t> reachedList;
    std::vector<std::pair<std::uint32_t, Shift>> queue;
    for (std::uint32_t startAtom : atoms) {
        const std::uint32_t start = find(startAtom);
        if (visited[start] != 0) continue;
        MoleculeRecord record;
        std::vector<std::array<std::int64_t, 3>> translations;
        for (const std::uint32_t r : reachedList) isReached[r] = 0;
        reachedList.clear();
        queue.clear();
        queue.emplace_back(start, Shift{0, 0, 0});
        isReached[start] = 1;
        reachedShift[start] = Shift{0, 0, 0};
        reachedList.push_back(start);
        for (std::size_t head = 0; head < queue.size(); ++head) {
            const auto [x, t] = queue[head];
            record.members.push_back(packMoleculeMember(ids[x], t));
            visited[x] = 1;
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
                    reachedList.push_back(y);
                    queue.emplace_back(y, candidate);
                }
            }
        }
        record.dimensionality = translations.empty() ? 0 : integerRank(std::move(translations));
        result.push_back(std::move(record));
    }

    // Formulas and masses only read the registry: each chunk under its own shared lock.
    forEachChunk(result.size(), 256, [&](std::size_t begin, std::size_t end, std::size_t) {
        std::shared_lock lock(s.registryMutex);
        std::vector<std::uint32_t> members;
        for (std::size_t r = begin; r < end; ++r) {
            MoleculeRecord& record = result[r];
            members.clear();
            for (std::uint64_t m : record.members) members.push_back(moleculeMemberAtom(m));
            record.formula = chemicalFormulaText(elementCountTable(members, s, false), " ");
            double mass = 0.0;
            for (std::uint32_t id : members) {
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
