#pragma once

#include "vulkan/DeferredList.h"
#include "vulkan/Viewport.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>

class Structure;
class VulkanContext;

// The only strong owner of every viewport. New viewports are initialised at the start
// of the next frame; the frame code visits them under the frame lock.
class ViewportRegistry : public DeferredList<Viewport> {
public:
    explicit ViewportRegistry(VulkanContext& owner) : owner_(owner) {}
    ~ViewportRegistry() override = default;

    // A new viewport of this context with the next id (1, 2, ...), in the pending list.
    std::weak_ptr<Viewport> createViewport();
    std::int32_t takeNextId() { return static_cast<std::int32_t>(++nextViewportId_); }

    // Once per frame: initialises the pending viewports whose resources are wanted, makes
    // them live, resizes every live viewport's targets, starts every render list of each
    // new viewport that shows a structure and raises refreshRenderData for it. A viewport
    // that cannot be made (out of memory, thrown or reported) gives back what it got, stays
    // pending as failed and raises viewportFailed. Deferred viewports stay pending untouched.
    void update();
    // True while a pending viewport waits for the next update to be made.
    bool anyWanted();
    // Drops a viewport that never became live; true when it was pending.
    bool removePending(const std::shared_ptr<Viewport>& viewport);
    void forEach(const std::function<void(Viewport*)>& fn);
    // Frame start: every live viewport hands its finished render lists to the GPU.
    void commitAll();
    // Before pending document changes are applied, so that no job reads a structure
    // meanwhile.
    void waitAllIdle();
    // After they were applied: a viewport whose structure's entity lists were rebuilt
    // restarts every render list (the structure's flag is cleared), then every viewport
    // updates its per-view data; a view whose lists or lights changed is drawn next frame.
    // Locks: takes each structure's update mutex; the caller holds no structure lock.
    void updateRenderData();
    bool initializeAll();
    // Device tear-down: GPU resources of every viewport go, the viewports stay.
    void releaseAll();
    std::size_t liveCount();

    // Raised, at once, for every structure of a newly initialised viewport.
    std::function<void(const std::weak_ptr<Structure>&)> refreshRenderData;
    // Raised, after the update, for the structure of every viewport that could not be made.
    std::function<void(const std::weak_ptr<Structure>&)> viewportFailed;
    // The colour a viewport's image holds until something draws into it (opaque black
    // without this hook).
    std::function<std::array<float, 4>(const std::weak_ptr<Structure>&)> backgroundColor;

    std::shared_mutex frameLock;

private:
    VulkanContext& owner_;
    std::uint32_t nextViewportId_ = 0;
};
