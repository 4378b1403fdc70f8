/*
 * Makes a Vulkan surface for an existing window on a newly opened xcb connection, and takes both
 * down again. The factory checks the platform, the extension and the entry points before it opens
 * anything. From then on the half-built object owns what has been made, so an early return cleans
 * up through the destructor. The QVulkanInstance is only borrowed and must outlive the object.
 */
#include "vulkan/WindowSurface.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QVulkanInstance>
#include <QWindow>

#include <xcb/xcb.h>
// After xcb.h, which declares what the X surface's create info uses.
#include <vulkan/vulkan_xcb.h>

#include <cstdlib>

std::unique_ptr<WindowSurface> WindowSurface::create(QVulkanInstance& instance, QWindow& window) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) return nullptr;
    if (!instance.extensions().contains(QByteArrayLiteral(VK_KHR_XCB_SURFACE_EXTENSION_NAME))) return nullptr;
    auto createSurface = reinterpret_cast<PFN_vkCreateXcbSurfaceKHR>(instance.getInstanceProcAddr("vkCreateXcbSurfaceKHR"));
    auto destroySurface = reinterpret_cast<PFN_vkDestroySurfaceKHR>(instance.getInstanceProcAddr("vkDestroySurfaceKHR"));
    // The destroy function is only tested here, since the destructor looks it up again and could
    // not free the surface without it.
    if (!createSurface || !destroySurface) return nullptr;
    const xcb_window_t id = static_cast<xcb_window_t>(window.winId());
    if (id == 0) return nullptr;

    std::unique_ptr<WindowSurface> surface(new WindowSurface);
    surface->instance_ = &instance;
    // The display the interface's connection was opened on (the platform's -display option
    // sets it for the process).
    const QByteArray display = qgetenv("DISPLAY");
    surface->connection_ = xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr);
    // A failed xcb_connect still returns an object that must be disconnected, which the destructor
    // does on this return.
    if (!surface->connection_ || xcb_connection_has_error(surface->connection_)) return nullptr;
    // The window must be known on this connection's server, or the interface runs elsewhere.
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(surface->connection_, xcb_get_geometry(surface->connection_, id), nullptr);
    if (!geometry) return nullptr;
    std::free(geometry);

    VkXcbSurfaceCreateInfoKHR info{VK_STRUCTURE_TYPE_XCB_SURFACE_CREATE_INFO_KHR};
    info.connection = surface->connection_;
    info.window = id;
    if (createSurface(instance.vkInstance(), &info, nullptr, &surface->surface_) != VK_SUCCESS) {
        // A failed call may leave the handle undefined, and the destructor destroys any handle
        // that is not null.
        surface->surface_ = VK_NULL_HANDLE;
        return nullptr;
    }
    return surface;
}

// The surface goes first because it was created on the connection.
WindowSurface::~WindowSurface() {
    if (surface_ && instance_) {
        auto destroySurface =
            reinterpret_cast<PFN_vkDestroySurfaceKHR>(instance_->getInstanceProcAddr("vkDestroySurfaceKHR"));
        if (destroySurface) destroySurface(instance_->vkInstance(), surface_, nullptr);
    }
    if (connection_) xcb_disconnect(connection_);
}
