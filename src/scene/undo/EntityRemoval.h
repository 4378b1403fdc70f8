#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "scene/EntityListCache.h"
#include "scene/SceneChange.h"

namespace ecs {
class Registry;
}

class Structure;
struct SnapshotReader;

// The undo record of a removal: the entities removed, and for each the place its id had in
// the id pool, the site it read shared values through, and in every pool an undo entry
// holds its value and the slot it had. Removing from a pool moves its last element into
// the hole, so bringing the entities back in the reverse order, each into its slot, gives
// every pool, and the id pool, the order it had: a save afterwards writes the same bytes.

// Removes every entity tagged for deletion at once, writing its record to `out`. False,
// with nothing removed and nothing written, when the removal would change more than the
// tagged entities themselves: a tagged entity that other entities read values through, or
// an id whose index would be retired by its release. Locks: the caller holds
// registryMutex exclusive.
// `what` receives what the removal takes from the views; `traced`, when given, what it did to
// the pools, for the cached lists to follow.
bool removeTaggedRecorded(Structure& structure, std::vector<std::uint8_t>& out, SceneChange& what,
                          EntitySetChange* traced = nullptr);

// The removal of a record made again (Redo, or a replay that passes its entry): the ids
// it lists that are still valid are removed in the same order. Locks: as above.
void replayRemoval(Structure& structure, SnapshotReader& reader);

// The entities of a record brought back as they were before the removal, which must be the
// last change of the registry's entities and pools: ids, values, slots and site links.
// An id whose index is live again is skipped. `traced` as for removeTaggedRecorded. Locks: as above.
void undoRemoval(Structure& structure, SnapshotReader& reader, EntitySetChange* traced = nullptr);

// The ids a record lists.
std::vector<std::uint32_t> removedIds(SnapshotReader reader);

// What removing the entities, or bringing them back, changes for the views: they come or go,
// each of its kind, named while few. Nothing else changes: a removal that would change
// another entity is not recorded this way. Raw: the caller holds registryMutex, and the
// entities are alive.
SceneChange removalChange(const ecs::Registry& registry, std::span<const std::uint32_t> ids);
