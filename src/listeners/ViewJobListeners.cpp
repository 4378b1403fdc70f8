/*
 * Carries out the visibility, background, camera and clipboard events of the bus.
 * connectViewJobListeners binds each event to a listener that typically runs a job on the event's
 * structure or camera; the job, or the listener after it, then posts messages, undo snapshots and
 * refreshes through JobFollowUps. Some listeners hand on to others: the plain paste events for
 * views and selections build the special form and call its listener, and cycleView triggers an
 * ActivateViewEvent. Pasting a structure also needs the list of open files, which openFiles takes
 * from the bus's listener groups.
 */
#include "listeners/ViewJobListeners.h"

#include "appcore/StructureList.h"
#include "commands/CameraJobs.h"
#include "commands/ClipboardJobs.h"
#include "commands/DisplayJobs.h"
#include "commands/EventBus.h"
#include "commands/Events.h"
#include "commands/MainWindowServices.h"
#include "commands/ViewJobs.h"
#include "environment/RendererSettings.h"
#include "io/native/Clipboard.h"
#include "listeners/ListenerGroups.h"
#include "scene/EntityListCache.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "scene/undo/HistorySnapshot.h"
#include "vulkan/ViewportManager.h"

#include <algorithm>
#include <memory>

namespace {

constexpr auto kCameras = static_cast<std::uint16_t>(SnapshotKind::Cameras);

template <class E, class Job>
void runJob(E& event, Job&& job) {
    const JobFollowUps then(event, currentMainWindowServices());
    runStructureJob(event, [&](Structure* structure) { job(*structure, then); });
}

// The job, then a render-data refresh for the structure even when it is gone.
template <class E, std::uint32_t Bit>
void toggle(E& event, const char* kind) {
    const JobFollowUps then(event, currentMainWindowServices());
    runStructureJob(event, [&](Structure* structure) { runToggleVisibilityJob(*structure, Bit, kind, then); });
    then.refreshRenderData();
}

// Event is pasted into the function name, so ToggleAtomsVisibilityEvent yields
// onToggleAtomsVisibilityEvent, the name used in the connection table. Bit is looked up in Scene,
// and Kind is the text handed to the job. A new toggle needs a line here and one in that table.
#define VX_TOGGLE(Event, Bit, Kind)                                                                                   \
    void on##Event(Event& event) { toggle<Event, Scene::Bit>(event, Kind); }
VX_TOGGLE(ToggleAtomsVisibilityEvent, ShowAtoms, "Atoms")
VX_TOGGLE(ToggleReferenceAxesVisibilityEvent, ShowAxes, "Reference Axes")
VX_TOGGLE(ToggleBondsVisibilityEvent, ShowBonds, "Bonds")
VX_TOGGLE(ToggleBoxesVisibilityEvent, ShowBoxes, "Boxes")
VX_TOGGLE(ToggleHydrogenAtomsVisibilityEvent, ShowHydrogen, "Hydrogen Atoms")
VX_TOGGLE(ToggleLabelsVisibilityEvent, ShowLabels, "Labels")
VX_TOGGLE(ToggleLinesVisibilityEvent, ShowLines, "Lines")
VX_TOGGLE(TogglePolyhedraVisibilityEvent, ShowPolyhedra, "Polyhedra")
VX_TOGGLE(ToggleSurfacesVisibilityEvent, ShowSurfaces, "Surfaces")
VX_TOGGLE(ToggleVectorsVisibilityEvent, ShowVectors, "Vectors")
VX_TOGGLE(ToggleOnScreenDrawingsVisibilityEvent, ShowDrawing, "On-Screen Drawings")
VX_TOGGLE(ToggleMultipleBondsVisibilityEvent, ShowMultipleBonds, "Multiple Bonds")
#undef VX_TOGGLE

// The open files the bus was wired with.
StructureList* openFiles(MainWindowServices* mainWindow) {
    if (!mainWindow) return nullptr;
    // The cast gives null when the bus has no listeners set or when they are something other than
    // ListenerGroups, so callers must be ready for a null list.
    auto* groups = dynamic_cast<ListenerGroups*>(mainWindow->eventBus().listeners());
    return groups ? groups->files.structures : nullptr;
}

const std::vector<BackgroundPreset>& presets() { return RendererSettings::instance().backgroundPresets.entries(); }

// An index outside the list changes nothing.
void setBackground(SetBackgroundEvent& event) {
    // The cast also catches negative indices, which become very large unsigned numbers: with 5
    // presets, 4 passes, while 5 and -1 (4294967295) both return here.
    if (static_cast<std::uint32_t>(event.index) >= presets().size()) return;
    runJob(event, [&](Structure& s, const JobFollowUps& then) { runSetBackgroundJob(s, event.index, presets(), then); });
}
void setBackgroundGradient(SetBackgroundGradientEvent& event) {
    runJob(event, [&](Structure& s, const JobFollowUps& then) { runSetBackgroundGradientJob(s, event.gradient, then); });
}
void cycleBackground(CycleBackgroundEvent& event) {
    if (presets().empty()) return;
    runJob(event, [&](Structure& s, const JobFollowUps& then) { runCycleBackgroundJob(s, event.forward != 0, presets(), then); });
}

// The structure is marked modified whether or not a view was there to turn.
void cycleAlignmentListener(CycleAlignmentEvent& event) {
    const JobFollowUps then(event, currentMainWindowServices());
    // Set only when the lambda runs, that is when the structure still exists. Message and snapshot
    // come after the job, so the snapshot is requested once the alignment has been changed.
    bool alive = false;
    runStructureJob(event, [&](Structure* structure) {
        alive = true;
        cycleAlignment(*structure, event.reverse == 1);
        markStructureModified(*structure);
    });
    if (!alive) return;
    then.message(event.reverse == 1 ? "Cycle Alignment (Reverse)" : "Cycle Alignment");
    then.snapshot(kCameras);
}

void cycleView(CycleViewEvent& event) {
    std::uint32_t active = kNullEntity, next = kNullEntity;
    runStructureJob(event, [&](Structure* structure) {
        // The cached list runs newest first; the cycle goes in the order the views were made.
        EntityList views = structure->entityLists.copy(&EntityListCache::cameras);
        // Only the bits under kActiveCamera are compared; the rest of the handle plays no part in
        // the order. Handles whose masked values are 7, 4 and 2 come out as 2, 4, 7. The list is a
        // local copy, so sorting leaves the cache as it was.
        std::sort(views.begin(), views.end(), [](std::uint32_t a, std::uint32_t b) {
            return (a & kActiveCamera) < (b & kActiveCamera);
        });
        active = structure->cameraManager.activeCamera();
        next = nextViewAfter(views, active);
    });
    // Also covers a structure that is gone, since both handles are then still null. The masked
    // test rejects a handle whose bits under kActiveCamera are all set, because that value stands
    // for the active view and not for one particular camera.
    if (next == kNullEntity || next == active || (next & kActiveCamera) == kActiveCamera) return;
    MainWindowServices* mainWindow = currentMainWindowServices();
    if (!mainWindow) return;
    ActivateViewEvent activate;
    activate.structure = event.structure;
    activate.camera = next;
    // The activation is told to show no message, as this listener posts its own. trigger runs the
    // activation at once, so it comes before that message.
    activate.showMessage = 0;
    mainWindow->eventBus().trigger(std::move(activate));
    JobFollowUps(event, mainWindow).message("Cycle View");
}

void copyView(CopyViewEvent& event) {
    std::string message;
    runCameraJob(event, [&](CameraHandle& camera) { message = runCopyViewJob(camera); });
    if (!message.empty()) JobFollowUps(event, currentMainWindowServices()).message(std::move(message));
}

void pasteViewSpecial(PasteViewSpecialEvent& event) {
    std::string message;
    bool pasted = false;
    // The text and the flag are separate results: when the job returns text but leaves pasted
    // false, the message is shown and no snapshot is made.
    runCameraJob(event, [&](CameraHandle& camera) { message = runPasteViewJob(camera, event, pasted); });
    if (message.empty()) return;
    const JobFollowUps then(event, currentMainWindowServices());
    then.message(std::move(message));
    if (pasted) then.snapshot(kCameras);
}

// The paste of the current structure's active view with every member.
void pasteView(PasteViewEvent& event) {
    PasteViewSpecialEvent special;
    special.structure = event.structure;
    // The current structure takes precedence over the one in the event, which stays the target
    // when there is no file list or no current structure.
    if (StructureList* files = openFiles(currentMainWindowServices())) {
        if (const std::shared_ptr<Structure> current = files->currentStructure().lock()) special.structure = current;
    }
    special.camera = kActiveCamera;
    pasteViewSpecial(special);
}

void copySelection(CopySelectionEvent& event) {
    runJob(event, [](Structure& s, const JobFollowUps& then) { runCopySelectionJob(s, false, then); });
}
void cutSelection(CutSelectionEvent& event) {
    // Cut and copy share one job and differ in its flag. As in deleteSelection, only Removal skips
    // the refresh; when the job never runs, kind stays at this value and the refresh is requested.
    std::uint16_t kind = kSnapshotKindNone;
    runJob(event, [&](Structure& s, const JobFollowUps& then) { kind = runCopySelectionJob(s, true, then); });
    if (kind != static_cast<std::uint16_t>(SnapshotKind::Removal))
        JobFollowUps(event, currentMainWindowServices()).refreshRenderData();
}
void pasteSelectionSpecial(PasteSelectionSpecialEvent& event) {
    runJob(event, [&](Structure& s, const JobFollowUps& then) { runPasteSelectionJob(s, event, then); });
    JobFollowUps(event, currentMainWindowServices()).refreshRenderData();
}
void pasteSelection(PasteSelectionEvent& event) {
    // The special listener is called directly and not through the bus, so other listeners of
    // PasteSelectionSpecialEvent do not hear of this paste.
    PasteSelectionSpecialEvent special = defaultPasteEvent(event);
    pasteSelectionSpecial(special);
}

void copyStructure(CopyStructureToClipboardEvent& event) {
    runStructureJob(event, [](Structure* structure) { copyStructureToClipboard(*structure); });
}

// The pasted structure joins the file of the event's structure with a viewport of its
// own; the structure itself is never written into.
void pasteStructure(PasteStructureFromClipboardEvent& event) {
    MainWindowServices* mainWindow = currentMainWindowServices();
    StructureList* files = openFiles(mainWindow);
    // openFiles returns null without a main window, so this test also covers the uses of
    // mainWindow further down.
    if (!files || !event.structure.lock()) return;
    const std::weak_ptr<StructureFile> weakFile = files->findFile(event.structure);
    const std::shared_ptr<StructureFile> file = weakFile.lock();
    if (!file || !file->openStructures) return;
    const std::shared_ptr<Structure> pasted = pasteStructureFromClipboard(*file->openStructures);
    if (!pasted) return;
    // The structure has to join the file first, because the snapshot and the viewport both refer
    // to it through the handle that add returns. The snapshot is triggered before the viewport is
    // created.
    const std::weak_ptr<Structure> added = file->openStructures->add(pasted);
    requestRedraw(*pasted);
    mainWindow->eventBus().trigger(PushUndoSnapshotEvent{{added}, 0, 0, 1});
    if (ViewportManager* viewports = mainWindow->viewportManager()) viewports->createViewport(weakFile, added, 0xFFFFFFFFu);
}

template <class E, void (*Listener)(E&)>
void connectOne(EventBus& bus) {
    bus.sink<E>().template connect<Listener>();
}

} // namespace

