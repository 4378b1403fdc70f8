/*
 * Creates atoms one at a time, in batches or as copies of others, and tells which kind of atom an
 * entity is. Creation writes its components under an exclusive lock on registryMutex. The batch
 * paths make their entities in input order, collect one fill task per component type, let
 * detail::fillColumns run them, and mark the entity lists as changed once the lock is released.
 * Copies own only their tags, line settings and hull; other per-site values are read through a
 * link to the source. Matrix slots are made only for ellipsoids, before their values are computed
 * in parallel.
 */
#include <algorithm>
#include <array>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "scene/ParallelChunks.h"
#include "scene/Structure.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"
#include "scene/components/Tags.h"
#include "scene/entities/AtomMatrices.h"
#include "scene/entities/ManagerSupport.h"

using namespace Scene;

namespace {

// Calls visit.template operator()<T>() for each tag an atom of `kind` carries.
template <class Visit>
void forEachKindTag(AtomKind kind, Visit&& visit) {
    // Exactly one of the three kind tags is attached, which is what the is... queries at the end
    // rely on. Only drawn atoms get the render, visibility and selection tags; lighting goes to
    // every kind. An unknown kind is treated as a drawn atom.
    switch (kind) {
        case AtomKind::AsymmetricUnit:
            visit.template operator()<AsymmetricUnitCellAtomComponent>();
            break;
        case AtomKind::UnitCell:
            visit.template operator()<UnitCellAtomComponent>();
            break;
        case AtomKind::Atom:
        default:
            visit.template operator()<AtomComponent>();
            visit.template operator()<RenderableComponent>();
            visit.template operator()<VisibleComponent>();
            visit.template operator()<SelectableComponent>();
            break;
    }
    visit.template operator()<EnableLightingComponent>();
}

void attachKindTags(ecs::Registry& registry, ecs::Entity e, AtomKind kind) {
    forEachKindTag(kind, [&]<class T>() { registry.emplace<T>(e); });
}

// The model matrices of the new drawn atoms that keep one (the ellipsoids; a sphere's is
// derived where it is read): their slots are made first, in the atoms' order, then, with
// `compute`, each writes only its own, so they are computed on every core.
void updateModelMatrices(Structure* owner, const std::vector<ecs::Entity>& atoms, bool compute) {
    ecs::Registry& registry = owner->registry;
    // Which atoms are drawn as ellipsoids, found on every core; kept in their order.
    std::vector<ecs::Entity> keeping = atoms;
    // Reads style and displacement through the registry, so copies must have their site links by
    // now.
    keepInOrder(keeping, 16384, [&](ecs::Entity e) { return drawnAsEllipsoid(registry, e); });
    if (keeping.empty()) return;
    // With all slots in place, updateAtomModelMatrix never has to emplace one inside the parallel
    // loop, where a growing storage would move under the other threads.
    registry.storage<ModelMatrixComponent>().appendBatch(keeping);
    // The slots exist at this point but hold no computed matrix; the atoms need
    // updateAtomModelMatrix before their matrices are used.
    if (!compute) return;
    forEachChunk(keeping.size(), 4096, [&](std::size_t begin, std::size_t end, std::size_t) {
        for (std::size_t k = begin; k < end; ++k) AtomHandle(owner, toId(keeping[k])).updateAtomModelMatrix();
    });
}

template <class T>
void copyIfPresent(ecs::Registry& registry, ecs::Entity from, ecs::Entity to) {
    if (const T* value = registry.tryGet<T>(from)) {
        T copy = *value;  // the emplace may move the source's storage
        registry.emplace<T>(to, std::move(copy));
    }
}

}  // namespace

