#include "scene/operations/StructureGrowth.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <tuple>
#include <unordered_map>

#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/Tags.h"
#include "scene/operations/BondDetermination.h"
#include "scene/operations/BondNaming.h"

using namespace Scene;

namespace {

using Cell = std::array<std::int32_t, 3>;

struct SeedInfo {
    std::int32_t atomId = 0;
    std::uint8_t element = 0;
    std::uint8_t operation = 0;
    Cell cell{};
    bool isAtom = false;
};

SeedInfo seedInfo(const ecs::Registry& registry, std::uint32_t atom) {
    SeedInfo info;
    const ecs::Entity e = toEntity(atom);
    if (!registry.valid(e)) return info;
    info.isAtom = registry.contains<AtomComponent>(e);
    if (const auto* id = registry.tryGet<AtomIDComponent>(e)) info.atomId = id->id;
    if (const auto* d = registry.tryGet<AtomDataComponent>(e)) {
        info.element = d->atomicNumber;
        info.operation = d->symmetryOperation;
    }
    if (const auto* t = registry.tryGet<CellTupleComponent>(e)) info.cell = t->value;
    return info;
}

// The first unit-cell atom of the cached list for each atom id.
std::unordered_map<std::int32_t, std::uint32_t> templatesById(const ecs::Registry& registry, const EntityList& unitCell) {
    std::unordered_map<std::int32_t, std::uint32_t> map;
    map.reserve(unitCell.size());
    for (std::uint32_t atom : unitCell) {
        if (const auto* id = registry.tryGet<AtomIDComponent>(toEntity(atom))) map.try_emplace(id->id, atom);
    }
    return map;
}

struct MemberRef {
    std::size_t record;
    std::size_t member;
};

// Where each atom first appears in the molecule table, records and members in order, so
// every seed finds its molecule without a scan of the whole table.
std::unordered_map<std::uint32_t, MemberRef> firstMemberOfEachAtom(const std::vector<MoleculeRecord>& records) {
    std::unordered_map<std::uint32_t, MemberRef> first;
    for (std::size_t r = 0; r < records.size(); ++r)
        for (std::size_t m = 0; m < records[r].members.size(); ++m)
            first.try_emplace(moleculeMemberAtom(records[r].members[m]), MemberRef{r, m});
    return first;
}

bool indexHolds(Structure& s, const Cell& cell, std::int32_t atomId, bool requireLive) {
    std::uint32_t entity = kNullEntity;
    if (!s.cellAtomIndex.find(cell, static_cast<std::uint32_t>(atomId), entity)) return false;
    return !requireLive || s.entityPool.isAlive(entity);
}

// A displayed copy of the template at its position moved into `cell`, the position
// snapped as `snap` says.
template <class Snap>
std::uint32_t placeCopy(Structure& s, std::uint32_t templ, const Cell& cell, Snap snap) {
    AtomHandle copy = s.atomManager.createCopy(templ, AtomKind::Atom);
    if (copy.isNull()) return kNullEntity;
    std::unique_lock lock(s.registryMutex);
    const ecs::Registry& registry = s.registry;
    Vec3d f{};
    if (const auto* fc = registry.tryGet<FractionalCoordinateComponent>(toEntity(templ))) f = fc->value;
    for (int a = 0; a < 3; ++a) f[a] = snap(f[a] + cell[a]);
    const auto& m = s.unitCellContext()->orthogonalisation;
    const Vec3d c{m[0] * f[0] + m[3] * f[1] + m[6] * f[2], m[1] * f[0] + m[4] * f[1] + m[7] * f[2],
                  m[2] * f[0] + m[5] * f[1] + m[8] * f[2]};
    copy.setFractionalCoordinate(f);
    copy.setCoordinate(c);
    copy.updateAtomModelMatrix();
    return copy.entity;
}

void finishPlacement(Structure& s) {
    ApplyPendingUpdate{}.execute(s);
    BondDeterminationSettings settings;
    {
        std::shared_lock lock(s.registryMutex);
        settings = *s.bondDeterminationSettings();
    }
    determineStructureBonds(s, settings, 0, 0);
}

void finishNaming(Structure& s) {
    NameBonds naming;
    naming.overwrite = 0;
    naming.execute(s);
    RebuildCellIndex{}.execute(s);
    std::unique_lock lock(s.registryMutex);
    s.sceneContext()->modified = 1;
}

}  // namespace

