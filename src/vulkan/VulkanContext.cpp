/*
 * Creates the logical device with all that lives on it, draws and presents a frame for each
 * renderFrame call, and submits one-off command buffers for other code. Device creation runs in a
 * fixed order, and a failure goes through failDevice, which reports it and calls destroyDevice.
 * The graphics queue is shared by the frame, the present thread and submitRecorded, so queueMutex_
 * guards it. One timeline semaphore counts scenes and another counts one-off submissions. A
 * present handed to the present thread stays open until collectPresent, which has to run before
 * the swapchain is changed or destroyed.
 */
#include "vulkan/VulkanContext.h"

#include "environment/FilePreloader.h"
#include "environment/Logging.h"
#include "environment/MessageBoxes.h"
#include "vulkan/FrameHooks.h"
#include "vulkan/GpuImage.h"
#include "vulkan/ImageBarriers.h"
#include "vulkan/MemoryAllocator.h"
#include "vulkan/PipelineCache.h"
#include "vulkan/PresentThread.h"
#include "vulkan/RenderThread.h"
#include "vulkan/Swapchain.h"
#include "vulkan/UiRenderer.h"
#include "vulkan/ViewportRegistry.h"
#include "vulkan/VulkanInstanceSetup.h"
#include "vulkan/VulkanResult.h"
#include "vulkan/VulkanWindow.h"

#include <QObject>
#include <QVulkanFunctions>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <future>

namespace {

// In nanoseconds: 200 ms for an acquire, 5 ms for one slice of a timeline wait and 100 ms for a
// present wait. A timed-out acquire skips the frame, while a timed-out slice is simply waited for
// again.
constexpr std::uint64_t kAcquireTimeoutNs = 200'000'000;
constexpr std::uint64_t kTimelineSliceNs = 5'000'000;
constexpr std::uint64_t kPresentWaitNs = 100'000'000;

constexpr const char* kCannotCreateDevice = "Cannot create logical Vulkan device!";

} // namespace

// With adaptive on, any window that fits in 3840 x 2160 gets exactly that extent, so resizing
// within it leaves the render extent alone: 1920 x 1080 gives 3840 x 2160. If one side is larger,
// as in 3840 x 2400, the window's own size is used.
VkExtent2D adaptiveRenderExtent(bool adaptive, std::uint32_t width, std::uint32_t height) {
    if (adaptive && width <= 3840 && height <= 2160) return {3840, 2160};
    return {width, height};
}

// Sorts an acquire result into draw, skip or fatal. The counter belongs to the caller and lives
// across frames: the first four suboptimal results still draw, and the fifth skips the frame and
// asks for a new swapchain. An out-of-date result does so at once, whereas a timeout only skips.
AcquireDecision decideAcquire(VkResult result, std::uint32_t& suboptimalCount) {
    AcquireDecision decision;
    if (result == VK_ERROR_DEVICE_LOST || result == VK_ERROR_SURFACE_LOST_KHR) {
        decision.fatal = true;
        decision.skip = true;
        return decision;
    }
    if (result == VK_SUBOPTIMAL_KHR) ++suboptimalCount;
    const bool failed = result != VK_SUCCESS && result != VK_SUBOPTIMAL_KHR;
    if (failed || suboptimalCount > 4) {
        decision.skip = true;
        decision.recreateSwapchain = result == VK_SUBOPTIMAL_KHR || result == VK_ERROR_OUT_OF_DATE_KHR;
        return decision;
    }
    decision.draw = true;
    return decision;
}

VulkanContext::VulkanContext(VulkanInstanceSetup& instance, PhysicalDeviceInfo& device)
    : VulkanContext(instance, device, VulkanOptions::fromSettings()) {}

VulkanContext::VulkanContext(VulkanInstanceSetup& instance, PhysicalDeviceInfo& device, const VulkanOptions& options)
    : instance_(instance), physicalDevice_(device), options_(options),
      pipelineCache_(std::make_unique<PipelineCache>(*this)), device_(instance),
      allocator_(std::make_unique<MemoryAllocator>(*this)), images_(std::make_unique<GpuImageRegistry>()),
      surface_(std::make_unique<Surface>(*this)), swapchain_(std::make_unique<Swapchain>(*this)),
      viewports_(std::make_unique<ViewportRegistry>(*this)) {
    instance_.setChosenDevice(device.handle);
    if (options_.enableThreadedRecording) capabilities_.insert(DeviceCapability::ThreadedRecording);
    frameTimer_.start();
    // The callback runs on the render thread. The renderer may not be set yet, and
    // frameCommandBuffer may give no buffer; in both cases nothing is recorded.
    renderThread_ = std::make_unique<RenderThread>(
        [this] {
            if (!renderer_) return;
            if (VkCommandBuffer commandBuffer = renderer_->frameCommandBuffer()) renderer_->recordFrame(commandBuffer);
        },
        options_.enableThreadedRecording);
    presentThread_ = std::make_unique<PresentThread>();
    presentCollector_ = std::make_unique<QObject>();
}

VulkanContext::~VulkanContext() {
    // The threads run callbacks that use this object's members, so they stop before any member is
    // destroyed.
    renderThread_->stop();
    presentThread_->stop();
    // Drops a finish the present thread may have asked for.
    presentCollector_.reset();
    // The window may have been given to another context meanwhile; its pointer is cleared only
    // when it still leads here.
    if (window_ && window_->context() == this) window_->setContext(nullptr);
}

// The old window lets go of this context before the new one is stored, so two windows never both
// point here through this call. Null detaches the window.
void VulkanContext::setWindow(VulkanWindow* window) {
    if (window_ && window_ != window && window_->context() == this) window_->setContext(nullptr);
    window_ = window;
    if (window_) window_->setContext(this);
}

// The swapchain's extent is preferred because the surface may already report a size that no image
// has yet. Without presentation the render extent stands in for both.
VkExtent2D VulkanContext::presentExtent() const {
    if (presentation_ && swapchain_->handle()) return swapchain_->extent();
    if (presentation_) return surface_->extent();
    return renderExtent_;
}

void VulkanContext::updateRenderExtent(std::uint32_t windowWidth, std::uint32_t windowHeight) {
    renderExtent_ = adaptiveRenderExtent(options_.enableAdaptiveResize, windowWidth, windowHeight);
}

bool VulkanContext::createDevice() { return createDeviceObjects(true); }
bool VulkanContext::createOffscreenDevice() { return createDeviceObjects(false); }

// Common way out of a failed device creation; it returns false so that callers can return its
// result directly. An empty message means that the errors are in the instance's list already. The
// report is built and shown before destroyDevice takes the partly built device down.
bool VulkanContext::failDevice(std::string message, const char* leadingText) {
    if (!message.empty()) instance_.addError(std::move(message));
    const std::string report = formatVulkanReport(instance_, leadingText, true);
    showFatalErrorBox(report.c_str());
    destroyDevice();
    return false;
}

// Fills the enabled feature structs from the offered ones and notes optional features as
// capabilities. The structs start out zeroed, so a feature is off unless it is switched on here.
// On false, missing holds the text for the first required feature that the device lacks.
bool VulkanContext::enableFeatures(std::string& missing) {
    PhysicalDeviceInfo& info = physicalDevice_;
    info.enabledFeatures = VkPhysicalDeviceFeatures2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    info.enabledFeatures11 = VkPhysicalDeviceVulkan11Features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES};
    info.enabledFeatures12 = VkPhysicalDeviceVulkan12Features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
    info.enabledFeatures13 = VkPhysicalDeviceVulkan13Features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
    if (info.features.features.shaderStorageImageMultisample) {
        info.enabledFeatures.features.shaderStorageImageMultisample = VK_TRUE;
        capabilities_.insert(DeviceCapability::StorageImageMultisample);
    }

    // Once one feature is missing, later calls return without a change, so the message names the
    // first one. The calls can therefore stand in a plain list, with missing tested after each
    // group.
    auto require = [&missing](const char* version, const char* name, VkBool32 offered, VkBool32& enabled) {
        if (!missing.empty()) return false;
        if (!offered) {
            missing = fmt::format("The Vulkan {:s} feature \"{:s}\" is not supported by your graphics card and/or the "
                                  "corresponding driver.",
                                  version, name);
            return false;
        }
        enabled = VK_TRUE;
        return true;
    };
