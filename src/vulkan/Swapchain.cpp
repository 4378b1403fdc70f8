/*
 * Makes the window's Vulkan surface, picks a format, present mode, image count and extent from
 * what it offers, and builds from those picks a swapchain with its views and a kept interface
 * image. The surface needs its handle before its queries run, and the queries must have run before
 * Swapchain::create(), which only reads the stored choices. A new swapchain takes over from the
 * one before, which is destroyed once the new handle exists. On teardown the swapchain goes first,
 * then the surface, then the X connection under it.
 */
#include "vulkan/Swapchain.h"

#include "vulkan/GpuImage.h"
#include "vulkan/VulkanContext.h"
#include "vulkan/VulkanInstanceSetup.h"
#include "vulkan/VulkanResult.h"
#include "vulkan/VulkanWindow.h"

#include "platform/SocketBuffer.h"

#include <QGuiApplication>
#include <QVulkanFunctions>
#include <QWindow>
#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#include <vulkan/vulkan_xcb.h>
#endif

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

Surface::~Surface() {
#if QT_CONFIG(xcb)
    // Left over only when the device was never torn down.
    if (connection_) xcb_disconnect(connection_);
#endif
}

VkSurfaceKHR Surface::createForWindow(QWindow* window) {
    release();
    if (!window) return VK_NULL_HANDLE;
    surface_ = createOnOwnConnection(window);
    // Only a surface made on its own connection is destroyed by release(); the one from
    // QVulkanInstance belongs to Qt and goes with its window.
    ownsSurface_ = surface_ != VK_NULL_HANDLE;
    if (!surface_) surface_ = QVulkanInstance::surfaceForWindow(window);
    return surface_;
}

VkSurfaceKHR Surface::createOnOwnConnection(QWindow* window) {
#if QT_CONFIG(xcb)
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    VulkanInstanceSetup& instance = context_.instance();
    const auto create =
        reinterpret_cast<PFN_vkCreateXcbSurfaceKHR>(instance.getInstanceProcAddr("vkCreateXcbSurfaceKHR"));
    // The destroy function is looked up before anything is made, since a surface that could not be
    // destroyed later must not be created.
    if (!x11 || !x11->connection() || !create || !instance.getInstanceProcAddr("vkDestroySurfaceKHR"))
        return VK_NULL_HANDLE;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    // xcb_connect returns an object even when it fails, so the error has to be asked for and the
    // object still disconnected.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return VK_NULL_HANDLE;
    }
    // The connection reaches the platform's server when the window there is this program's:
    // the platform marks its windows with the process id.
    const xcb_window_t id = static_cast<xcb_window_t>(window->winId());
    constexpr char kPidAtom[] = "_NET_WM_PID";
    // Asked with only_if_exists set, so a server that does not know the name answers with
    // XCB_ATOM_NONE and the window counts as not ours.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, std::uint16_t(std::strlen(kPidAtom)), kPidAtom), nullptr);
    bool ours = false;
    if (atom && atom->atom != XCB_ATOM_NONE) {
        xcb_get_property_reply_t* pid = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, id, atom->atom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        // Accepts exactly one 32-bit value equal to this process's id; on a different server the
        // same window id could name another program's window or none.
        ours = pid && pid->format == 32 && xcb_get_property_value_length(pid) == 4 &&
               *static_cast<const std::uint32_t*>(xcb_get_property_value(pid)) == std::uint32_t(getpid());
        std::free(pid);
    }
    std::free(atom);
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    VkXcbSurfaceCreateInfoKHR info{VK_STRUCTURE_TYPE_XCB_SURFACE_CREATE_INFO_KHR};
    info.connection = connection;
    info.window = id;
    if (!ours || create(instance.vkInstance(), &info, nullptr, &surface) != VK_SUCCESS) {
        xcb_disconnect(connection);
        return VK_NULL_HANDLE;
    }
    // Kept open from here on: the surface refers to this connection until release() destroys it.
    connection_ = connection;
    return surface;
#else
    (void)window;
    return VK_NULL_HANDLE;
#endif
}

void Surface::release() {
    // The surface is destroyed before its connection is closed, because it still refers to it; a
    // surface that is not owned is only forgotten.
    if (ownsSurface_ && surface_) {
        VulkanInstanceSetup& instance = context_.instance();
        if (const auto destroy =
                reinterpret_cast<PFN_vkDestroySurfaceKHR>(instance.getInstanceProcAddr("vkDestroySurfaceKHR")))
            destroy(instance.vkInstance(), surface_, nullptr);
    }
    surface_ = VK_NULL_HANDLE;
    ownsSurface_ = false;
#if QT_CONFIG(xcb)
    if (connection_) xcb_disconnect(connection_);
#endif
    connection_ = nullptr;
}