bool GrowStructure::execute(Structure& structure) {
    std::vector<std::uint32_t> seeds;
    if (mode < 0 || mode > 3) {
        status = 1;
        return false;
    }
    if (mode == 0) {
        seeds = atoms.empty() ? structure.entityLists.copy(&EntityListCache::visibleAtoms) : atoms;
    } else {
        if (atoms.empty()) {
            status = 1;
            return false;
        }
        const EntityList visible = structure.entityLists.copy(&EntityListCache::visibleAtoms);
        std::shared_lock lock(structure.registryMutex);
        const SeedInfo reference = seedInfo(structure.registry, atoms.front());
        for (std::uint32_t atom : visible) {
            const SeedInfo info = seedInfo(structure.registry, atom);
            const bool match = mode == 1   ? info.atomId == reference.atomId
                               : mode == 2 ? info.atomId == reference.atomId && info.operation == reference.operation
                                           : info.element == reference.element;
            if (match) seeds.push_back(atom);
        }
    }
    if (seeds.empty()) {
        status = 1;
        return false;
    }

    const EntityList unitCell = structure.entityLists.copy(&EntityListCache::unitCellAtoms);
    struct Candidate {
        Cell cell;
        std::uint32_t templ;
        std::uint32_t seed;
        std::uint8_t type;
    };
    std::vector<Candidate> candidates;
    std::unordered_map<std::int32_t, std::uint32_t> templates;
    std::unordered_map<std::uint32_t, std::int32_t> idOfTemplate;
    std::vector<std::pair<std::uint32_t, SeedInfo>> seedInfos;
    {
        std::shared_lock lock(structure.registryMutex);
        templates = templatesById(structure.registry, unitCell);
        for (std::uint32_t atom : unitCell) {
            if (const auto* id = structure.registry.tryGet<AtomIDComponent>(toEntity(atom))) idOfTemplate[atom] = id->id;
        }
        for (std::uint32_t seed : seeds) seedInfos.emplace_back(seed, seedInfo(structure.registry, seed));
    }
    for (const auto& [seed, info] : seedInfos) {
        auto t = templates.find(info.atomId);
        if (t == templates.end()) continue;
        for (const NeighbourPair& p : structure.neighbourPairCache.pairsOf(t->second)) {
            if (p.type == 255) continue;
            const std::uint32_t partner = p.firstAtom == t->second ? p.secondAtom : p.firstAtom;
            const Cell target{info.cell[0] + p.shift[0], info.cell[1] + p.shift[1], info.cell[2] + p.shift[2]};
            auto partnerId = idOfTemplate.find(partner);
            if (partnerId != idOfTemplate.end() && indexHolds(structure, target, partnerId->second, false)) continue;
            candidates.push_back({target, partner, seed, p.type});
        }
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return std::tie(a.templ, a.cell) < std::tie(b.templ, b.cell);
    });
    candidates.erase(std::unique(candidates.begin(), candidates.end(),
                                 [](const Candidate& a, const Candidate& b) { return a.templ == b.templ && a.cell == b.cell; }),
                     candidates.end());
    if (candidates.empty()) {
        status = 2;
        return false;
    }

    const auto snap = [](double x) {
        const double f = std::floor(x);
        return x - f <= 1e-4 ? f : x;
    };
    for (const Candidate& c : candidates) {
        const std::uint32_t atom = placeCopy(structure, c.templ, c.cell, snap);
        if (atom == kNullEntity) continue;
        structure.bondManager.create(atom, c.seed, c.type, BondCreateMode::Plain);
    }
    finishPlacement(structure);
    finishNaming(structure);
    status = 0;
    return true;
}

