/*
 * Carries out the events that change how scenes reach the screen: new viewports, present mode,
 * model quality, multisampling, and requests to redraw or to make the swapchain or renderer again.
 * The handlers get at the Vulkan context or the scene renderer through the main window's services
 * and skip the steps for which one is absent. Swapchain and renderer are not rebuilt in the
 * handlers; the context is only asked to do it. Quality and sample count are stored in the shared
 * RendererSettings, even when there is no window.
 */
#include "listeners/ListenerGroups.h"

#include "appcore/StructureList.h"
#include "commands/MainWindowServices.h"
#include "environment/RendererSettings.h"
#include "vulkan/Swapchain.h"
#include "vulkan/ViewportManager.h"
#include "vulkan/ViewportRegistry.h"
#include "vulkan/VulkanContext.h"
#include "vulkan/VulkanWindow.h"
#include "vulkan/renderer/SceneRenderer.h"

#include <algorithm>
#include <mutex>

namespace {

// Every caller asks for the structure's active camera.
constexpr std::uint32_t kStructuresActiveCamera = 0xFFFFFFFFu;

VulkanContext* vulkanOf(MainWindowServices* mainWindow) { return mainWindow ? mainWindow->vulkanContext() : nullptr; }

SceneRenderer* sceneRendererOf(MainWindowServices* mainWindow) {
    VulkanContext* vulkan = vulkanOf(mainWindow);
    // The cast gives null both for a context without a renderer and for a renderer of another
    // type, so callers have a single pointer to test.
    return vulkan ? dynamic_cast<SceneRenderer*>(vulkan->renderer()) : nullptr;
}

// The next frame draws every view again; the window is asked for that frame, so that a
// loop that waits for work wakes for it.
void redrawEveryView(VulkanContext& vulkan) {
    vulkan.viewports().forEach([](Viewport* viewport) { viewport->redrawDeadline = 0.0; });
    if (VulkanWindow* window = vulkan.window()) window->requestUpdate();
}

} // namespace

void RendererListeners::addFileViewport(AddFileViewportEvent&) {
    ViewportManager* viewports = mainWindow ? mainWindow->viewportManager() : nullptr;
    // Both are tested before addFile runs, so that no file is added to the list when no viewport
    // can be made for it.
    if (!viewports || !structures) return;
    viewports->createViewport(structures->addFile(), structures->currentStructure(), kStructuresActiveCamera);
}

void RendererListeners::requestSwapchainCheck(RequestSwapchainCheckEvent&) {
    if (VulkanContext* vulkan = vulkanOf(mainWindow)) vulkan->requestSwapchainResize();
}

void RendererListeners::recreateSwapchain(RecreateSwapchainEvent&) {
    if (VulkanContext* vulkan = vulkanOf(mainWindow)) vulkan->requestSwapchainRecreation();
}

void RendererListeners::setPresentMode(SetPresentModeEvent& event) {
    VulkanContext* vulkan = vulkanOf(mainWindow);
    if (!vulkan) return;
    // A mode the surface does not offer is ignored; the swapchain is made again all the same.
    vulkan->surface().setPresentMode(static_cast<VkPresentModeKHR>(event.presentMode));
    vulkan->requestSwapchainRecreation();
}

void RendererListeners::recreateRenderer(RecreateRendererEvent&) {
    if (VulkanContext* vulkan = vulkanOf(mainWindow)) vulkan->requestRendererRecreation();
}

void RendererListeners::setModelQuality(SetModelQualityEvent& event) {
    // Values outside 1 to 4 are drawn to the nearer end: 0 is stored as 1 and 9 as 4.
    RendererSettings::instance().modelQuality = std::clamp<std::uint8_t>(event.quality, 1, 4);
}

void RendererListeners::setMultisampling(SetMultisamplingEvent& event) {
    FrameRateSettings& frameRate = RendererSettings::instance().frameRateSettings;
    // Zero counts as one sample and larger requests stop at eight: 0 is stored as 1, 4 as 4 and 16
    // as 8.
    frameRate.msaaSamples = static_cast<std::int32_t>(event.samples == 0 ? 1u : std::min(event.samples, 8u));
    frameRate.msaaChosen = true;
    if (SceneRenderer* renderer = sceneRendererOf(mainWindow)) renderer->setSampleCount(event.samples);
    if (!mainWindow) return;
    // The event is enqueued with the bus mutex held; the structures are updated when the bus
    // delivers it, not within this call.
    std::lock_guard lock(mainWindow->eventBusMutex());
    mainWindow->eventBus().enqueue(UpdateAllStructuresEvent{});
}

void RendererListeners::refreshSelectionDisplay(RefreshSelectionDisplayEvent&) {
    SceneRenderer* renderer = sceneRendererOf(mainWindow);
    if (!renderer || !renderer->context()->hasDevice()) return;
    renderer->refreshSelectionDisplay();
    // The redraw is asked for after the refresh, so that the requested frame shows the new
    // selection display.
    redrawEveryView(*renderer->context());
}

void RenderDataListeners::markOffscreenTargetDirty(MarkOffscreenTargetDirtyEvent&) {
    // Only a flag is set here; no clearing is done in this handler.
    if (SceneRenderer* renderer = sceneRendererOf(mainWindow)) renderer->alphaBuffer().clearPending = 1;
}

void StructureAndImageListeners::clearViewportInspection(ClearViewportInspectionEvent&) {
    // The handler changes no inspection state itself; its whole effect is that the views are drawn
    // again.
    if (VulkanContext* vulkan = vulkanOf(mainWindow)) redrawEveryView(*vulkan);
}
