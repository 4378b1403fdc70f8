#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <memory>
#include <vector>

class GpuImage;
class QWindow;
class VulkanContext;
struct xcb_connection_t;

// The window's surface, what it offers and the choices made from it.
class Surface {
public:
    explicit Surface(VulkanContext& context) : context_(context) {}
    ~Surface();
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    // Makes the window's surface and keeps it as the handle. On X11 the surface goes over an
    // X connection of its own: a software device's present writes the whole image into the
    // surface's connection, and the platform's connection, shared with the interface and the
    // event loop, would hold every flush of theirs until the image was written out. Elsewhere,
    // or when that fails, it is the platform's surface of the window.
    VkSurfaceKHR createForWindow(QWindow* window);
    // Forgets the handle; a surface made on a connection of its own is destroyed and the
    // connection closed (after the swapchain went).
    void release();
    // The surface's own X connection, null with the platform's surface.
    xcb_connection_t* ownConnection() const { return connection_; }

    bool queryCapabilities(VkPhysicalDevice device);
    bool chooseFormat(VkPhysicalDevice device);
    bool choosePresentMode(VkPhysicalDevice device);
    // Capabilities again, and the swapchain extent from them (clamped to the
    // surface's limits; the window's size when the surface leaves it open).
    void refresh();

    void setHandle(VkSurfaceKHR surface) { surface_ = surface; }
    VkSurfaceKHR handle() const { return surface_; }
    const VkSurfaceCapabilitiesKHR& capabilities() const { return capabilities_; }
    const std::vector<VkSurfaceFormatKHR>& formats() const { return formats_; }
    const std::vector<VkPresentModeKHR>& presentModes() const { return presentModes_; }
    VkSurfaceFormatKHR format() const { return format_; }
    VkPresentModeKHR presentMode() const { return presentMode_; }
    // A mode the surface offers replaces the choice (the present-mode setting).
    bool setPresentMode(VkPresentModeKHR mode);
    VkExtent2D extent() const { return extent_; }
    std::uint32_t imageCount() const { return imageCount_; }

    // The choice rules, on their own for tests.
    static VkSurfaceFormatKHR pickFormat(const std::vector<VkSurfaceFormatKHR>& offered);
    static VkPresentModeKHR pickPresentMode(const std::vector<VkPresentModeKHR>& offered, VkPresentModeKHR current);
    // max(minimum, min(maximum or 4 when unlimited, 3)), never more than maxImages.
    static std::uint32_t pickImageCount(const VkSurfaceCapabilitiesKHR& capabilities, std::uint32_t maxImages);
    static VkExtent2D pickExtent(const VkSurfaceCapabilitiesKHR& capabilities, const QWindow* window);

private:
    VkSurfaceKHR createOnOwnConnection(QWindow* window);

    VulkanContext& context_;
    VkSurfaceKHR surface_ = VK_NULL_HANDLE;
    xcb_connection_t* connection_ = nullptr;
    bool ownsSurface_ = false;
    VkSurfaceCapabilitiesKHR capabilities_{};
    std::vector<VkSurfaceFormatKHR> formats_;
    std::vector<VkPresentModeKHR> presentModes_;
    VkSurfaceFormatKHR format_{VK_FORMAT_UNDEFINED, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
    VkPresentModeKHR presentMode_ = VkPresentModeKHR(0);
    VkExtent2D extent_{0, 0};
    std::uint32_t minImageCount_ = 0;
    std::uint32_t imageCount_ = 0;
    std::uint32_t maxImageCount_ = 0;
};

// The swapchain and, beside it, the image the interface is drawn into: an image of the
// swapchain's format and extent that keeps its picture from frame to frame (a swapchain
// image's content is lost at every present), copied into the acquired image each frame; a
// frame that draws only some rectangles anew draws them into the acquired image and copies
// the rest, so that the kept image may hold an older picture inside those rectangles.
class Swapchain {
public:
    explicit Swapchain(VulkanContext& context);
    ~Swapchain();

    // Creates a new swapchain from the surface's current choices (the old one is
    // handed over and destroyed after the new one and its views exist).
    bool create();
    void destroy();

    VkSwapchainKHR handle() const { return current_; }
    std::uint32_t imageIndex() const { return imageIndex_; }
    void setImageIndex(std::uint32_t index) { imageIndex_ = index; }
    std::uint32_t& suboptimalCount() { return suboptimalCount_; }
    std::uint64_t& presentId() { return presentId_; }
    std::uint32_t imageCount() const { return imageCount_; }
    VkExtent2D extent() const { return createInfo_.imageExtent; }
    VkFormat format() const { return createInfo_.imageFormat; }
    VkImage image(std::uint32_t index) const { return index < images_.size() ? images_[index] : VK_NULL_HANDLE; }
    VkImageView imageView(std::uint32_t index) const {
        return index < imageViews_.size() ? imageViews_[index] : VK_NULL_HANDLE;
    }

    // Null when the surface cannot take a copy into its images or the image could not be
    // made: the interface is then drawn into the acquired image itself.
    GpuImage* interfaceImage() const { return interfaceImage_.get(); }
    // Whether the interface image holds the picture of the last frame drawn into it; the
    // frame that draws it sets it, a new image starts without.
    bool interfaceKeepsPicture() const { return interfaceKeepsPicture_; }
    void setInterfaceKeepsPicture(bool keeps) { interfaceKeepsPicture_ = keeps; }
    // Before the allocator goes; destroy() does it too.
    void releaseInterfaceImage();

private:
    void destroyViews(std::vector<VkImageView>& views);
    void createInterfaceImage();
    // Makes room in the application's X connection for a whole image of the swapchain.
    void widenWindowSystemConnection() const;

    VulkanContext& context_;
    VkSwapchainKHR current_ = VK_NULL_HANDLE;
    VkSwapchainKHR previous_ = VK_NULL_HANDLE;
    std::uint32_t imageIndex_ = 0;
    std::uint32_t suboptimalCount_ = 0;
    std::uint64_t presentId_ = 0;
    VkSwapchainCreateInfoKHR createInfo_{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
    std::vector<VkImage> images_;
    std::vector<VkImageView> imageViews_;
    std::uint32_t imageCount_ = 0;
    std::unique_ptr<GpuImage> interfaceImage_;
    bool interfaceKeepsPicture_ = false;
};