AtomHandle AtomManager::create(std::uint8_t atomicNumber, const Vec3d& position, std::string name, AtomKind kind) {
    const std::uint32_t id = owner_->entityPool.create();
    const ecs::Entity e = toEntity(id);
    const StructureCallbacks* callbacks = owner_->callbacks;
    std::unique_lock lock(owner_->registryMutex);
    ecs::Registry& registry = owner_->registry;
    attachKindTags(registry, e, kind);
    registry.emplace<CoordinateComponent>(e, position);
    // No conversion through the unit cell takes place: the fractional coordinate starts out equal
    // to the position and the lattice cell at its default. A caller that knows the real value sets
    // both with setFractionalCoordinate.
    registry.emplace<FractionalCoordinateComponent>(e, position);
    registry.emplace<CellTupleComponent>(e);
    Color color{1.0f, 1.0f, 1.0f, 1.0f};
    if (callbacks != nullptr && callbacks->elementColor != nullptr) color = callbacks->elementColor(atomicNumber);
    registry.emplace<ColorComponent>(e, color);
    registry.emplace<TagComponent>(e, std::move(name));
    registry.emplace<UnionStyleComponent>(e, 0);
    // Raised before use, so a counter of 7 gives this atom the id 8. createMany follows the same
    // numbering.
    ++nameCounter;
    registry.emplace<AtomIDComponent>(e, static_cast<std::int32_t>(nameCounter), 0);
    registry.emplace<AtomDataComponent>(e, atomicNumber, std::uint8_t{0});
    double radius = 1.0;
    if (callbacks != nullptr && callbacks->displayRadius != nullptr) radius = callbacks->displayRadius(atomicNumber);
    registry.emplace<AtomRadiusComponent>(e, radius);
    double mass = 1.0;
    if (callbacks != nullptr && callbacks->elementMass != nullptr) mass = callbacks->elementMass(atomicNumber);
    registry.emplace<MassComponent>(e, mass);
    AtomHandle handle(owner_, id);
    // Comes after all components are in place, since the update reads them, and runs under the
    // lock taken above.
    handle.updateAtomModelMatrix();
    return handle;
}

