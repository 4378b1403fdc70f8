/*
 * Sets up the Vulkan instance on top of Qt's instance class, lists the physical devices and picks
 * one by a numbered policy. create() has to succeed first: it probes the loader, creates the
 * instance, checks version and extensions, resolves the entry points and then fills the device
 * list, with which the choosing functions work. Failures are not thrown but collected as error and
 * warning texts behind a mutex, and formatVulkanReport joins them with the chosen device into one
 * text. Queue family selection stands apart and needs only the family properties of a device.
 */
#include "vulkan/VulkanInstanceSetup.h"

#include "environment/Logging.h"
#include "vulkan/VulkanResult.h"

#include <QVulkanFunctions>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

constexpr const char* kValidationLayer = "VK_LAYER_KHRONOS_validation";
// These names are used twice: create() requests them from Qt, then looks them up in the supported
// list, because Qt drops unsupported names from a request without failing. The surface extension
// of the platform is not listed, since Qt adds that one itself.
constexpr const char* kRequiredInstanceExtensions[] = {
    "VK_KHR_surface",
    "VK_KHR_get_physical_device_properties2",
    "VK_KHR_get_surface_capabilities2",
};

// Whether a Vulkan loader can be loaded at all. Only the system's own library is
// asked for, so a file of the same name in the program's or the current folder is
// never loaded.
bool probeVulkanLoader() {
#if defined(_WIN32)
    // The search flag limits the lookup to the system directory. The first name that loads ends
    // the probe.
    for (const char* name : {"vulkan-2.dll", "vulkan-1.dll", "vulkan.dll"}) {
        if (HMODULE module = LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
            // The probe only answers whether loading works, so its reference is given back at
            // once. Qt loads the library on its own later.
            FreeLibrary(module);
            return true;
        }
    }
    return false;
#else
    // The versioned name comes first because it is the one installed for running programs; the
    // bare name often comes only with development packages. RTLD_NOW resolves the symbols during
    // the call, so a library with unresolved symbols fails here and not at a later use.
    for (const char* name : {"libvulkan.so.1", "libvulkan.so"}) {
        if (void* module = dlopen(name, RTLD_NOW | RTLD_LOCAL)) {
            dlclose(module);
            return true;
        }
    }
    return false;
#endif
}

// An all-zero version means that the driver stated nothing, which usable() treats differently from
// a version that is too low.
bool conformanceReported(const VkConformanceVersion& version) {
    return version.major != 0 || version.minor != 0 || version.patch != 0;
}

} // namespace