// A listener above is reached from the bus only through its line in this table.
void connectViewJobListeners(EventBus& bus) {
    connectOne<ToggleAtomsVisibilityEvent, &onToggleAtomsVisibilityEvent>(bus);
    connectOne<ToggleReferenceAxesVisibilityEvent, &onToggleReferenceAxesVisibilityEvent>(bus);
    connectOne<ToggleBondsVisibilityEvent, &onToggleBondsVisibilityEvent>(bus);
    connectOne<ToggleBoxesVisibilityEvent, &onToggleBoxesVisibilityEvent>(bus);
    connectOne<ToggleHydrogenAtomsVisibilityEvent, &onToggleHydrogenAtomsVisibilityEvent>(bus);
    connectOne<ToggleLabelsVisibilityEvent, &onToggleLabelsVisibilityEvent>(bus);
    connectOne<ToggleLinesVisibilityEvent, &onToggleLinesVisibilityEvent>(bus);
    connectOne<TogglePolyhedraVisibilityEvent, &onTogglePolyhedraVisibilityEvent>(bus);
    connectOne<ToggleSurfacesVisibilityEvent, &onToggleSurfacesVisibilityEvent>(bus);
    connectOne<ToggleVectorsVisibilityEvent, &onToggleVectorsVisibilityEvent>(bus);
    connectOne<ToggleOnScreenDrawingsVisibilityEvent, &onToggleOnScreenDrawingsVisibilityEvent>(bus);
    connectOne<ToggleMultipleBondsVisibilityEvent, &onToggleMultipleBondsVisibilityEvent>(bus);
    connectOne<SetBackgroundEvent, &setBackground>(bus);
    connectOne<SetBackgroundGradientEvent, &setBackgroundGradient>(bus);
    connectOne<CycleBackgroundEvent, &cycleBackground>(bus);
    connectOne<CycleAlignmentEvent, &cycleAlignmentListener>(bus);
    connectOne<CycleViewEvent, &cycleView>(bus);
    connectOne<CopyViewEvent, &copyView>(bus);
    connectOne<PasteViewEvent, &pasteView>(bus);
    connectOne<PasteViewSpecialEvent, &pasteViewSpecial>(bus);
    connectOne<CopySelectionEvent, &copySelection>(bus);
    connectOne<CutSelectionEvent, &cutSelection>(bus);
    connectOne<PasteSelectionEvent, &pasteSelection>(bus);
    connectOne<PasteSelectionSpecialEvent, &pasteSelectionSpecial>(bus);
    connectOne<CopyStructureToClipboardEvent, &copyStructure>(bus);
    connectOne<PasteStructureFromClipboardEvent, &pasteStructure>(bus);
    connectOne<CopyImageToClipboardEvent, &copyImageToClipboard>(bus);
}
