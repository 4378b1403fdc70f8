#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

class Structure;

namespace ecs {
class Registry;
}

// Two-phase deletion: marking tags entities with Scene::DeletedComponent (they leave
// every cached list at the next rebuild); the purge destroys every tagged entity.
// The pending set is exactly the set of tagged entities.
class DeletionQueue {
public:
    explicit DeletionQueue(Structure* owner) : owner_(owner) {}

    // Tags the living, untagged ids and spreads the tag to a fixed point: children of
    // tagged entities and bonds with a tagged atom, until nothing new is tagged. True when
    // anything was newly tagged. Locks: the caller holds `mutex`; takes registryMutex
    // exclusive. A cached list is passed as a copy taken under updateMutex.
    // `survivorsChanged`, when given, is set to whether an entity left untagged lost a link
    // to a tagged one (a parent link, or a child in its list).
    bool markDeleted(const std::vector<std::uint32_t>& entities, bool* survivorsChanged = nullptr);
    // The same for one id; takes `mutex` itself.
    bool markDeleted(std::uint32_t entity);

    // Destroys every tagged entity (with whatever was attached to them since they were
    // marked), marks the document modified and raises the pending level to 3. True when it destroyed anything. Locks: takes `mutex`, then
    // registryMutex (shared to look, exclusive to destroy), then updateMutex after
    // registryMutex is released.
    bool purge();
    // The same, writing the undo record of the removal to `record` (EntityRemoval.h);
    // false, with nothing destroyed, when nothing is tagged or the removal cannot be
    // recorded that way. Locks: as purge. With `followed`, lists that were current (and the
    // cell atom index) follow the removal at once instead of waiting for a rebuild, and
    // *followed says whether they did; updateMutex is then taken before registryMutex.
    bool purgeRecorded(std::vector<std::uint8_t>& record, bool* followed = nullptr);

    std::mutex mutex;

private:
    // True when it changed an untagged entity.
    bool spreadAndDetach(ecs::Registry& registry);

    Structure* owner_;
};
