#include "vulkan/renderdata/ViewportRenderDataImpl.h"

#include <fmt/format.h>

ViewportRenderDataImpl::ViewportRenderDataImpl(VulkanContext& context, std::int32_t viewportId,
                                               const RendererOptions& options, QThreadPool* pool)
    : buffers_(context),
      preparation_(options, [this](std::uint16_t id) { return buffers_.records(id); }, pool) {
    preparation_.setLogName(fmt::format("Viewport {}", viewportId));
}

// The preparation's own destructor waits for the jobs before the table goes.
ViewportRenderDataImpl::~ViewportRenderDataImpl() = default;

bool ViewportRenderDataImpl::build() {
    // A table missing an object still serves the other lists; its jobs write into the
    // preparation's own vectors and are never uploaded.
    buffers_.createInstanceBuffers();
    return preparation_.build();
}

void ViewportRenderDataImpl::uploadResults() {
    preparation_.uploadResults([this](std::uint16_t id, const std::vector<InstanceRecord>&) { buffers_.commitList(id); });
    buffers_.commitDerivedLists();
}

void ViewportRenderDataImpl::waitIdle() { preparation_.waitIdle(); }

void ViewportRenderDataImpl::release() {
    preparation_.waitIdle();
    buffers_.releaseBuffers();
}

void ViewportRenderDataImpl::setStructure(const std::weak_ptr<Structure>& structure) {
    preparation_.setStructure(structure);
}

bool ViewportRenderDataImpl::startJob(std::uint16_t listId) { return preparation_.startJob(listId); }
