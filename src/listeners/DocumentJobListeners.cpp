/*
 * Connects document events to the jobs that edit a structure. Small wrapper templates turn a job
 * into a listener: they find the structure, run the job on it and give it a JobFollowUps for what
 * comes afterwards. Long calculations take a path through the worker pool, while removals and
 * style changes have wrappers with their own follow-up rules. No state is kept here; the running
 * window is looked up on each call that needs it, and connectDocumentJobListeners fixes which
 * wrapper serves which event.
 */
#include "listeners/DocumentJobListeners.h"

#include "commands/DocumentJobs.h"
#include "commands/EventBus.h"
#include "commands/Events.h"
#include "commands/MainWindowServices.h"
#include "environment/RendererSettings.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/operations/UpdateOperations.h"
#include "ui/shell/PersistentLayers.h"
#include "ui/shell/ProgressPopups.h"

#include <memory>

namespace {

// Read anew for each event, so a changed setting takes effect with the next grow or reduce.
bool adjustCameraOnGrow() { return RendererSettings::instance().hasOption(RendererOption::AdjustCameraOnGrow); }

// The plain wrapper: the job over the event, once, on the live structure.
template <class E, class Job>
void runJob(E& event, Job&& job) {
    // Built before the job and captured by reference, so it outlives the job that uses it.
    const JobFollowUps then(event, currentMainWindowServices());
    runStructureJob(event, [&](Structure* structure) { job(*structure, then); });
}

// The job is a template argument, not a captured value, so each pair of event and job becomes a
// plain function that connectFree can bind.
template <class E, auto Job>
void plain(E& event) {
    runJob(event, [&](Structure& structure, const JobFollowUps& then) { Job(structure, event, then); });
}

// A calculation can take many seconds on a large cell: it runs on the window's worker
// pool under the "Calculating…" busy popup, and its follow-ups come back to the GUI
// thread in order. None of the calculations has a point where it could stop early, so
// the popup offers no Cancel. Without a user interface (tests, scripts) it runs here.
template <class E, auto Job>
void offGuiThread(E& event) {
    MainWindowServices* mainWindow = currentMainWindowServices();
    if (!mainWindow || !mainWindow->uiContext()) {
        plain<E, Job>(event);
        return;
    }
    // The strong reference keeps the structure alive for the worker even if its document is closed
    // meanwhile. When it is already gone, the function returns before any popup appears.
    std::shared_ptr<Structure> structure = event.structure.lock();
    if (!structure) return;
    auto busy = std::make_shared<ProgressPopupCount>(mainWindow, LayerTypeId::CalculatingPopup);
    // The event is copied because the caller's object may be gone when the worker starts. The
    // lambda is mutable so that the job receives a modifiable event and the two pointers can be
    // moved out at the end.
    auto task = [mainWindow, structure, busy, event]() mutable {
        Job(*structure, event, JobFollowUps::postedToGuiThread(event, mainWindow));
        // After the follow-ups; the structure is let go where documents are closed.
        mainWindow->postToGuiThread([busy = std::move(busy), structure = std::move(structure)]() mutable {
            busy.reset();
            structure.reset();
        });
    };
    // The task is passed as an lvalue so that it is still usable here when the pool does not
    // accept it. In that case it runs on the calling thread, which waits for the calculation to
    // end.
    if (!mainWindow->eventBus().startFileTask(task)) task();
}

// For jobs that need nothing from the event beyond its structure. The job's type is spelled out,
// so a job that takes the event does not fit here and has to go through plain.
template <class E, void (*Job)(Structure&, const JobFollowUps&)>
void noPayload(E& event) {
    runJob(event, [](Structure& structure, const JobFollowUps& then) { Job(structure, then); });
}

void growStructure(GrowStructureEvent& event) {
    // Needs its own listener because the job takes the camera setting as an extra argument, which
    // plain has no place for.
    runJob(event, [&](Structure& s, const JobFollowUps& then) { runGrowStructureJob(s, event, adjustCameraOnGrow(), then); });
}

void reduceStructure(ReduceStructureEvent& event) {
    runJob(event, [](Structure& s, const JobFollowUps& then) { runReduceStructureJob(s, adjustCameraOnGrow(), then); });
}

void fillSphericalRange(FillSphericalRangeEvent& event) {
    // An empty shell ends here, before any follow-ups are created or the structure is touched.
    if (sphericalShellIsEmpty(event)) return;
    plain<FillSphericalRangeEvent, &runFillSphericalRangeJob>(event);
}

// The job raises the entry, undoable even when it removed nothing, and the message.
template <RemovedKind Kind>
void removeAllOf(const StructureEvent& head) {
    const JobFollowUps then(head, currentMainWindowServices());
    runStructureJob(head, [&](Structure* structure) { runRemoveAllJob(*structure, Kind, then); });
}

template <class E, RemovedKind Kind>
void removeAll(E& event) {
    removeAllOf<Kind>(event);
}

// Lines, bonds, atoms: three messages in a row, three history entries.
void removeAtomsBondsLines(RemoveAtomsBondsLinesEvent& event) {
    // The order fixes the order of the history: undoing steps back through the atoms first, then
    // the bonds, then the lines.
    removeAllOf<RemovedKind::Lines>(StructureEvent{event.structure});
    removeAllOf<RemovedKind::Bonds>(StructureEvent{event.structure});
    removeAllOf<RemovedKind::Atoms>(StructureEvent{event.structure});
}

// The style listeners hold the structure for their whole run and push the snapshot
// whether or not the job ran.
template <class E, class Job>
void styleListener(E& event, Job&& job, bool refreshAtoms, bool redraw) {
    const std::shared_ptr<Structure> alive = event.structure.lock();
    const JobFollowUps then(event, currentMainWindowServices());
    if (alive) job(*alive, then);
    // Taken after the job, so the entry holds the new state, and before the refresh and redraw
    // below.
    then.snapshot();
    MainWindowServices* mainWindow = then.mainWindow();
    if (refreshAtoms && mainWindow) {
        // Group A goes before group B, and both go before the redraw, so the redraw is requested
        // once the render data has been told to renew.
        mainWindow->eventBus().trigger(RefreshViewportsRenderGroupAEvent{});
        // Which bonds hide inside their atoms depends on the atoms' radii.
        mainWindow->eventBus().trigger(RefreshViewportsRenderGroupBEvent{});
    }
    if (redraw) then.requestRedraw();
}

void setAtomStyle(SetAtomStyleEvent& event) {
    styleListener(event, [&](Structure& s, const JobFollowUps&) { runSetAtomStyleJob(s, event); }, true, true);
}
void resetStyles(ResetStylesEvent& event) {
    styleListener(event, [](Structure& s, const JobFollowUps&) { runResetStylesJob(s); }, true, true);
}
void determineHybridization(DetermineHybridizationEvent& event) {
    // No refresh or redraw is requested by the wrapper; the job gets the follow-ups and can raise
    // what it needs itself.
    styleListener(event, [](Structure& s, const JobFollowUps& then) { runDetermineHybridizationJob(s, then); }, false,
                  false);
}

void addLabel(AddLabelsToSelectionEvent& event) {
    styleListener(event, [&](Structure& s, const JobFollowUps& then) { runAddLabelJob(s, event, then); }, false, true);
}
void addVector(AddVectorEvent& event) {
    styleListener(event, [&](Structure& s, const JobFollowUps& then) { runAddVectorJob(s, event, then); }, false, true);
}

void setSceneContextFlag(SetSceneContextFlagEvent& event) {
    runStructureJob(event, [](Structure* structure) { requestRedraw(*structure); });
}
// Runs the operation without a JobFollowUps, so this listener raises no message, undo entry or
// redraw request of its own.
void updateAtomTransforms(UpdateAtomTransformsEvent& event) {
    runStructureJob(event, [](Structure* structure) { UpdateAtomTransforms{}.execute(*structure); });
}
// This listener just requests the update, and applyStructureUpdate below executes the pending one.
// Both ask for a redraw afterwards, while the structure is still at hand inside the job.
void requestStructureUpdate(RequestStructureUpdateEvent& event) {
    runStructureJob(event, [](Structure* structure) {
        RequestUpdate{3}.execute(*structure);
        requestRedraw(*structure);
    });
}
void applyStructureUpdate(ApplyStructureUpdateEvent& event) {
    runStructureJob(event, [](Structure* structure) {
        ApplyPendingUpdate{}.execute(*structure);
        requestRedraw(*structure);
    });
}

// No object is bound, so F has to be a free function taking a reference to E; instances of the
// wrapper templates above qualify.
template <class E, auto F>
void connectFree(EventBus& bus) {
    bus.sink<E>().template connect<F>();
}

} // namespace

