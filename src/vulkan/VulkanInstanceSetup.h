#pragma once

#include <QVulkanInstance>

#include <vulkan/vulkan.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// Which queue families the logical device uses, decided once per device creation.
struct QueueFamilySelection {
    static constexpr std::uint32_t kNoFamily = 0xFFFFFFFFu;

    std::vector<VkQueueFamilyProperties> families;
    std::vector<std::uint32_t> usedFamilies;
    std::uint32_t familyCount = 0;
    std::uint32_t graphicsFamily = kNoFamily;
    std::uint32_t transferFamily = kNoFamily;
    std::vector<VkDeviceQueueCreateInfo> queueCreateInfos;
    std::vector<float> graphicsPriorities;
    std::vector<float> transferPriorities;

    // Graphics family: the first with graphics and a 1 x 1 transfer granularity; the
    // transfer family: the first pure transfer family with that granularity, or the
    // graphics family. False when the device has no suitable graphics family.
    bool select(const std::vector<VkQueueFamilyProperties>& properties);
};

// Everything probed once for one physical device. The pNext members of the probed
// structures are cleared after each query, so records can be copied and moved.
struct PhysicalDeviceInfo {
    QueueFamilySelection queueFamilies;
    VkPhysicalDevice handle = VK_NULL_HANDLE;
    VkPhysicalDeviceProperties properties{};
    VkPhysicalDeviceMemoryProperties memoryProperties{};

    VkPhysicalDeviceFeatures2 features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    VkPhysicalDeviceVulkan11Features features11{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES};
    VkPhysicalDeviceVulkan12Features features12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
    VkPhysicalDeviceVulkan13Features features13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};

    // Filled by device creation: what was switched on.
    VkPhysicalDeviceFeatures2 enabledFeatures{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    VkPhysicalDeviceVulkan11Features enabledFeatures11{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES};
    VkPhysicalDeviceVulkan12Features enabledFeatures12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
    VkPhysicalDeviceVulkan13Features enabledFeatures13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};

    VkPhysicalDeviceDriverProperties driverProperties{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES};
    VkPhysicalDeviceIndexTypeUint8FeaturesEXT indexTypeUint8Features{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_INDEX_TYPE_UINT8_FEATURES_EXT};
    VkPhysicalDeviceLineRasterizationFeaturesEXT lineRasterizationFeatures{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_LINE_RASTERIZATION_FEATURES_EXT};
    VkPhysicalDeviceSubgroupProperties subgroupProperties{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SUBGROUP_PROPERTIES};
    VkPhysicalDeviceDepthStencilResolveProperties depthStencilResolveProperties{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DEPTH_STENCIL_RESOLVE_PROPERTIES};
    VkPhysicalDeviceRayTracingPipelineFeaturesKHR rayTracingPipelineFeatures{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_FEATURES_KHR};

    std::vector<VkQueueFamilyProperties> queueFamilyProperties;
    std::vector<VkExtensionProperties> extensions;
    bool extensionsProbed = false;

    // Sum of all device-local heaps.
    std::uint64_t deviceLocalMemory = 0;

    bool hasExtension(std::string_view name) const;
    std::string_view name() const { return properties.deviceName; }
    // Conformance 1.3 or newer, or a driver that reports no conformance version.
    bool usable() const;
};

// The Vulkan instance of one pass of the restart loop, its probed devices and the
// error and warning lists into which the whole Vulkan start-up reports.
class VulkanInstanceSetup : public QVulkanInstance {
public:
    VulkanInstanceSetup();
    ~VulkanInstanceSetup();
    VulkanInstanceSetup(const VulkanInstanceSetup&) = delete;
    VulkanInstanceSetup& operator=(const VulkanInstanceSetup&) = delete;

    // True only when the instance exists and at least one device was probed; on
    // false the error list says why.
    bool create(bool enableValidation, bool probeLibrary);
    bool enumeratePhysicalDevices();

    // Policy 0 discrete then integrated, 1 integrated then discrete, 2 first discrete,
    // 3 first integrated, 4 first CPU device, 5 first usable, 6 last usable. Null when
    // nothing fits. Does not store the choice (see setChosenDevice).
    VkPhysicalDevice choosePhysicalDevice(std::uint8_t policy, bool log);
    // For the default policy on machines with a software device only: the first usable
    // CPU device, with a warning in the log (not in the warning list, which start-up
    // shows in a box); null when there is none. Call it after choosePhysicalDevice(0, ...)
    // returned null.
    VkPhysicalDevice chooseFallbackSoftwareDevice(bool log);

