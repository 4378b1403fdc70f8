#include "vulkan/renderdata/ViewportRenderDataImpl.h"

#include "scene/Structure.h"

#include <fmt/format.h>

ViewportRenderDataImpl::ViewportRenderDataImpl(Viewport& viewport, const RendererOptions& options, QThreadPool* pool)
    : buffers_(*viewport.context),
      preparation_(options, [this](std::uint16_t id) { return buffers_.records(id); }, pool),
      lights_(viewport.lightBuffer), pick_(*viewport.context) {
    preparation_.setLogName(fmt::format("Viewport {}", viewport.id));
}

// The preparation's own destructor waits for the jobs before the table goes.
ViewportRenderDataImpl::~ViewportRenderDataImpl() = default;

bool ViewportRenderDataImpl::build() {
    if (!pick_.ensureAndUpload()) return false;
    // A table missing an object still serves the other lists; its jobs write into the
    // preparation's own vectors and are never uploaded.
    buffers_.createInstanceBuffers();
    return preparation_.build();
}

void ViewportRenderDataImpl::uploadResults() {
    preparation_.uploadResults([this](std::uint16_t id, const std::vector<InstanceRecord>&) { buffers_.commitList(id); });
    buffers_.commitDerivedLists();
}

bool ViewportRenderDataImpl::updateViewData() {
    const std::shared_ptr<Structure> structure = preparation_.structure().lock();
    return structure && lights_.update(*structure);
}

void ViewportRenderDataImpl::waitIdle() { preparation_.waitIdle(); }

void ViewportRenderDataImpl::release() {
    preparation_.waitIdle();
    buffers_.releaseBuffers();
    pick_.destroy();
    // The viewport's light buffer goes with the device: the next commit fills it again.
    lights_.setNeedsRebuild();
}

void ViewportRenderDataImpl::setStructure(const std::weak_ptr<Structure>& structure) {
    preparation_.setStructure(structure);
}

bool ViewportRenderDataImpl::startJob(std::uint16_t listId) { return preparation_.startJob(listId); }