// A new job that takes the event belongs in plain, one that takes only the structure and
// follow-ups in noPayload. One that would block the window for long belongs in offGuiThread,
// provided it can work on the structure from another thread.
void connectDocumentJobListeners(EventBus& bus) {
    connectFree<AddBondEvent, &plain<AddBondEvent, &runAddBondJob>>(bus);
    connectFree<DetermineBondsEvent, &plain<DetermineBondsEvent, &runDetermineBondsJob>>(bus);
    connectFree<ApplyAtomDesignRulesEvent, &noPayload<ApplyAtomDesignRulesEvent, &runApplyAtomDesignRulesJob>>(bus);
    connectFree<ApplyBondDesignRulesEvent, &noPayload<ApplyBondDesignRulesEvent, &runApplyBondDesignRulesJob>>(bus);
    connectFree<GrowStructureEvent, &growStructure>(bus);
    connectFree<CompleteFragmentsEvent, &plain<CompleteFragmentsEvent, &runCompleteFragmentsJob>>(bus);
    connectFree<ReduceStructureEvent, &reduceStructure>(bus);
    connectFree<FillUnitCellEvent, &plain<FillUnitCellEvent, &runFillUnitCellJob>>(bus);
    connectFree<FillAsymmetricUnitEvent, &plain<FillAsymmetricUnitEvent, &runFillAsymmetricUnitJob>>(bus);
    connectFree<FillSphericalRangeEvent, &fillSphericalRange>(bus);
    // Charges, electron density and surfaces are the calculations that go to the worker pool; the
    // other jobs run directly in their listener.
    connectFree<CalculateChargesEvent, &offGuiThread<CalculateChargesEvent, &runCalculateChargesJob>>(bus);
    connectFree<CalculateElectronDensityEvent,
                &offGuiThread<CalculateElectronDensityEvent, &runCalculateElectronDensityJob>>(bus);
    connectFree<CalculateSurfaceEvent, &offGuiThread<CalculateSurfaceEvent, &runCalculateSurfaceJob>>(bus);
    connectFree<CopyBondStyleEvent, &plain<CopyBondStyleEvent, &runCopyBondStyleJob>>(bus);
    connectFree<PasteBondStyleEvent, &plain<PasteBondStyleEvent, &runPasteBondStyleJob>>(bus);
    connectFree<AddPolyhedronEvent, &plain<AddPolyhedronEvent, &runAddPolyhedronJob>>(bus);
    connectFree<AddPolyhedraEvent, &plain<AddPolyhedraEvent, &runAddPolyhedraJob>>(bus);
    connectFree<AddVoronoiCellEvent, &plain<AddVoronoiCellEvent, &runAddVoronoiCellJob>>(bus);

    // Event and removed kind are paired by these lines alone. The compiler accepts a mismatched
    // pair, which would then remove the wrong kind of object, so check both names when adding one.
    connectFree<RemoveAtomsBondsLinesEvent, &removeAtomsBondsLines>(bus);
    connectFree<RemoveAllAtomsEvent, &removeAll<RemoveAllAtomsEvent, RemovedKind::Atoms>>(bus);
    connectFree<RemoveAllBondsEvent, &removeAll<RemoveAllBondsEvent, RemovedKind::Bonds>>(bus);
    connectFree<RemoveAllBoxesEvent, &removeAll<RemoveAllBoxesEvent, RemovedKind::Boxes>>(bus);
    connectFree<RemoveAllLabelsEvent, &removeAll<RemoveAllLabelsEvent, RemovedKind::Labels>>(bus);
    connectFree<RemoveAllLinesEvent, &removeAll<RemoveAllLinesEvent, RemovedKind::Lines>>(bus);
    connectFree<RemoveAllReferenceAxesEvent, &removeAll<RemoveAllReferenceAxesEvent, RemovedKind::ReferenceAxes>>(bus);
    connectFree<RemoveAllSurfacesEvent, &removeAll<RemoveAllSurfacesEvent, RemovedKind::Surfaces>>(bus);
    connectFree<RemoveAllPolyhedraEvent, &removeAll<RemoveAllPolyhedraEvent, RemovedKind::Polyhedra>>(bus);
    connectFree<RemoveAllVectorsEvent, &removeAll<RemoveAllVectorsEvent, RemovedKind::Vectors>>(bus);
    connectFree<RemoveAllWeakInteractionsEvent,
                &removeAll<RemoveAllWeakInteractionsEvent, RemovedKind::WeakInteractions>>(bus);
    connectFree<RemoveLooseAtomsEvent, &noPayload<RemoveLooseAtomsEvent, &runRemoveLooseAtomsJob>>(bus);
    connectFree<RemovePeriodicityEvent, &noPayload<RemovePeriodicityEvent, &runRemovePeriodicityJob>>(bus);

    connectFree<CreateBoxEvent, &plain<CreateBoxEvent, &runCreateBoxJob>>(bus);
    connectFree<CreateUnitCellBoxEvent, &noPayload<CreateUnitCellBoxEvent, &runCreateUnitCellBoxJob>>(bus);
    connectFree<CreateLineThroughAtomsEvent, &noPayload<CreateLineThroughAtomsEvent, &runCreateLineThroughAtomsJob>>(
        bus);
    connectFree<AddCentroidEvent, &plain<AddCentroidEvent, &runAddCentroidJob>>(bus);
    connectFree<AddReferenceAxesEvent, &noPayload<AddReferenceAxesEvent, &runAddReferenceAxesJob>>(bus);
    connectFree<CreateGridSurfaceEvent, &noPayload<CreateGridSurfaceEvent, &runCreateGridSurfaceJob>>(bus);
    // Labels and vectors go through styleListener, not plain, so the wrapper itself pushes their
    // undo entry and requests the redraw.
    connectFree<AddLabelsToSelectionEvent, &addLabel>(bus);
    connectFree<AddVectorEvent, &addVector>(bus);

    connectFree<SetAtomStyleEvent, &setAtomStyle>(bus);
    connectFree<ResetStylesEvent, &resetStyles>(bus);
    connectFree<DetermineHybridizationEvent, &determineHybridization>(bus);
    connectFree<SetSceneContextFlagEvent, &setSceneContextFlag>(bus);
    connectFree<UpdateAtomTransformsEvent, &updateAtomTransforms>(bus);
    connectFree<RequestStructureUpdateEvent, &requestStructureUpdate>(bus);
    connectFree<ApplyStructureUpdateEvent, &applyStructureUpdate>(bus);
}
