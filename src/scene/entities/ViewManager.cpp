/*
 * Creates views, alone or as a copy of another view, and keeps track of which camera is active.
 * The active camera is not stored as an id: it is the entity that carries both CameraComponent and
 * ActiveComponent. The methods take registryMutex in short blocks, because some of them call
 * others that lock it too.
 */
#include <mutex>
#include <shared_mutex>

#include <fmt/format.h>

#include "scene/Structure.h"
#include "scene/components/CameraData.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/Tags.h"
#include "scene/entities/ManagerSupport.h"

using namespace Scene;

// Takes no lock: the caller has to hold registryMutex exclusively, which also guards nameCounter.
void ViewManager::addViewComponents(std::uint32_t entity) {
    const ecs::Entity e = toEntity(entity);
    owner_->registry.emplace<CameraComponent>(e);
    ++nameCounter;
    owner_->registry.emplace<TagComponent>(e, fmt::format("View {:d}", nameCounter));
}

CameraHandle ViewManager::create() {
    const std::uint32_t id = owner_->entityPool.create();
    const ecs::Entity e = toEntity(id);
    {
        std::unique_lock lock(owner_->registryMutex);
        addViewComponents(id);
        owner_->registry.emplace<CameraData>(e);
        owner_->registry.emplace<CameraOSDDrawingComponent>(e);
    }
    // activeCamera() takes a shared lock, so the exclusive one above has to be released first. The
    // new view becomes active only if no camera is, so creating a second view does not switch away
    // from the first.
    if (isNullEntity(owner_->cameraManager.activeCamera())) {
        std::unique_lock lock(owner_->registryMutex);
        owner_->registry.emplace<ActiveComponent>(e);
    }
    return CameraHandle(owner_, id);
}

// Unlike create(), this never makes the new view active. A null or dead source is no error: the
// view then gets default camera and drawing data.
CameraHandle ViewManager::createCopy(std::uint32_t source) {
    const std::uint32_t id = owner_->entityPool.create();
    const ecs::Entity e = toEntity(id);
    std::unique_lock lock(owner_->registryMutex);
    ecs::Registry& registry = owner_->registry;
    addViewComponents(id);
    const bool sourceAlive = !isNullEntity(source) && registry.valid(toEntity(source));
    const CameraData* camera = sourceAlive ? registry.tryGet<CameraData>(toEntity(source)) : nullptr;
    // Copying gives the new record a mutex of its own; copy before emplacing, which may
    // move the source within its storage.
    CameraData copy = camera != nullptr ? *camera : CameraData{};
    registry.emplace<CameraData>(e, std::move(copy));
    CameraOSDDrawingComponent drawing;
    if (const auto* pen = sourceAlive ? registry.tryGet<CameraOSDDrawingComponent>(toEntity(source)) : nullptr) {
        // Only the pen's width and colour are taken over; everything else in the drawing component
        // starts at its default.
        drawing.lineWidth = pen->lineWidth;
        drawing.lineColor = pen->lineColor;
    }
    registry.emplace<CameraOSDDrawingComponent>(e, std::move(drawing));
    return CameraHandle(owner_, id);
}

bool ViewManager::isView(std::uint32_t entity) const { return detail::isKind<CameraComponent>(*owner_, entity); }

std::uint32_t CameraManager::activeCamera() const {
    std::shared_lock lock(owner_->registryMutex);
    const auto& cameras = *owner_->registry.find<CameraComponent>();
    const auto& active = *owner_->registry.find<ActiveComponent>();
    for (ecs::Entity e : cameras) {
        // ActiveComponent alone does not mark a camera, so the search runs over cameras and tests
        // each for it.
        if (active.contains(e)) return toId(e);
    }
    return kNullEntity;
}

// The old active camera is cleared first, so passing a null id or an entity that is not a view
// leaves no camera active. Active entities without CameraComponent keep their flag.
void CameraManager::setActiveCamera(std::uint32_t entity) {
    {
        std::unique_lock lock(owner_->registryMutex);
        for (ecs::Entity e : owner_->registry.view<CameraComponent, ActiveComponent>()) {
            owner_->registry.remove<ActiveComponent>(e);
        }
    }
    if (owner_->viewManager.isView(entity) && !EntityHandle(owner_, entity).isActive()) {
        std::unique_lock lock(owner_->registryMutex);
        owner_->registry.emplace<ActiveComponent>(toEntity(entity));
    }
}
