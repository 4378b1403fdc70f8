/*
 * Renders a structure's view off screen at its viewport's present size, puts the image on the
 * system clipboard and tells the user how it went. The listener finds the running window's
 * services, the helper gathers what the render needs, and its yes or no picks one of two prepared
 * notices.
 */
#include "listeners/ViewJobListeners.h"

#include "listeners/ImageExportListeners.h"

#include "commands/MainWindowServices.h"
#include "commands/events/ImageEvents.h"
#include "ui/shell/NotificationCenter.h"
#include "ui/shell/UiContext.h"
#include "vulkan/Viewport.h"
#include "vulkan/ViewportManager.h"
#include "vulkan/VulkanContext.h"
#include "vulkan/renderer/SceneRenderer.h"

#include <QClipboard>
#include <QGuiApplication>

#include <memory>
#include <mutex>

namespace {

// What the copy says: built once each, on first use.
const Notification& copyImageNotice(bool copied) {
    const auto make = [](const char* text, std::int32_t displayTimeMs, std::uint32_t kind, std::uint32_t flags) {
        Notification n;
        n.text = text;
        n.displayTimeMs = displayTimeMs;
        n.kind = kind;
        n.flags = flags;
        return n;
    };
    // The failure notice is sticky and has no display time of its own, while the success notice
    // carries 3000 ms, that is three seconds.
    static const Notification failed =
        make("An image could not be written to the clipboard.", 0, kNotificationError, kNotificationSticky);
    static const Notification done = make("The image was copied to the clipboard.", 3000, kNotificationSuccess, 0);
    return copied ? done : failed;
}

// The view as the viewport shows it now; false when there is no view, renderer or clipboard,
// or the render was refused.
bool renderViewToClipboard(MainWindowServices& services, const CopyImageToClipboardEvent& event) {
    ViewportManager* views = services.viewportManager();
    // The binding refers to viewport and structure weakly. The locked pointers are kept as locals
    // so that both stay alive until the render is done.
    const std::shared_ptr<ViewBinding> binding = views ? views->findByStructure(event.structure).lock() : nullptr;
    const std::shared_ptr<Viewport> viewport = binding ? binding->viewport.lock() : nullptr;
    const std::shared_ptr<Structure> structure = binding ? binding->structure.lock() : nullptr;
    VulkanContext* vulkan = services.vulkanContext();
    // A renderer of another type gives null from the cast and is treated like a missing one.
    auto* renderer = vulkan ? dynamic_cast<SceneRenderer*>(vulkan->renderer()) : nullptr;
    if (!viewport || !structure || !renderer || !QGuiApplication::instance()) return false;
    ExportRequest request;
    {
        // The window hands over new extents under this lock.
        std::lock_guard lock(viewport->mutex);
        // Both numbers are read under one lock so they belong to the same size; the lock is
        // released before the render, which would otherwise hold up a resize.
        request.width = viewport->extent.width;
        request.height = viewport->extent.height;
    }
    request.backgroundMode = static_cast<std::uint32_t>(event.background);
    request.axesMode = static_cast<std::uint32_t>(event.hideReferenceAxes);
    request.structure = structure;
    const ExportResult result = renderer->offscreen().renderToImage(request);
    showExportNotice(services, result);
    if (result.status != ExportSucceeded) return false;
    QGuiApplication::clipboard()->setImage(result.image, QClipboard::Clipboard);
    return true;
}

} // namespace

void copyImageToClipboard(CopyImageToClipboardEvent& event) {
    MainWindowServices* services = currentMainWindowServices();
    if (!services) return;
    const bool copied = renderViewToClipboard(*services, event);
    // Without a UI context the copy still takes place; just the notice is left out.
    if (UIContext* ui = services->uiContext()) ui->notifications().push(copyImageNotice(copied));
}