// The member's name serves three times: to read what is offered, to set what is enabled, and as
// text in the error message.
#define VX_REQUIRE(version, available, enabledStruct, member) \
    require(version, #member, available.member, enabledStruct.member)

    const VkPhysicalDeviceFeatures& core = info.features.features;
    VkPhysicalDeviceFeatures& coreOn = info.enabledFeatures.features;
    VX_REQUIRE("1.0", core, coreOn, drawIndirectFirstInstance);
    VX_REQUIRE("1.0", core, coreOn, independentBlend);
    VX_REQUIRE("1.0", core, coreOn, samplerAnisotropy);
    VX_REQUIRE("1.0", core, coreOn, fragmentStoresAndAtomics);
    VX_REQUIRE("1.0", core, coreOn, fillModeNonSolid);
    VX_REQUIRE("1.0", core, coreOn, multiDrawIndirect);
    VX_REQUIRE("1.0", core, coreOn, vertexPipelineStoresAndAtomics);
    VX_REQUIRE("1.0", core, coreOn, shaderInt16);
    VX_REQUIRE("1.0", core, coreOn, shaderInt64);
    if (!missing.empty()) return false;
    capabilities_.insert(DeviceCapability::ShaderInt64);
    if (core.wideLines) {
        coreOn.wideLines = VK_TRUE;
        capabilities_.insert(DeviceCapability::WideLines);
    }
    if (core.largePoints) {
        coreOn.largePoints = VK_TRUE;
        capabilities_.insert(DeviceCapability::LargePoints);
    }
    // Erased first because capabilities_ outlives a device: a value left from an earlier creation
    // must not stand when the feature is not enabled this time. The erase calls further down do
    // the same for their capabilities.
    capabilities_.erase(DeviceCapability::StorageWriteWithoutFormat);
    if (core.shaderStorageImageWriteWithoutFormat) {
        coreOn.shaderStorageImageWriteWithoutFormat = VK_TRUE;
        capabilities_.insert(DeviceCapability::StorageWriteWithoutFormat);
    }

    VX_REQUIRE("1.1", info.features11, info.enabledFeatures11, storageBuffer16BitAccess);
    VX_REQUIRE("1.1", info.features11, info.enabledFeatures11, uniformAndStorageBuffer16BitAccess);
    VX_REQUIRE("1.1", info.features11, info.enabledFeatures11, shaderDrawParameters);

    VX_REQUIRE("1.2", info.features12, info.enabledFeatures12, bufferDeviceAddress);
    VX_REQUIRE("1.2", info.features12, info.enabledFeatures12, scalarBlockLayout);
    VX_REQUIRE("1.2", info.features12, info.enabledFeatures12, shaderInt8);
    VX_REQUIRE("1.2", info.features12, info.enabledFeatures12, storageBuffer8BitAccess);
    VX_REQUIRE("1.2", info.features12, info.enabledFeatures12, timelineSemaphore);
    VX_REQUIRE("1.2", info.features12, info.enabledFeatures12, uniformAndStorageBuffer8BitAccess);
    VX_REQUIRE("1.2", info.features12, info.enabledFeatures12, vulkanMemoryModel);
    VX_REQUIRE("1.2", info.features12, info.enabledFeatures12, vulkanMemoryModelDeviceScope);
    if (!missing.empty()) return false;

    // Optional: both the device and the setting must allow it, and its absence is no error.
    if (info.features12.shaderBufferInt64Atomics && options_.enableAtomic64) {
        info.enabledFeatures12.shaderBufferInt64Atomics = VK_TRUE;
        capabilities_.insert(DeviceCapability::Atomic64);
    }
    capabilities_.erase(DeviceCapability::IntelMesaAtomic64Fix);
    if (capabilities_.contains(DeviceCapability::Atomic64) && options_.fixIntelMesaAtomic64 &&
        info.driverProperties.driverID == VK_DRIVER_ID_INTEL_OPEN_SOURCE_MESA)
        capabilities_.insert(DeviceCapability::IntelMesaAtomic64Fix);
    capabilities_.erase(DeviceCapability::Float16);
    if (info.features12.shaderFloat16 && options_.enableFloat16) {
        info.enabledFeatures12.shaderFloat16 = VK_TRUE;
        capabilities_.insert(DeviceCapability::Float16);
    }
    capabilities_.erase(DeviceCapability::IntelFloat16Fix);
    // The value 2 sets the fix on every driver and leaves Float16 as decided above. The value 1
    // acts only on Intel's proprietary Windows driver, and there it also takes Float16 back, both
    // the capability and the feature bit, so that the two never disagree.
    if (options_.fixIntelFloat16 == 2) {
        capabilities_.insert(DeviceCapability::IntelFloat16Fix);
    } else if (options_.fixIntelFloat16 == 1 &&
               info.driverProperties.driverID == VK_DRIVER_ID_INTEL_PROPRIETARY_WINDOWS) {
        capabilities_.insert(DeviceCapability::IntelFloat16Fix);
        capabilities_.erase(DeviceCapability::Float16);
        info.enabledFeatures12.shaderFloat16 = VK_FALSE;
    }

    VX_REQUIRE("1.3", info.features13, info.enabledFeatures13, dynamicRendering);
    VX_REQUIRE("1.3", info.features13, info.enabledFeatures13, shaderDemoteToHelperInvocation);
    VX_REQUIRE("1.3", info.features13, info.enabledFeatures13, synchronization2);
    VX_REQUIRE("1.3", info.features13, info.enabledFeatures13, maintenance4);
#undef VX_REQUIRE
    return missing.empty();
}

