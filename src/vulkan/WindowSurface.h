#pragma once

#include <vulkan/vulkan.h>

#include <memory>

class QVulkanInstance;
class QWindow;

// The window's surface on an X server connection of its own. The software device's window
// system copies each frame's whole picture to the window through the surface's connection,
// inside the present; on the connection the interface uses, every request of the GUI thread
// (its event loop flushes one each turn) would wait for that copy to end, so that a present
// on a thread of its own would still hold the GUI thread.
class WindowSurface {
public:
    // Null when the window is not on an X server, the instance cannot make X surfaces, or the
    // connection or the surface cannot be made: the caller then takes the platform's surface.
    static std::unique_ptr<WindowSurface> create(QVulkanInstance& instance, QWindow& window);
    ~WindowSurface();
    WindowSurface(const WindowSurface&) = delete;
    WindowSurface& operator=(const WindowSurface&) = delete;

    VkSurfaceKHR handle() const { return surface_; }

private:
    WindowSurface() = default;

    QVulkanInstance* instance_ = nullptr;
    struct xcb_connection_t* connection_ = nullptr;
    VkSurfaceKHR surface_ = VK_NULL_HANDLE;
};