bool Surface::queryCapabilities(VkPhysicalDevice device) {
    VulkanInstanceSetup& instance = context_.instance();
    // Cleared first, so that the early return below leaves zeros behind and not the limits of an
    // earlier query.
    capabilities_ = VkSurfaceCapabilitiesKHR{};
    if (!instance.vkGetPhysicalDeviceSurfaceCapabilitiesKHR || !surface_) return false;
    const VkResult result = instance.vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device, surface_, &capabilities_);
    if (result != VK_SUCCESS) {
        instance.addError(
            fmt::format("vkGetPhysicalDeviceSurfaceCapabilitiesKHR failed and returned {:s}.", vkResultName(result)));
        return false;
    }
    if (capabilities_.minImageCount != 0) {
        minImageCount_ = capabilities_.minImageCount;
        maxImageCount_ = capabilities_.maxImageCount == 0 ? 4 : capabilities_.maxImageCount;
        imageCount_ = pickImageCount(capabilities_, VulkanContext::kFrameSlots);
    }
    return true;
}

std::uint32_t Surface::pickImageCount(const VkSurfaceCapabilitiesKHR& capabilities, std::uint32_t maxImages) {
    const std::uint32_t minimum = capabilities.minImageCount;
    const std::uint32_t maximum = capabilities.maxImageCount == 0 ? 4 : capabilities.maxImageCount;
    // Aims for three images within the surface's bounds: a minimum of 2 and a maximum of 8 give 3,
    // a minimum of 4 gives 4, a maximum of 2 gives 2.
    const std::uint32_t wanted = std::max(minimum, std::min(maximum, 3u));
    // Every image needs a frame slot; a surface that insists on more cannot be used.
    return wanted <= maxImages ? wanted : minimum;
}

VkSurfaceFormatKHR Surface::pickFormat(const std::vector<VkSurfaceFormatKHR>& offered) {
    // The order here outranks the surface's own: BGRA offered last still wins over RGBA offered
    // first. Both are UNORM, so the hardware applies no sRGB encoding to the values written.
    for (VkFormat wanted : {VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM})
        for (const VkSurfaceFormatKHR& f : offered)
            if (f.format == wanted && f.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) return f;
    return VkSurfaceFormatKHR{VK_FORMAT_UNDEFINED, VkColorSpaceKHR(0)};
}

bool Surface::chooseFormat(VkPhysicalDevice device) {
    VulkanInstanceSetup& instance = context_.instance();
    formats_.clear();
    if (!instance.vkGetPhysicalDeviceSurfaceFormatsKHR || !surface_) return false;
    std::uint32_t count = 0;
    // The first call only asks for the count; the second fills the array and may lower the count,
    // which is why the vector is resized again after it.
    VkResult result = instance.vkGetPhysicalDeviceSurfaceFormatsKHR(device, surface_, &count, nullptr);
    if (result == VK_SUCCESS && count > 0) {
        formats_.resize(count);
        result = instance.vkGetPhysicalDeviceSurfaceFormatsKHR(device, surface_, &count, formats_.data());
        formats_.resize(count);
    }
    // VK_INCOMPLETE means that the list grew between the two calls; the entries received are still
    // valid to choose from.
    if (result != VK_SUCCESS && result != VK_INCOMPLETE) {
        instance.addError(fmt::format("vkGetPhysicalDeviceSurfaceFormatsKHR failed and returned {:s}.",
                                      vkResultName(result)));
        return false;
    }
    if (formats_.empty()) {
        instance.addError("vkGetPhysicalDeviceSurfaceFormatsKHR returned no surface formats.");
        return false;
    }
    format_ = pickFormat(formats_);
    return true;
}

VkPresentModeKHR Surface::pickPresentMode(const std::vector<VkPresentModeKHR>& offered, VkPresentModeKHR current) {
    // Relaxed FIFO comes first: it waits for the vertical blank as FIFO does, but shows a late
    // frame at once and does not hold it for the next blank. Mailbox and immediate are not picked
    // here even when offered; with neither FIFO mode on the list the current choice stays.
    for (VkPresentModeKHR wanted : {VK_PRESENT_MODE_FIFO_RELAXED_KHR, VK_PRESENT_MODE_FIFO_KHR})
        if (std::find(offered.begin(), offered.end(), wanted) != offered.end()) return wanted;
    return current;
}