// Builds the whole device, with a surface and swapchain when presentation is true and without them
// for offscreen work. Each stage uses handles from the ones before it, so the order matters:
// device, queue, surface, pools, semaphores, allocator, swapchain and pipeline cache, interface,
// viewports.
bool VulkanContext::createDeviceObjects(bool presentation) {
    // This must leave the TornDown state before anything can fail: destroyDevice returns at once
    // in that state, and failDevice would then free nothing.
    frameState_ = FrameState::Creating;
    presentation_ = presentation;
    viewImageFormat_ = VK_FORMAT_R8G8B8A8_UNORM;
    if (device_.device()) return failDevice("Vulkan device does already exist!", kCannotCreateDevice);
    PhysicalDeviceInfo& info = physicalDevice_;
    const VkPhysicalDeviceLimits& limits = info.properties.limits;

    for (std::uint32_t i = 0; i < info.memoryProperties.memoryTypeCount && i < VK_MAX_MEMORY_TYPES; ++i) {
        const VkMemoryType& type = info.memoryProperties.memoryTypes[i];
        // The mask keeps the device-local, host-visible, host-coherent and host-cached bits. Flags
        // of 0x1 pass, while 0x7, device memory that the host can map, does not. The loop ends at
        // the first type that passes, whether or not its heap then qualifies.
        if ((type.propertyFlags & 0xF) != VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT) continue;
        if (type.heapIndex < info.memoryProperties.memoryHeapCount &&
            (info.memoryProperties.memoryHeaps[type.heapIndex].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT)) {
            const VkPhysicalDeviceType kind = info.properties.deviceType;
            if (kind == VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU || kind == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU ||
                kind == VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU)
                capabilities_.insert(DeviceCapability::DedicatedDeviceMemory);
        }
        break;
    }

    // Dynamic rendering and synchronization2 are core in 1.3; a 1.3 driver need not list them.
    const bool core13 = VK_API_VERSION_MAJOR(info.properties.apiVersion) > 1 ||
                        VK_API_VERSION_MINOR(info.properties.apiVersion) >= 3;
    const bool hasSwapchain = info.hasExtension(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
    if (hasSwapchain) capabilities_.insert(DeviceCapability::Swapchain);
    // An offscreen device presents nothing and can do without the extension.
    if (presentation && !hasSwapchain)
        return failDevice(fmt::format("The required Vulkan extension \"{:s}\" was not found.",
                                      VK_KHR_SWAPCHAIN_EXTENSION_NAME),
                          kCannotCreateDevice);
    for (const char* name : {VK_KHR_DYNAMIC_RENDERING_EXTENSION_NAME, VK_KHR_SYNCHRONIZATION_2_EXTENSION_NAME,
                             VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME}) {
        // Push descriptors are not part of the 1.3 core, so the driver has to list that extension
        // whatever its version.
        const bool isCore = core13 && std::strcmp(name, VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME) != 0;
        if (!info.hasExtension(name) && !isCore)
            return failDevice(fmt::format("The required Vulkan extension \"{:s}\" was not found.", name),
                              kCannotCreateDevice);
    }
    capabilities_.insert(DeviceCapability::DynamicRendering);

    const float anisotropy = limits.maxSamplerAnisotropy;
    // The steps add up: a limit of 8 sets the 2x, 4x and 8x capabilities but not 16x.
    if (anisotropy >= 2.0f) capabilities_.insert(DeviceCapability::Anisotropy2x);
    if (anisotropy >= 4.0f) capabilities_.insert(DeviceCapability::Anisotropy4x);
    if (anisotropy >= 8.0f) capabilities_.insert(DeviceCapability::Anisotropy8x);
    if (anisotropy >= 16.0f) capabilities_.insert(DeviceCapability::Anisotropy16x);
    if (options_.enablePipelineCache) capabilities_.insert(DeviceCapability::PipelineCache);
    if (instance_.validationLayerEnabled()) capabilities_.insert(DeviceCapability::ValidationLayer);

    QueueFamilySelection& queues = info.queueFamilies;
    if (!queues.select(info.queueFamilyProperties) || queues.queueCreateInfos.empty())
        return failDevice("Initialization of Vulkan queue families failed!", kCannotCreateDevice);
    // Zero valid bits means that this queue family writes no timestamps.
    if (queues.families[queues.graphicsFamily].timestampValidBits > 0)
        capabilities_.insert(DeviceCapability::QueueTimestamps);

    // A sample count is of use only when colour and depth attachments both offer it. If colour
    // offers 2, 4 and 8 and depth only 2 and 4, the capabilities end at 4x.
    const VkSampleCountFlags samples = limits.framebufferColorSampleCounts & limits.framebufferDepthSampleCounts;
    if (samples & VK_SAMPLE_COUNT_2_BIT) capabilities_.insert(DeviceCapability::Msaa2x);
    if (samples & VK_SAMPLE_COUNT_4_BIT) capabilities_.insert(DeviceCapability::Msaa4x);
    if (samples & VK_SAMPLE_COUNT_8_BIT) capabilities_.insert(DeviceCapability::Msaa8x);
    if (info.depthStencilResolveProperties.supportedDepthResolveModes & VK_RESOLVE_MODE_AVERAGE_BIT)
        capabilities_.insert(DeviceCapability::DepthResolveAverage);
    if (queues.transferFamily != queues.graphicsFamily) capabilities_.insert(DeviceCapability::DedicatedTransferQueue);

    std::vector<const char*> extensions;
    extensions.reserve(16);
    if (hasSwapchain) extensions.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
    extensions.push_back(VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME);
    // These two structs and indexUint8 below are locals that get linked into the create info, so
    // they have to live until vkCreateDevice returns.
    VkPhysicalDevicePresentWaitFeaturesKHR presentWait{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_WAIT_FEATURES_KHR};
    VkPhysicalDevicePresentIdFeaturesKHR presentId{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_ID_FEATURES_KHR};
    // Waiting for a present needs an id on that present, so both extensions must be there or
    // neither is enabled.
    const bool usePresentWait = presentation && options_.waitForPresent &&
                                info.hasExtension(VK_KHR_PRESENT_ID_EXTENSION_NAME) &&
                                info.hasExtension(VK_KHR_PRESENT_WAIT_EXTENSION_NAME);
    if (usePresentWait) {
        extensions.push_back(VK_KHR_PRESENT_ID_EXTENSION_NAME);
        extensions.push_back(VK_KHR_PRESENT_WAIT_EXTENSION_NAME);
        presentWait.presentWait = VK_TRUE;
        presentId.presentId = VK_TRUE;
        capabilities_.insert(DeviceCapability::PresentId);
        capabilities_.insert(DeviceCapability::PresentWait);
    }
    if (info.hasExtension("VK_KHR_maintenance5")) extensions.push_back("VK_KHR_maintenance5");
    if (info.hasExtension(VK_NV_SHADER_SM_BUILTINS_EXTENSION_NAME)) {
        extensions.push_back(VK_NV_SHADER_SM_BUILTINS_EXTENSION_NAME);
        capabilities_.insert(DeviceCapability::ShaderSmBuiltins);
    }
    VkPhysicalDeviceIndexTypeUint8FeaturesEXT indexUint8{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_INDEX_TYPE_UINT8_FEATURES_EXT};
    const bool useIndexUint8 = info.indexTypeUint8Features.indexTypeUint8 && info.hasExtension(VK_EXT_INDEX_TYPE_UINT8_EXTENSION_NAME);
    if (useIndexUint8) {
        extensions.push_back(VK_EXT_INDEX_TYPE_UINT8_EXTENSION_NAME);
        indexUint8.indexTypeUint8 = VK_TRUE;
        capabilities_.insert(DeviceCapability::IndexTypeUint8);
    }
    if (info.hasExtension(VK_KHR_DEFERRED_HOST_OPERATIONS_EXTENSION_NAME)) {
        extensions.push_back(VK_KHR_DEFERRED_HOST_OPERATIONS_EXTENSION_NAME);
        capabilities_.insert(DeviceCapability::DeferredHostOperations);
    }
    std::sort(extensions.begin(), extensions.end(), [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });

    std::string missingFeature;
    // Runs before the structs are linked: it assigns each of them anew, which would wipe any pNext
    // set earlier.
    if (!enableFeatures(missingFeature)) return failDevice(missingFeature, kCannotCreateDevice);

    info.enabledFeatures11.pNext = &info.enabledFeatures12;
    info.enabledFeatures12.pNext = &info.enabledFeatures13;
    // tail points at the pNext field that ends the chain, so each optional struct can be added
    // without knowing which came before it. With both options the chain runs 1.1, 1.2, 1.3, index
    // type, present wait, present id; with none it ends after 1.3.
    void** tail = &info.enabledFeatures13.pNext;
    *tail = nullptr;
    if (useIndexUint8) {
        *tail = &indexUint8;
        tail = &indexUint8.pNext;
    }
    if (usePresentWait) {
        *tail = &presentWait;
        presentWait.pNext = &presentId;
        tail = &presentId.pNext;
    }
    VkDeviceCreateInfo createInfo{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    createInfo.pNext = &info.enabledFeatures11;
    createInfo.queueCreateInfoCount = static_cast<std::uint32_t>(queues.queueCreateInfos.size());
    createInfo.pQueueCreateInfos = queues.queueCreateInfos.data();
    createInfo.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
    createInfo.ppEnabledExtensionNames = extensions.data();
    // The core features go in through this pointer and not as a VkPhysicalDeviceFeatures2 in the
    // chain, since Vulkan allows only one of the two.
    createInfo.pEnabledFeatures = &info.enabledFeatures.features;
    VkDevice device = VK_NULL_HANDLE;
    const VkResult created = instance_.functions()->vkCreateDevice(info.handle, &createInfo, nullptr, &device);
    // The structs stay in physicalDevice_ after this call, while the chain ends in locals of this
    // function. Cutting the links keeps later readers from following dangling pointers.
    info.enabledFeatures11.pNext = nullptr;
    info.enabledFeatures12.pNext = nullptr;
    info.enabledFeatures13.pNext = nullptr;
    if (created != VK_SUCCESS) {
        instance_.addError(fmt::format("vkCreateDevice failed and returned {:s}.", vkResultName(created)));
        return failDevice(std::string(), kCannotCreateDevice);
    }
    const bool presentWaitLoaded = device_.setDevice(device, usePresentWait);
    // When the wait function could not be loaded, the capability goes again, and acquireAndPresent
    // then presents without ids and without waiting.
    if (usePresentWait && !presentWaitLoaded) capabilities_.erase(DeviceCapability::PresentWait);
    // Setting the device may record errors without a return value that tells so; any error in the
    // instance's list ends the creation here.
    if (instance_.hasErrors()) return failDevice(std::string(), kCannotCreateDevice);
    device_.fetchGraphicsQueue(queues.graphicsFamily);

    if (presentation) {
        bool surfaceOk = true;
        if (!window_) {
            instance_.addError("No Vulkan window found!");
            surfaceOk = false;
        } else if (surface_->createForWindow(window_)) {
            surface_->queryCapabilities(info.handle);
            surface_->chooseFormat(info.handle);
            surface_->choosePresentMode(info.handle);
            surface_->refresh();
        } else {
            instance_.addError("Surface handle is VK_NULL_HANDLE!");
            surfaceOk = false;
        }
        if (!surfaceOk) return failDevice(std::string(), "Cannot create Vulkan surface!");
        // A surface the graphics queue cannot present to is of no use.
        VkBool32 supported = VK_FALSE;
        // supported starts as false, so a function that was not loaded counts as a surface that
        // cannot be presented to.
        if (instance_.vkGetPhysicalDeviceSurfaceSupportKHR)
            instance_.vkGetPhysicalDeviceSurfaceSupportKHR(info.handle, queues.graphicsFamily, surface_->handle(),
                                                           &supported);
        if (!supported) {
            instance_.addError("The graphics queue cannot present to the window's surface.");
            return failDevice(std::string(), "Cannot create Vulkan surface!");
        }
        // The programs that write a view's image without naming its format write the previews
        // (R8G8B8A8) too.
        const auto optimalFeatures = [&](VkFormat format) -> VkFormatFeatureFlags2 {
            // Zero features for an undefined format or a missing query makes the choice below
            // treat the format as offering nothing.
            if (!instance_.vkGetPhysicalDeviceFormatProperties2 || format == VK_FORMAT_UNDEFINED) return 0;
            VkFormatProperties3 features3{VK_STRUCTURE_TYPE_FORMAT_PROPERTIES_3};
            VkFormatProperties2 features{VK_STRUCTURE_TYPE_FORMAT_PROPERTIES_2, &features3};
            instance_.vkGetPhysicalDeviceFormatProperties2(info.handle, format, &features);
            return features3.optimalTilingFeatures;
        };
        const VkFormat windowFormat = surface_->format().format;
        const bool withoutFormat =
            capabilities_.contains(DeviceCapability::StorageWriteWithoutFormat) &&
            (optimalFeatures(VK_FORMAT_R8G8B8A8_UNORM) & VK_FORMAT_FEATURE_2_STORAGE_WRITE_WITHOUT_FORMAT_BIT) != 0;
        // Replaces the R8G8B8A8 default set at the top; an offscreen device keeps that default.
        viewImageFormat_ = viewImageFormatFor(windowFormat, optimalFeatures(windowFormat), withoutFormat);
    }

    CommandPools& pools = device_.commandPools();
    if (!pools.recreatePool(0, VK_COMMAND_POOL_CREATE_TRANSIENT_BIT | VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT,
                            queues.graphicsFamily))
        return failDevice(std::string(), "Cannot create command pools for Vulkan!");

    // The counters restart together with their semaphores, which begin at 0. The first submission
    // on either timeline thus signals 1, and 0 stays free to mean that there is nothing to wait
    // for.
    submissionCounter_ = 0;
    presentedFrames_ = 0;
    timelineSemaphore_ = device_.createTimelineSemaphore(0);
    scenesSubmitted_ = 0;
    sceneTimeline_ = device_.createTimelineSemaphore(0);
    bool slotsOk = timelineSemaphore_ != VK_NULL_HANDLE && sceneTimeline_ != VK_NULL_HANDLE;
    for (FrameSlot& slot : slots_) {
        // Stops at the first slot that fails. The slots made until then keep their handles, and
        // destroyDevice frees each handle that is set.
        if (!slotsOk) break;
        slot.commandPool = createCommandPool(device_, queues.graphicsFamily, 0);
        slot.commandBuffer = allocateCommandBuffers(device_, slot.commandPool, VK_COMMAND_BUFFER_LEVEL_PRIMARY);
        slot.imageAcquired = device_.createSemaphore();
        slot.renderDone = device_.createSemaphore();
        slotsOk = slot.commandPool && slot.commandBuffer && slot.imageAcquired && slot.renderDone;
    }
    if (slotsOk) {
        // Made unsignalled, because a frame submits with it first and then waits for it and resets
        // it.
        frameFence_ = device_.createFence(0);
        slotsOk = frameFence_ != VK_NULL_HANDLE;
    }
    if (!slotsOk) return failDevice(std::string(), "Cannot allocate command buffers!");

    if (!allocator_->create()) return failDevice(std::string(), "Cannot initialize Vulkan Memory Allocator!");

    // createSwapchainAndCache has called failDevice itself by now; calling it again would show a
    // second error box.
    if (!createSwapchainAndCache()) return false;
    if (presentation && options_.enableThreadedRecording) presentThread_->start();

    if (ui_ && !ui_->initialize()) return failDevice(std::string(), "Cannot create UI backend for Vulkan!");
    // Viewports outlive a device: releaseAll takes only their GPU resources, and the live ones get
    // them back here. Pending viewports are left to ViewportRegistry::update.
    if (!viewports_->initializeAll()) return failDevice(std::string(), "Cannot create viewport!");
    return true;
}

// Makes the swapchain and loads the pipeline cache, side by side when threaded recording is on.
// Offscreen, the swapchain part succeeds without doing anything.
bool VulkanContext::createSwapchainAndCache() {
    auto makeSwapchain = [this] {
        if (!presentation_) return true;
        if (surface_->extent().width == 0 || surface_->extent().height == 0) {
            // A window that is not visible yet gets its swapchain with its first size.
            swapchainResizeRequested_ = 1;
            swapchainRecreationForced_ = 1;
            return true;
        }
        if (!swapchain_->create()) return false;
        renderExtent_ = adaptiveRenderExtent(options_.enableAdaptiveResize, swapchain_->extent().width,
                                             swapchain_->extent().height);
        return true;
    };
    auto loadCache = [this] { return pipelineCache_->load(preloader_); };
    bool swapchainOk = false;
    bool cacheOk = false;
    if (options_.enableThreadedRecording) {
        std::future<bool> swapchainTask = std::async(std::launch::async, makeSwapchain);
        std::future<bool> cacheTask = std::async(std::launch::async, loadCache);
        // Both results are collected before either is judged, so failDevice cannot destroy the
        // device while the other task still uses it. get also makes the render extent written by
        // the task visible here.
        swapchainOk = swapchainTask.get();
        cacheOk = cacheTask.get();
    } else {
        swapchainOk = makeSwapchain();
        cacheOk = loadCache();
    }
    if (!swapchainOk) return failDevice(std::string(), "Cannot create swapchain for Vulkan!");
    if (!cacheOk) return failDevice(std::string(), "Cannot create pipeline cache for Vulkan!");
    return true;
}

// Takes down whatever exists, from a complete device to one that failed halfway; hence the tests
// on device, f and each handle. Users of the device go first, then memory, synchronisation
// objects, swapchain and surface, and the device itself last. A second call returns at once.
void VulkanContext::destroyDevice() {
    if (frameState_ == FrameState::TornDown) return;
    // The hook runs while every device object still exists.
    if (teardownHook_) teardownHook_();
    frameState_ = FrameState::TornDown;
    QVulkanDeviceFunctions* f = device_.functions();
    VkDevice device = device_.device();
    // An open present still uses the queue and a renderDone semaphore, so it is finished before
    // its thread stops and before the wait for the device.
    collectPresent();
    presentThread_->stop();
    waitDeviceIdle();
    renderThread_->stop();
    // The cache's content can be read back only while the device exists.
    if (device) pipelineCache_->saveAndDestroy();
    if (renderer_ && device) renderer_->release();
    if (device) viewports_->releaseAll();
    if (ui_) {
        ui_->stopRenderWorker();
        if (device) ui_->shutdown();
    }
    // Images give their memory back to the allocator, so they and the kept interface image go
    // before it.
    images_->releaseAll();
    swapchain_->releaseInterfaceImage();
    allocator_->destroy();
    // f is null when no device was made, and then no slot, semaphore or fence exists either.
    if (f) {
        for (FrameSlot& slot : slots_) {
            if (slot.commandBuffer) f->vkFreeCommandBuffers(device, slot.commandPool, 1, &slot.commandBuffer);
            if (slot.commandPool) f->vkDestroyCommandPool(device, slot.commandPool, nullptr);
            for (VkSemaphore semaphore : {slot.imageAcquired, slot.renderDone})
                if (semaphore) f->vkDestroySemaphore(device, semaphore, nullptr);
        }
        if (timelineSemaphore_) f->vkDestroySemaphore(device, timelineSemaphore_, nullptr);
        if (sceneTimeline_) f->vkDestroySemaphore(device, sceneTimeline_, nullptr);
        if (frameFence_) f->vkDestroyFence(device, frameFence_, nullptr);
    }
    // Cleared handles let createDeviceObjects start afresh on the same context and keep a later
    // teardown from freeing them twice.
    slots_ = {};
    timelineSemaphore_ = VK_NULL_HANDLE;
    sceneTimeline_ = VK_NULL_HANDLE;
    scenesSubmitted_ = 0;
    frameFence_ = VK_NULL_HANDLE;
    submissionCounter_ = 0;
    device_.commandPools().destroyAll();
    swapchain_->destroy();
    surface_->release();
    // The platform window goes first, so that the surface dies before the device.
    if (window_ && presentation_) window_->destroy();
    if (f) f->vkDestroyDevice(device, nullptr);
    // Qt keeps a function table for each device handle. It is dropped with the device, since a
    // later device may be given the same handle value.
    if (device) instance_.resetDeviceFunctions(device);
    device_.setDevice(VK_NULL_HANDLE, false);
}

// The open present is finished first because it uses the swapchain, and Vulkan wants the swapchain
// destroyed before its surface.
void VulkanContext::releaseSurface() {
    collectPresent();
    swapchain_->destroy();
    surface_->release();
}

// Asks without force: recreateSwapchain does nothing when the surface turns out to have kept its
// size. Without a swapchain the request is dropped.
void VulkanContext::requestSwapchainResize() {
    if (hasDevice() && swapchain_->handle()) swapchainResizeRequested_ = 1;
}

// The forced flag makes recreateSwapchain build a new swapchain even at the same size, as an
// out-of-date one needs.
void VulkanContext::requestSwapchainRecreation() {
    swapchainResizeRequested_ = 1;
    swapchainRecreationForced_ = 1;
}

// Vulkan's error codes are negative. VK_TIMEOUT (2) and VK_SUBOPTIMAL_KHR pass as success, so
// callers that care must test for them first; VK_ERROR_DEVICE_LOST (-4) is recorded and asks the
// program to quit.
bool VulkanContext::checkResult(VkResult result, std::string_view callName) {
    if (result >= 0) return true;
    instance_.addError(fmt::format("{:s} failed and returned {:s}.", callName, vkResultName(result)));
    raiseQuitRequest();
    return false;
}

// Runs one frame and returns the state it ended in. It works only from Ready, or from
// SwapchainRecreated, which marks a frame given up and lasts until the next call. A window that is
// hidden or minimised still gets its viewports updated but acquires nothing.
std::uint32_t VulkanContext::renderFrame() {
    if (frameState_ == FrameState::SwapchainRecreated) frameState_ = FrameState::Ready;
    if (frameState_ != FrameState::Ready) return frameState_;
    frameTimer_.beginFrame();
    if (!presentation_ || !surface_->handle()) return frameState_;
    if (rendererRecreationRequested_ && !recreateRenderer()) return FrameState::NoDevice;

    frameState_ = FrameState::Begun;
    // The swapchain comes before the viewports, so that new viewports start from the current
    // render extent. All views get a deadline of 0 because their targets may be new and hold no
    // picture.
    if (swapchainResizeRequested_) {
        recreateSwapchain();
        viewports_->forEach([](Viewport* viewport) { viewport->redrawDeadline = 0.0; });
    }
    viewports_->update();
    if (renderer_) renderer_->beginFrame();

    const bool visible = window_ && window_->isExposed() && !(window_->windowState() & Qt::WindowMinimized);
    if (visible && swapchain_->handle()) {
        acquireAndPresent();
        // A frame given up here skips afterPresent and the step to the next acquire slot.
        if (frameState_ == FrameState::SwapchainRecreated || quitRequestPending()) return frameState_;
    }

    frameTimer_.update();
    if (renderer_) renderer_->afterPresent();
    // Goes round the image count: with three images the slots are 0, 1, 2 and 0 again.
    if (swapchain_->imageCount() > 0) acquireSlot_ = (acquireSlot_ + 1) % swapchain_->imageCount();
    frameState_ = FrameState::Ready;
    return frameState_;
}

// Destroys the old semaphore at once, so no submission may still be waiting on it; the caller has
// waited for the queue to be idle.
bool VulkanContext::replaceAcquireSemaphore(std::uint32_t slot) {
    QVulkanDeviceFunctions* f = device_.functions();
    if (slots_[slot].imageAcquired) f->vkDestroySemaphore(device_.device(), slots_[slot].imageAcquired, nullptr);
    slots_[slot].imageAcquired = device_.createSemaphore();
    return slots_[slot].imageAcquired != VK_NULL_HANDLE;
}

// Draws a frame in two submissions, first the scene and then the interface pass, and presents the
// image. Each early return has to end the interface's frame, or the next beginFrame would meet an
// open one. The frame ends with a wait for its fence, so slots are free again at the next call.
void VulkanContext::acquireAndPresent() {
    QVulkanDeviceFunctions* f = device_.functions();
    const DeviceFunctionTable& table = device_.table();
    VkDevice device = device_.device();
    frameState_ = FrameState::Recording;

    // The interface is built before the acquire: the software presenter may still be handing
    // the last image to the window system, and the acquire waits for it.
    if (ui_) ui_->beginFrame();
    // Which image comes is known only after the acquire, so its semaphore is picked by a counter
    // of its own. The command buffer and the renderDone semaphore are picked by image index
    // further down, and the two slots may differ.
    const std::uint32_t semaphoreSlot = acquireSlot_ % kFrameSlots;
    VkSemaphore acquired = slots_[semaphoreSlot].imageAcquired;

    // The scene draws into the views' own images, not into the acquired one: it is recorded
    // and submitted first, so that the device draws it while the image is acquired and the
    // interface pass is recorded (a software device runs the work on a thread of its own).
    VkCommandBuffer sceneBuffer = renderer_ ? renderer_->frameCommandBuffer() : VK_NULL_HANDLE;
    if (options_.enableThreadedRecording) {
        // The scene and the interface are prepared side by side. Only the scene is waited for
        // here, as it is submitted next; the interface worker is waited for before its pass is
        // recorded.
        renderThread_->go();
        if (ui_) ui_->startRenderWorker();
        renderThread_->wait();
    } else if (renderer_ && sceneBuffer) {
        renderer_->recordFrame(sceneBuffer);
    }
    // The last frame's present has the queue and the swapchain until it returned; it wrote
    // its image while this frame's host work ran. The scene goes to the queue after it, not
    // before: a software device's present puts a submission of its own into the queue and
    // writes the image once that has run, so that a present posted behind this scene would
    // return only when the scene is done.
    collectPresent();
    // A frame that draws no view submits its interface pass alone, which then waits for the
    // acquired image only.
    const bool sceneWork = sceneBuffer && renderer_ && renderer_->frameHasWork();
    // Zero stands for no scene. Since submitted scenes count from 1, a zero with sceneWork set can
    // only mean that the submission failed.
    const std::uint64_t sceneDone = sceneWork ? submitScene(sceneBuffer) : 0;
    if (sceneWork && sceneDone == 0) {
        // checkResult has asked the program to quit already. What remains is to end the
        // interface's frame on the thread that has it.
        if (options_.enableThreadedRecording && ui_) ui_->waitForRenderWorker();
        else if (ui_) ui_->renderOnThisThread();
        return;
    }

    std::uint32_t imageIndex = 0;
    const VkResult acquire =
        table.vkAcquireNextImageKHR(device, swapchain_->handle(), kAcquireTimeoutNs, acquired, VK_NULL_HANDLE, &imageIndex);
    const AcquireDecision decision = decideAcquire(acquire, swapchain_->suboptimalCount());
    if (decision.fatal || decision.skip) {
        // The frame built is drawn nowhere; the interface ends it so that the next one begins.
        if (options_.enableThreadedRecording && ui_) ui_->waitForRenderWorker();
        else if (ui_) ui_->renderOnThisThread();
    }
    if (decision.fatal) {
        // Records the error and raises the quit request; the state then makes renderFrame return
        // without its closing steps.
        checkResult(acquire, "vkAcquireNextImageKHR");
        frameState_ = FrameState::SwapchainRecreated;
        return;
    }
    if (decision.skip) {
        // The scene drawn is kept in the views' images. The signal of an image that was
        // acquired after all is consumed before the semaphore is used again.
        {
            std::lock_guard lock(queueMutex_);
            // A suboptimal acquire does signal its semaphore. A submission without commands that
            // only waits on it resets it, as a semaphore still signalled must not be given to
            // another acquire.
            if (acquire == VK_SUBOPTIMAL_KHR) {
                VkSemaphoreSubmitInfo wait{VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO};
                wait.semaphore = acquired;
                wait.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
                VkSubmitInfo2 submit{VK_STRUCTURE_TYPE_SUBMIT_INFO_2};
                submit.waitSemaphoreInfoCount = 1;
                submit.pWaitSemaphoreInfos = &wait;
                checkResult(table.vkQueueSubmit2(device_.graphicsQueue(), 1, &submit, VK_NULL_HANDLE), "vkQueueSubmit2");
            }
            // The scene was submitted without a fence, so an idle queue takes the fence's place
            // before the renderer ends its frame.
            f->vkQueueWaitIdle(device_.graphicsQueue());
        }
        // A timed-out acquire may still signal later: a fresh semaphore is safe.
        if (acquire != VK_SUBOPTIMAL_KHR && acquire != VK_ERROR_OUT_OF_DATE_KHR) replaceAcquireSemaphore(semaphoreSlot);
        if (sceneBuffer && renderer_) renderer_->endFrame();
        if (decision.recreateSwapchain) {
            // As for a resize: the render extent, the views' targets and the renderer follow
            // the new swapchain (an acquire may see the new size before the resize event comes).
            swapchainResizeRequested_ = 1;
            swapchainRecreationForced_ = 1;
            recreateSwapchain();
            viewports_->forEach([](Viewport* viewport) { viewport->redrawDeadline = 0.0; });
        }
        frameState_ = FrameState::SwapchainRecreated;
        return;
    }
    swapchain_->setImageIndex(imageIndex);
    // Image 0 uses slot 0, and higher indices wrap round at kFrameSlots. renderDone is tied to the
    // image because its present waits on it.
    FrameSlot& slot = slots_[imageIndex % kFrameSlots];

    if (!options_.enableThreadedRecording && ui_) ui_->renderOnThisThread();
    // The pool may be reset because each frame waits for its fence before it returns, so the
    // slot's buffer is no longer running.
    resetCommandPool(device_, slot.commandPool, 0);
    if (options_.enableThreadedRecording && ui_) ui_->waitForRenderWorker();

    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    f->vkBeginCommandBuffer(slot.commandBuffer, &begin);
    recordUserInterfacePass(slot.commandBuffer, imageIndex);
    f->vkEndCommandBuffer(slot.commandBuffer);
    frameState_ = FrameState::Submitting;

    // The interface pass waits for the acquired image and for the scene, whose views it draws.
    std::array<VkSemaphoreSubmitInfo, 2> uiWaits{};
    std::uint32_t uiWaitCount = 0;
    uiWaits[uiWaitCount++] = VkSemaphoreSubmitInfo{VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO, nullptr, acquired, 0,
                                                   VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, 0};
    // The wait value is the one submitScene returned: for the fifth scene the pass starts once the
    // scene timeline has reached 5.
    if (sceneDone != 0)
        uiWaits[uiWaitCount++] = VkSemaphoreSubmitInfo{VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO, nullptr, sceneTimeline_,
                                                       sceneDone, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, 0};
    VkSemaphoreSubmitInfo renderSignal{VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO};
    renderSignal.semaphore = slot.renderDone;
    renderSignal.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    VkCommandBufferSubmitInfo uiCommands{VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO};
    uiCommands.commandBuffer = slot.commandBuffer;
    VkSubmitInfo2 uiSubmit{VK_STRUCTURE_TYPE_SUBMIT_INFO_2};
    uiSubmit.waitSemaphoreInfoCount = uiWaitCount;
    uiSubmit.pWaitSemaphoreInfos = uiWaits.data();
    uiSubmit.commandBufferInfoCount = 1;
    uiSubmit.pCommandBufferInfos = &uiCommands;
    uiSubmit.signalSemaphoreInfoCount = 1;
    uiSubmit.pSignalSemaphoreInfos = &renderSignal;

    // Held from the submission to a direct present, so that no other submission gets between them.
    // The threaded path gives it up before posting, because the present takes it on its own
    // thread.
    std::unique_lock queueLock(queueMutex_);
    if (!checkResult(table.vkQueueSubmit2(device_.graphicsQueue(), 1, &uiSubmit, frameFence_), "vkQueueSubmit2"))
        return;

    PresentRequest request{swapchain_->handle(), imageIndex, slot.renderDone, 0};
    const bool presentWait = capabilities_.contains(DeviceCapability::PresentWait);
    // Incremented first, so ids start above zero and keep growing as Vulkan demands; queuePresent
    // reads 0 as no id.
    if (presentWait) request.presentId = ++swapchain_->presentId();
    frameState_ = FrameState::Presenting;
    instance_.presentAboutToBeQueued(window_);
    if (presentThread_->running() && !presentWait) {
        // On a software device the present waits for the device and then writes the whole
        // image out: meanwhile this thread waits for the frame's fence, ends the frame and goes
        // on with the next one's host work. The present takes the queue's lock on its thread;
        // once it returned the GUI thread finishes it at its next turn of the event loop, unless
        // the next frame's submit came first.
        queueLock.unlock();
        ++presentedFrames_;
        // The request is captured by value because this function may return before the present
        // runs. The result is stored under the lock and read only after collectPresent has waited
        // for the thread.
        const auto present = [this, request] {
            std::lock_guard lock(queueMutex_);
            presentResult_ = queuePresent(request);
        };
        const auto returned = [this](std::uint64_t number) {
            // The number guards against a late call. If present 7 returns but the next frame
            // collects it and posts 8 before this runs, presentOut_ is 8 and nothing happens;
            // otherwise present 8 would be waited for on the GUI thread.
            const auto finish = [this, number] {
                if (presentOut_ == number) collectPresent();
            };
            QMetaObject::invokeMethod(presentCollector_.get(), finish, Qt::QueuedConnection);
        };
        presentOut_ = presentThread_->post(present, returned);
    } else {
        const VkResult presented = queuePresent(request);
        queueLock.unlock();
        ++presentedFrames_;
        if (presentWait)
            table.vkWaitForPresentKHR(device, request.swapchain, request.presentId, kPresentWaitNs);
        finishPresent(presented);
    }

    // The interface pass itself waited for the scene, so this one fence covers both submissions.
    // It is reset here because the next frame submits with it again, and only then may the
    // renderer end its frame.
    const VkResult waited = f->vkWaitForFences(device, 1, &frameFence_, VK_TRUE, UINT64_MAX);
    f->vkResetFences(device, 1, &frameFence_);
    checkResult(waited, "vkWaitForFences");
    if (renderer_) renderer_->endFrame();
}

// Queues one present and returns its raw result. The caller must hold queueMutex_, as this runs
// either on the frame's thread or on the present thread.
VkResult VulkanContext::queuePresent(const PresentRequest& request) {
    VkPresentInfoKHR present{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
    present.waitSemaphoreCount = 1;
    present.pWaitSemaphores = &request.wait;
    present.swapchainCount = 1;
    present.pSwapchains = &request.swapchain;
    present.pImageIndices = &request.imageIndex;
    VkPresentIdKHR presentIdInfo{VK_STRUCTURE_TYPE_PRESENT_ID_KHR};
    // presentIdInfo stays out of the chain for id 0, since the extension is enabled only together
    // with present wait.
    if (request.presentId != 0) {
        presentIdInfo.swapchainCount = 1;
        presentIdInfo.pPresentIds = &request.presentId;
        present.pNext = &presentIdInfo;
    }
    return device_.table().vkQueuePresentKHR(device_.graphicsQueue(), &present);
}

// Handles a present's result on the thread that collects it. The suboptimal code has to be picked
// out before checkResult, which would let it pass as success.
void VulkanContext::finishPresent(VkResult presented) {
    instance_.presentQueued(window_);
    // An out-of-date swapchain is re-created at the next frame; a lost device or surface ends the program.
    if (presented == VK_ERROR_OUT_OF_DATE_KHR || presented == VK_SUBOPTIMAL_KHR)
        requestSwapchainRecreation();
    else
        checkResult(presented, "vkQueuePresentKHR");
}

// Waits for the open present and deals with its result; with none open it does nothing, so it can
// be called freely before queue or swapchain work. The number is cleared first, so a queued finish
// for the same present finds nothing left to do.
void VulkanContext::collectPresent() {
    if (presentOut_ == 0) return;
    presentThread_->wait();
    presentOut_ = 0;
    finishPresent(presentResult_);
}

// Submits the scene and returns the timeline value that tells when it is done, or 0 on failure.
// With four scenes submitted it signals and returns 5. After a failure the counter stays at 4 and
// the next scene uses 5, so no value is skipped that somebody could wait for.
std::uint64_t VulkanContext::submitScene(VkCommandBuffer sceneBuffer) {
    VkSemaphoreSubmitInfo signal{VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO};
    signal.semaphore = sceneTimeline_;
    signal.value = scenesSubmitted_ + 1;
    signal.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    VkCommandBufferSubmitInfo commands{VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO};
    commands.commandBuffer = sceneBuffer;
    VkSubmitInfo2 submit{VK_STRUCTURE_TYPE_SUBMIT_INFO_2};
    submit.commandBufferInfoCount = 1;
    submit.pCommandBufferInfos = &commands;
    submit.signalSemaphoreInfoCount = 1;
    submit.pSignalSemaphoreInfos = &signal;
    std::lock_guard lock(queueMutex_);
    if (!checkResult(device_.table().vkQueueSubmit2(device_.graphicsQueue(), 1, &submit, VK_NULL_HANDLE),
                     "vkQueueSubmit2"))
        return 0;
    return ++scenesSubmitted_;
}

// Records the interface by one of three ways: only the changed rectangles drawn over a copy of the
// kept picture, the whole interface drawn into the kept image and copied out, or, without a kept
// image, drawn straight into the acquired one. In each case the acquired image ends in the present
// layout.
void VulkanContext::recordUserInterfacePass(VkCommandBuffer commandBuffer, std::uint32_t imageIndex) {
    const DeviceFunctionTable& table = device_.table();
    VkImage image = swapchain_->image(imageIndex);
    VkImageView view = swapchain_->imageView(imageIndex);
    if (!image || !view) return;
    // The extent the swapchain was made with: the surface may already report a new one.
    const VkExtent2D extent = swapchain_->extent();

    // The interface is drawn into an image that keeps its picture, so that a frame in which
    // only the views changed draws only them again, and copied into the acquired image.
    GpuImage* kept = swapchain_->interfaceImage();
    // A kept image of another size cannot be copied one to one, so the frame is drawn straight
    // into the acquired image.
    if (kept && (!kept->image || !kept->view || kept->imageInfo.extent.width != extent.width ||
                 kept->imageInfo.extent.height != extent.height))
        kept = nullptr;
    const bool keepsPicture = kept && swapchain_->interfaceKeepsPicture();
    QVulkanDeviceFunctions* f = device_.functions();
    const ImageUse presentSource{VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, VK_ACCESS_2_NONE, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR};
    const ImageUse copyTarget{VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                              VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL};
    // The undefined layout drops the image's old content, which is fine because copies and drawing
    // cover it anew.
    const ImageUse acquiredImage{VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_NONE, VK_IMAGE_LAYOUT_UNDEFINED};
    const auto beginRendering = [&](VkImageView target, VkAttachmentLoadOp load) {
        UiRenderer::beginRendering(table, f, commandBuffer, target, extent, load);
    };

    // Only some rectangles of the kept picture change (the views): the rest of it is copied
    // into the acquired image and those rectangles are drawn there alone, so that none of
    // their pixels is drawn and then copied too. The kept image keeps the picture outside
    // them, and a frame of the same draw data draws the same rectangles again.
    const std::vector<VkRect2D> redrawn =
        keepsPicture && ui_ ? ui_->interfaceRedrawRects(InterfaceTarget{extent, true, image, view})
                            : std::vector<VkRect2D>{};
    if (!redrawn.empty()) {
        recordColorImageTransition(table, commandBuffer, image, acquiredImage, copyTarget);
        const std::vector<VkImageCopy> regions = UiRenderer::uncoveredCopies(extent, redrawn);
        // The kept image needs no transition here: the frame that last drew into it left it in the
        // transfer source layout, and this path only reads it. Rectangles that cover the whole
        // extent leave no region, and a copy with zero regions is not allowed.
        if (!regions.empty())
            f->vkCmdCopyImage(commandBuffer, kept->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, image,
                              VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, static_cast<std::uint32_t>(regions.size()),
                              regions.data());
        // The views' images that begin those rectangles, in the same transfers: their draws
        // then need no break of the rendering scope.
        ui_->recordLeadingCopies(commandBuffer, InterfaceTarget{extent, true, image, view});
        // Read access is needed as well as write: the pass loads the copied pixels, and blending
        // reads what lies under a draw.
        const ImageUse drawnOver{VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                                 VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT,
                                 VK_IMAGE_LAYOUT_ATTACHMENT_OPTIMAL};
        recordColorImageTransition(table, commandBuffer, image, copyTarget, drawnOver);
        // Loads instead of clearing, or the part just copied would be lost.
        beginRendering(view, VK_ATTACHMENT_LOAD_OP_LOAD);
        // The acquired image takes transfers (the kept picture's copy above), so blits too.
        ui_->recordDrawData(commandBuffer, InterfaceTarget{extent, true, image, view});
        table.vkCmdEndRendering(commandBuffer);
        recordColorImageTransition(table, commandBuffer, image, drawnOver, presentSource);
        return;
    }
    const VkImage target = kept ? kept->image : image;

    // Reading is added only when the earlier picture is loaded; a cleared target is only written.
    const ImageUse attachmentWrite{VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                                   keepsPicture ? VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT |
                                                      VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT
                                                : VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT,
                                   VK_IMAGE_LAYOUT_ATTACHMENT_OPTIMAL};
    const ImageUse copySource{VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_READ_BIT,
                              VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL};
    // The last frame's copy out of the kept image came before this frame's drawing into it.
    recordColorImageTransition(table, commandBuffer, target,
                               keepsPicture ? ImageUse{VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_NONE,
                                                       VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL}
                                            : ImageUse{VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_2_NONE,
                                                       VK_IMAGE_LAYOUT_UNDEFINED},
                               attachmentWrite);

    // Without an earlier picture the kept image's content is undefined, so the first pass clears
    // it and draws everything.
    beginRendering(kept ? kept->view : view, keepsPicture ? VK_ATTACHMENT_LOAD_OP_LOAD : VK_ATTACHMENT_LOAD_OP_CLEAR);
    if (ui_)
        ui_->recordDrawData(commandBuffer, kept ? InterfaceTarget{extent, keepsPicture, kept->image, kept->view}
                                                : InterfaceTarget{extent, keepsPicture});
    table.vkCmdEndRendering(commandBuffer);

    if (!kept) {
        recordColorImageTransition(table, commandBuffer, image, attachmentWrite, presentSource);
        return;
    }
    // Leaves the kept image in the transfer source layout, which the next frame expects as its
    // starting point on both paths that use it.
    recordColorImageTransition(table, commandBuffer, kept->image, attachmentWrite, copySource);
    recordColorImageTransition(table, commandBuffer, image, acquiredImage, copyTarget);
    VkImageCopy region{};
    region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.dstSubresource = region.srcSubresource;
    region.extent = {extent.width, extent.height, 1};
    f->vkCmdCopyImage(commandBuffer, kept->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, image,
                      VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    recordColorImageTransition(table, commandBuffer, image, copyTarget, presentSource);
    // Set only after a full picture has been recorded into the kept image, because from then on
    // frames load it and draw just what changed.
    swapchain_->setInterfaceKeepsPicture(true);
}

// Brings the swapchain, the render extent, the views' targets and the renderer to the surface's
// current size. It does not mark views for redrawing; both callers set the deadlines to 0 after
// it.
void VulkanContext::recreateSwapchain() {
    collectPresent();
    const VkExtent2D before = surface_->extent();
    surface_->refresh();
    const VkExtent2D after = surface_->extent();
    const bool forced = swapchainRecreationForced_.load() != 0;
    // A resize request with an unchanged size is dropped. A forced request or a missing swapchain
    // goes on.
    if (after.width == before.width && after.height == before.height && !forced && swapchain_->handle()) {
        swapchainResizeRequested_ = 0;
        return;
    }
    // A minimised window has no area. The request flags stay set, so each later frame tries again
    // until there is a size.
    if (after.width == 0 || after.height == 0) return;
    QVulkanDeviceFunctions* f = device_.functions();
    {
        // The old images must be out of use before they are replaced. The lock covers only the
        // wait and is free again during the steps below.
        std::lock_guard lock(queueMutex_);
        f->vkQueueWaitIdle(device_.graphicsQueue());
    }
    renderExtent_ = adaptiveRenderExtent(options_.enableAdaptiveResize, after.width, after.height);
    if (!swapchain_->create()) qCWarning(logCategoryVulkan(), "Cannot recreate swapchain!");
    acquireSlot_ = 0;
    // Targets first, then texture ids, as in ViewportRegistry::update, since the ids refer to the
    // views' newly made images.
    viewports_->forEach([](Viewport* viewport) { viewport->resizeTargets(); });
    if (ui_) ui_->createViewportTextureIds();
    if (renderer_) renderer_->resize();
    swapchainResizeRequested_ = 0;
    swapchainRecreationForced_ = 0;
    std::lock_guard lock(queueMutex_);
    f->vkQueueWaitIdle(device_.graphicsQueue());
}

// Releases the renderer and initialises it again on the same device. It returns false when there
// is no renderer, or when it cannot be initialised, in which case the whole device is destroyed.
bool VulkanContext::recreateRenderer() {
    if (!renderer_) return false;
    frameState_ = FrameState::TornDown;
    // The renderer's resources may still be in use by the last frame, so the open present and the
    // device are both finished before the release.
    collectPresent();
    waitDeviceIdle();
    renderer_->release();
    rendererRecreationRequested_ = 0;
    if (preloader_) {
        checkRequiredDataFiles(*preloader_);
        preloadPipelineCache(*preloader_);
    }
    // Leaves TornDown before the attempt: on failure destroyDevice would otherwise return at once
    // and free nothing.
    frameState_ = FrameState::NoDevice;
    if (!renderer_->initialize()) {
        showFatalErrorBox("Cannot recreate Vulkan renderer!");
        destroyDevice();
        return false;
    }
    frameState_ = FrameState::Ready;
    return true;
}

// Waits without an overall limit, in slices of 5 ms, until the one-off timeline reaches the value
// or an error such as a lost device ends it. A value already reached returns at once. Without a
// device or semaphore the result is an error.
VkResult VulkanContext::waitForTimeline(std::uint64_t value) {
    QVulkanDeviceFunctions* f = device_.functions();
    if (!f || !timelineSemaphore_) return VK_ERROR_UNKNOWN;
    VkSemaphoreWaitInfo wait{VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO};
    wait.semaphoreCount = 1;
    wait.pSemaphores = &timelineSemaphore_;
    wait.pValues = &value;
    // Starts as a timeout so that the loop waits at least once.
    VkResult result = VK_TIMEOUT;
    while (result == VK_TIMEOUT) result = f->vkWaitSemaphores(device_.device(), &wait, kTimelineSliceNs);
    return result;
}

// Records commands into a buffer of the calling thread and submits them on the one-off timeline.
// submitted tells whether they reached the queue. The ticket's ok means finished when wait is set,
// and merely submitted otherwise. When nothing was submitted the ticket stays empty. The caller
// must not hold queueMutex_.
SubmitTicket VulkanContext::submitRecorded(const RecordCommands& record, bool wait, bool& submitted) {
    submitted = false;
    SubmitTicket ticket;
    QVulkanDeviceFunctions* f = device_.functions();
    if (!f || !timelineSemaphore_) return ticket;
    CommandPools& pools = device_.commandPools();
    VkCommandBuffer commandBuffer = pools.acquireThreadCommandBuffer(timelineSemaphore_);
    if (!commandBuffer) return ticket;

    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    f->vkBeginCommandBuffer(commandBuffer, &begin);
    record(commandBuffer);
    f->vkEndCommandBuffer(commandBuffer);

    VkCommandBufferSubmitInfo commands{VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO};
    commands.commandBuffer = commandBuffer;
    VkSemaphoreSubmitInfo signal{VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO};
    signal.semaphore = timelineSemaphore_;
    signal.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    VkSubmitInfo2 submit{VK_STRUCTURE_TYPE_SUBMIT_INFO_2};
    submit.commandBufferInfoCount = 1;
    submit.pCommandBufferInfos = &commands;
    submit.signalSemaphoreInfoCount = 1;
    submit.pSignalSemaphoreInfos = &signal;

    VkResult result;
    std::uint64_t value;
    {
        // Values must reach the queue in increasing order, and the queue is shared with the frame.
        std::lock_guard lock(queueMutex_);
        value = ++submissionCounter_;
        // Set under the lock, after the struct was linked: submit points at signal, so the value
        // is read only by the call below. Were the number taken before the lock, thread B could
        // submit 8 before thread A's 7, and a timeline may not go backwards.
        signal.value = value;
        result = device_.table().vkQueueSubmit2(device_.graphicsQueue(), 1, &submit, VK_NULL_HANDLE);
    }
    if (!checkResult(result, "vkQueueSubmit2")) {
        // Never submitted: a later submission signals a larger value, which frees the buffer too.
        if (wait) pools.releaseThreadCommandBuffer(commandBuffer, value);
        return ticket;
    }
    submitted = true;
    if (wait) {
        const VkResult waited = waitForTimeline(value);
        checkResult(waited, "vkQueueSubmit2");
        pools.releaseThreadCommandBuffer(commandBuffer, value);
        ticket.ok = waited == VK_SUCCESS;
    } else {
        // Handed back while the device may still run it. The value goes along to mark when the
        // buffer is free: once the timeline has reached it.
        pools.releaseThreadCommandBuffer(commandBuffer, value);
        ticket.ok = true;
    }
    // Device, timeline and value together let the holder of the ticket wait for this submission
    // later.
    ticket.device = &device_;
    ticket.timeline = timelineSemaphore_;
    ticket.value = value;
    return ticket;
}

// Blocks until the device has run the commands, so whatever they refer to may be freed on return.
// False covers a failed submission as well as a failed wait.
bool VulkanContext::submitAndWait(const RecordCommands& record) {
    bool submitted = false;
    return submitRecorded(record, true, submitted).ok;
}

// Returns right after the submission, so resources used by the commands must stay alive until the
// ticket's value is reached.
SubmitTicket VulkanContext::submitAsync(const RecordCommands& record) {
    bool submitted = false;
    return submitRecorded(record, false, submitted);
}

// Does nothing without a device. The lock is needed because Vulkan lets no other thread use a
// queue during vkDeviceWaitIdle.
void VulkanContext::waitDeviceIdle() {
    QVulkanDeviceFunctions* f = hasDevice() ? device_.functions() : nullptr;
    if (!f) return;
    std::lock_guard lock(queueMutex_);
    f->vkDeviceWaitIdle(device_.device());
}

// Waits for the one-off submissions counted up to this call; later ones and the frame's scenes,
// which have their own timeline, are not covered. With none made the value is 0, which the
// semaphore holds from the start. The second test is there because checkResult accepts every
// non-negative code.
bool VulkanContext::waitForSubmissions() {
    const VkResult result = waitForTimeline(submissionCounter_.load());
    return checkResult(result, "vkQueueSubmit2") && result == VK_SUCCESS;
}
