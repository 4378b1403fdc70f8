/*
 * Changes a structure once its atoms have been read: one step writes a name tag on each listed
 * atom, the other deletes the displayed atoms and bonds and fills the cell anew. Both work on
 * copies of the entity lists, so neither walks a list while it changes. The second step must
 * finish its deletion before the fill starts.
 */
#include "io/formats/PostLoadSteps.h"

#include <array>
#include <mutex>

#include <fmt/format.h>

#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/operations/CellFilling.h"
#include "scene/operations/StructureGrowth.h"
#include "scene/reference/ElementTables.h"

bool NameAtoms::execute(Structure& structure) const {
    const EntityList atoms = structure.entityLists.copy(&EntityListCache::atoms);
    std::array<std::uint32_t, 128> perElement{};
    std::unique_lock lock(structure.registryMutex);
    ecs::Registry& registry = structure.registry;
    std::uint32_t position = 0;
    for (std::uint32_t id : atoms) {
        ++position;
        const ecs::Entity e = toEntity(id);
        // The copied list can name an entity that is gone by the time the lock is held. Its
        // position has been counted already, so the atoms after it keep their list numbers.
        if (!registry.valid(e)) {
            continue;
        }
        const auto* data = registry.tryGet<Scene::AtomDataComponent>(e);
        // The mask keeps the element within the 128 counters; an atom without data counts as
        // element 0.
        const std::uint8_t element = data != nullptr ? static_cast<std::uint8_t>(data->atomicNumber & 0x7F) : 0;
        const std::string_view symbol = elementSymbol(element);
        std::string name;
        switch (mode) {
        case 1:
            name = fmt::format("{:s}{:d}", symbol, ++perElement[element]);
            break;
        case 2:
            name = std::string(symbol);
            break;
        case 3:
            name = fmt::format("{:d}", position);
            break;
        default:
            name = fmt::format("{:s}{:d}", symbol, position);
            break;
        }
        registry.emplaceOrReplace<Scene::TagComponent>(e, std::move(name));
    }
    return true;
}

bool ApplyInitialStructure::execute(Structure& structure) const {
    const EntityList bonds = structure.entityLists.copy(&EntityListCache::bonds);
    const EntityList atoms = structure.entityLists.copy(&EntityListCache::atoms);
    bool marked = false;
    if (!bonds.empty() || !atoms.empty()) {
        std::lock_guard queueLock(structure.deletionQueue.mutex);
        if (!bonds.empty()) {
            // The call stands left of the || so that it runs even when something is marked
            // already.
            marked = structure.deletionQueue.markDeleted(bonds) || marked;
        }
        if (!atoms.empty()) {
            marked = structure.deletionQueue.markDeleted(atoms) || marked;
        }
    }
    if (marked) {
        if (structure.deletionQueue.purge()) {
            ApplyPendingUpdate{}.execute(structure);
        }
        ApplyPendingUpdate{}.execute(structure);
        RebuildCellIndex{}.execute(structure);
    }
    if (mode < 0 || mode > 6) {
        return false;
    }
    if (mode == 0) {
        return true;
    }
    FillCellRange fill;
    // Just beyond 1 lets atoms on the far faces, edges and corners of the cell in.
    const float upper = mode >= 5 ? 2.0f : 1.001f;
    fill.aMax = fill.bMax = fill.cMax = upper;
    fill.mode = mode <= 2 ? 1 : 0;
    const bool completes = mode == 2 || mode == 4 || mode == 6;
    // Completing fragments starts from the atom list read just below, so in these modes the fill
    // has to bring the lists up to date itself.
    fill.updateLists = completes;
    fill.execute(structure);
    if (completes) {
        CompleteFragments complete;
        complete.atoms = structure.entityLists.copy(&EntityListCache::atoms);
        if (!complete.atoms.empty()) {
            complete.execute(structure);
            ApplyPendingUpdate{}.execute(structure);
        }
    }
    return true;
}
