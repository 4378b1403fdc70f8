#include "scene/operations/StructureGrowth.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/camera/ViewFraming.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"
#include "scene/components/Tags.h"
#include "scene/ParallelChunks.h"
#include "scene/entities/AtomMatrices.h"
#include "scene/entities/BondValues.h"
#include "scene/entities/EntityStyle.h"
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

// The atom id of each atom of a list, read on every core; nullopt for an atom without one.
// Locks: the caller holds registryMutex shared.
std::vector<std::optional<std::int32_t>> atomIdsOf(const ecs::Registry& registry, const EntityList& atoms) {
    std::vector<std::optional<std::int32_t>> ids(atoms.size());
    const ecs::SharedReader<AtomIDComponent> storage(registry);
    if (!storage) return ids;
    forEachChunk(atoms.size(), 16384, [&](std::size_t begin, std::size_t end, std::size_t) {
        for (std::size_t i = begin; i < end; ++i)
            if (const auto* id = storage.tryGet(toEntity(atoms[i]))) ids[i] = id->id;
    });
    return ids;
}

// The first unit-cell atom of the cached list for each atom id: a table by id when the
// ids are about as many as the atoms (as a reader numbers them), a hash map otherwise.
class TemplatesById {
public:
    TemplatesById(const EntityList& unitCell, const std::vector<std::optional<std::int32_t>>& ids) {
        std::vector<std::pair<std::int32_t, std::uint32_t>> known;
        known.reserve(unitCell.size());
        std::int32_t low = 0, high = -1;
        for (std::size_t k = 0; k < unitCell.size(); ++k) {
            if (!ids[k]) continue;
            const std::int32_t id = *ids[k];
            if (known.empty() || id < low) low = id;
            if (known.empty() || id > high) high = id;
            known.emplace_back(id, unitCell[k]);
        }
        if (known.empty()) return;
        const std::int64_t span = std::int64_t{high} - low + 1;
        if (span <= 4 * static_cast<std::int64_t>(known.size()) + 1024) {
            low_ = low;
            table_.assign(static_cast<std::size_t>(span), kNullEntity);
            for (auto it = known.rbegin(); it != known.rend(); ++it) table_[static_cast<std::size_t>(it->first - low)] = it->second;
            return;
        }
        map_.reserve(known.size());
        for (const auto& [id, atom] : known) map_.try_emplace(id, atom);
    }

    // kNullEntity for an id no unit-cell atom has.
    std::uint32_t find(std::int32_t id) const {
        if (!table_.empty()) {
            const std::int64_t i = std::int64_t{id} - low_;
            return i >= 0 && i < static_cast<std::int64_t>(table_.size()) ? table_[static_cast<std::size_t>(i)] : kNullEntity;
        }
        const auto it = map_.find(id);
        return it == map_.end() ? kNullEntity : it->second;
    }

private:
    std::int32_t low_ = 0;
    std::vector<std::uint32_t> table_;
    std::unordered_map<std::int32_t, std::uint32_t> map_;
};

// The bonded pairs of each template as pairsOf lists them (those naming it second with the
// shift turned round, then those naming it first, list order within each), from one pass
// over the cache: a search per seed through every contact under 5 Å costs more than the
// growth itself.
class TemplateBonds {
public:
    struct Entry {
        std::uint32_t partner;
        std::array<std::int8_t, 3> shift;
        std::uint8_t type;
    };

