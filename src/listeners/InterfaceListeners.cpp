/*
 * Carries out interface requests: theme, UI renderer rebuild, fonts, cursor shape and scale.
 * Handlers that destroy or rebuild UI resources first wait for the render worker and then for the
 * device, while the others act on the window directly. Theme and scale are also written to the
 * settings, whether or not there is a UI to apply them to.
 */
#include "listeners/ListenerGroups.h"

#include "commands/MainWindowServices.h"
#include "environment/MessageBoxes.h"
#include "environment/SettingsStore.h"
#include "ui/shell/UiContext.h"
#include "ui/shell/UiThemeApply.h"
#include "vulkan/LogicalDevice.h"
#include "vulkan/VulkanContext.h"
#include "vulkan/VulkanWindow.h"

#include <QString>
#include <QVulkanDeviceFunctions>
#include <QVariant>

#include <imgui.h>

#include <algorithm>

namespace {

VulkanWindow* windowOf(MainWindowServices* mainWindow) {
    VulkanContext* vulkan = mainWindow ? mainWindow->vulkanContext() : nullptr;
    return vulkan ? vulkan->window() : nullptr;
}

void waitForDevice(VulkanContext* vulkan) {
    if (vulkan) vulkan->waitDeviceIdle();
}

// Neither the worker nor the GPU may still use what the caller is about to destroy.
void waitUntilUiIsIdle(UIContext& ui, VulkanContext* vulkan) {
    // The worker comes first: whatever it submits before it stops is then covered by the wait for
    // the device.
    ui.waitForRenderWorker();
    waitForDevice(vulkan);
}

} // namespace

void ApplicationListeners::setUiTheme(SetUiThemeEvent& event) {
    SettingsStore& store = SettingsStore::instance();
    store.themes().select(event.themeName);
    // Without an ImGui context there is no style to change yet; the selection is still kept and
    // stored.
    if (ImGui::GetCurrentContext()) applyUiTheme(store.themes());
    store.writeValue("Vexoral", "Style", QString::fromStdString(event.themeName));
}

void RendererListeners::recreateUiRenderer(RecreateUiRendererEvent&) {
    UIContext* ui = mainWindow ? mainWindow->uiContext() : nullptr;
    if (!ui) return;
    VulkanContext* vulkan = mainWindow->vulkanContext();
    waitUntilUiIsIdle(*ui, vulkan);
    ui->shutdown();
    // initialize makes the texture ids of the built-in images and the viewports again.
    if (ui->initialize()) return;
    // Posted rather than shown here, so the box opens on the GUI thread.
    mainWindow->postToGuiThread([] { showFatalErrorBox("Cannot create ImGui Vulkan backend!"); });
    if (vulkan) vulkan->raiseQuitRequest();
}

void RendererListeners::waitForDeviceIdle(WaitForDeviceIdleEvent&) {
    UIContext* ui = mainWindow ? mainWindow->uiContext() : nullptr;
    if (!ui) return;
    VulkanContext* vulkan = mainWindow->vulkanContext();
    waitUntilUiIsIdle(*ui, vulkan);
    ui->rebuildFonts();
    // A second wait, so that GPU work started by the font rebuild has ended before returning.
    waitForDevice(vulkan);
}

void WindowListeners::setCursorShape(SetCursorShapeEvent& event) {
    VulkanWindow* window = windowOf(mainWindow);
    // Checked before the cast, as the event carries a plain number that may match no cursor.
    if (!window || event.shape < Qt::ArrowCursor || event.shape > Qt::LastCursor) return;
    window->setCursorShape(static_cast<Qt::CursorShape>(event.shape), event.soft != 0);
}

void WindowListeners::resetCursorShape(ResetCursorShapeEvent&) {
    if (VulkanWindow* window = windowOf(mainWindow)) window->setCursorShape(Qt::ArrowCursor, false);
}

void WindowListeners::setUiScale(SetUiScaleEvent& event) {
    if (VulkanWindow* window = windowOf(mainWindow)) {
        DevicePixelRatioWatcher& watcher = window->pixelRatioWatcher();
        // A scale of -1 becomes 0 and 3 becomes 2, while the setting below keeps the number as
        // requested.
        watcher.setUiScale(event.scale < 0.0f ? 0.0f : std::min(event.scale, 2.0f));
        watcher.update(mainWindow->vulkanContext()->hasDevice());
    }
    SettingsStore::instance().writeValue("Vexoral", "UIScale", QVariant(static_cast<double>(event.scale)));
}
