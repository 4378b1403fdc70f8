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

const Notification& copyImageFailed() {
    static const Notification failed = [] {
        Notification n;
        n.text = "An image could not be written to the clipboard.";
        n.displayTimeMs = 0;
        n.kind = kNotificationError;
        n.flags = kNotificationSticky;
        return n;
    }();
    return failed;
}

const Notification& copyImageDone() {
    static const Notification done = [] {
        Notification n;
        n.text = "The image was copied to the clipboard.";
        n.displayTimeMs = 3000;
        n.kind = kNotificationSuccess;
        return n;
    }();
    return done;
}

// The view as the viewport shows it now; false when there is no view, renderer or clipboard,
// or the render was refused.
bool renderViewToClipboard(MainWindowServices& services, const CopyImageToClipboardEvent& event) {
    ViewportManager* views = services.viewportManager();
    const std::shared_ptr<ViewBinding> binding = views ? views->findByStructure(event.structure).lock() : nullptr;
    const std::shared_ptr<Viewport> viewport = binding ? binding->viewport.lock() : nullptr;
    const std::shared_ptr<Structure> structure = binding ? binding->structure.lock() : nullptr;
    VulkanContext* vulkan = services.vulkanContext();
    auto* renderer = vulkan ? dynamic_cast<SceneRenderer*>(vulkan->renderer()) : nullptr;
    if (!viewport || !structure || !renderer || !QGuiApplication::instance()) return false;
    ExportRequest request;
    {
        // The window hands over new extents under this lock.
        std::lock_guard lock(viewport->mutex);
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
    if (UIContext* ui = services->uiContext()) ui->notifications().push(copied ? copyImageDone() : copyImageFailed());
}