    explicit TemplateBonds(const std::vector<NeighbourPair>& bonded) {
        if (bonded.empty()) return;
        const auto slot = [](std::uint32_t atom) { return std::size_t{ecs::toIndex(toEntity(atom))}; };
        std::size_t most = 0;
        for (const NeighbourPair& p : bonded) most = std::max({most, slot(p.firstAtom), slot(p.secondAtom)});
        atomAt_.assign(most + 1, kNullEntity);
        begin_.assign(most + 2, 0);
        for (const NeighbourPair& p : bonded) {
            atomAt_[slot(p.firstAtom)] = p.firstAtom;
            atomAt_[slot(p.secondAtom)] = p.secondAtom;
            ++begin_[slot(p.firstAtom) + 1];
            if (p.secondAtom != p.firstAtom) ++begin_[slot(p.secondAtom) + 1];
        }
        for (std::size_t i = 1; i < begin_.size(); ++i) begin_[i] += begin_[i - 1];
        entries_.resize(begin_.back());
        std::vector<std::uint32_t> next(begin_.begin(), begin_.end() - 1);
        for (const NeighbourPair& p : bonded) {
            if (p.secondAtom == p.firstAtom) continue;
            const std::array<std::int8_t, 3> back{static_cast<std::int8_t>(-p.shift[0]), static_cast<std::int8_t>(-p.shift[1]),
                                                  static_cast<std::int8_t>(-p.shift[2])};
            entries_[next[slot(p.secondAtom)]++] = {p.firstAtom, back, p.type};
        }
        for (const NeighbourPair& p : bonded) entries_[next[slot(p.firstAtom)]++] = {p.secondAtom, p.shift, p.type};
    }

    std::span<const Entry> of(std::uint32_t atom) const {
        const std::size_t i = ecs::toIndex(toEntity(atom));
        if (i >= atomAt_.size() || atomAt_[i] != atom) return {};
        return {entries_.data() + begin_[i], entries_.data() + begin_[i + 1]};
    }

private:
    std::vector<std::uint32_t> atomAt_;  // by entity index: the atom the entries belong to
    std::vector<std::uint32_t> begin_;
    std::vector<Entry> entries_;
};

// The atom id of each unit-cell atom, by entity index.
class TemplateIds {
public:
    TemplateIds(const EntityList& unitCell, const std::vector<std::optional<std::int32_t>>& ids) {
        std::uint32_t most = 0;
        for (std::uint32_t atom : unitCell) most = std::max(most, ecs::toIndex(toEntity(atom)));
        if (!unitCell.empty()) slots_.assign(std::size_t{most} + 1, Slot{});
        for (std::size_t k = 0; k < unitCell.size(); ++k)
            if (ids[k]) slots_[ecs::toIndex(toEntity(unitCell[k]))] = {unitCell[k], *ids[k], true};
    }

    // False for an atom that is not in the unit-cell list or has no id.
    bool find(std::uint32_t atom, std::int32_t& id) const {
        const std::size_t i = ecs::toIndex(toEntity(atom));
        if (i >= slots_.size() || !slots_[i].known || slots_[i].atom != atom) return false;
        id = slots_[i].id;
        return true;
    }

private:
    struct Slot {
        std::uint32_t atom = kNullEntity;
        std::int32_t id = 0;
        bool known = false;
    };
    std::vector<Slot> slots_;
};

// Seed information for every entity, read on every core. Locks: the caller holds
// registryMutex shared.
std::vector<SeedInfo> seedInfosOf(const ecs::Registry& registry, const std::vector<std::uint32_t>& entities) {
    std::vector<SeedInfo> infos(entities.size());
    forEachChunk(entities.size(), 8192, [&](std::size_t begin, std::size_t end, std::size_t) {
        for (std::size_t i = begin; i < end; ++i) infos[i] = seedInfo(registry, entities[i]);
    });
    return infos;
}

struct MemberRef {
    std::uint32_t record;
    std::uint32_t member;
};

// Where each atom first appears in the molecule table, records and members in order, by
// entity index, so every seed finds its molecule without a scan of the whole table.
class FirstMembers {
public:
    explicit FirstMembers(const std::vector<MoleculeRecord>& records) {
        std::uint32_t most = 0;
        bool any = false;
        for (const MoleculeRecord& record : records)
            for (std::uint64_t member : record.members) {
                if (moleculeMemberAtom(member) == kNullEntity) continue;
                most = std::max(most, ecs::toIndex(toEntity(moleculeMemberAtom(member))));
                any = true;
            }
        if (any) slots_.assign(std::size_t{most} + 1, Slot{});
        for (std::size_t r = 0; r < records.size(); ++r)
            for (std::size_t m = 0; m < records[r].members.size(); ++m) {
                const std::uint32_t atom = moleculeMemberAtom(records[r].members[m]);
                if (atom == kNullEntity) continue;
                Slot& slot = slots_[ecs::toIndex(toEntity(atom))];
                if (slot.atom == kNullEntity) slot = {atom, {static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(m)}};
            }
    }

