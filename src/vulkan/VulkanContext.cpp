#include "vulkan/VulkanContext.h"

#include "app/settings/MessageBoxes.h"
#include "vulkan/FrameHooks.h"
#include "vulkan/RenderThread.h"
#include "vulkan/VulkanInstanceSetup.h"
#include "vulkan/VulkanResult.h"
#include "vulkan/VulkanWindow.h"

#include <fmt/format.h>

// Device creation is being built; until then these members stay empty.
class PipelineCache {};
class MemoryAllocator {};
class GpuImageRegistry {};
class Surface {};
class Swapchain {};
class ViewportRegistry {};

VkExtent2D adaptiveRenderExtent(bool adaptive, std::uint32_t width, std::uint32_t height) {
    if (adaptive && width <= 3840 && height <= 2160) return {3840, 2160};
    return {width, height};
}

VulkanContext::VulkanContext(VulkanInstanceSetup& instance, PhysicalDeviceInfo& device)
    : VulkanContext(instance, device, VulkanOptions::fromSettings()) {}

VulkanContext::VulkanContext(VulkanInstanceSetup& instance, PhysicalDeviceInfo& device, const VulkanOptions& options)
    : instance_(instance), physicalDevice_(device), options_(options), device_(instance) {
    if (options_.enableThreadedRecording) capabilities_.insert(DeviceCapability::ThreadedRecording);
    frameTimer_.start();
    renderThread_ = std::make_unique<RenderThread>(
        [this] {
            if (!renderer_) return;
            if (VkCommandBuffer commandBuffer = renderer_->frameCommandBuffer()) renderer_->recordFrame(commandBuffer);
        },
        options_.enableThreadedRecording);
}

VulkanContext::~VulkanContext() { renderThread_->stop(); }

void VulkanContext::setWindow(VulkanWindow* window) {
    window_ = window;
    if (window_) window_->setContext(this);
}

bool VulkanContext::createDevice() { return createDeviceObjects(true); }
bool VulkanContext::createOffscreenDevice() { return createDeviceObjects(false); }

bool VulkanContext::createDeviceObjects(bool) {
    frameState_ = FrameState::Creating;
    return failDevice("The Vulkan device of this build cannot be created yet.", "Cannot create logical Vulkan device!");
}

bool VulkanContext::failDevice(std::string message, const char* leadingText) {
    instance_.addError(std::move(message));
    const std::string report = formatVulkanReport(instance_, leadingText, true);
    showFatalErrorBox(report.c_str());
    destroyDevice();
    return false;
}

void VulkanContext::destroyDevice() {
    if (frameState_ == FrameState::TornDown) return;
    if (teardownHook_) teardownHook_();
    frameState_ = FrameState::TornDown;
    renderThread_->stop();
}

std::uint32_t VulkanContext::renderFrame() { return frameState_; }
bool VulkanContext::recreateRenderer() { return false; }
void VulkanContext::recreateSwapchain() {}

bool VulkanContext::checkResult(VkResult result, std::string_view callName) {
    if (result >= 0) return true;
    instance_.addError(fmt::format("{:s} failed and returned {:s}.", callName, vkResultName(result)));
    raiseQuitRequest();
    return false;
}

void VulkanContext::requestSwapchainResize() {}
void VulkanContext::requestSwapchainRecreation() {}

bool VulkanContext::submitAndWait(const RecordCommands&) { return false; }
SubmitTicket VulkanContext::submitAsync(const RecordCommands&) { return {}; }
bool VulkanContext::waitForSubmissions() { return false; }

void VulkanContext::updateRenderExtent(std::uint32_t windowWidth, std::uint32_t windowHeight) {
    renderExtent_ = adaptiveRenderExtent(options_.enableAdaptiveResize, windowWidth, windowHeight);
}

void VulkanContext::releaseSurface() {}