std::vector<std::uint32_t> AtomManager::createMany(std::span<const std::uint8_t> atomicNumbers,
                                                   std::span<const Vec3d> positions,
                                                   std::span<const std::string_view> names, AtomKind kind) {
    // The shortest input decides: 5 numbers, 4 positions and 5 names make 4 atoms, and the surplus
    // entries are ignored.
    const std::size_t count = std::min({atomicNumbers.size(), positions.size(), names.size()});
    std::vector<std::uint32_t> ids;
    if (count == 0) return ids;
    ids.reserve(count);
    const StructureCallbacks* callbacks = owner_->callbacks;
    // The element tables answer the same for every atom of an element, so each is asked once.
    struct ElementDefaults {
        bool known = false;
        Color color{1.0f, 1.0f, 1.0f, 1.0f};
        double radius = 1.0;
        double mass = 1.0;
    };
    // One entry for each value a std::uint8_t can take, so an atomic number needs no range check.
    std::array<ElementDefaults, 256> defaults{};
    const auto defaultsOf = [&](std::uint8_t z) -> const ElementDefaults& {
        ElementDefaults& d = defaults[z];
        if (!d.known) {
            // Set even when no callback exists; the entry then keeps white, radius 1 and mass 1.
            d.known = true;
            if (callbacks != nullptr && callbacks->elementColor != nullptr) d.color = callbacks->elementColor(z);
            if (callbacks != nullptr && callbacks->displayRadius != nullptr) d.radius = callbacks->displayRadius(z);
            if (callbacks != nullptr && callbacks->elementMass != nullptr) d.mass = callbacks->elementMass(z);
        }
        return d;
    };
    // The table is completed here, before the lock is taken and before any fill task runs. The
    // tasks may run side by side and only read it, so looking elements up lazily inside them would
    // be a data race.
    for (std::size_t i = 0; i < count; ++i) defaultsOf(atomicNumbers[i]);
    {
        std::unique_lock lock(owner_->registryMutex);
        ecs::Registry& registry = owner_->registry;
        registry.entities().reserve(registry.entities().size() + count);
        std::vector<ecs::Entity> targets;
        targets.reserve(count);
        // Entities are made one by one in input order, so ids[i] belongs to input i and targets[i]
        // is the same atom.
        for (std::size_t i = 0; i < count; ++i) {
            targets.push_back(registry.create());
            ids.push_back(toId(targets.back()));
        }
        // The entities come straight from the registry here, not through entityPool as in create,
        // and the scene is marked as modified explicitly.
        owner_->sceneContext()->modified = 1;
        std::vector<detail::StorageColumn> columns;
        bool listened = false;
        // Only queues the work; nothing is written until fillColumns runs. The tasks hold
        // references to targets and, through value, to the inputs and defaults, so all of these
        // must stay alive and unchanged until then. The storage is looked up here, on the calling
        // thread, and not inside the task.
        const auto fill = [&]<class T>(auto value) {
            ecs::Storage<T>& storage = registry.storage<T>();
            // One storage with a construct listener is enough to set the flag for the whole batch.
            listened = listened || !storage.onConstruct().empty();
            // The first member is the column's size in bytes: 1000 atoms with a 24-byte component
            // and a 4-byte entity come to 28,000.
            columns.push_back({count * (sizeof(T) + sizeof(ecs::Entity)), [&storage, &targets, value] {
                                   storage.reserveSlots(targets);
                                   storage.appendBatch(targets, value);
                               }});
        };
        const auto tag = [&]<class T>() {
            fill.template operator()<T>([](std::size_t) { return T{}; });
        };
        forEachKindTag(kind, tag);
        // As in create, position and fractional coordinate start out equal.
        fill.template operator()<CoordinateComponent>([&](std::size_t k) { return CoordinateComponent{positions[k]}; });
        fill.template operator()<FractionalCoordinateComponent>(
            [&](std::size_t k) { return FractionalCoordinateComponent{positions[k]}; });
        fill.template operator()<CellTupleComponent>([](std::size_t) { return CellTupleComponent{}; });
        fill.template operator()<ColorComponent>(
            [&](std::size_t k) { return ColorComponent{defaults[atomicNumbers[k]].color}; });
        fill.template operator()<TagComponent>([&](std::size_t k) { return TagComponent{std::string(names[k])}; });
        fill.template operator()<UnionStyleComponent>([](std::size_t) { return UnionStyleComponent{0}; });
        // The start is fixed before the counter moves on, so each task can work out its number
        // from k alone. With the counter at 7, three atoms get 8, 9 and 10 and the counter ends at
        // 10.
        const std::uint32_t firstNumber = nameCounter;
        nameCounter += static_cast<std::uint32_t>(count);
        fill.template operator()<AtomIDComponent>([&](std::size_t k) {
            return AtomIDComponent{static_cast<std::int32_t>(firstNumber + k + 1), 0};
        });
        fill.template operator()<AtomDataComponent>(
            [&](std::size_t k) { return AtomDataComponent{atomicNumbers[k], std::uint8_t{0}}; });
        fill.template operator()<AtomRadiusComponent>(
            [&](std::size_t k) { return AtomRadiusComponent{defaults[atomicNumbers[k]].radius}; });
        fill.template operator()<MassComponent>(
            [&](std::size_t k) { return MassComponent{defaults[atomicNumbers[k]].mass}; });
        // New atoms have the default style: spheres, whose matrices are derived where read.
        detail::fillColumns(columns, listened, count);
    }
    // Reached after the block above has released registryMutex. An empty batch returned earlier
    // and marks nothing.
    owner_->entityLists.markStructureChanged();
    return ids;
}

AtomHandle AtomManager::createCopy(std::uint32_t source, AtomKind kind) {
    // A source that is not an atom gives a handle on the null entity, which the caller has to
    // check for.
    if (!isAnyAtom(source)) return AtomHandle(owner_, kNullEntity);
    const std::uint32_t id = owner_->entityPool.create();
    const ecs::Entity from = toEntity(source);
    const ecs::Entity to = toEntity(id);
    std::unique_lock lock(owner_->registryMutex);
    ecs::Registry& registry = owner_->registry;
    attachKindTags(registry, to, kind);
    // The kind was checked before the lock was taken, so the source has to be checked again now
    // that it can no longer change.
    if (!registry.valid(from)) return AtomHandle(owner_, id);  // purged meanwhile: a bare atom
    // These three are copied outright, and a component the source lacks is left out of the copy as
    // well. createCopies handles the same three, so the two lists must be kept in step.
    copyIfPresent<LineColorComponent>(registry, from, to);
    copyIfPresent<LineWidthComponent>(registry, from, to);
    copyIfPresent<PolyhedronHullComponent>(registry, from, to);
    // Position, element, ids, style, colour, radius, name, note, charges, occupancy,
    // displacement, the fractional coordinate, the lattice cell and the other per-site values
    // are read through the source until one of the two is edited.
    registry.linkSite(to, from);
    AtomHandle handle(owner_, id);
    // Must follow linkSite, because the update reads the position, style and displacement through
    // the source. The other kinds are not drawn and need no matrix.
    if (kind == AtomKind::Atom) handle.updateAtomModelMatrix();
    return handle;
}