    const MemberRef* find(std::uint32_t atom) const {
        const std::size_t i = ecs::toIndex(toEntity(atom));
        return i < slots_.size() && slots_[i].atom == atom && atom != kNullEntity ? &slots_[i].ref : nullptr;
    }

private:
    struct Slot {
        std::uint32_t atom = kNullEntity;
        MemberRef ref{};
    };
    std::vector<Slot> slots_;
};

struct PlacementHash {
    std::size_t operator()(const std::pair<std::uint32_t, Cell>& key) const noexcept {
        return CellAtomIndex::CellHash{}(key.second) ^ (std::size_t{key.first} * 0x9E3779B97F4A7C15ull);
    }
};

// The (first member, reference cell) pairs seen so far. Most molecules are placed around
// one cell only: that first cell sits in a slot by entity index, the others in a set.
class PlacedMolecules {
public:
    explicit PlacedMolecules(const std::vector<MoleculeRecord>& records) {
        std::uint32_t most = 0;
        for (const MoleculeRecord& record : records)
            if (!record.members.empty()) most = std::max(most, ecs::toIndex(toEntity(moleculeMemberAtom(record.members.front()))));
        if (!records.empty()) slots_.assign(std::size_t{most} + 1, Slot{});
    }

    // True when the pair is new.
    bool add(std::uint32_t front, const Cell& cell) {
        const std::size_t i = ecs::toIndex(toEntity(front));
        if (i < slots_.size()) {
            Slot& slot = slots_[i];
            if (!slot.used) {
                slot = {front, cell, true};
                return true;
            }
            if (slot.atom == front && slot.cell == cell) return false;
        }
        return others_.emplace(front, cell).second;
    }

private:
    struct Slot {
        std::uint32_t atom = kNullEntity;
        Cell cell{};
        bool used = false;
    };
    std::vector<Slot> slots_;
    std::unordered_set<std::pair<std::uint32_t, Cell>, PlacementHash> others_;
};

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

// placeCopy for each (template, cell) in order, the copies made in one batch: the same
// entities and components as one placeCopy after another, with each storage grown once.
// Each copy's matrix is worked out once, in its new place.
template <class Snap>
std::vector<std::uint32_t> placeCopies(Structure& s, const std::vector<std::uint32_t>& templs,
                                       const std::vector<Cell>& cells, Snap snap) {
    std::vector<std::uint32_t> copies = s.atomManager.createCopiesWithoutMatrices(templs, AtomKind::Atom);
    std::unique_lock lock(s.registryMutex);
    const auto& m = s.unitCellContext()->orthogonalisation;
    for (std::size_t i = 0; i < copies.size(); ++i) {
        if (copies[i] == kNullEntity) continue;
        Vec3d f{};
        if (const auto* fc = s.registry.tryGet<FractionalCoordinateComponent>(toEntity(templs[i]))) f = fc->value;
        for (int a = 0; a < 3; ++a) f[a] = snap(f[a] + cells[i][a]);
        const Vec3d c{m[0] * f[0] + m[3] * f[1] + m[6] * f[2], m[1] * f[0] + m[4] * f[1] + m[7] * f[2],
                      m[2] * f[0] + m[5] * f[1] + m[8] * f[2]};
        AtomHandle copy(&s, copies[i]);
        copy.setFractionalCoordinate(f);
        copy.setCoordinate(c);
        copy.updateAtomModelMatrix();
    }
    return copies;
}

// A copy of `templ` to stand in `cell`, bonded to `seed`.
struct GrowthCandidate {
    Cell cell;
    std::uint32_t templ;
    std::uint32_t seed;
    std::uint8_t type;
};