// Picks the first suitable graphics family and, where there is one, a separate transfer family. On
// false both indices are kNoFamily and there are no queue create infos, because the results of an
// earlier call are cleared before the search.
bool QueueFamilySelection::select(const std::vector<VkQueueFamilyProperties>& properties) {
    families = properties;
    familyCount = static_cast<std::uint32_t>(families.size());
    usedFamilies.clear();
    queueCreateInfos.clear();
    graphicsFamily = kNoFamily;
    transferFamily = kNoFamily;
    if (families.empty()) return false;

    // A granularity of 1 x 1 lets image copies start and end at any texel. A family with 0 x 0 can
    // only copy whole mip levels and is passed over.
    auto unitGranularity = [](const VkQueueFamilyProperties& family) {
        return family.minImageTransferGranularity.width == 1 && family.minImageTransferGranularity.height == 1;
    };
    for (std::uint32_t i = 0; i < familyCount; ++i) {
        if (unitGranularity(families[i]) && (families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT)) {
            graphicsFamily = i;
            break;
        }
    }
    if (graphicsFamily == kNoFamily) return false;
    for (std::uint32_t i = 0; i < familyCount; ++i) {
        // Masking drops the compute, sparse and other bits, so the comparison accepts any family
        // with transfer but without graphics. Compute plus transfer matches; graphics plus
        // transfer does not.
        const VkQueueFlags masked = families[i].queueFlags & (VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_TRANSFER_BIT);
        if (unitGranularity(families[i]) && masked == VK_QUEUE_TRANSFER_BIT) {
            transferFamily = i;
            break;
        }
    }
    // Without a separate transfer family both indices name the same one, so after a true result
    // transferFamily is a valid index.
    if (transferFamily == kNoFamily) transferFamily = graphicsFamily;

    // Only the graphics family gets a queue, even when transferFamily names another. Code that
    // wants a queue of the transfer family would have to add it here, with its own priorities and
    // create info.
    usedFamilies.push_back(graphicsFamily);
    graphicsPriorities.assign(1, 1.0f);
    transferPriorities.clear();
    if (families[graphicsFamily].queueCount > 0) {
        VkDeviceQueueCreateInfo info{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
        info.queueFamilyIndex = graphicsFamily;
        info.queueCount = 1;
        // The create info keeps a pointer into graphicsPriorities. That vector must stay alive and
        // unchanged until the device has been created, and a copy of this object would still point
        // into the vector of the original.
        info.pQueuePriorities = graphicsPriorities.data();
        queueCreateInfos.push_back(info);
    }
    return true;
}

// Compares whole names by content. With an empty list, as after a failed extension query, the
// answer is false for every name.
bool PhysicalDeviceInfo::hasExtension(std::string_view extensionName) const {
    return std::any_of(extensions.begin(), extensions.end(),
                       [&](const VkExtensionProperties& e) { return extensionName == e.extensionName; });
}

// Judges the driver by its conformance version, not by the API version of the device. 1.2.7 is
// refused, 1.3.0 and 2.0.0 pass, and 0.0.0 passes too because nothing was reported.
bool PhysicalDeviceInfo::usable() const {
    const VkConformanceVersion& v = driverProperties.conformanceVersion;
    if (!conformanceReported(v)) return true;
    return v.major > 1 || (v.major == 1 && v.minor >= 3);
}

VulkanInstanceSetup::VulkanInstanceSetup() {
    // The version has to be set before create(), which passes it on to the driver.
    setApiVersion(QVersionNumber(1, 3));
    // The supported layers and extensions can be queried before an instance exists. create() later
    // compares the required extensions with the names stored here.
    for (const QVulkanLayer& layer : supportedLayers()) supportedLayerNames_.push_back(layer.name.toStdString());
    for (const QVulkanExtension& extension : supportedExtensions())
        supportedExtensionNames_.push_back(extension.name.toStdString());
}

VulkanInstanceSetup::~VulkanInstanceSetup() {
    supportedLayerNames_.clear();
    supportedExtensionNames_.clear();
    if (isValid()) destroy();
}

// Runs the steps in order of dependency and stops at the first step that fails, with at least one
// error text added. A failure after Qt's create() succeeded leaves the instance alive;
// destroyInstance() or the destructor ends it.
bool VulkanInstanceSetup::create(bool enableValidation, bool probeLibrary) {
    QByteArrayList layerList;
    if (enableValidation) layerList << kValidationLayer;
    // Layers and extensions only take effect when set before the instance is created.
    setLayers(layerList);
    QByteArrayList extensionList;
    for (const char* name : kRequiredInstanceExtensions) extensionList << name;
    setExtensions(extensionList);

    if (probeLibrary && !probeVulkanLoader()) {
        addError("A Vulkan library was not found on this system. Please consider updating the driver of your graphics "
                 "card.");
        return false;
    }
    // Qt resolves entry points only once its instance exists, so the lookup follows create().
    if (!QVulkanInstance::create()) {
        addError("A Vulkan instance could not be created. Please consider updating the driver of your graphics card.");
        return false;
    }
    vkGetInstanceProcAddr =
        reinterpret_cast<PFN_vkGetInstanceProcAddr>(getInstanceProcAddr("vkGetInstanceProcAddr"));
    if (!vkGetInstanceProcAddr) {
        addError("A Vulkan instance was created but the Vulkan function vkGetInstanceProcAddr could not be obtained. "
                 "Please consider updating the driver of your graphics card.");
        return false;
    }

    // After a successful creation Qt returns what was really enabled, not what was requested.
    // Reading the lists only now keeps a validation layer that is not installed out of
    // enabledLayerNames_, and so makes validationLayerEnabled() answer false.
    enabledLayerNames_.clear();
    for (const QByteArray& name : layers()) enabledLayerNames_.push_back(name.toStdString());
    enabledExtensionNames_.clear();
    for (const QByteArray& name : extensions()) enabledExtensionNames_.push_back(name.toStdString());
    const QVersionNumber version = supportedApiVersion();
    versionMajor_ = static_cast<std::uint32_t>(std::max(0, version.segmentAt(0)));
    versionMinor_ = static_cast<std::uint32_t>(std::max(0, version.segmentAt(1)));
    versionPatch_ = static_cast<std::uint32_t>(std::max(0, version.segmentAt(2)));

    // A 1.2.198 instance stops here, and the message names both 1.3.0 and the version obtained.
    if (versionMajor_ == 1 && versionMinor_ < 3) {
        addError(fmt::format("This application requires a Vulkan instance version of {:d}.{:d}.{:d} or higher. "
                             "However, an instance version of {:d}.{:d}.{:d} has been obtained. Please consider "
                             "updating the driver of your graphics card.",
                             1, 3, 0, versionMajor_, versionMinor_, versionPatch_));
        return false;
    }

    // The loop does not stop at the first missing extension, so one run reports all of them.
    bool extensionsFound = true;
    for (const char* name : kRequiredInstanceExtensions) {
        if (std::find(supportedExtensionNames_.begin(), supportedExtensionNames_.end(), name) !=
            supportedExtensionNames_.end())
            continue;
        extensionsFound = false;
        addError(fmt::format("A Vulkan instance of version {:d}.{:d}.{:d} has been successfully created. However, the "
                             "required Vulkan extension \"{:s}\" was not found. Please consider updating the driver "
                             "of your graphics card.",
                             versionMajor_, versionMinor_, versionPatch_, name));
    }
    if (!extensionsFound) return false;

    // The pointer comes in by reference, so its own type supplies the cast and each member is
    // filled in place. A null address leaves the member null and adds an error with the function's
    // name.
    auto resolve = [this](auto& pointer, const char* name) {
        pointer = reinterpret_cast<std::remove_reference_t<decltype(pointer)>>(getInstanceProcAddr(name));
        if (pointer) return true;
        addError(fmt::format("Vulkan function \"{:s}\" could not be retrieved.", name));
        return false;
    };
    // The chain ends at the first function that is missing, so only that one is reported. It has
    // to run before the enumeration, because probeDevice() calls two of these pointers.
    if (!resolve(vkGetDeviceProcAddr, "vkGetDeviceProcAddr") ||
        !resolve(vkGetPhysicalDeviceFeatures2, "vkGetPhysicalDeviceFeatures2") ||
        !resolve(vkGetPhysicalDeviceProperties2, "vkGetPhysicalDeviceProperties2") ||
        !resolve(vkGetPhysicalDeviceFormatProperties2, "vkGetPhysicalDeviceFormatProperties2") ||
        !resolve(vkGetPhysicalDeviceImageFormatProperties2, "vkGetPhysicalDeviceImageFormatProperties2") ||
        !resolve(vkGetPhysicalDeviceMemoryProperties2, "vkGetPhysicalDeviceMemoryProperties2") ||
        !resolve(vkGetPhysicalDeviceQueueFamilyProperties2, "vkGetPhysicalDeviceQueueFamilyProperties2") ||
        !resolve(vkGetPhysicalDeviceSparseImageFormatProperties2, "vkGetPhysicalDeviceSparseImageFormatProperties2") ||
        !resolve(vkGetPhysicalDeviceSurfaceSupportKHR, "vkGetPhysicalDeviceSurfaceSupportKHR") ||
        !resolve(vkGetPhysicalDeviceSurfaceCapabilitiesKHR, "vkGetPhysicalDeviceSurfaceCapabilitiesKHR") ||
        !resolve(vkGetPhysicalDeviceSurfaceFormatsKHR, "vkGetPhysicalDeviceSurfaceFormatsKHR") ||
        !resolve(vkGetPhysicalDeviceSurfacePresentModesKHR, "vkGetPhysicalDeviceSurfacePresentModesKHR"))
        return false;

    // The result of create() is that of the enumeration, so an instance without any device counts
    // as a failure.
    return enumeratePhysicalDevices();
}

// Rebuilds devices_ from scratch, so pointers handed out earlier by deviceInfo() are invalid after
// a call.
bool VulkanInstanceSetup::enumeratePhysicalDevices() {
    devices_.clear();
    QVulkanFunctions* f = functions();
    std::vector<VkPhysicalDevice> handles;
    VkResult result = VK_SUCCESS;
    // The count may change between the two calls when a device comes or goes.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Each attempt asks for the count again. If the count is 2 and a third device appears
        // before the second call, that call returns VK_INCOMPLETE and the next attempt asks for 3.
        // After eight such attempts the incomplete result is reported as an error.
        std::uint32_t count = 0;
        result = f->vkEnumeratePhysicalDevices(vkInstance(), &count, nullptr);
        if (result != VK_SUCCESS) break;
        handles.assign(count, VK_NULL_HANDLE);
        // No devices is a success for Vulkan. It leaves the loop with an empty list and gets its
        // own message further down.
        if (count == 0) break;
        result = f->vkEnumeratePhysicalDevices(vkInstance(), &count, handles.data());
        // The second call may write fewer handles than were counted, and count then holds the
        // number written.
        handles.resize(count);
        if (result != VK_INCOMPLETE) break;
    }
    if (result != VK_SUCCESS) {
        addError(fmt::format("Vulkan {:d}.{:d}.{:d} initialized successfully, but an unexpected error occurred while "
                             "searching for graphics hardware. (Error: vkEnumeratePhysicalDevices returned {:s})",
                             versionMajor_, versionMinor_, versionPatch_, vkResultName(result)));
        return false;
    }
    handles.erase(std::remove(handles.begin(), handles.end(), VkPhysicalDevice(VK_NULL_HANDLE)), handles.end());
    // Sorting brings equal handles together, as std::unique only removes neighbours. It also fixes
    // the order of devices_ by handle value, not by the driver's order, and the "first" and "last"
    // device of the choosing functions refer to that order.
    std::sort(handles.begin(), handles.end());
    handles.erase(std::unique(handles.begin(), handles.end()), handles.end());
    if (handles.empty()) {
        addError(fmt::format("Vulkan {:d}.{:d}.{:d} initialized successfully, but no compatible graphics hardware was "
                             "detected on this system. Please ensure your graphics drivers are correctly installed "
                             "and up to date.",
                             versionMajor_, versionMinor_, versionPatch_));
        return false;
    }
    // The vector gets its full size before probing, so no element moves while its structures are
    // linked to each other.
    devices_.resize(handles.size());
    for (std::size_t i = 0; i < handles.size(); ++i) {
        devices_[i].handle = handles[i];
        probeDevice(devices_[i]);
    }
    return true;
}

