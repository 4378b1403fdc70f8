/*
 * Takes the loaded structures one at a time, copies each surface through its source's surface
 * manager, then files an update request for the copy and selects it. A single update of the target
 * at the end serves all copies together.
 */
#include "commands/VolumetricImport.h"

#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/components/CommonComponents.h"

#include <mutex>
#include <optional>
#include <shared_mutex>

std::size_t copyImportedSurfaces(Structure& target, const std::vector<std::weak_ptr<Structure>>& loaded,
                                 const std::function<void()>& noSurfaces) {
    target.selection.clearAll();
    std::size_t copied = 0;
    for (const std::weak_ptr<Structure>& weak : loaded) {
        const std::shared_ptr<Structure> source = weak.lock();
        // A structure that has gone since the load is skipped silently; noSurfaces is not called
        // for it.
        if (!source) continue;
        const EntityList surfaces = source->entityLists.copy(&EntityListCache::surfaces);
        if (surfaces.empty()) {
            if (noSurfaces) noSurfaces();
            continue;
        }
        for (const std::uint32_t surface : surfaces) {
            const std::uint32_t copy = source->surfaceManager.copyTo(surface, target);
            if (copy == kNullEntity) continue;
            // An iso value the reader chose for the data (one that shows it) goes along;
            // the copy takes no other style of the loaded surface.
            std::optional<float> iso;
            {
                // The shared lock ends with this block, before the target's exclusive lock is
                // taken, so this function never holds both at once.
                std::shared_lock lock(source->registryMutex);
                if (const auto* c = source->registry.tryGet<Scene::IsoValueComponent>(toEntity(surface))) iso = c->value;
            }
            {
                std::unique_lock lock(target.registryMutex);
                EntityHandle(&target, copy).setUpdateRequest(3);
                if (iso) SurfaceHandle(&target, copy).setIsoValue(*iso);
            }
            target.selection.setSelected(copy, true);
            ++copied;
        }
    }
    // With nothing copied there is no update, though the selection stays cleared.
    if (copied > 0) ApplyPendingUpdate{}.execute(target);
    return copied;
}
