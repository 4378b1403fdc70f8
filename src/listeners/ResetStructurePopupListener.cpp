/*
 * Queues the reset popup for the event's structure on the current main window's layer stack, and
 * does nothing without a window or user interface.
 */
#include "listeners/ListenerGroups.h"

#include "commands/MainWindowServices.h"
#include "ui/dialogs/ResetStructurePopup.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/UiContext.h"

#include <memory>

void DocumentCommandListeners::showResetStructurePopup(ShowResetStructurePopupEvent& event) {
    MainWindowServices* mainWindow = currentMainWindowServices();
    UIContext* ui = mainWindow ? mainWindow->uiContext() : nullptr;
    if (!ui) return;
    LayerStack& stack = ui->layerStack();
    // The popup is given the stack it will lie on, and ownership of it passes to that stack.
    stack.pushDeferred(std::make_unique<ImGuiLayerResetStructure>(&stack, event.structure));
}
