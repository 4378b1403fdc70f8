/*
 * Carries out the window commands and the request to exit. Each window command looks up the window
 * afresh through the main window and its Vulkan context, and does nothing if any link is null. The
 * toggles keep no state of their own but ask the window, so they stay right when the user changes
 * it by other means.
 */
#include "listeners/ListenerGroups.h"

#include "commands/MainWindowServices.h"
#include "ui/shell/ExitConfirmation.h"
#include "ui/shell/UiContext.h"
#include "vulkan/VulkanContext.h"
#include "vulkan/VulkanWindow.h"

namespace {

QWindow* mainWindowOf(MainWindowServices* mainWindow) {
    VulkanContext* vulkan = mainWindow ? mainWindow->vulkanContext() : nullptr;
    return vulkan ? vulkan->window() : nullptr;
}

// Qt reports the states as a set of flags, and a window can be both minimized and maximized, so
// one flag is tested instead of comparing the whole value.
bool inState(const QWindow& window, Qt::WindowState state) { return window.windowStates().testFlag(state); }

} // namespace

void ApplicationListeners::requestExit(RequestExitEvent&) {
    UIContext* ui = mainWindow ? mainWindow->uiContext() : nullptr;
    if (ui) requestExitConfirmation(ui->layerStack());
}

void WindowListeners::showWindowNormal(ShowWindowNormalEvent&) {
    if (QWindow* window = mainWindowOf(mainWindow)) window->showNormal();
}

void WindowListeners::minimizeWindow(MinimizeWindowEvent&) {
    if (QWindow* window = mainWindowOf(mainWindow)) window->showMinimized();
}

void WindowListeners::toggleMinimized(ToggleMinimizedEvent&) {
    QWindow* window = mainWindowOf(mainWindow);
    if (!window) return;
    // showNormal clears the other states too: a window that was maximized before it was minimized
    // comes back at normal size.
    if (inState(*window, Qt::WindowMinimized)) window->showNormal();
    else window->showMinimized();
}

void WindowListeners::maximizeWindow(MaximizeWindowEvent&) {
    if (QWindow* window = mainWindowOf(mainWindow)) window->showMaximized();
}

void WindowListeners::toggleMaximized(ToggleMaximizedEvent&) {
    QWindow* window = mainWindowOf(mainWindow);
    if (!window) return;
    if (inState(*window, Qt::WindowMaximized)) window->showNormal();
    else window->showMaximized();
}

void WindowListeners::toggleFullscreen(ToggleFullscreenEvent&) {
    QWindow* window = mainWindowOf(mainWindow);
    if (!window) return;
    if (inState(*window, Qt::WindowFullScreen)) window->showNormal();
    else window->showFullScreen();
}

void WindowListeners::exitFullscreen(ExitFullscreenEvent&) {
    QWindow* window = mainWindowOf(mainWindow);
    // Without the state test, this would also shrink a window that is merely maximized.
    if (window && inState(*window, Qt::WindowFullScreen)) window->showNormal();
}