std::vector<std::uint32_t> AtomManager::createCopies(const std::vector<std::uint32_t>& sources, AtomKind kind) {
    return createCopies(sources, kind, true);
}

std::vector<std::uint32_t> AtomManager::createCopiesWithoutMatrices(const std::vector<std::uint32_t>& sources,
                                                                    AtomKind kind) {
    // Ellipsoid copies still get their slots, but the caller has to run updateAtomModelMatrix on
    // them afterwards.
    return createCopies(sources, kind, false);
}

std::vector<std::uint32_t> AtomManager::createCopies(const std::vector<std::uint32_t>& sources, AtomKind kind,
                                                     bool matrices) {
    // The result lines up with sources index by index. An entry that is not an atom keeps
    // kNullEntity: atom, non-atom, atom gives id, null, id. A source listed twice gets two
    // separate copies.
    std::vector<std::uint32_t> copies(sources.size(), kNullEntity);
    if (sources.empty()) return copies;
    {
        std::unique_lock lock(owner_->registryMutex);
        ecs::Registry& registry = owner_->registry;
        std::vector<std::pair<ecs::Entity, ecs::Entity>> made;  // (source, copy)
        made.reserve(sources.size());
        registry.entities().reserve(registry.entities().size() + sources.size());
        // Which sources are atoms, found on every core; the ids are then taken in order.
        std::vector<std::uint8_t> isSource(sources.size());
        // The threads only read the registry, and each writes its own elements of isSource. These
        // are whole bytes because std::vector<bool> packs several flags into one, and neighbouring
        // writes would then collide.
        forEachChunk(sources.size(), 16384, [&](std::size_t begin, std::size_t end, std::size_t) {
            for (std::size_t i = begin; i < end; ++i) {
                const ecs::Entity from = toEntity(sources[i]);
                isSource[i] = !isNullEntity(sources[i]) && registry.valid(from) &&
                              registry.containsAny<AtomComponent, AsymmetricUnitCellAtomComponent, UnitCellAtomComponent>(from);
            }
        });
        // Runs on one thread, as creating entities changes the registry; this also makes the ids
        // follow the order of the sources.
        for (std::size_t i = 0; i < sources.size(); ++i) {
            if (isSource[i] == 0) continue;
            const ecs::Entity from = toEntity(sources[i]);
            const ecs::Entity to = registry.create();
            copies[i] = toId(to);
            made.emplace_back(from, to);
        }
        // With no atom among the sources the scene is not marked as modified.
        if (made.empty()) return copies;
        owner_->sceneContext()->modified = 1;
        // Column by column: each storage grows once and is walked in one sweep.
        std::vector<ecs::Entity> targets;
        targets.reserve(made.size());
        // targets[k] is the copy in made[k]; the fill tasks below rely on the shared index.
        for (const auto& pair : made) targets.push_back(pair.second);
        std::vector<detail::StorageColumn> columns;
        bool listened = false;
        // The tags (and the drawn atoms' matrix slots) are columns of the batch as well, so
        // their fresh pages are touched on every core too.
        const auto tag = [&]<class T>() {
            ecs::Storage<T>& storage = registry.storage<T>();
            listened = listened || !storage.onConstruct().empty();
            columns.push_back({targets.size() * (sizeof(T) + sizeof(ecs::Entity)), [&storage, &targets] {
                                   storage.reserveSlots(targets);
                                   storage.appendBatch(targets);
                               }});
        };
        forEachKindTag(kind, tag);
        const auto copy = [&]<class T>() {
            ecs::Storage<T>* storage = registry.find<T>();
            // find does not add a storage, so a component type that nothing uses costs no column.
            if (storage == nullptr || storage->empty()) return;
            listened = listened || !storage->onConstruct().empty();
            const std::size_t holding =
                static_cast<std::size_t>(std::count_if(made.begin(), made.end(), [storage](const auto& pair) {
                    // A position equal to the size means that the entity has no such component.
                    // The count is per copy, so a source used twice counts twice.
                    return storage->position(pair.first) != storage->size();
                }));
            if (holding == 0) return;
            // Grown by its task: the fresh pages of a grown storage cost more to touch than
            // the copy itself, and so are touched on every core.
            columns.push_back({holding * (sizeof(T) + sizeof(ecs::Entity)), [storage, &made, &targets, holding] {
                storage->reserve(storage->size() + holding);
                if (holding == made.size()) storage->reserveSlots(targets);
                // When every source has the component, the copies match targets one to one and no
                // list of holders is needed.
                if (holding == made.size()) {
                    // The batch reserves before it reads, so the sources stay where they are.
                    storage->appendBatch(targets, [&](std::size_t k) {
                        return T(storage->values()[storage->position(made[k].first)]);
                    });
                    return;
                }
                std::vector<ecs::Entity> holders;
                std::vector<std::size_t> sourceSlots;
                holders.reserve(holding);
                sourceSlots.reserve(holding);
                // Only some sources have the component, so their copies and slots are gathered
                // first. If the second and fourth of four pairs do, holders gets those two copies
                // and sourceSlots the two slots to read from.
                for (const auto& pair : made) {
                    const std::size_t slot = storage->position(pair.first);
                    if (slot == storage->size()) continue;
                    holders.push_back(pair.second);
                    sourceSlots.push_back(slot);
                }
                // Slots are remembered as indices and values() is asked again for each element, so
                // growth of the storage does not leave a stale pointer.
                storage->appendBatch(holders, [&](std::size_t k) { return T(storage->values()[sourceSlots[k]]); });
            }});
        };
        copy.template operator()<LineColorComponent>();
        copy.template operator()<LineWidthComponent>();
        copy.template operator()<PolyhedronHullComponent>();
        // Runs the queued tasks, so the local lists they refer to must still be alive here.
        detail::fillColumns(columns, listened, made.size());
        // The per-site values are read through the sources, as createCopy does.
        {
            std::uint32_t highest = 0;
            // Both sides of each pair count, so that linking needs no growth in the loop: pairs
            // (3, 120) and (7, 121) reserve up to 121.
            for (const auto& [from, to] : made) highest = std::max({highest, ecs::toIndex(from), ecs::toIndex(to)});
            registry.reserveSiteLinks(highest);
        }
        // The copy comes first and the source second. All links are made before the matrix step,
        // which would otherwise not find the copies' style, displacement and position.
        for (const auto& [from, to] : made) registry.linkSite(to, from);
        // The matrix is computed from the copied data rather than copied: only drawn
        // ellipsoids keep one, so the sources usually have none.
        if (kind == AtomKind::Atom) updateModelMatrices(owner_, targets, matrices);
    }
    owner_->entityLists.markStructureChanged();
    return copies;
}

bool AtomManager::isAtom(std::uint32_t entity) const { return detail::isKind<AtomComponent>(*owner_, entity); }

bool AtomManager::isAsymmetricUnitAtom(std::uint32_t entity) const {
    return detail::isKind<AsymmetricUnitCellAtomComponent>(*owner_, entity);
}

bool AtomManager::isUnitCellAtom(std::uint32_t entity) const {
    return detail::isKind<UnitCellAtomComponent>(*owner_, entity);
}

// True for an atom of any of the three kinds; createCopy uses it to turn away other entities.
bool AtomManager::isAnyAtom(std::uint32_t entity) const {
    return detail::isKind<AtomComponent, AsymmetricUnitCellAtomComponent, UnitCellAtomComponent>(*owner_, entity);
}
