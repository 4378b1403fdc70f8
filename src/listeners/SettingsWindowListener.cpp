#include "listeners/ListenerGroups.h"

#include "appcore/UpdateChecker.h"
#include "commands/MainWindowServices.h"
#include "ui/settings/SettingsWindow.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/PersistentLayers.h"
#include "ui/shell/UiContext.h"
#include "ui/windows/AboutWindow.h"

#include <memory>

namespace {

// One window of a type at a time: a second request only brings it forward. A window
// closed in this frame leaves at the next one: a new one takes its place.
template <class Make>
void focusOrCreate(MainWindowServices* mainWindow, std::int32_t typeId, Make make) {
    UIContext* ui = mainWindow ? mainWindow->uiContext() : nullptr;
    if (!ui) return;
    LayerStack& stack = ui->layerStack();
    if (const std::shared_ptr<ImGuiLayer> open = stack.findByType(typeId); open && !open->closed) {
        open->focus();
        return;
    }
    if (stack.findPendingByType(typeId)) return;
    stack.pushDeferred(make(stack));
}

} // namespace

void ApplicationListeners::showSettingsWindow(ShowSettingsWindowEvent&) {
    focusOrCreate(mainWindow, ImGuiLayerSettings::kTypeId, [this](LayerStack& stack) {
        return std::make_unique<ImGuiLayerSettings>(&stack, programSettingsServices(*mainWindow));
    });
}

void ApplicationListeners::showAboutWindow(ShowAboutWindowEvent&) {
    focusOrCreate(mainWindow, LayerTypeId::About,
                  [](LayerStack& stack) { return std::make_unique<ImGuiLayerAbout>(&stack, programAboutServices()); });
}

void ApplicationListeners::checkForUpdates(CheckForUpdatesEvent&) {
    if (UpdateChecker* updates = mainWindow ? mainWindow->updateChecker() : nullptr) updates->sendRequest();
}
