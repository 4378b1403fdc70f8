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
    // flat arrays rather than hash maps.
    std::vector<std::uint32_t> ids(atoms);
    for (const NeighbourPair& p : pairs) {
        if (isWeakOrNoBond(p.type)) continue;
        ids.push_back(p.firstAtom);
        ids.push_back(p.secondAtom);
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    const auto local = [&ids](std::uint32_t id) {
        return static_cast<std::size_t>(std::lower_bound(ids.begin(), ids.end(), id) - ids.begin());
    };

    // Neighbours of each atom in pair order, as one list cut at `first`.
    std::vector<std::size_t> first(ids.size() + 1, 0);
    std::vector<std::pair<std::size_t, std::size_t>> ends;  // (local first, local second) per kept pair
    for (const NeighbourPair& p : pairs) {
        if (isWeakOrNoBond(p.type)) continue;
        const std::size_t a = local(p.firstAtom);
        const std::size_t b = local(p.secondAtom);
        ends.emplace_back(a, b);
        ++first[a + 1];
        ++first[b + 1];
    }
    std::partial_sum(first.begin(), first.end(), first.begin());
    std::vector<std::pair<std::uint32_t, Shift>> adjacency(first.back());
    {
        std::vector<std::size_t> fill(first.begin(), first.end() - 1);
        std::size_t k = 0;
        for (const NeighbourPair& p : pairs) {
            if (isWeakOrNoBond(p.type)) continue;
            const auto [a, b] = ends[k++];
            adjacency[fill[a]++] = {p.secondAtom, p.shift};
            adjacency[fill[b]++] = {p.firstAtom, Shift{static_cast<std::int8_t>(-p.shift[0]),
                                                       static_cast<std::int8_t>(-p.shift[1]),
                                                       static_cast<std::int8_t>(-p.shift[2])}};
        }
    }
    std::vector<std::pair<std::size_t, std::size_t>>().swap(ends);

    std::vector<MoleculeRecord> result;
    result.reserve(atoms.size());  // at most one per atom; pages never written cost nothing
    std::vector<char> visited(ids.size(), 0);
    std::vector<char> isReached(ids.size(), 0);
    std::vector<Shift> reachedShift(ids.size());
    std::vector<std::size_t> reachedList;
    std::vector<std::pair<std::uint32_t, Shift>> queue;
    for (std::uint32_t startAtom : atoms) {
        if (visited[local(startAtom)] != 0) continue;
        MoleculeRecord record;
        std::vector<std::array<std::int64_t, 3>> translations;
        for (std::size_t r : reachedList) isReached[r] = 0;
        reachedList.clear();
        queue.clear();
        queue.emplace_back(startAtom, Shift{0, 0, 0});
        const std::size_t start = local(startAtom);
        isReached[start] = 1;
        reachedShift[start] = Shift{0, 0, 0};
        reachedList.push_back(start);
        for (std::size_t head = 0; head < queue.size(); ++head) {
            const auto [x, t] = queue[head];
            record.members.push_back(packMoleculeMember(x, t));
            const std::size_t lx = local(x);
            visited[lx] = 1;
            for (std::size_t k = first[lx]; k < first[lx + 1]; ++k) {
                const auto [y, d] = adjacency[k];
                const Shift candidate = addShift(t, d);
                const std::size_t ly = local(y);
                if (isReached[ly] != 0) {
                    const Shift& found = reachedShift[ly];
                    if (candidate != found)
                        translations.push_back({candidate[0] - found[0], candidate[1] - found[1], candidate[2] - found[2]});
                } else {
                    isReached[ly] = 1;
                    reachedShift[ly] = candidate;
                    reachedList.push_back(ly);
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
