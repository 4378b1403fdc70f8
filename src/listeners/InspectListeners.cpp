#include "listeners/ListenerGroups.h"

#include "commands/MainWindowServices.h"
#include "scene/EntityHandle.h"
#include "scene/Structure.h"
#include "ui/analysis/AnalysisWindows.h"
#include "ui/inspector/InspectorWindow.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/UiContext.h"

#include <memory>
#include <mutex>

namespace {

// The first Inspector of the stack shows the target from its next frame; the structure
// remembers what is inspected for the analysis windows.
// With `analysisWindows` the open BVS, CShM and VSA windows are pointed at an entity too.
void pointInspector(MainWindowServices* mainWindow, const InspectEntityEvent& event, bool analysisWindows = false) {
    // A job finishing on a pool thread hands the request to the GUI thread, where the
    // layers live.
    if (mainWindow && !mainWindow->onGuiThread()) {
        mainWindow->postToGuiThread([mainWindow, event, analysisWindows] { pointInspector(mainWindow, event, analysisWindows); });
        return;
    }
    if (std::shared_ptr<Structure> structure = event.structure.lock()) {
        std::unique_lock lock(structure->registryMutex);
        structure->sceneContext()->inspectedEntity = event.kind == InspectTarget::Entity ? event.entity : kNullEntity;
    }
    UIContext* ui = mainWindow ? mainWindow->uiContext() : nullptr;
    if (!ui) return;
    const std::shared_ptr<ImGuiLayer> layer = ui->layerStack().findByType(LayerTypeId::Inspector);
    if (auto* inspector = dynamic_cast<ImGuiLayerInspector*>(layer.get()))
        inspector->inspect(event.structure, event.entity, event.kind);
    if (analysisWindows)
        pointAnalysisWindows(ui->layerStack(), event.structure, event.kind == InspectTarget::Entity ? event.entity : kNullEntity);
}

} // namespace

void ApplicationListeners::inspectEntity(InspectEntityEvent& event) { pointInspector(mainWindow, event, true); }

void ApplicationListeners::inspectEntityInInspector(InspectEntityInInspectorEvent& event) {
    pointInspector(mainWindow, event);
}
