/*
 * Routes a request to inspect one entity into the matching analysis window: each listener passes
 * its own layer type id to one shared helper, which hands the event's structure and entity on
 * together with the window's layer stack.
 */
#include "listeners/ListenerGroups.h"

#include "commands/MainWindowServices.h"
#include "ui/analysis/AnalysisWindows.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/PersistentLayers.h"
#include "ui/shell/UiContext.h"

namespace {

void inspectIn(MainWindowServices* mainWindow, std::int32_t typeId, const InspectEntityEvent& event) {
    UIContext* ui = mainWindow ? mainWindow->uiContext() : nullptr;
    // Without a window or a UI context there is no layer stack, so the request is dropped.
    if (ui == nullptr) return;
    inspectInAnalysisWindow(ui->layerStack(), typeId, event.structure, event.entity);
}

} // namespace

void ApplicationListeners::inspectInBvsWindow(InspectEntityInBvsWindowEvent& event) {
    inspectIn(mainWindow, LayerTypeId::BVS, event);
}

void ApplicationListeners::inspectInCShMWindow(InspectEntityInCShMWindowEvent& event) {
    inspectIn(mainWindow, LayerTypeId::CShM, event);
}

void ApplicationListeners::inspectInVsaWindow(InspectEntityInVsaWindowEvent& event) {
    inspectIn(mainWindow, LayerTypeId::VSA, event);
}
