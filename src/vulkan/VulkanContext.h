#pragma once

#include "vulkan/DeviceCapabilitySet.h"
#include "vulkan/FrameTimer.h"
#include "vulkan/LogicalDevice.h"
#include "vulkan/VulkanOptions.h"

#include <vulkan/vulkan.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

class FilePreloader;
class GpuImageRegistry;
class MemoryAllocator;
class PipelineCache;
class PresentThread;
class QObject;
class RenderThread;
class RendererHooks;
class Surface;
class Swapchain;
class UserInterfaceHooks;
class ViewportRegistry;
class VulkanInstanceSetup;
class VulkanWindow;
struct PhysicalDeviceInfo;

// Frame states of the context.
namespace FrameState {
constexpr std::uint32_t NoDevice = 0;
constexpr std::uint32_t Creating = 1;
constexpr std::uint32_t Ready = 2;
constexpr std::uint32_t SwapchainRecreated = 3;
constexpr std::uint32_t Begun = 4;
constexpr std::uint32_t Recording = 5;
constexpr std::uint32_t Submitting = 6;
constexpr std::uint32_t Presenting = 8;
constexpr std::uint32_t TornDown = 16;
} // namespace FrameState

// The render extent for a window of w x h device pixels: with adaptive resizing a
// window up to 3840 x 2160 renders into 3840 x 2160, so resizing never reallocates.
VkExtent2D adaptiveRenderExtent(bool adaptive, std::uint32_t width, std::uint32_t height);

// What the frame does after an acquire, by its result. The suboptimal count grows
// with every suboptimal acquire and is reset only by a swapchain re-creation.
struct AcquireDecision {
    bool draw = false;              // the image was acquired and is drawn and presented
    bool skip = false;              // the frame presents nothing
    bool recreateSwapchain = false; // before the next frame is drawn
    bool fatal = false;             // the device or the surface is gone: report and quit
};
AcquireDecision decideAcquire(VkResult result, std::uint32_t& suboptimalCount);

// The outcome of submitAsync: ok, and the timeline value whose completion means the work is done.
struct SubmitTicket {
    LogicalDevice* device = nullptr;
    VkSemaphore timeline = VK_NULL_HANDLE;
    std::uint64_t value = 0;
    bool ok = false;
};

using RecordCommands = std::function<void(VkCommandBuffer&)>;

// The device, the presentation and the frame of the main window.
class VulkanContext {
public:
    // One slot per swapchain image. A driver may make more images than asked for (three are
    // asked for; a mailbox present mode often adds one or two), so there is room for eight.
    static constexpr std::size_t kFrameSlots = 8;

    VulkanContext(VulkanInstanceSetup& instance, PhysicalDeviceInfo& device);
    VulkanContext(VulkanInstanceSetup& instance, PhysicalDeviceInfo& device, const VulkanOptions& options);
    virtual ~VulkanContext();
    VulkanContext(const VulkanContext&) = delete;
    VulkanContext& operator=(const VulkanContext&) = delete;

    // Wiring by the owner. The window is linked back to this context.
    void setWindow(VulkanWindow* window);
    VulkanWindow* window() const { return window_; }
    void setRenderer(RendererHooks* renderer) { renderer_ = renderer; }
    RendererHooks* renderer() const { return renderer_; }
    void setUserInterface(UserInterfaceHooks* ui) { ui_ = ui; }
    UserInterfaceHooks* userInterface() const { return ui_; }
    // Runs first in destroyDevice (once): the owner saves the window geometry and the settings there.
    void setTeardownHook(std::function<void()> hook) { teardownHook_ = std::move(hook); }
    // The start-up preloader: device creation reads the pipeline cache through it, and
    // a renderer re-creation hands it the data files again. Without one the cache file is read directly.
    void setFilePreloader(FilePreloader* preloader) { preloader_ = preloader; }

    // Device, queue, per-frame objects, allocator, surface, swapchain, pipeline cache,
    // user-interface back end and viewports. Each failure is shown in the fatal box
    // and tears everything down again; false then.
    bool createDevice();
    // The same without a window, surface or swapchain (offscreen rendering, tests).
    bool createOffscreenDevice();
    // Nothing when already torn down.
    void destroyDevice();
    bool hasDevice() const { return device_.device() != VK_NULL_HANDLE; }

