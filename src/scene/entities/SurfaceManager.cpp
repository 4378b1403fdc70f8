/*
 * Creates surfaces in a structure and copies a surface within one structure or into another. A new
 * surface gets the components that the SurfaceHandle accessors fetch without a null check, so they
 * have to be attached here. A copy passes through a local record: the source is read under its
 * lock, the target entity is created, then the record is written under the target's lock.
 */
#include <mutex>
#include <optional>
#include <shared_mutex>

#include <fmt/format.h>

#include "scene/Structure.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/SurfaceComponents.h"
#include "scene/components/Tags.h"
#include "scene/entities/ManagerSupport.h"

using namespace Scene;

SurfaceHandle SurfaceManager::create() {
    const std::uint32_t id = owner_->entityPool.create();
    const ecs::Entity e = toEntity(id);
    std::unique_lock lock(owner_->registryMutex);
    ecs::Registry& registry = owner_->registry;
    registry.emplace<SurfaceComponent>(e);
    detail::attachFlags(registry, e);
    registry.emplace<UnionStyleComponent>(e, 0);
    // The counter is raised under the exclusive lock, so two threads can't hand out the same
    // number. From 4 it goes to 5 and the name becomes "Surface 5".
    ++nameCounter;
    registry.emplace<TagComponent>(e, fmt::format("Surface {:d}", nameCounter));
    registry.emplace<ModelMatrixComponent>(e);
    registry.emplace<OriginComponent>(e);
    registry.emplace<SpatialShiftComponent>(e);
    registry.emplace<SurfaceGridSizeComponent>(e);
    registry.emplace<SurfaceGridVectorsComponent>(e);
    registry.emplace<SurfaceMinMaxValueComponent>(e);
    registry.emplace<SurfaceVolumetricDataComponent>(e);
    return SurfaceHandle(owner_, id);
}

bool SurfaceManager::isSurface(std::uint32_t entity) const { return detail::isKind<SurfaceComponent>(*owner_, entity); }

bool SurfaceManager::hasSurfaces() const {
    std::shared_lock lock(owner_->registryMutex);
    return !owner_->registry.find<SurfaceComponent>()->empty();
}

std::uint32_t SurfaceManager::copyTo(std::uint32_t entity, Structure& target) {
    if (!isSurface(entity)) return kNullEntity;

    // The source is read completely under its own shared lock, which is released before
    // the target is written: with one structure as both, holding both would deadlock, and
    // two opposite copies could deadlock each other.
    struct Copy {
        // To carry over another component, add it here, in the read block and in the write block.
        // The name is left out: the copy gets its own from create().
        std::string note;
        bool lighting = false;
        Vec3d origin{};
        Vec3d shift{};
        SurfaceGridSizeComponent size;
        SurfaceGridVectorsComponent vectors;
        SurfaceMinMaxValueComponent range;
        SharedGridValues values;  // shared with the source until either is changed
        std::optional<RepeatComponent> repeat;
    } copy;
    {
        std::shared_lock lock(owner_->registryMutex);
        const ecs::Registry& registry = owner_->registry;
        const ecs::Entity e = toEntity(entity);
        // isSurface ran before this lock was taken, so the entity is checked again now that it
        // can't disappear.
        if (!registry.valid(e)) return kNullEntity;
        if (const auto* note = registry.tryGet<NoteComponent>(e)) copy.note = note->value;
        copy.lighting = registry.contains<EnableLightingComponent>(e);
        if (const auto* c = registry.tryGet<OriginComponent>(e)) copy.origin = c->value;
        if (const auto* c = registry.tryGet<SpatialShiftComponent>(e)) copy.shift = c->value;
        if (const auto* c = registry.tryGet<SurfaceGridSizeComponent>(e)) copy.size = *c;
        if (const auto* c = registry.tryGet<SurfaceGridVectorsComponent>(e)) copy.vectors = *c;
        if (const auto* c = registry.tryGet<SurfaceMinMaxValueComponent>(e)) copy.range = *c;
        if (const auto* c = registry.tryGet<SurfaceVolumetricDataComponent>(e)) copy.values = c->values;
        if (const auto* c = registry.tryGet<RepeatComponent>(e)) copy.repeat = *c;
    }

    // create() locks the target's registryMutex itself, so it has to finish before the lock below
    // is taken.
    SurfaceHandle surface = target.surfaceManager.create();
    if (!copy.note.empty()) surface.setNote(std::move(copy.note));
    surface.setLighting(copy.lighting);
    {
        std::unique_lock lock(target.registryMutex);
        ecs::Registry& registry = target.registry;
        const ecs::Entity e = toEntity(surface.entity);
        // create() has already attached these components with default values, hence replacing
        // rather than plain emplacing.
        registry.emplaceOrReplace<OriginComponent>(e, copy.origin);
        registry.emplaceOrReplace<SpatialShiftComponent>(e, copy.shift);
        registry.emplaceOrReplace<SurfaceGridSizeComponent>(e, copy.size);
        registry.emplaceOrReplace<SurfaceGridVectorsComponent>(e, copy.vectors);
        registry.emplaceOrReplace<SurfaceMinMaxValueComponent>(e, copy.range);
        registry.emplaceOrReplace<SurfaceVolumetricDataComponent>(e, std::move(copy.values));
        // create() attaches no repeat, so a source without one gives a copy without one, and
        // surfaceCenter then uses the range 0 to 1.
        if (copy.repeat) registry.emplaceOrReplace<RepeatComponent>(e, *copy.repeat);
        // The matrix is computed rather than copied, so this has to come after origin, shift and
        // vectors are in place.
        surface.updateSurfaceModelMatrix();
    }
    target.entityLists.markStructureChanged();
    return surface.entity;
}
