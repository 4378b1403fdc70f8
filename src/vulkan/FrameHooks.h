#pragma once

#include <vulkan/vulkan.h>

#include <vector>

// The attachment the interface is drawn into: its extent, and whether it still holds the
// picture the interface drew into it the frame before (so that only what may have changed
// needs drawing again).
struct InterfaceTarget {
    VkExtent2D extent{0, 0};
    bool keepsPicture = false;
    // The attachment's image and view, when transfers may write the image too (it has
    // transfer-destination use): a view's image may then be blitted into it in place of the
    // draw that would show it 1:1. Null: every texture is drawn.
    VkImage image = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
};

// What the frame asks of the scene renderer. The renderer implements it and the main
// window hands it to the context; without one the frame only clears and presents.
class RendererHooks {
public:
    virtual ~RendererHooks() = default;

    virtual bool initialize() = 0;
    virtual void release() = 0;
    // After the swapchain and the viewport targets were re-created.
    virtual void resize() = 0;
    // Before acquire: commit render-list results, upload per-frame blocks.
    virtual void beginFrame() = 0;
    // The command buffer the scene is recorded into; null when there is nothing to submit.
    virtual VkCommandBuffer frameCommandBuffer() = 0;
    // Records the scene; runs on the render thread when threaded recording is on.
    virtual void recordFrame(VkCommandBuffer commandBuffer) = 0;
    // After recordFrame: false when the buffer it recorded holds no work (no view was drawn),
    // so that the frame submits only its interface pass.
    virtual bool frameHasWork() const { return true; }
    // After the frame's fence signalled.
    virtual void endFrame() = 0;
    // Every frame, also when nothing was presented.
    virtual void afterPresent() = 0;
};

// What the frame asks of the user-interface back end.
class UserInterfaceHooks {
public:
    virtual ~UserInterfaceHooks() = default;

    virtual bool initialize() = 0;
    virtual void shutdown() = 0;
    // Every layer draws itself (GUI thread).
    virtual void beginFrame() = 0;
    // Finalises the draw data: inline, or on the back end's own worker.
    virtual void renderOnThisThread() = 0;
    virtual void startRenderWorker() = 0;
    virtual void waitForRenderWorker() = 0;
    virtual void stopRenderWorker() = 0;
    // Before recordDrawData into a target that keeps its picture: the rectangles the next
    // recordDrawData will draw, when it draws only those; empty when it draws the whole
    // picture or nothing anew. Then the pass may draw them into the acquired image and copy
    // the rest of the picture from the kept one.
    virtual std::vector<VkRect2D> interfaceRedrawRects(const InterfaceTarget&) { return {}; }
    // After interfaceRedrawRects named rectangles, before the pass's rendering scope: the
    // views' images that begin those rectangles' redraw are copied into target.image (in
    // TRANSFER_DST_OPTIMAL), which the coming recordDrawData then leaves out.
    virtual void recordLeadingCopies(VkCommandBuffer, const InterfaceTarget&) {}
    // Draws the finished draw data inside the user-interface pass's rendering scope.
    virtual void recordDrawData(VkCommandBuffer commandBuffer, const InterfaceTarget& target) = 0;
    // Texture ids of the viewports' output images (made after new viewports were
    // initialised; removed when a viewport releases its images).
    virtual void createViewportTextureIds() = 0;
    virtual void removeTexture(void* textureId) = 0;
};
