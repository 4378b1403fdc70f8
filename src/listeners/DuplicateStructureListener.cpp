/*
 * Copies a structure by writing it to JSON and reading that into a new, empty structure in the
 * same file, so the two share no objects. If the list, the original or its file is gone, nothing
 * happens.
 */
#include "listeners/ListenerGroups.h"

#include "appcore/StructureList.h"
#include "commands/MainWindowServices.h"
#include "io/native/StructureJson.h"
#include "scene/Structure.h"
#include "vulkan/ViewportManager.h"

#include <nlohmann/json.hpp>

void StructureAndImageListeners::duplicateStructure(DuplicateStructureEvent& event) {
    if (!structures) return;
    std::shared_ptr<Structure> original = event.structure.lock();
    if (!original) return;
    const std::weak_ptr<StructureFile> weakFile = structures->findFile(event.structure);
    std::shared_ptr<StructureFile> file = weakFile.lock();
    if (!file || !file->openStructures) return;

    nlohmann::json document;
    if (!StructureToJson(&document).execute(*original)) return;
    // The copy brings its own views and lights.
    const std::weak_ptr<Structure> copy = file->openStructures->create(kNoDefaultView | kNoDefaultLights);
    std::shared_ptr<Structure> duplicate = copy.lock();
    if (!duplicate) return;
    // A copy that could not be read whole is taken out again, before anyone sees it.
    if (!StructureFromJson(&document).execute(*duplicate)) {
        file->openStructures->remove(copy);
        return;
    }

    // Runs before the view is created, so the copy has its first undo state by the time it is
    // shown. With no main window, the copy stays in the file with neither snapshot nor view.
    if (mainWindow) mainWindow->eventBus().trigger(PushUndoSnapshotEvent{{copy}, 0, 0, 1});
    if (ViewportManager* viewports = mainWindow ? mainWindow->viewportManager() : nullptr)
        viewports->createViewport(weakFile, copy, 0xFFFFFFFFu);
}
