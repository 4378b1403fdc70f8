/*
 * Supplies the steps that build a new structure and the listeners that open a viewport or show a
 * message in one. setNewStructureSteps stores three callbacks in the ViewportManager: one creates
 * the structure in a file, one adds its unit cell entities, and one applies the background
 * defaults and records the first undo snapshot. The listeners find the manager through the main
 * window services and return quietly when it is absent.
 */
#include "listeners/ListenerGroups.h"
#include "listeners/NewStructureSteps.h"

#include "appcore/StructureList.h"
#include "commands/LoadOptionsFromSettings.h"
#include "commands/MainWindowServices.h"
#include "io/formats/LoadDriver.h"
#include "environment/DefaultViewSettings.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "ui/viewport/SceneViewportWindow.h"
#include "vulkan/ViewportManager.h"

#include <mutex>

namespace {

// Every caller asks for the structure's active camera.
constexpr std::uint32_t kStructuresActiveCamera = 0xFFFFFFFFu;

} // namespace

void setNewStructureSteps(ViewportManager& viewports, MainWindowServices& mainWindow) {
    viewports.createStructureInFile = [](StructureFile& file) -> std::shared_ptr<Structure> {
        if (!file.openStructures) return nullptr;
        std::shared_ptr<Structure> structure = file.openStructures->create(file.openStructures->newStructureFlags).lock();
        file.modified = true;
        return structure;
    };
    // As a load does after reading: the reference axes, the cell's objects and the
    // hydrogen default of the load options.
    viewports.prepareNewStructure = [](const std::shared_ptr<Structure>& structure) {
        createUnitCellEntities(*structure, makeLoadOptions());
    };
    // The finishing callback keeps this raw pointer, so the main window services must outlive the
    // callbacks held by the manager.
    MainWindowServices* window = &mainWindow;
    viewports.finishNewStructure = [window](const std::shared_ptr<Structure>& structure) {
        const BackgroundDefaults background = getBackgroundDefaults();
        {
            // The lock covers just the scene writes. The inner block ends before the undo event is
            // raised, so that event's handlers do not run inside this lock.
            std::unique_lock lock(structure->registryMutex);
            Scene::SceneContext& scene = *structure->sceneContext();
            scene.backgroundColorA = background.firstColor;
            scene.backgroundColorB = background.secondColor;
            scene.backgroundType = background.style;
            // Cleared after the background writes, so that applying the defaults does not leave
            // the new scene marked as modified.
            scene.modified = 0;
        }
        window->eventBus().trigger(PushUndoSnapshotEvent{{structure}, 0, 0, 1});
    };
}

void RendererListeners::showStructureViewport(ShowStructureViewportEvent& event) {
    ViewportManager* viewports = mainWindow ? mainWindow->viewportManager() : nullptr;
    if (!viewports || !structures) return;
    std::weak_ptr<StructureFile> file = structures->findFile(event.structure);
    // A structure that belongs to no open file gets a new one, since the viewport is created for a
    // file and a structure together.
    if (file.expired()) file = structures->addFile();
    viewports->createViewport(file, event.structure, kStructuresActiveCamera);
}

void DocumentCommandListeners::showViewportMessage(ShowViewportMessageEvent& event) {
    MainWindowServices* mainWindow = currentMainWindowServices();
    ViewportManager* viewports = mainWindow ? mainWindow->viewportManager() : nullptr;
    if (!viewports) return;
    const std::shared_ptr<ViewBinding> binding = viewports->findByStructure(event.structure).lock();
    if (!binding) return;
    // The binding holds its window weakly. If the window is gone, lock gives null, the cast gives
    // null too, and the message is dropped.
    const std::shared_ptr<ImGuiLayer> layer = binding->window.lock();
    if (auto* window = dynamic_cast<SceneViewportWindow*>(layer.get())) window->showMessage(event.message, event.seconds);
}
