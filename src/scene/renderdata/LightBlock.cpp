/*
 * Refills a fixed-size light block from the structure's light list when something asks for it.
 * refresh copies the list first, then holds registryMutex shared while it looks for update
 * requests and copies the light data. List position i becomes slot i of the block. A true result
 * tells the caller that the block was refilled.
 */
#include "scene/renderdata/LightBlock.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/CommonComponents.h"

bool LightBlockState::refresh(Structure& structure) {
    // The copy waits for a list rebuild in progress.
    const EntityList lights = structure.entityLists.copy(&EntityListCache::lights);
    std::shared_lock lock(structure.registryMutex);
    const ecs::Registry& registry = structure.registry;
    const bool requested = std::any_of(lights.begin(), lights.end(), [&](std::uint32_t id) {
        const ecs::Entity e = toEntity(id);
        if (!registry.valid(e)) return false;
        const auto* request = registry.tryGet<Scene::UpdateRequestComponent>(e);
        return request != nullptr && request->value != 0;
    });
    if (!requested && !needsRebuild) return false;

    // Lights past the limit are dropped: 40 listed lights give a count of 32, yet a request on the
    // 40th still causes a refill.
    const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(lights.size(), kMaxLights));
    std::uint32_t enabled = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const ecs::Entity e = toEntity(lights[i]);
        const auto* data = registry.valid(e) ? registry.tryGet<Scene::LightDataComponent>(e) : nullptr;
        // A stale id keeps its record but adds nothing to the enabled count.
        if (data == nullptr) continue;
        block.lights[i] = *data;
        enabled += data->enabled;
    }
    block.count = count;
    block.enabledSum = enabled;
    needsRebuild = false;
    return true;
}
