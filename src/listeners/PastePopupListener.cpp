/*
 * Opens the paste-objects dialog for the event's structure on the current main window's layer
 * stack, and does nothing without a window or user interface.
 */
#include "listeners/ListenerGroups.h"

#include "commands/MainWindowServices.h"
#include "ui/shell/LayerFactory.h"
#include "ui/shell/UiContext.h"

void DocumentCommandListeners::showPasteSpecialPopup(ShowPasteSpecialPopupEvent& event) {
    MainWindowServices* mainWindow = currentMainWindowServices();
    UIContext* ui = mainWindow ? mainWindow->uiContext() : nullptr;
    if (!ui) return;
    openPasteObjectsDialog(ui->layerStack(), event.structure);
}
