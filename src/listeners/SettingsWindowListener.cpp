#include "listeners/ListenerGroups.h"

#include "appcore/UpdateChecker.h"
#include "commands/MainWindowServices.h"
#include "ui/settings/SettingsWindow.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/UiContext.h"

#include <memory>

void ApplicationListeners::showSettingsWindow(ShowSettingsWindowEvent&) {
    UIContext* ui = mainWindow ? mainWindow->uiContext() : nullptr;
    if (!ui) return;
    LayerStack& stack = ui->layerStack();
    // One window at a time: a second request only brings it forward.
    // A window closed in this frame leaves at the next one: a new one takes its place.
    if (const std::shared_ptr<ImGuiLayer> open = stack.findByType(ImGuiLayerSettings::kTypeId); open && !open->closed) {
        open->focus();
        return;
    }
    if (stack.findPendingByType(ImGuiLayerSettings::kTypeId)) return;
    stack.pushDeferred(std::make_unique<ImGuiLayerSettings>(&stack, programSettingsServices(*mainWindow)));
}

void ApplicationListeners::checkForUpdates(CheckForUpdatesEvent&) {
    if (UpdateChecker* updates = mainWindow ? mainWindow->updateChecker() : nullptr) updates->sendRequest();
}
