/*
 * Creates entities under the exclusive registry lock, marks the scene modified, and answers
 * whether an id is still alive.
 */
#include <mutex>
#include <shared_mutex>

#include "scene/RegistryIds.h"
#include "scene/Structure.h"

std::uint32_t EntityPool::create() {
    ecs::Entity e;
    {
        std::unique_lock lock(owner_->registryMutex);
        e = owner_->registry.create();
        owner_->sceneContext()->modified = 1;
    }
    owner_->entityLists.markStructureChanged();
    return toId(e);
}

bool EntityPool::isAlive(std::uint32_t entity) const {
    if (isNullEntity(entity)) return false;
    std::shared_lock lock(owner_->registryMutex);
    return owner_->registry.valid(toEntity(entity));
}

// For a caller that already holds registryMutex; isAlive would lock it a second time on the same
// thread.
bool EntityPool::isAliveRaw(std::uint32_t entity) const {
    if (isNullEntity(entity)) return false;
    return owner_->registry.valid(toEntity(entity));
}