    std::uint32_t frameState() const { return frameState_.load(); }
    void setFrameState(std::uint32_t state) { frameState_.store(state); }

    // One frame; returns the frame state at exit.
    std::uint32_t renderFrame();
    bool recreateRenderer();
    void recreateSwapchain();
    // True for a non-negative result; otherwise the message goes into the error list and quit is requested.
    bool checkResult(VkResult result, std::string_view callName);
    // The platform window's surface is about to go: the swapchain goes first, and
    // frames do nothing afterwards.
    void releaseSurface();

    // Requests, raised by the window and by listeners, served by the next frame.
    void requestSwapchainResize();
    void requestSwapchainRecreation();
    void requestRendererRecreation() { rendererRecreationRequested_ = 1; }
    void raiseQuitRequest() { quitRequested_ = 1; }
    bool quitRequestPending() const { return quitRequested_.load() != 0; }
    bool swapchainResizeRequested() const { return swapchainResizeRequested_.load() != 0; }

    // Any thread. submitAndWait blocks until the GPU executed the work.
    bool submitAndWait(const RecordCommands& record);
    SubmitTicket submitAsync(const RecordCommands& record);
    bool waitForSubmissions();
    // Until the device has done all its work, under the queue's lock (the wait uses every
    // queue, which the frame's present may hold on its thread); nothing without a device.
    void waitDeviceIdle();
    // Guards every use of the graphics queue (submits, presents, waits for idle).
    std::mutex& queueMutex() { return queueMutex_; }
    VkSemaphore timelineSemaphore() const { return timelineSemaphore_; }
    std::uint64_t submissionCounter() const { return submissionCounter_.load(); }
    // Frames handed to presentation since the device was created.
    std::uint64_t presentedFrames() const { return presentedFrames_.load(); }
    // Frames whose scene went to the queue (GUI thread).
    std::uint64_t scenesSubmitted() const { return scenesSubmitted_; }
    // Whether the last frame's present still runs on the present thread or its result was not
    // taken yet (GUI thread). The next frame's submit, a swapchain or renderer re-creation and
    // the tear-down take it first; otherwise the GUI thread takes it as soon as it returned.
    bool presentOutstanding() const { return presentOut_ != 0; }

    void updateRenderExtent(std::uint32_t windowWidth, std::uint32_t windowHeight);
    VkExtent2D renderExtent() const { return renderExtent_; }
    // The swapchain's extent, or the render extent without presentation.
    VkExtent2D presentExtent() const;
    // The format of the views' images: the window's channel order where the device can write,
    // sample and copy images of it (see viewImageFormatFor), else R8G8B8A8_UNORM. Set when
    // the device is made.
    VkFormat viewImageFormat() const { return viewImageFormat_; }
    bool adaptiveResize() const { return options_.enableAdaptiveResize; }
    bool threadedRecording() const { return options_.enableThreadedRecording; }
    const VulkanOptions& options() const { return options_; }

    VulkanInstanceSetup& instance() { return instance_; }
    PhysicalDeviceInfo& physicalDevice() { return physicalDevice_; }
    LogicalDevice& device() { return device_; }
    DeviceCapabilitySet& capabilities() { return capabilities_; }
    const DeviceCapabilitySet& capabilities() const { return capabilities_; }
    MemoryAllocator& allocator() { return *allocator_; }
    GpuImageRegistry& images() { return *images_; }
    Surface& surface() { return *surface_; }
    Swapchain& swapchain() { return *swapchain_; }
    PipelineCache& pipelineCache() { return *pipelineCache_; }
    ViewportRegistry& viewports() { return *viewports_; }
    FrameTimer& frameTimer() { return frameTimer_; }
    RenderThread& renderThread() { return *renderThread_; }

private:
    bool createDeviceObjects(bool presentation);
    bool enableFeatures(std::string& missing);
    // Adds the message to the error list (unless empty) and shows the report led by leadingText.
    bool failDevice(std::string message, const char* leadingText);
    bool createSwapchainAndCache();
    void acquireAndPresent();
    struct PresentRequest {
        VkSwapchainKHR swapchain = VK_NULL_HANDLE;
        std::uint32_t imageIndex = 0;
        VkSemaphore wait = VK_NULL_HANDLE;
        std::uint64_t presentId = 0; // 0: without an id
    };
    // vkQueuePresentKHR; the caller holds the queue mutex.
    VkResult queuePresent(const PresentRequest& request);
    // After a present returned (GUI thread): the window learns of it, an out-of-date swapchain
    // is re-created at the next frame and a lost device or surface ends the program.
    void finishPresent(VkResult presented);
    // Waits for the present out on the present thread and finishes it; nothing when none is out.
    void collectPresent();
    bool replaceAcquireSemaphore(std::uint32_t slot);
    // The frame's scene, alone in a submission; the value of sceneTimeline_ it signals, 0 when
    // it failed.
    std::uint64_t submitScene(VkCommandBuffer sceneBuffer);
    void recordUserInterfacePass(VkCommandBuffer commandBuffer, std::uint32_t imageIndex);
    VkResult waitForTimeline(std::uint64_t value);
    SubmitTicket submitRecorded(const RecordCommands& record, bool wait, bool& submitted);

