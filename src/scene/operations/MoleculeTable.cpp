#include <algorithm>
#include <deque>
#include <mutex>
#include <numeric>
#include <shared_mutex>
#include <unordered_map>
#include <unordered_set>

#include "scene/Composition.h"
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
    const std::vector<NeighbourPair> pairs = s.neighbourPairCache.allPairs();
    const EntityList atoms = s.entityLists.copy(&EntityListCache::unitCellAtoms);

    std::unordered_map<std::uint32_t, std::vector<std::pair<std::uint32_t, Shift>>> adjacency;
    adjacency.reserve(atoms.size());
    for (const NeighbourPair& p : pairs) {
        if (isWeakOrNoBond(p.type)) continue;
        adjacency[p.firstAtom].emplace_back(p.secondAtom, p.shift);
        adjacency[p.secondAtom].emplace_back(
            p.firstAtom, Shift{static_cast<std::int8_t>(-p.shift[0]), static_cast<std::int8_t>(-p.shift[1]),
                               static_cast<std::int8_t>(-p.shift[2])});
    }

    std::vector<MoleculeRecord> result;
    std::unordered_set<std::uint32_t> visited;
    visited.reserve(atoms.size());
    std::unordered_map<std::uint32_t, Shift> reached;
    for (std::uint32_t startAtom : atoms) {
        if (visited.count(startAtom) != 0) continue;
        MoleculeRecord record;
        std::vector<std::array<std::int64_t, 3>> translations;
        std::deque<std::pair<std::uint32_t, Shift>> queue;
        reached.clear();
        queue.emplace_back(startAtom, Shift{0, 0, 0});
        reached.emplace(startAtom, Shift{0, 0, 0});
        while (!queue.empty()) {
            const auto [x, t] = queue.front();
            queue.pop_front();
            record.members.push_back(packMoleculeMember(x, t));
            visited.insert(x);
            auto it = adjacency.find(x);
            if (it == adjacency.end()) continue;
            for (const auto& [y, d] : it->second) {
                const Shift candidate = addShift(t, d);
                auto found = reached.find(y);
                if (found != reached.end()) {
                    if (candidate != found->second)
                        translations.push_back({candidate[0] - found->second[0], candidate[1] - found->second[1],
                                                candidate[2] - found->second[2]});
                } else {
                    reached.emplace(y, candidate);
                    queue.emplace_back(y, candidate);
                }
            }
        }
        record.dimensionality = translations.empty() ? 0 : integerRank(std::move(translations));
        result.push_back(std::move(record));
    }

    {
        std::shared_lock lock(s.registryMutex);
        for (MoleculeRecord& record : result) {
            std::vector<std::uint32_t> ids;
            ids.reserve(record.members.size());
            for (std::uint64_t m : record.members) ids.push_back(moleculeMemberAtom(m));
            record.formula = chemicalFormulaText(elementCountTable(ids, s, false), " ");
            double mass = 0.0;
            for (std::uint32_t id : ids) {
                const auto* data = s.registry.tryGet<AtomDataComponent>(toEntity(id));
                if (data == nullptr || (data->atomicNumber & 0x7F) == 0) continue;
                if (!s.registry.contains<MassComponent>(toEntity(id))) continue;
                mass += AtomHandle(&s, id).massTimesOccupancy();
            }
            record.mass = mass;
        }
    }
    std::stable_sort(result.begin(), result.end(),
                     [](const MoleculeRecord& a, const MoleculeRecord& b) { return a.mass > b.mass; });
    maxDimensionality = 0;
    for (const MoleculeRecord& r : result) maxDimensionality = std::max(maxDimensionality, r.dimensionality);
    records = std::move(result);
}