bool Surface::choosePresentMode(VkPhysicalDevice device) {
    VulkanInstanceSetup& instance = context_.instance();
    presentModes_.clear();
    if (!instance.vkGetPhysicalDeviceSurfacePresentModesKHR || !surface_) return false;
    std::uint32_t count = 0;
    VkResult result = instance.vkGetPhysicalDeviceSurfacePresentModesKHR(device, surface_, &count, nullptr);
    if (result == VK_SUCCESS && count > 0) {
        presentModes_.resize(count);
        result = instance.vkGetPhysicalDeviceSurfacePresentModesKHR(device, surface_, &count, presentModes_.data());
        presentModes_.resize(count);
    }
    if (result != VK_SUCCESS && result != VK_INCOMPLETE) {
        instance.addError(fmt::format("vkGetPhysicalDeviceSurfacePresentModesKHR failed and returned {}.",
                                      vkResultName(result)));
        return false;
    }
    if (presentModes_.empty()) {
        instance.addError("vkGetPhysicalDeviceSurfacePresentModesKHR returned no present modes.");
        return false;
    }
    // This replaces a mode set through setPresentMode() whenever a FIFO mode is offered, so such a
    // setting has to be applied after this call.
    presentMode_ = pickPresentMode(presentModes_, presentMode_);
    return true;
}

bool Surface::setPresentMode(VkPresentModeKHR mode) {
    // Checked against the list that choosePresentMode() stored; until that has run the list is
    // empty and every mode is refused.
    if (std::find(presentModes_.begin(), presentModes_.end(), mode) == presentModes_.end()) return false;
    presentMode_ = mode;
    return true;
}

VkExtent2D Surface::pickExtent(const VkSurfaceCapabilitiesKHR& capabilities, const QWindow* window) {
    VkExtent2D extent = capabilities.currentExtent;
    // UINT32_MAX means that the surface takes its size from the swapchain. The window's logical
    // size is then scaled to pixels: 800 by 600 at a ratio of 1.5 gives 1200 by 900.
    if (extent.width == UINT32_MAX || extent.height == UINT32_MAX) {
        if (window) {
            const qreal ratio = window->devicePixelRatio();
            extent.width = static_cast<std::uint32_t>(std::max(0.0, window->geometry().width() * ratio));
            extent.height = static_cast<std::uint32_t>(std::max(0.0, window->geometry().height() * ratio));
        } else {
            extent = {1600, 900};
        }
    }
    // A swapchain outside the surface's limits is invalid; a zero size (minimised) stays zero.
    if (extent.width == 0 || extent.height == 0) return {0, 0};
    const VkExtent2D lo = capabilities.minImageExtent;
    const VkExtent2D hi = capabilities.maxImageExtent;
    // A side is clamped only when its limits form a range: std::clamp requires the lower bound not
    // to exceed the upper, and a maximum of 0 would turn the size into 0.
    if (hi.width >= lo.width && hi.width > 0) extent.width = std::clamp(extent.width, lo.width, hi.width);
    if (hi.height >= lo.height && hi.height > 0) extent.height = std::clamp(extent.height, lo.height, hi.height);
    return extent;
}

void Surface::refresh() {
    if (!surface_) {
        context_.instance().addError("Surface handle is VK_NULL_HANDLE!");
        return;
    }
    // Should the capabilities come back zeroed, the extent becomes 0 by 0, and Swapchain::create()
    // refuses to build on it.
    queryCapabilities(context_.physicalDevice().handle);
    extent_ = pickExtent(capabilities_, context_.window());
}

Swapchain::Swapchain(VulkanContext& context) : context_(context) {}

// The swapchain and its views are not destroyed here: destroy() has to be called while the device
// still exists.
Swapchain::~Swapchain() = default;

void Swapchain::releaseInterfaceImage() {
    // Cleared even when there is no image, so that the next image never inherits the claim to hold
    // a picture.
    interfaceKeepsPicture_ = false;
    if (!interfaceImage_) return;
    interfaceImage_->destroy();
    interfaceImage_.reset();
}