// Fills one entry with properties, memory, extensions, features and queue families. It returns
// true even if the extension query failed; extensionsProbed records that case, and the feature
// structures then stay as they were.
bool VulkanInstanceSetup::probeDevice(PhysicalDeviceInfo& info) {
    QVulkanFunctions* f = functions();
    f->vkGetPhysicalDeviceProperties(info.handle, &info.properties);
    f->vkGetPhysicalDeviceMemoryProperties(info.handle, &info.memoryProperties);
    // Sums all device-local heaps: a card with one of 8192 MiB and one of 256 MiB counts as 8448
    // MiB.
    info.deviceLocalMemory = 0;
    for (std::uint32_t i = 0; i < info.memoryProperties.memoryHeapCount && i < VK_MAX_MEMORY_HEAPS; ++i)
        if (info.memoryProperties.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT)
            info.deviceLocalMemory += info.memoryProperties.memoryHeaps[i].size;

    VkPhysicalDeviceProperties2 properties2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
    // The structures are chained through pNext so that one call fills them all. The links point
    // into this entry and are cut right after the call, because a copied or moved entry would
    // otherwise point into the old one.
    properties2.pNext = &info.driverProperties;
    info.driverProperties.pNext = &info.subgroupProperties;
    info.subgroupProperties.pNext = &info.depthStencilResolveProperties;
    info.depthStencilResolveProperties.pNext = nullptr;
    vkGetPhysicalDeviceProperties2(info.handle, &properties2);
    info.driverProperties.pNext = nullptr;
    info.subgroupProperties.pNext = nullptr;

    std::uint32_t count = 0;
    info.extensions.clear();
    info.extensionsProbed = false;
    if (f->vkEnumerateDeviceExtensionProperties(info.handle, nullptr, &count, nullptr) == VK_SUCCESS) {
        info.extensions.resize(count);
        const VkResult result =
            f->vkEnumerateDeviceExtensionProperties(info.handle, nullptr, &count, info.extensions.data());
        info.extensions.resize(count);
        // An incomplete list still counts as probed; it holds the extensions that were written.
        info.extensionsProbed = result == VK_SUCCESS || result == VK_INCOMPLETE;
    }
    if (info.extensionsProbed) {
        info.features.pNext = &info.features11;
        info.features11.pNext = &info.features12;
        info.features12.pNext = &info.features13;
        // The structure of an extension may only be chained when the device has that extension, so
        // the chain ends at the 1.3 features otherwise. This is why the extensions are read before
        // the features.
        info.features13.pNext =
            info.hasExtension(VK_EXT_LINE_RASTERIZATION_EXTENSION_NAME) ? &info.lineRasterizationFeatures : nullptr;
        vkGetPhysicalDeviceFeatures2(info.handle, &info.features);
        info.features.pNext = nullptr;
        info.features11.pNext = nullptr;
        info.features12.pNext = nullptr;
        info.features13.pNext = nullptr;

        // Asks for one extension structure in a query of its own, apart from the chain above. The
        // query also returns the core features, which are stored again.
        auto queryAlone = [&](void* structure) {
            VkPhysicalDeviceFeatures2 extra{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
            extra.pNext = structure;
            vkGetPhysicalDeviceFeatures2(info.handle, &extra);
            info.features.features = extra.features;
        };
        if (info.hasExtension(VK_KHR_RAY_TRACING_PIPELINE_EXTENSION_NAME))
            queryAlone(&info.rayTracingPipelineFeatures);
        if (info.hasExtension(VK_EXT_INDEX_TYPE_UINT8_EXTENSION_NAME)) queryAlone(&info.indexTypeUint8Features);
        info.rayTracingPipelineFeatures.pNext = nullptr;
        info.indexTypeUint8Features.pNext = nullptr;
        info.lineRasterizationFeatures.pNext = nullptr;
    }

    count = 0;
    f->vkGetPhysicalDeviceQueueFamilyProperties(info.handle, &count, nullptr);
    info.queueFamilyProperties.resize(count);
    f->vkGetPhysicalDeviceQueueFamilyProperties(info.handle, &count, info.queueFamilyProperties.data());
    info.queueFamilyProperties.resize(count);
    return true;
}

// Warns about each device that is not usable and, if none is left, adds an error and returns null
// without looking at the policy. A null result is also possible with usable devices, for example
// when policy 3 wants an integrated GPU and there is only a discrete one.
VkPhysicalDevice VulkanInstanceSetup::choosePhysicalDevice(std::uint8_t policy, bool log) {
    bool anyUsable = false;
    for (const PhysicalDeviceInfo& info : devices_) {
        if (info.usable()) {
            anyUsable = true;
            continue;
        }
        if (!log) continue;
        const VkConformanceVersion& v = info.driverProperties.conformanceVersion;
        addWarning(fmt::format("The physical device '{:s}' has no conformant Vulkan driver (obtained version: "
                               "{:d}.{:d}.{:d}; required: {:d}.{:d}.{:d}). ",
                               info.name(), v.major, v.minor, v.patch, 1, 3, 0));
    }
    if (!anyUsable) {
        if (log) addError("No suitable GPU device found! Please consider updating the driver of your graphics card.");
        return VK_NULL_HANDLE;
    }
    return chooseByPolicy(policy);
}

// Policies 2 to 4 return the first device of one type without checking its driver. Policies 0 and
// 1 are built from them by recursion, one level deep, and do that check themselves. Policies 5 and
// 6 take the first usable device from the front or the back of the list.
VkPhysicalDevice VulkanInstanceSetup::chooseByPolicy(std::uint8_t policy) {
    auto firstOfType = [this](VkPhysicalDeviceType type) -> VkPhysicalDevice {
        for (const PhysicalDeviceInfo& info : devices_)
            if (info.properties.deviceType == type) return info.handle;
        return VK_NULL_HANDLE;
    };
    // With policy 0, a discrete GPU whose driver is refused and a usable integrated GPU, the first
    // lookup adds a warning and the second returns the integrated one. If there is no device of
    // the first type, the second is tried without a warning.
    auto preferring = [this](std::uint8_t first, std::uint8_t second) -> VkPhysicalDevice {
        const VkPhysicalDevice preferred = chooseByPolicy(first);
        if (preferred) {
            // The handle was just taken from devices_, so the lookup cannot return null.
            const PhysicalDeviceInfo* info = deviceInfo(preferred);
            if (info->usable()) return preferred;
            addWarning(fmt::format("Preferable physical device '{:s}' is skipped. Please consider updating the driver "
                                   "of your graphics card.",
                                   info->name()));
        }
        const VkPhysicalDevice other = chooseByPolicy(second);
        if (!other) return VK_NULL_HANDLE;
        const PhysicalDeviceInfo* info = deviceInfo(other);
        if (info->usable()) return other;
        addWarning(fmt::format("Non-preferable physical device '{:s}' is skipped. Please consider updating the driver "
                               "of your graphics card.",
                               info->name()));
        return VK_NULL_HANDLE;
    };
    auto firstUsable = [this](auto begin, auto end) -> VkPhysicalDevice {
        for (auto it = begin; it != end; ++it) {
            if (it->usable()) return it->handle;
            addWarning(fmt::format("Preferable physical device '{:s}' is skipped. Please consider updating the driver "
                                   "of your graphics card.",
                                   it->name()));
        }
        return VK_NULL_HANDLE;
    };
    switch (policy) {
    case 0:
        return preferring(2, 3);
    case 1:
        return preferring(3, 2);
    case 2:
        return firstOfType(VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU);
    case 3:
        return firstOfType(VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU);
    case 4:
        return firstOfType(VK_PHYSICAL_DEVICE_TYPE_CPU);
    case 5:
        return firstUsable(devices_.begin(), devices_.end());
    case 6:
        // Reverse iterators make the same search start at the highest handle.
        return firstUsable(devices_.rbegin(), devices_.rend());
    default:
        // An unknown policy number selects nothing.
        return VK_NULL_HANDLE;
    }
}

// Policies 0 and 1 consider only discrete and integrated GPUs, so a software device needs this
// separate step. Null means that there is no usable one either.
VkPhysicalDevice VulkanInstanceSetup::chooseFallbackSoftwareDevice(bool log) {
    for (const PhysicalDeviceInfo& info : devices_) {
        if (info.properties.deviceType != VK_PHYSICAL_DEVICE_TYPE_CPU || !info.usable()) continue;
        // Only the log: a box at every start would stop machines that have nothing else.
        if (log)
            qCWarning(logCategoryVulkan(),
                      "No usable discrete or integrated GPU was found; the software device '%s' is used instead, "
                      "and rendering will be slow.",
                      info.properties.deviceName);
        return info.handle;
    }
    return VK_NULL_HANDLE;
}

// The pointer leads into devices_ and stays valid until the next enumeration. An unknown or null
// handle gives null, as null handles are removed during the enumeration.
PhysicalDeviceInfo* VulkanInstanceSetup::deviceInfo(VkPhysicalDevice device) {
    for (PhysicalDeviceInfo& info : devices_)
        if (info.handle == device) return &info;
    return nullptr;
}

const PhysicalDeviceInfo* VulkanInstanceSetup::deviceInfo(VkPhysicalDevice device) const {
    // Shares the lookup of the other overload. The cast is harmless because that function changes
    // nothing and the result becomes const again.
    return const_cast<VulkanInstanceSetup*>(this)->deviceInfo(device);
}

// The message functions all take the same mutex, so threads may add texts while another reads
// them. It is not recursive: none of them may call another while holding it.
void VulkanInstanceSetup::addError(std::string message) {
    std::lock_guard lock(messageMutex_);
    errors_.push_back(std::move(message));
}

void VulkanInstanceSetup::addWarning(std::string message) {
    std::lock_guard lock(messageMutex_);
    warnings_.push_back(std::move(message));
}

bool VulkanInstanceSetup::hasErrors() const {
    std::lock_guard lock(messageMutex_);
    return !errors_.empty();
}

// Returns a copy made under the lock, so the caller can walk through it while other threads add
// messages.
std::vector<std::string> VulkanInstanceSetup::errors() const {
    std::lock_guard lock(messageMutex_);
    return errors_;
}

std::vector<std::string> VulkanInstanceSetup::warnings() const {
    std::lock_guard lock(messageMutex_);
    return warnings_;
}

// Keeps the errors, so hasErrors() still answers as before; clearMessages() drops both lists.
void VulkanInstanceSetup::clearWarnings() {
    std::lock_guard lock(messageMutex_);
    warnings_.clear();
}

void VulkanInstanceSetup::clearMessages() {
    std::lock_guard lock(messageMutex_);
    warnings_.clear();
    errors_.clear();
}

bool VulkanInstanceSetup::validationLayerEnabled() const {
    return std::find(enabledLayerNames_.begin(), enabledLayerNames_.end(), kValidationLayer) !=
           enabledLayerNames_.end();
}

// Entry points obtained from an instance must not be called once it is destroyed. A pointer
// resolved in create() has to be reset here as well.
void VulkanInstanceSetup::clearFunctionPointers() {
    vkGetInstanceProcAddr = nullptr;
    vkGetDeviceProcAddr = nullptr;
    vkGetPhysicalDeviceFeatures2 = nullptr;
    vkGetPhysicalDeviceProperties2 = nullptr;
    vkGetPhysicalDeviceFormatProperties2 = nullptr;
    vkGetPhysicalDeviceImageFormatProperties2 = nullptr;
    vkGetPhysicalDeviceMemoryProperties2 = nullptr;
    vkGetPhysicalDeviceQueueFamilyProperties2 = nullptr;
    vkGetPhysicalDeviceSparseImageFormatProperties2 = nullptr;
    vkGetPhysicalDeviceSurfaceSupportKHR = nullptr;
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR = nullptr;
    vkGetPhysicalDeviceSurfaceFormatsKHR = nullptr;
    vkGetPhysicalDeviceSurfacePresentModesKHR = nullptr;
}

// Drops what belongs to the instance before destroying it. The supported names collected by the
// constructor stay, since a later create() checks against them.
void VulkanInstanceSetup::destroyInstance() {
    enabledLayerNames_.clear();
    enabledExtensionNames_.clear();
    chosenDevice_ = VK_NULL_HANDLE;
    clearFunctionPointers();
    destroy();
}

// Builds blocks separated by a blank line. The message "Start failed" with one error "No GPU"
// gives "Start failed", a blank line, "Error:" and "No GPU"; with two errors the heading is
// "Errors:" and each stands on its own line. Empty lists leave no heading.
std::string formatVulkanReport(const VulkanInstanceSetup& setup, std::string_view message, bool includeWarnings) {
    std::string report(message);
    auto appendList = [&report](const std::vector<std::string>& lines, const char* one, const char* several) {
        if (lines.empty()) return;
        // The separator depends on the text so far, so a report without a leading message does not
        // begin with blank lines.
        if (!report.empty()) report += "\n\n";
        report += lines.size() == 1 ? one : several;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i > 0) report += '\n';
            report += lines[i];
        }
    };
    appendList(setup.errors(), "Error:\n", "Errors:\n");
    if (includeWarnings) appendList(setup.warnings(), "Warning:\n", "Warnings:\n");
    if (setup.chosenDevice() != VK_NULL_HANDLE) {
        // The chosen handle may not be in the device list; the device block is then left out.
        if (const PhysicalDeviceInfo* info = setup.deviceInfo(setup.chosenDevice())) {
            if (!report.empty()) report += "\n\n";
            report += fmt::format("Physical Device: {:s}\nDriver: {:s} {:s}", info->name(),
                                  info->driverProperties.driverName, info->driverProperties.driverInfo);
        }
    }
    return report;
}