bool CompleteFragments::execute(Structure& structure) {
    status = -1;
    createdAtoms = 0;
    if (!hasValidUnitCell(structure)) return false;
    std::vector<std::uint32_t> seeds = atoms;
    if (seeds.empty()) {
        // Atoms added around a selection join it; around all atoms nothing gets selected.
        seeds = structure.entityLists.copy(&EntityListCache::selectedAtoms);
        if (!seeds.empty())
            selectCreated = 1;
        else
            seeds = structure.entityLists.copy(&EntityListCache::atoms);
    }
    if (seeds.empty()) {
        status = 1;
        return false;
    }

    const EntityList unitCell = structure.entityLists.copy(&EntityListCache::unitCellAtoms);
    std::unordered_map<std::int32_t, std::uint32_t> templates;
    std::unordered_map<std::uint32_t, std::int32_t> idOfTemplate;
    std::vector<SeedInfo> seedInfos;
    {
        std::shared_lock lock(structure.registryMutex);
        const ecs::Registry& registry = structure.registry;
        templates = templatesById(registry, unitCell);
        for (std::uint32_t atom : unitCell) {
            if (const auto* id = registry.tryGet<AtomIDComponent>(toEntity(atom))) idOfTemplate[atom] = id->id;
        }
        for (std::uint32_t seed : seeds) {
            std::uint32_t atom = seed;
            if (registry.valid(toEntity(seed)) && registry.contains<BondComponent>(toEntity(seed))) {
                if (const auto* c = registry.tryGet<BondConnectivityComponent>(toEntity(seed))) atom = c->first;
            }
            SeedInfo info = seedInfo(registry, atom);
            if (info.isAtom && !registry.contains<DeletedComponent>(toEntity(atom))) seedInfos.push_back(info);
        }
    }

    struct Queued {
        std::vector<std::uint64_t> members;
        Cell reference;
    };
    std::vector<Queued> queue;
    std::set<std::pair<std::uint32_t, Cell>> placed;
    bool anyTemplate = false, anyMatch = false, anyPeriodic = false;
    // The table is read without its mutex, as its rebuilds run on this same thread.
    const std::vector<MoleculeRecord>& records = structure.moleculeTable.records;
    const std::unordered_map<std::uint32_t, MemberRef> firstMembers = firstMemberOfEachAtom(records);
    for (const SeedInfo& info : seedInfos) {
        auto t = templates.find(info.atomId);
        if (t == templates.end()) continue;
        anyTemplate = true;
        const auto found = firstMembers.find(t->second);
        if (found == firstMembers.end()) continue;
        anyMatch = true;
        const MoleculeRecord& record = records[found->second.record];
        if (record.dimensionality != 0) {
            anyPeriodic = true;
            continue;
        }
        const auto shift = moleculeMemberShift(record.members[found->second.member]);
        const Cell reference{info.cell[0] - shift[0], info.cell[1] - shift[1], info.cell[2] - shift[2]};
        if (placed.emplace(moleculeMemberAtom(record.members.front()), reference).second)
            queue.push_back({record.members, reference});
    }
    if (!anyMatch) {
        status = anyTemplate ? 2 : 1;
        return false;
    }
    if (queue.empty()) {
        status = anyPeriodic ? 4 : 3;
        return false;
    }

    const auto snap = [](double x) { return std::fabs(x) < 1e-4 ? 0.0 : x; };
    for (const Queued& q : queue) {
        for (std::uint64_t member : q.members) {
            const std::uint32_t templ = moleculeMemberAtom(member);
            const auto shift = moleculeMemberShift(member);
            const Cell target{q.reference[0] + shift[0], q.reference[1] + shift[1], q.reference[2] + shift[2]};
            auto id = idOfTemplate.find(templ);
            if (id != idOfTemplate.end() && indexHolds(structure, target, id->second, true)) continue;
            const std::uint32_t atom = placeCopy(structure, templ, target, snap);
            if (atom == kNullEntity) continue;
            if (selectCreated == 1) {
                std::unique_lock lock(structure.registryMutex);
                const ecs::Entity e = toEntity(atom);
                if (structure.registry.contains<SelectableComponent>(e) && !structure.registry.contains<SelectedComponent>(e))
                    structure.registry.emplace<SelectedComponent>(e);
            }
            ++createdAtoms;
        }
    }
    if (createdAtoms == 0) {
        status = 3;
        return false;
    }
    finishPlacement(structure);
    finishNaming(structure);
    status = 0;
    return true;
}