// Whether any storage has a listener, which one creation after another would call in its
// own order.
bool anyListener(ecs::Registry& registry) {
    for (ecs::SparseSet* storage : registry.storages())
        if (!storage->onConstruct().empty() || !storage->onUpdate().empty()) return true;
    return false;
}

template <class T>
ecs::Storage<T>* existing(ecs::Registry& registry, bool& missing) {
    ecs::Storage<T>* storage = registry.find<T>();
    if (storage == nullptr) missing = true;
    return storage;
}

// placeCopy and a Plain bond to the seed for each candidate in order, with the same ids
// (copy, bond, copy, bond, ...), the same slots in every storage and the same values, but
// each storage grown once and filled in one sweep. False, having changed nothing, where
// the batch cannot match the one-by-one creation exactly. Locks: the caller holds none.
template <class Snap>
bool placeBondedCopies(Structure& s, const std::vector<GrowthCandidate>& candidates, Snap snap) {
    std::unique_lock lock(s.registryMutex);
    ecs::Registry& registry = s.registry;
    if (anyListener(registry)) return false;
    bool missing = false;
    existing<CoordinateComponent>(registry, missing);
    existing<FractionalCoordinateComponent>(registry, missing);
    existing<CellTupleComponent>(registry, missing);
    existing<UnionStyleComponent>(registry, missing);
    existing<AtomDataComponent>(registry, missing);
    existing<AtomComponent>(registry, missing);
    existing<RenderableComponent>(registry, missing);
    existing<VisibleComponent>(registry, missing);
    existing<SelectableComponent>(registry, missing);
    existing<EnableLightingComponent>(registry, missing);
    existing<BondComponent>(registry, missing);
    existing<BondRecordComponent>(registry, missing);
    existing<BondColorComponent>(registry, missing);
    existing<RadiusComponent>(registry, missing);
    if (missing) return false;
    const auto isAnyAtom = [&](ecs::Entity e) {
        return registry.valid(e) && registry.containsAny<AtomComponent, AsymmetricUnitCellAtomComponent, UnitCellAtomComponent>(e);
    };
    // setCoordinate expects the copied coordinate: a template without one takes the old way.
    for (const GrowthCandidate& c : candidates)
        if (isAnyAtom(toEntity(c.templ)) && !registry.contains<CoordinateComponent>(toEntity(c.templ))) return false;

    // The ids, in the order one creation after another takes them.
    struct Made {
        std::size_t candidate;
        ecs::Entity copy;
        ecs::Entity bond;  // null when the seed is gone
        std::uint32_t first, second;
        BondDesignStyle design;
    };
    std::vector<Made> made;
    made.reserve(candidates.size());
    registry.entities().reserve(registry.entities().size() + 2 * candidates.size());
    const StructureCallbacks* callbacks = s.callbacks;
    const auto elementOf = [&](std::uint32_t atom) {
        const AtomDataComponent* d = registry.tryGet<AtomDataComponent>(toEntity(atom));
        return d != nullptr ? d->atomicNumber : std::uint8_t{0};
    };
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        const GrowthCandidate& c = candidates[k];
        if (!isAnyAtom(toEntity(c.templ))) continue;
        Made m{k, registry.create(), ecs::null, 0, 0, {}};
        const std::uint32_t copy = toId(m.copy);
        if (!isNullEntity(c.seed) && c.seed != copy && registry.valid(toEntity(c.seed))) {
            m.first = std::min(copy, c.seed);
            m.second = std::max(copy, c.seed);
            // The copy's element is its template's.
            const std::uint8_t copyElement = elementOf(c.templ);
            const std::uint8_t seedElement = elementOf(c.seed);
            if (callbacks != nullptr && callbacks->bondDesign != nullptr)
                m.design = callbacks->bondDesign(c.type, m.first == copy ? copyElement : seedElement,
                                                 m.first == copy ? seedElement : copyElement);
            m.bond = registry.create();
        }
        made.push_back(m);
    }
    if (made.empty()) return true;
    s.sceneContext()->modified = 1;

    // One column per storage, its entities in creation order.
    const auto column = [&]<class T>(ecs::Storage<T>& storage, const std::vector<ecs::Entity>& batch, auto value) {
        if (batch.empty()) return;
        storage.reserve(storage.size() + batch.size());
        storage.reserveSlots(batch);
        storage.appendBatch(batch, value);
    };
    const auto tag = [&]<class T>(bool atoms, bool bonds, bool (*bondHolds)(const Made&)) {
        std::vector<ecs::Entity> batch;
        batch.reserve(2 * made.size());
        for (const Made& m : made) {
            if (atoms) batch.push_back(m.copy);
            if (bonds && m.bond != ecs::null && (bondHolds == nullptr || bondHolds(m))) batch.push_back(m.bond);
        }
        column(registry.storage<T>(), batch, [](std::size_t) { return 0; });
    };
    const auto copied = [&]<class T>() {
        ecs::Storage<T>* storage = registry.find<T>();
        if (storage == nullptr || storage->empty()) return;
        std::vector<ecs::Entity> batch;
        std::vector<std::size_t> sources;
        for (const Made& m : made) {
            const std::size_t slot = storage->position(toEntity(candidates[m.candidate].templ));
            if (slot == storage->size()) continue;
            batch.push_back(m.copy);
            sources.push_back(slot);
        }
        // The column reserves before it reads, so the sources stay where they are.
        column(*storage, batch, [&](std::size_t i) { return T(storage->values()[sources[i]]); });
    };
    // Every bond, or those for which `holds` is true.
    const auto bondColumn = [&]<class T>(auto value, bool (*holds)(const Made&) = nullptr) {
        std::vector<ecs::Entity> batch;
        std::vector<const Made*> of;
        for (const Made& m : made)
            if (m.bond != ecs::null && (holds == nullptr || holds(m))) {
                batch.push_back(m.bond);
                of.push_back(&m);
            }
        column(registry.storage<T>(), batch, [&](std::size_t i) { return value(*of[i]); });
    };

    tag.template operator()<AtomComponent>(true, false, nullptr);
    tag.template operator()<BondComponent>(false, true, nullptr);
    tag.template operator()<RenderableComponent>(true, true, nullptr);
    tag.template operator()<VisibleComponent>(true, true, nullptr);
    tag.template operator()<SelectableComponent>(true, true, nullptr);
    tag.template operator()<EnableLightingComponent>(true, true, [](const Made& m) { return m.design.lighting == 1; });
    // Where each copy stands, worked out as placeCopy does.
    const auto& o = s.unitCellContext()->orthogonalisation;
    std::vector<Vec3d> fractions(made.size()), positions(made.size());
    for (std::size_t k = 0; k < made.size(); ++k) {
        const GrowthCandidate& c = candidates[made[k].candidate];
        const auto* held = registry.tryGet<FractionalCoordinateComponent>(toEntity(c.templ));
        Vec3d f = held != nullptr ? held->value : Vec3d{};
        for (int a = 0; a < 3; ++a) f[a] = snap(f[a] + c.cell[a]);
        fractions[k] = f;
        positions[k] = {o[0] * f[0] + o[3] * f[1] + o[6] * f[2], o[1] * f[0] + o[4] * f[1] + o[7] * f[2],
                        o[2] * f[0] + o[5] * f[1] + o[8] * f[2]};
    }
    {
        // A copy holds a position only where it stands elsewhere than its template (as
        // setCoordinate leaves it), in creation order; a bond's centre is derived from its atoms.
        std::vector<ecs::Entity> batch;
        std::vector<CoordinateComponent> values;
        for (std::size_t k = 0; k < made.size(); ++k) {
            const Made& m = made[k];
            const auto* read = registry.tryGet<CoordinateComponent>(toEntity(candidates[m.candidate].templ));
            if (read == nullptr || std::memcmp(&read->value, &positions[k], sizeof(Vec3d)) != 0) {
                batch.push_back(m.copy);
                values.push_back({positions[k]});
            }
        }
        column(registry.storage<CoordinateComponent>(), batch, [&](std::size_t i) { return values[i]; });
    }
    // The copies read style, ids and element through their templates; the bonds keep their
    // own style in their records.
    {
        // A copy drawn as an ellipsoid (its template's style and displacement) gets a matrix
        // from its first update; a sphere's, as a bond's, is derived where it is drawn.
        std::vector<ecs::Entity> batch;
        for (const Made& m : made)
            if (drawnAsEllipsoid(registry, toEntity(candidates[m.candidate].templ))) batch.push_back(m.copy);
        if (!batch.empty())
            column(registry.storage<ModelMatrixComponent>(), batch, [](std::size_t) { return ModelMatrixComponent{}; });
    }
    copied.template operator()<LineColorComponent>();
    copied.template operator()<LineWidthComponent>();
    copied.template operator()<PolyhedronHullComponent>();
    // The per-site values are read through the templates, as a single copy reads them.
    for (const Made& m : made) registry.linkSite(m.copy, toEntity(candidates[m.candidate].templ));
    bondColumn.template operator()<BondRecordComponent>([&](const Made& m) {
        return BondRecordComponent{m.first, m.second, candidates[m.candidate].type, m.design.fragments,
                                   designBondStyle(m.design.bondStyle)};
    });
    // A bond of the default design holds neither its colours nor its radius.
    bondColumn.template operator()<BondColorComponent>(
        [](const Made& m) { return BondColorComponent{m.design.colors[0], m.design.colors[1]}; },
        [](const Made& m) { return !isDefaultBondColors(m.design.colors[0], m.design.colors[1]); });
    bondColumn.template operator()<RadiusComponent>([](const Made& m) { return RadiusComponent{m.design.radius}; },
                                                    [](const Made& m) { return !isDefaultBondRadius(m.design.radius); });

    // The placement and geometry through the handles, as one creation after another.
    for (std::size_t k = 0; k < made.size(); ++k) {
        AtomHandle copy(&s, toId(made[k].copy));
        copy.setFractionalCoordinate(fractions[k]);
        copy.updateAtomModelMatrix();
    }
    s.bondAngleTable.rebuildFlag = 1;
    lock.unlock();
    s.entityLists.markStructureChanged();
    return true;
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
    using Candidate = GrowthCandidate;
    std::vector<Candidate> candidates;
    std::optional<TemplatesById> templates;
    std::optional<TemplateIds> idOfTemplate;
    std::vector<SeedInfo> seedInfos;
    {
        std::shared_lock lock(structure.registryMutex);
        const auto ids = atomIdsOf(structure.registry, unitCell);
        templates.emplace(unitCell, ids);
        idOfTemplate.emplace(unitCell, ids);
        seedInfos = seedInfosOf(structure.registry, seeds);
    }
    const TemplateBonds bonds(structure.neighbourPairCache.bondedPairs());
    // Every bonded neighbour of every seed's template, then one look into the cell index
    // for all of those whose partner has an id.
    // Gathered on every core in fixed chunks, joined in seed order.
    struct Gathered {
        std::vector<Candidate> candidates;
        std::vector<std::uint8_t> asked;
        std::vector<CellAtomIndex::Query> queries;
    };
    std::vector<Gathered> gathered(chunkCount(seeds.size(), 8192));
    forEachChunk(seeds.size(), 8192, [&](std::size_t begin, std::size_t end, std::size_t chunk) {
        Gathered& out = gathered[chunk];
        out.candidates.reserve(2 * (end - begin));
        out.asked.reserve(2 * (end - begin));
        out.queries.reserve(2 * (end - begin));
        for (std::size_t k = begin; k < end; ++k) {
            const SeedInfo& info = seedInfos[k];
            const std::uint32_t templ = templates->find(info.atomId);
            if (templ == kNullEntity) continue;
            for (const TemplateBonds::Entry& p : bonds.of(templ)) {
                const Cell target{info.cell[0] + p.shift[0], info.cell[1] + p.shift[1], info.cell[2] + p.shift[2]};
                std::int32_t partnerId = 0;
                const bool hasId = idOfTemplate->find(p.partner, partnerId);
                if (hasId) out.queries.push_back({target, static_cast<std::uint32_t>(partnerId)});
                out.asked.push_back(hasId ? 1 : 0);
                out.candidates.push_back({target, p.partner, seeds[k], p.type});
            }
        }
    });
    std::vector<std::uint8_t> asked;
    std::vector<CellAtomIndex::Query> queries;
    {
        std::size_t total = 0, looks = 0;
        for (const Gathered& g : gathered) {
            total += g.candidates.size();
            looks += g.queries.size();
        }
        candidates.reserve(total);
        asked.reserve(total);
        queries.reserve(looks);
        for (Gathered& g : gathered) {
            candidates.insert(candidates.end(), g.candidates.begin(), g.candidates.end());
            asked.insert(asked.end(), g.asked.begin(), g.asked.end());
            queries.insert(queries.end(), g.queries.begin(), g.queries.end());
            g = Gathered{};
        }
    }
    {
        const std::vector<CellAtomIndex::Found> found = structure.cellAtomIndex.findEach(queries);
        std::size_t q = 0, kept = 0;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            if (asked[i] == 1 && found[q++].present) continue;
            candidates[kept++] = candidates[i];
        }
        candidates.resize(kept);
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
    if (!placeBondedCopies(structure, candidates, snap)) {
        for (const Candidate& c : candidates) {
            const std::uint32_t atom = placeCopy(structure, c.templ, c.cell, snap);
            if (atom == kNullEntity) continue;
            structure.bondManager.create(atom, c.seed, c.type, BondCreateMode::Plain);
        }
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
    std::optional<TemplatesById> templates;
    std::optional<TemplateIds> idOfTemplate;
    std::vector<SeedInfo> seedInfos;
    {
        std::shared_lock lock(structure.registryMutex);
        const ecs::Registry& registry = structure.registry;
        const auto ids = atomIdsOf(registry, unitCell);
        templates.emplace(unitCell, ids);
        idOfTemplate.emplace(unitCell, ids);
        // A bond stands for its first atom; deleted atoms are left out. One pass on every
        // core in fixed chunks, joined in seed order.
        std::vector<std::vector<SeedInfo>> parts(chunkCount(seeds.size(), 8192));
        forEachChunk(seeds.size(), 8192, [&](std::size_t begin, std::size_t end, std::size_t chunk) {
            std::vector<SeedInfo>& part = parts[chunk];
            part.reserve(end - begin);
            for (std::size_t i = begin; i < end; ++i) {
                std::uint32_t atom = seeds[i];
                const ecs::Entity e = toEntity(atom);
                if (registry.valid(e) && registry.contains<BondComponent>(e)) {
                    if (const auto* c = registry.tryGet<BondRecordComponent>(e)) atom = c->first;
                }
                const SeedInfo info = seedInfo(registry, atom);
                if (info.isAtom && !registry.contains<DeletedComponent>(toEntity(atom))) part.push_back(info);
            }
        });
        std::size_t live = 0;
        for (const auto& part : parts) live += part.size();
        seedInfos.reserve(live);
        for (const auto& part : parts) seedInfos.insert(seedInfos.end(), part.begin(), part.end());
    }

    struct Queued {
        std::size_t record;
        Cell reference;
    };
    std::vector<Queued> queue;
    bool anyTemplate = false, anyMatch = false, anyPeriodic = false;
    // The table is read without its mutex, as its rebuilds run on this same thread.
    const std::vector<MoleculeRecord>& records = structure.moleculeTable.records;
    const FirstMembers firstMembers(records);
    PlacedMolecules placed(records);
    for (const SeedInfo& info : seedInfos) {
        const std::uint32_t templ = templates->find(info.atomId);
        if (templ == kNullEntity) continue;
        anyTemplate = true;
        const MemberRef* found = firstMembers.find(templ);
        if (found == nullptr) continue;
        anyMatch = true;
        const MoleculeRecord& record = records[found->record];
        if (record.dimensionality != 0) {
            anyPeriodic = true;
            continue;
        }
        const auto shift = moleculeMemberShift(record.members[found->member]);
        const Cell reference{info.cell[0] - shift[0], info.cell[1] - shift[1], info.cell[2] - shift[2]};
        if (placed.add(moleculeMemberAtom(record.members.front()), reference)) queue.push_back({found->record, reference});
    }
    if (!anyMatch) {
        status = anyTemplate ? 2 : 1;
        return false;
    }
    if (queue.empty()) {
        status = anyPeriodic ? 4 : 3;
        return false;
    }

    // Every member's place, and one look into the cell index for all that have an id: the
    // new atoms do not enter the index during the placement, so no look depends on one.
    struct Placement {
        std::uint32_t templ;
        Cell target;
    };
    // Each molecule writes its own members' slots, on every core.
    std::vector<std::size_t> firstOf(queue.size() + 1, 0);
    for (std::size_t k = 0; k < queue.size(); ++k) firstOf[k + 1] = firstOf[k] + records[queue[k].record].members.size();
    std::vector<Placement> placements(firstOf.back());
    std::vector<std::int32_t> ids(placements.size(), 0);
    std::vector<std::uint8_t> asked(placements.size(), 0);
    forEachChunk(queue.size(), 4096, [&](std::size_t begin, std::size_t end, std::size_t) {
        for (std::size_t k = begin; k < end; ++k) {
            const Queued& q = queue[k];
            std::size_t i = firstOf[k];
            for (std::uint64_t member : records[q.record].members) {
                const std::uint32_t templ = moleculeMemberAtom(member);
                const auto shift = moleculeMemberShift(member);
                placements[i] = {templ, {q.reference[0] + shift[0], q.reference[1] + shift[1], q.reference[2] + shift[2]}};
                asked[i] = idOfTemplate->find(templ, ids[i]) ? 1 : 0;
                ++i;
            }
        }
    });
    std::vector<CellAtomIndex::Query> queries;
    queries.reserve(placements.size());
    for (std::size_t i = 0; i < placements.size(); ++i)
        if (asked[i] == 1) queries.push_back({placements[i].target, static_cast<std::uint32_t>(ids[i])});
    std::vector<std::uint8_t> present(placements.size(), 0);
    {
        const std::vector<CellAtomIndex::Found> found = structure.cellAtomIndex.findEach(queries);
        std::shared_lock lock(structure.registryMutex);
        std::size_t q = 0;
        for (std::size_t i = 0; i < placements.size(); ++i) {
            if (asked[i] == 0) continue;
            const CellAtomIndex::Found& f = found[q++];
            present[i] = f.present && structure.entityPool.isAliveRaw(f.entity) ? 1 : 0;
        }
    }

    const auto snap = [](double x) { return std::fabs(x) < 1e-4 ? 0.0 : x; };
    std::vector<std::uint32_t> templs;
    std::vector<Cell> cells;
    for (std::size_t i = 0; i < placements.size(); ++i) {
        if (present[i] == 1) continue;
        templs.push_back(placements[i].templ);
        cells.push_back(placements[i].target);
    }
    const std::vector<std::uint32_t> copies = placeCopies(structure, templs, cells, snap);
    {
        std::unique_lock lock(structure.registryMutex);
        for (const std::uint32_t atom : copies) {
            if (atom == kNullEntity) continue;
            const ecs::Entity e = toEntity(atom);
            if (selectCreated == 1 && structure.registry.contains<SelectableComponent>(e) &&
                !structure.registry.contains<SelectedComponent>(e))
                structure.registry.emplace<SelectedComponent>(e);
            ++createdAtoms;
        }
    }
    if (createdAtoms == 0) {
        status = 3;
        return false;
    }
    finishPlacement(structure);
    if (fitView == 1) FitView(structure.cameraManager.activeCamera(), 0.1f, 1).execute(structure);
    finishNaming(structure);
    status = 0;
    return true;
}