    void setChosenDevice(VkPhysicalDevice device) { chosenDevice_ = device; }
    VkPhysicalDevice chosenDevice() const { return chosenDevice_; }

    PhysicalDeviceInfo* deviceInfo(VkPhysicalDevice device);
    const PhysicalDeviceInfo* deviceInfo(VkPhysicalDevice device) const;
    std::vector<PhysicalDeviceInfo>& physicalDevices() { return devices_; }
    const std::vector<PhysicalDeviceInfo>& physicalDevices() const { return devices_; }

    // Safe from any thread.
    void addError(std::string message);
    void addWarning(std::string message);
    bool hasErrors() const;
    std::vector<std::string> errors() const;
    std::vector<std::string> warnings() const;
    void clearWarnings();
    void clearMessages();

    void destroyInstance();

    const std::vector<std::string>& supportedLayerNames() const { return supportedLayerNames_; }
    const std::vector<std::string>& supportedExtensionNames() const { return supportedExtensionNames_; }
    const std::vector<std::string>& enabledLayerNames() const { return enabledLayerNames_; }
    const std::vector<std::string>& enabledExtensionNames() const { return enabledExtensionNames_; }
    bool validationLayerEnabled() const;

    std::uint32_t versionMajor() const { return versionMajor_; }
    std::uint32_t versionMinor() const { return versionMinor_; }
    std::uint32_t versionPatch() const { return versionPatch_; }

    // Instance-level entry points, resolved by create(); null before and after.
    PFN_vkGetInstanceProcAddr vkGetInstanceProcAddr = nullptr;
    PFN_vkGetDeviceProcAddr vkGetDeviceProcAddr = nullptr;
    PFN_vkGetPhysicalDeviceFeatures2 vkGetPhysicalDeviceFeatures2 = nullptr;
    PFN_vkGetPhysicalDeviceProperties2 vkGetPhysicalDeviceProperties2 = nullptr;
    PFN_vkGetPhysicalDeviceFormatProperties2 vkGetPhysicalDeviceFormatProperties2 = nullptr;
    PFN_vkGetPhysicalDeviceImageFormatProperties2 vkGetPhysicalDeviceImageFormatProperties2 = nullptr;
    PFN_vkGetPhysicalDeviceMemoryProperties2 vkGetPhysicalDeviceMemoryProperties2 = nullptr;
    PFN_vkGetPhysicalDeviceQueueFamilyProperties2 vkGetPhysicalDeviceQueueFamilyProperties2 = nullptr;
    PFN_vkGetPhysicalDeviceSparseImageFormatProperties2 vkGetPhysicalDeviceSparseImageFormatProperties2 = nullptr;
    PFN_vkGetPhysicalDeviceSurfaceSupportKHR vkGetPhysicalDeviceSurfaceSupportKHR = nullptr;
    PFN_vkGetPhysicalDeviceSurfaceCapabilitiesKHR vkGetPhysicalDeviceSurfaceCapabilitiesKHR = nullptr;
    PFN_vkGetPhysicalDeviceSurfaceFormatsKHR vkGetPhysicalDeviceSurfaceFormatsKHR = nullptr;
    PFN_vkGetPhysicalDeviceSurfacePresentModesKHR vkGetPhysicalDeviceSurfacePresentModesKHR = nullptr;

private:
    VkPhysicalDevice chooseByPolicy(std::uint8_t policy);
    bool probeDevice(PhysicalDeviceInfo& info);
    void clearFunctionPointers();

    std::vector<PhysicalDeviceInfo> devices_;

    mutable std::mutex messageMutex_;
    std::vector<std::string> warnings_;
    std::vector<std::string> errors_;

    std::vector<std::string> supportedLayerNames_;
    std::vector<std::string> supportedExtensionNames_;
    std::vector<std::string> enabledLayerNames_;
    std::vector<std::string> enabledExtensionNames_;

    std::uint32_t versionMajor_ = 0;
    std::uint32_t versionMinor_ = 0;
    std::uint32_t versionPatch_ = 0;

    VkPhysicalDevice chosenDevice_ = VK_NULL_HANDLE;
};

// The message, then the errors ("Error:\n"/"Errors:\n"), then when asked the warnings,
// then the chosen device and its driver. The lists are read, not cleared.
std::string formatVulkanReport(const VulkanInstanceSetup& setup, std::string_view message, bool includeWarnings);
