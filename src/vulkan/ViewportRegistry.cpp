#include "vulkan/ViewportRegistry.h"

#include "environment/Logging.h"
#include "environment/RendererSettings.h"
#include "scene/Structure.h"
#include "vulkan/FrameHooks.h"
#include "vulkan/VulkanContext.h"
#include "vulkan/renderdata/ViewportRenderDataImpl.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <new>

std::weak_ptr<Viewport> ViewportRegistry::createViewport() {
    auto viewport = std::make_unique<Viewport>(&owner_, takeNextId());
    viewport->setRenderData(std::make_unique<ViewportRenderDataImpl>(*viewport, RendererSettings::instance()));
    return add(std::move(viewport));
}

namespace {

// A view whose device memory runs out must not take the process and every open document
// with it: the allocation fails like any other.
bool initializeGuarded(Viewport& viewport) {
    try {
        return viewport.initialize();
    } catch (const std::bad_alloc&) {
    } catch (const std::exception&) {
    }
    return false;
}

void releaseGuarded(Viewport& viewport) {
    try {
        viewport.release();
    } catch (...) {
    }
}

} // namespace

bool ViewportRegistry::anyWanted() {
    std::lock_guard pendingLock(pendingMutex);
    return std::any_of(pending.begin(), pending.end(), [](const std::shared_ptr<Viewport>& viewport) {
        return viewport && viewport->resourceState() == ViewResources::Wanted;
    });
}

void ViewportRegistry::update() {
    std::lock_guard pendingLock(pendingMutex);
    if (!anyWanted()) return;
    std::unique_lock exclusive(frameLock);

    std::vector<std::weak_ptr<Structure>> refreshed;
    std::vector<std::shared_ptr<Viewport>> made;
    std::vector<std::shared_ptr<Viewport>> showing;
    std::vector<std::weak_ptr<Structure>> failed;
    for (const std::shared_ptr<Viewport>& viewport : pending) {
        if (!viewport || viewport->resourceState() != ViewResources::Wanted) continue;
        if (initializeGuarded(*viewport)) {
            viewport->setResourceState(ViewResources::Made);
            made.push_back(viewport);
            if (!viewport->structure().expired()) {
                refreshed.push_back(viewport->structure());
                showing.push_back(viewport);
            }
            viewport->commitRenderData();
            if (viewport->renderData) viewport->renderData->waitIdle();
        } else {
            // Whatever the attempt made is given back; the view waits to be shown again.
            qCWarning(logCategoryVulkan(), "failed to create viewport");
            releaseGuarded(*viewport);
            viewport->setResourceState(ViewResources::Failed);
            failed.push_back(viewport->structure());
        }
    }
    std::erase_if(pending, [](const std::shared_ptr<Viewport>& viewport) {
        return viewport && viewport->resourceState() == ViewResources::Made;
    });
    {
        std::lock_guard liveLock(liveMutex);
        live.insert(live.end(), made.begin(), made.end());
        for (const std::shared_ptr<Viewport>& viewport : live) viewport->resizeTargets();
    }
    // A structure shown again keeps its entity lists, so no list rebuild starts its jobs; the
    // refresh below leaves out the surface grid boxes, and its listener reaches only views
    // whose binding is live already (a job still busy drops the second request).
    for (const std::shared_ptr<Viewport>& viewport : showing)
        if (viewport->renderData)
            for (const std::uint16_t id : RenderListGroups::kAll) viewport->renderData->startJob(id);
    if (refreshRenderData)
        for (const std::weak_ptr<Structure>& structure : refreshed) refreshRenderData(structure);
    if (viewportFailed)
        for (const std::weak_ptr<Structure>& structure : failed) viewportFailed(structure);
    if (UserInterfaceHooks* ui = owner_.userInterface()) ui->createViewportTextureIds();
}

namespace {

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

bool ViewportRegistry::removePending(const std::shared_ptr<Viewport>& viewport) {
    std::lock_guard pendingLock(pendingMutex);
    const std::size_t before = pending.size();
    std::erase(pending, viewport);
    return pending.size() < before;
}

void ViewportRegistry::forEach(const std::function<void(Viewport*)>& fn) {
    std::shared_lock shared(frameLock);
    std::lock_guard liveLock(liveMutex);
    for (const std::shared_ptr<Viewport>& viewport : live) fn(viewport.get());
}

void ViewportRegistry::commitAll() {
    forEach([](Viewport* viewport) { viewport->commitRenderData(); });
}

void ViewportRegistry::waitAllIdle() {
    forEach([](Viewport* viewport) {
        if (viewport->renderData) viewport->renderData->waitIdle();
    });
}

void ViewportRegistry::updateRenderData() {
    std::vector<std::shared_ptr<Structure>> changed;
    forEach([&](Viewport* viewport) {
        std::shared_ptr<Structure> structure = viewport->structure().lock();
        if (!structure || !viewport->renderData) return;
        bool listsChanged = false;
        SceneChange change;
        {
            std::lock_guard lock(structure->entityLists.updateMutex);
            listsChanged = structure->entityLists.listsChanged != 0;
            if (listsChanged) change = structure->entityLists.change;
        }
        // Only the lists that read what changed start again; the others keep their records.
        if (listsChanged) {
            viewport->renderData->applyChange(change, steadySeconds());
            changed.push_back(std::move(structure));
        }
        // A view whose lists or lights changed is drawn again at the next frame.
        if (viewport->renderData->updateViewData() || listsChanged) viewport->redrawDeadline = 0.0;
    });
    // Cleared after the walk: two viewports of one structure both restart.
    // A change whose lists are still to be rebuilt stays for the rebuild's restart.
    for (const std::shared_ptr<Structure>& structure : changed) {
        std::lock_guard lock(structure->entityLists.updateMutex);
        structure->entityLists.listsChanged = 0;
        if (structure->entityLists.pendingUpdateLevel == 0) structure->entityLists.change.clear();
    }
}

bool ViewportRegistry::initializeAll() {
    std::lock_guard liveLock(liveMutex);
    bool ok = true;
    for (const std::shared_ptr<Viewport>& viewport : live) ok = viewport->initialize() && ok;
    return ok;
}

void ViewportRegistry::releaseAll() {
    std::lock_guard liveLock(liveMutex);
    for (const std::shared_ptr<Viewport>& viewport : live) viewport->release();
}

std::size_t ViewportRegistry::liveCount() {
    std::lock_guard liveLock(liveMutex);
    return live.size();
}