void Swapchain::createInterfaceImage() {
    releaseInterfaceImage();
    // The kept image reaches the screen by a copy, which Vulkan allows only into images created
    // with transfer-destination usage.
    if (!(createInfo_.imageUsage & VK_IMAGE_USAGE_TRANSFER_DST_BIT)) return;
    auto image = std::make_unique<GpuImage>(context_, false);
    image->initDefaults();
    image->setFormat(createInfo_.imageFormat);
    // The interface draws into it and blits views' images into it; it is copied out.
    image->setUsage(VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
                    VK_IMAGE_USAGE_TRANSFER_DST_BIT);
    image->setExtent(createInfo_.imageExtent.width, createInfo_.imageExtent.height);
    if (!image->create()) {
        image->destroy();
        return;
    }
    interfaceImage_ = std::move(image);
}

void Swapchain::destroyViews(std::vector<VkImageView>& views) {
    QVulkanDeviceFunctions* f = context_.device().functions();
    for (VkImageView view : views)
        if (view && f) f->vkDestroyImageView(context_.device().device(), view, nullptr);
    views.clear();
}

bool Swapchain::create() {
    LogicalDevice& device = context_.device();
    VulkanInstanceSetup& instance = context_.instance();
    Surface& surface = context_.surface();
    QVulkanDeviceFunctions* f = device.functions();
    const DeviceFunctionTable& table = device.table();
    if (!f || !table.vkCreateSwapchainKHR || !surface.handle()) {
        instance.addError("Surface handle is VK_NULL_HANDLE!");
        return false;
    }
    const VkExtent2D extent = surface.extent();
    // A minimised window can have a zero extent, and Vulkan forbids a swapchain of that size.
    if (extent.width == 0 || extent.height == 0) {
        instance.addError("The window has no area to present into.");
        return false;
    }
    // pickImageCount() falls back to the surface's minimum, which can exceed the number of frame
    // slots; that case ends here, before anything is created.
    if (surface.imageCount() > VulkanContext::kFrameSlots) {
        instance.addError(fmt::format("The surface needs {:d} swapchain images; at most {:d} are supported.",
                                      surface.imageCount(), VulkanContext::kFrameSlots));
        return false;
    }

    createInfo_ = VkSwapchainCreateInfoKHR{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
    createInfo_.surface = surface.handle();
    createInfo_.minImageCount = surface.imageCount();
    createInfo_.imageFormat = surface.format().format;
    createInfo_.imageColorSpace = surface.format().colorSpace;
    createInfo_.imageExtent = extent;
    createInfo_.imageArrayLayers = 1;
    createInfo_.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    // The interface is copied in from an image that keeps its picture.
    if (surface.capabilities().supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_DST_BIT)
        createInfo_.imageUsage |= VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    createInfo_.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    createInfo_.preTransform = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
    createInfo_.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    createInfo_.presentMode = surface.presentMode();
    createInfo_.clipped = VK_TRUE;
    // A window's surface carries one live swapchain at a time, so the old one has to be named when
    // its successor is made; it is null the first time.
    createInfo_.oldSwapchain = previous_;
    // A surface that does not offer the identity transform or opaque alpha takes what it has.
    const VkSurfaceCapabilitiesKHR& caps = surface.capabilities();
    if (caps.supportedTransforms && !(caps.supportedTransforms & VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR))
        createInfo_.preTransform = caps.currentTransform;
    // The first supported bit in the listed order wins: a surface that offers only inherit and
    // pre-multiplied gets inherit.
    if (caps.supportedCompositeAlpha && !(caps.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR))
        for (VkCompositeAlphaFlagBitsKHR bit : {VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR, VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR,
                                                VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR})
            if (caps.supportedCompositeAlpha & bit) {
                createInfo_.compositeAlpha = bit;
                break;
            }

    VkSwapchainKHR created = VK_NULL_HANDLE;
    VkResult result = table.vkCreateSwapchainKHR(device.device(), &createInfo_, nullptr, &created);
    if (result != VK_SUCCESS) {
        instance.addError(fmt::format("vkCreateSwapchainKHR failed and returned {:s}.", vkResultName(result)));
        return false;
    }
    current_ = created;
    // Set aside so that the member can take the new views, while the old ones stay valid until
    // retirePrevious() destroys them.
    std::vector<VkImageView> previousViews = std::move(imageViews_);
    imageViews_.clear();
    // From here on the old swapchain is retired: it goes in every outcome, so that
    // the next creation hands over a live one.
    auto retirePrevious = [&] {
        // Frames in flight may still use the old images and views, so the device has to be idle
        // before they go. A first creation has nothing old and skips the wait.
        if (!previousViews.empty() || (previous_ && previous_ != current_)) f->vkDeviceWaitIdle(device.device());
        destroyViews(previousViews);
        if (previous_ && previous_ != current_) table.vkDestroySwapchainKHR(device.device(), previous_, nullptr);
        previous_ = current_;
    };

    std::uint32_t count = 0;
    result = table.vkGetSwapchainImagesKHR(device.device(), current_, &count, nullptr);
    if (result == VK_SUCCESS) {
        images_.assign(count, VK_NULL_HANDLE);
        result = table.vkGetSwapchainImagesKHR(device.device(), current_, &count, images_.data());
        images_.resize(count);
    }
    // minImageCount is only a lower bound: the driver may make more images than were asked for, so
    // the real count is checked as well.
    if (result != VK_SUCCESS || count > VulkanContext::kFrameSlots) {
        if (result != VK_SUCCESS)
            instance.addError(fmt::format("vkGetSwapchainImagesKHR failed and returned {:s}.", vkResultName(result)));
        else
            instance.addError(fmt::format("The swapchain has {:d} images; at most {:d} are supported.", count,
                                          VulkanContext::kFrameSlots));
        images_.clear();
        imageCount_ = 0;
        // The new swapchain stays in current_ despite the failure, to be handed over by the next
        // create() or freed by destroy().
        retirePrevious();
        return false;
    }
    imageCount_ = count;
    // Filled with null handles first, so that after a failure partway destroyViews() skips the
    // entries that were never made.
    imageViews_.assign(count, VK_NULL_HANDLE);
    for (std::uint32_t i = 0; i < count; ++i) {
        VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
        view.image = images_[i];
        view.viewType = VK_IMAGE_VIEW_TYPE_2D;
        view.format = createInfo_.imageFormat;
        view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        result = f->vkCreateImageView(device.device(), &view, nullptr, &imageViews_[i]);
        if (result != VK_SUCCESS) {
            instance.addError(fmt::format("vkCreateImageView failed and returned {:s}.", vkResultName(result)));
            imageViews_[i] = VK_NULL_HANDLE;
            retirePrevious();
            return false;
        }
    }
    retirePrevious();
    // The device is idle when an old swapchain went, so the old interface image may go too.
    createInterfaceImage();
    widenWindowSystemConnection();
    // Present ids are counted per swapchain, so they start over with the new one.
    presentId_ = 0;
    imageIndex_ = 0;
    suboptimalCount_ = 0;
    return true;
}

void Swapchain::destroy() {
    if (!current_) return;
    LogicalDevice& device = context_.device();
    // Waits before anything is destroyed, as submitted frames may still use the interface image or
    // the swapchain's views.
    if (QVulkanDeviceFunctions* f = device.functions()) f->vkDeviceWaitIdle(device.device());
    releaseInterfaceImage();
    destroyViews(imageViews_);
    if (device.table().vkDestroySwapchainKHR) device.table().vkDestroySwapchainKHR(device.device(), current_, nullptr);
    current_ = VK_NULL_HANDLE;
    // After create() this is the same handle as current_, so it is cleared without a second
    // destroy; left set, it would be handed over as the old swapchain next time.
    previous_ = VK_NULL_HANDLE;
    images_.clear();
    imageCount_ = 0;
    presentId_ = 0;
    imageIndex_ = 0;
    suboptimalCount_ = 0;
}

void Swapchain::widenWindowSystemConnection() const {
#if QT_CONFIG(xcb)
    // Without shared memory with the X server (no DRI3), a software device's present writes
    // the whole image into the surface's X connection. The connection's send buffer as
    // it starts out holds a small part of a frame, so that the present sends it in pieces,
    // each after the server has read the one before; with room for the whole frame the
    // present hands it over at once, and the server reads it while the next frame is drawn.
    // With shared memory or a device of its own the buffer is only there, not filled.
    xcb_connection_t* connection = context_.surface().ownConnection();
    // With the platform's surface the present goes over Qt's own connection, so that one is
    // widened instead.
    if (!connection) {
        const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        if (x11) connection = x11->connection();
    }
    if (!connection) return;
    // An image request: its header and four bytes a pixel, in rows a device may pad.
    constexpr std::size_t kRequestHeader = 28, kRowAlignment = 256;
    const VkExtent2D size = extent();
    // Rounds a row up to a multiple of 256 bytes: a width of 1000 needs 4000 and takes 4096. With
    // a height of 600 the request below is 28 + 4096 * 600 = 2457628 bytes.
    const std::size_t row = (std::size_t(size.width) * 4 + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
    Platform::widenSendBuffer(xcb_get_file_descriptor(connection), kRequestHeader + row * size.height);
#endif
}
