#pragma once

#include "vulkan/Viewport.h"
#include "vulkan/renderdata/InstanceBufferTable.h"
#include "vulkan/renderdata/RenderDataPreparation.h"

#include <cstdint>
#include <memory>

class QThreadPool;
class RendererOptions;
class Structure;
class VulkanContext;

// A viewport's render data: the render-list jobs write straight into the host records
// of its instance buffers, and each frame's commit uploads what they built.
//
// Locks: every operation but elementCount runs under the preparation's mutex (through
// its calls); the buffer table is only touched while the jobs of its lists are idle.
class ViewportRenderDataImpl final : public ViewportRenderData {
public:
    ViewportRenderDataImpl(VulkanContext& context, std::int32_t viewportId, const RendererOptions& options,
                           QThreadPool* pool = nullptr);
    ~ViewportRenderDataImpl() override;

    bool build() override;
    // Waits for the jobs, uploads the lists with new records, then the counter, draw
    // and culled buffers.
    void uploadResults() override;
    void waitIdle() override;
    // Waits for the jobs, then destroys every Vulkan buffer; the host records stay.
    void release() override;
    void setStructure(const std::weak_ptr<Structure>& structure) override;
    bool startJob(std::uint16_t listId) override;

    // Records the passes may draw from the id's buffer, as the last commit left them.
    std::size_t elementCount(std::uint16_t listId) const { return buffers_.committedCount(listId); }
    InstanceBufferTable& instanceBuffers() { return buffers_; }
    RenderDataPreparation& preparation() { return preparation_; }

private:
    // Declared first: the jobs write its host records, so it outlives them.
    InstanceBufferTable buffers_;
    RenderDataPreparation preparation_;
};
