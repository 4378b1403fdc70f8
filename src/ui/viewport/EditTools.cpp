/*
 * Carries out the click action of the pen, expand and delete tools when the button is released.
 * Each first checks that application pointer input is enabled, then resolves the hovered view to
 * its structure; expand and delete go on to the entity under the pointer. A false return leaves
 * the event untouched, while a true return has accepted it if there is one. Snapshots, messages
 * and growth are enqueued, but deletion is called directly.
 */
#include "ui/viewport/EditTools.h"

#include "commands/EntityDeletion.h"
#include "commands/events/DocumentEvents.h"
#include "scene/EntityHandle.h"
#include "scene/Structure.h"
#include "scene/operations/MoleculeOperations.h"
#include "scene/undo/HistorySnapshot.h"
#include "ui/viewport/ToolTarget.h"
#include "vulkan/ViewportManager.h"

#include <QMouseEvent>

namespace {

PushUndoSnapshotEvent snapshot(const std::shared_ptr<Structure>& structure, SnapshotKind kind) {
    PushUndoSnapshotEvent event;
    event.structure = structure;
    event.kind = static_cast<std::uint16_t>(kind);
    return event;
}

ShowViewportMessageEvent message(const std::shared_ptr<Structure>& structure, const char* text) {
    ShowViewportMessageEvent event;
    event.structure = structure;
    event.message = text;
    event.seconds = 1.5;
    return event;
}

} // namespace

bool DrawOnScreenTool::clickRelease(QMouseEvent* event) {
    if (!input().enabledInputClasses.count(InputClass::AppPointer)) return false;
    if (event) event->accept();
    const ToolTarget target = toolTarget(hoveredBinding());
    // Without a target there is no structure to record, yet the release still counts as handled.
    if (target) enqueue(snapshot(target.structure, SnapshotKind::Cameras));
    return true;
}

bool ExpandAtomsTool::clickRelease(QMouseEvent* event) {
    if (!input().enabledInputClasses.count(InputClass::AppPointer)) return false;
    const ToolTarget target = toolTarget(hoveredBinding());
    if (!target) {
        if (event) event->accept();
        return true;
    }
    const std::uint32_t entity = hoveredEntityOf(*target.structure);
    // Empty space in a view returns false before the event is accepted, unlike a release with no
    // target at all, which is taken above.
    if (isNullEntity(entity)) return false;
    if (event) event->accept();
    // Growth and fragment completion both start from an atom, so any other entity only brings up a
    // message for 1.5 seconds.
    if (!target.structure->atomManager.isAtom(entity)) {
        enqueue(message(target.structure, "Expand Atoms: Object is not an atom."));
        return true;
    }
    if (ctrlHeld(event)) {
        CompleteFragmentsEvent complete;
        complete.structure = target.structure;
        complete.atoms = {entity};
        enqueue(std::move(complete));
    } else {
        GrowStructureEvent grow;
        grow.structure = target.structure;
        grow.atoms = {entity};
        grow.title = "Expand";
        enqueue(std::move(grow));
    }
    return true;
}

bool DeleteObjectsTool::clickRelease(QMouseEvent* event) {
    if (!input().enabledInputClasses.count(InputClass::AppPointer)) return false;
    const ToolTarget target = toolTarget(hoveredBinding());
    if (!target) {
        if (event) event->accept();
        return true;
    }
    Structure& structure = *target.structure;
    const std::uint32_t entity = hoveredEntityOf(structure);
    if (isNullEntity(entity)) return false;
    if (event) event->accept();
    // The hovered entity can still name an object that is already deleted, for example by an
    // earlier erase in the same drag. Such a release is taken without deleting anything.
    if (!structure.entityPool.isAlive(entity)) return true;
    // The list starts as the clicked entity alone; with Ctrl the atoms of its molecule replace it,
    // and the undo title changes to match.
    std::vector<std::uint32_t> doomed{entity};
    if (ctrlHeld(event)) {
        doomed = moleculeAtomsOf(structure, entity);
        // Nothing deleted, nothing to undo.
        if (doomed.empty()) return true;
    }
    // The entry goes out at once: a drag may erase again before the next frame.
    deleteEntities(structure, doomed, JobFollowUps(StructureEvent{target.structure}, services()),
                   ctrlHeld(event) ? "Deleted Molecule" : "Deleted Object");
    return true;
}