    VulkanInstanceSetup& instance_;
    PhysicalDeviceInfo& physicalDevice_;
    VulkanOptions options_;
    std::unique_ptr<PipelineCache> pipelineCache_;
    std::atomic<std::uint32_t> frameState_{FrameState::NoDevice};
    LogicalDevice device_;
    DeviceCapabilitySet capabilities_;
    std::unique_ptr<MemoryAllocator> allocator_;
    std::unique_ptr<GpuImageRegistry> images_;
    std::unique_ptr<Surface> surface_;
    std::unique_ptr<Swapchain> swapchain_;

    VkExtent2D renderExtent_{1920, 1080};
    RendererHooks* renderer_ = nullptr;
    UserInterfaceHooks* ui_ = nullptr;
    VulkanWindow* window_ = nullptr;
    std::function<void()> teardownHook_;

    FrameTimer frameTimer_;
    std::unique_ptr<ViewportRegistry> viewports_;
    std::unique_ptr<RenderThread> renderThread_;
    // With threaded recording the frame's present runs there (not with a wait for each present).
    std::unique_ptr<PresentThread> presentThread_;
    // Lives on the GUI thread: the present thread asks it to finish a present that returned.
    std::unique_ptr<QObject> presentCollector_;
    // The present thread's number of the present out, 0 when none (GUI thread).
    std::uint64_t presentOut_ = 0;
    // Written by the present, read after the present thread's wait.
    VkResult presentResult_ = VK_SUCCESS;

    std::atomic<std::uint32_t> swapchainResizeRequested_{0};
    std::atomic<std::uint32_t> rendererRecreationRequested_{0};
    std::atomic<std::uint32_t> quitRequested_{0};
    std::atomic<std::uint32_t> swapchainRecreationForced_{0};

    struct FrameSlot {
        VkCommandPool commandPool = VK_NULL_HANDLE;
        VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
        VkSemaphore imageAcquired = VK_NULL_HANDLE;
        VkSemaphore renderDone = VK_NULL_HANDLE;
    };
    std::array<FrameSlot, kFrameSlots> slots_{};
    std::uint32_t acquireSlot_ = 0;
    VkFence frameFence_ = VK_NULL_HANDLE;
    // Counts the scenes submitted: the interface pass waits for its frame's value. A binary
    // semaphore would do too, but a driver that submits on a thread of its own may hold the
    // submission that waits for one until the signalling work has run, so that the caller
    // would sit out the whole scene and the device then wait for the interface pass.
    VkSemaphore sceneTimeline_ = VK_NULL_HANDLE;
    std::uint64_t scenesSubmitted_ = 0;
    bool presentation_ = false;
    VkFormat viewImageFormat_ = VK_FORMAT_R8G8B8A8_UNORM;
    FilePreloader* preloader_ = nullptr;

    std::mutex queueMutex_;
    VkSemaphore timelineSemaphore_ = VK_NULL_HANDLE;
    std::atomic<std::uint64_t> submissionCounter_{0};
    std::atomic<std::uint64_t> presentedFrames_{0};
};
