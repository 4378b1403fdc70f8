/*
 * Switches the current structure and then brings its viewport into view. The longer overload does
 * the work: it updates the list, tries to focus an open window, and falls back to an event that
 * asks for a viewport. The shorter one supplies the list and the main window of the running
 * application.
 */
#include "ui/shell/ActiveStructure.h"

#include "appcore/AppContext.h"
#include "appcore/StructureList.h"
#include "commands/Events.h"
#include "commands/MainWindowServices.h"
#include "environment/Logging.h"
#include "ui/shell/EnqueueEvent.h"
#include "ui/shell/ImGuiLayer.h"
#include "vulkan/ViewportManager.h"

namespace {

// The window takes focus when it is next drawn; true when the structure has one.
bool focusViewportWindow(MainWindowServices* mainWindow, const std::weak_ptr<Structure>& structure) {
    ViewportManager* viewports = mainWindow ? mainWindow->viewportManager() : nullptr;
    if (!viewports) return false;
    // The binding and its window are both weak references, so either may have expired; that counts
    // as having no window, and the caller can then ask for a new one.
    std::shared_ptr<ViewBinding> binding = viewports->findByStructure(structure).lock();
    if (!binding) return false;
    std::shared_ptr<ImGuiLayer> window = binding->window.lock();
    if (!window) return false;
    window->focusRequested = true;
    return true;
}

} // namespace

bool setActiveStructure(StructureList& structures, MainWindowServices* mainWindow,
                        const std::weak_ptr<StructureFile>& file, const std::weak_ptr<Structure>& structure,
                        bool showViewport) {
    if (!structures.setActive(file, structure)) {
        qCWarning(logCategoryUi, "Failed to set active structure file!");
        return false;
    }
    // An existing window is focused whatever showViewport says; the flag matters only when there
    // is nothing to focus. A true result therefore means that the list accepted the structure, not
    // that a viewport is visible.
    if (focusViewportWindow(mainWindow, structure)) return true;
    if (showViewport && mainWindow) enqueueEvent(*mainWindow, ShowStructureViewportEvent{{structure}});
    return true;
}

bool setActiveStructure(const std::weak_ptr<StructureFile>& file, const std::weak_ptr<Structure>& structure,
                        bool showViewport) {
    AppContext* app = currentAppContext();
    if (!app) return false;
    return setActiveStructure(app->structures, currentMainWindowServices(), file, structure, showViewport);
}
