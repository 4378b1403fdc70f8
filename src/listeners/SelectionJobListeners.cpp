/*
 * Connects the selection events of the bus to the jobs that carry them out on a structure.
 * connectSelectionJobListeners binds each event type to a small listener; many go through
 * runSelectionJob, which runs the job on the event's structure and then asks for a refresh that
 * follows the document. Mode and filter changes take changeSelectionState, where the refresh is a
 * compile-time choice. The rubber band lives in the words of the viewport's ViewState:
 * updateRectangle writes its corners and finishRectangle reads them back, so an update has to come
 * before the finish.
 */
#include "listeners/ViewJobListeners.h"

#include "commands/EventBus.h"
#include "commands/Events.h"
#include "commands/MainWindowServices.h"
#include "commands/SelectionJobs.h"
#include "environment/RendererSettings.h"
#include "scene/EntityListCache.h"
#include "scene/Structure.h"
#include "scene/operations/SiteOccupationSelection.h"
#include "scene/undo/HistorySnapshot.h"
#include "vulkan/Viewport.h"
#include "vulkan/ViewportManager.h"

#include <imgui.h>

#include <memory>

namespace {

// View words of the rubber band: shown, left, top, right, bottom, changed, smoothing.
constexpr std::size_t kRectangleShown = ViewState::kRectangleShownWord;
// First of four consecutive words, in the order left, top, right, bottom. updateRectangle writes
// them and finishRectangle reads them through the same offsets 0 to 3, so both must change
// together.
constexpr std::size_t kRectangleLeft = ViewState::kRectangleWord;
constexpr std::size_t kRectangleChanged = 13;
constexpr std::size_t kRectangleSmoothing = 22;

bool hasOption(RendererOption option) { return RendererSettings::instance().hasOption(option); }

template <class E, class Job>
void runJob(E& event, Job&& job) {
    // The job runs before runStructureJob returns: deleteSelection reads a local that its job has
    // set. It must stay that way, because the event, the job and the follow-ups are captured by
    // reference.
    const JobFollowUps then(event, currentMainWindowServices());
    runStructureJob(event, [&](Structure* structure) { job(*structure, then); });
}

// The same for a job that changes only the selection: the selection manager described
// what it changed, so the view rewrites flags instead of restarting its lists.
template <class E, class Job>
void runSelectionJob(E& event, Job&& job) {
    // The refresh is outside the job and does not depend on its outcome, so it is requested even
    // when the job found nothing to change.
    runJob(event, std::forward<Job>(job));
    JobFollowUps(event, currentMainWindowServices()).refreshFollowingDocument();
}

template <class E, bool Select>
void selectAll(E& event) {
    runSelectionJob(event, [](Structure& s, const JobFollowUps& then) { runSelectAllJob(s, Select, then); });
}

template <class E, SelectionKind Kind, bool Select>
void selectKind(E& event) {
    runSelectionJob(event, [](Structure& s, const JobFollowUps& then) { runSelectKindJob(s, Kind, Select, then); });
}

template <class E, bool Metal, bool Select>
void selectMetals(E& event) {
    // Metal and Select are independent flags, which gives four listeners:
    // DeselectNonMetalAtomsEvent, for example, is bound with false for both.
    runSelectionJob(event,
                     [](Structure& s, const JobFollowUps& then) { runSelectMetalAtomsJob(s, Metal, Select, then); });
}

template <class E, bool Select>
void selectElement(E& event) {
    runSelectionJob(event, [&](Structure& s, const JobFollowUps& then) {
        runSelectElementJob(s, event.element, Select, then);
    });
}

template <class E, bool Select>
void selectInUnitCell(E& event) {
    runSelectionJob(event, [](Structure& s, const JobFollowUps& then) { runUnitCellSelectionJob(s, Select, then); });
}

void invertSelection(InvertSelectionEvent& event) {
    runSelectionJob(event, [](Structure& s, const JobFollowUps& then) { runInvertSelectionJob(s, then); });
}
// A delete that removed the entities at once had the views follow that (EntityDeletion.h);
// one left to the next frame's purge restarts them.
void deleteSelection(DeleteSelectionEvent& event) {
    // Keeps this value when the structure is gone and the job never runs. It differs from Removal,
    // so the refresh below is then requested too; only a job that returned Removal skips it.
    std::uint16_t kind = kSnapshotKindNone;
    runJob(event, [&](Structure& s, const JobFollowUps& then) { kind = runDeleteSelectionJob(s, then); });
    if (kind != static_cast<std::uint16_t>(SnapshotKind::Removal))
        JobFollowUps(event, currentMainWindowServices()).refreshRenderData();
}
void selectMolecules(SelectMoleculesEvent& event) {
    // Uses runJob and not runSelectionJob: this listener requests no refresh of its own and leaves
    // whatever has to follow to the job.
    runJob(event, [](Structure& s, const JobFollowUps& then) { runSelectMoleculesJob(s, then); });
}
void growSelection(GrowSelectionEvent& event) {
    runSelectionJob(event, [](Structure& s, const JobFollowUps& then) { runGrowSelectionJob(s, then); });
}
void reduceSelection(ReduceSelectionEvent& event) {
    const bool adjust = hasOption(RendererOption::AdjustCameraOnGrow);
    runSelectionJob(event, [adjust](Structure& s, const JobFollowUps& then) { runReduceSelectionJob(s, adjust, then); });
}

void selectBySof(SelectBySofEvent& event) {
    runStructureJob(event, [&](Structure* structure) {
        SelectBySof operation;
        operation.threshold = event.sof;
        operation.comparison = static_cast<std::uint32_t>(event.comparison);
        operation.replace = event.replaceSelection;
        operation.result = 0;
        operation.execute(*structure);
    });
    JobFollowUps(event, currentMainWindowServices()).refreshFollowingDocument();
}

// Mode and filter changes; Refresh is whether the listener refreshes afterwards.
template <class E, bool Refresh, class Change>
void changeSelectionState(E& event, Change&& change) {
    runStructureJob(event, [&](Structure* structure) { change(*structure); });
    if (Refresh) JobFollowUps(event, currentMainWindowServices()).refreshFollowingDocument();
}

void setMode(SetSelectionModeEvent& e) {
    changeSelectionState<SetSelectionModeEvent, false>(e, [&](Structure& s) { setSelectionMode(s, e.mode); });
}
template <class E, std::uint8_t Mode>
void setFixedMode(E& e) {
    // Mode is fixed for each event in the connection table: clear binds 0, replace 1, add 2 and
    // subtract 3.
    changeSelectionState<E, false>(e, [](Structure& s) { setSelectionMode(s, Mode); });
}
void cycleMode(CycleSelectionModeEvent& e) {
    changeSelectionState<CycleSelectionModeEvent, false>(e, [](Structure& s) { cycleSelectionMode(s); });
}
void setFilter(SetSelectionFilterEvent& e) {
    changeSelectionState<SetSelectionFilterEvent, true>(e, [&](Structure& s) { setSelectionFilter(s, e.filter); });
}
template <class E, std::uint8_t Filter, bool Refresh>
void setFixedFilter(E& e) {
    // Refresh is passed on from the connection table: the events that set filter 1 or 2 refresh
    // the view, the one that clears it to 0 does not.
    changeSelectionState<E, Refresh>(e, [](Structure& s) { setSelectionFilter(s, Filter); });
}
void cycleFilter(CycleSelectionFilterEvent& e) {
    changeSelectionState<CycleSelectionFilterEvent, true>(e, [](Structure& s) { cycleSelectionFilter(s); });
}

// The event's viewport, or the active view's one (then also drawn at the next frame).
std::shared_ptr<Viewport> rectangleTarget(const std::weak_ptr<Viewport>& named) {
    // The lock fails both for an event that named no viewport and for one whose viewport has been
    // destroyed, so both cases fall back to the active view.
    if (std::shared_ptr<Viewport> viewport = named.lock()) return viewport;
    MainWindowServices* mainWindow = currentMainWindowServices();
    ViewportManager* viewports = mainWindow ? mainWindow->viewportManager() : nullptr;
    if (!viewports) return nullptr;
    const std::shared_ptr<ViewBinding> binding = viewports->activeBinding.lock();
    std::shared_ptr<Viewport> fallback = binding ? binding->viewport.lock() : nullptr;
    // Only the fallback has its deadline reset; a viewport named by the event is returned as it
    // is.
    if (fallback) fallback->redrawDeadline = 0.0;
    return fallback;
}

template <class E, std::uint32_t Shown>
void showRectangle(E& event) {
    // The corner words keep their last values, so a finishRectangle that comes after the band was
    // hidden still finds them.
    if (const std::shared_ptr<Viewport> viewport = rectangleTarget(event.viewport))
        viewport->viewState.words[kRectangleShown] = Shown;
}

void updateRectangle(UpdateSelectionRectangleEvent& event) {
    const std::shared_ptr<Viewport> viewport = rectangleTarget(event.viewport);
    if (!viewport) return;
    const SelectionRectangle r = rectangleFromCorners(event.corner1, event.corner2, viewport->imageOrigin);
    ViewState& state = viewport->viewState;
    state.setInt(kRectangleLeft, r.left);
    state.setInt(kRectangleLeft + 1, r.top);
    state.setInt(kRectangleLeft + 2, r.right);
    state.setInt(kRectangleLeft + 3, r.bottom);
    viewport->selectionRelative = 1;
    state.words[kRectangleChanged] = 1;
    state.words[kRectangleSmoothing] = hasOption(RendererOption::FXAA) ? 1u : 0u;
}

// ImGui::GetIO needs a current context, so that is tested first; without one the key counts as not
// held.
bool shiftHeld() { return ImGui::GetCurrentContext() != nullptr && ImGui::GetIO().KeyShift; }

void finishRectangle(FinishRectangleSelectionEvent& event) {
    // There is no fallback to the active view here, unlike in updateRectangle: if the event's
    // viewport is gone, nothing is selected. Viewport, binding and structure are held by shared
    // pointers from here on, so none of them can be destroyed during the job.
    const std::shared_ptr<Viewport> viewport = event.viewport.lock();
    MainWindowServices* mainWindow = currentMainWindowServices();
    ViewportManager* viewports = mainWindow ? mainWindow->viewportManager() : nullptr;
    if (!viewport || !viewports) return;
    const std::shared_ptr<ViewBinding> binding = viewports->findByViewport(viewport.get()).lock();
    if (!binding) return;
    const std::shared_ptr<Structure> structure = binding->structure.lock();
    if (!structure) return;
    const bool shift = shiftHeld();
    const ViewState& state = viewport->viewState;
    // Copied out as values, in the order in which updateRectangle stored them, so a later write to
    // the view words cannot alter the rectangle during the job.
    const SelectionRectangle r{state.getInt(kRectangleLeft), state.getInt(kRectangleLeft + 1),
                               state.getInt(kRectangleLeft + 2), state.getInt(kRectangleLeft + 3)};
    // The event names a viewport and not a structure, so a StructureEvent is made for the
    // follow-ups to work with.
    const StructureEvent head{structure};
    const JobFollowUps then(head, mainWindow);
    if (runRectangleSelectionJob(*structure, r, viewport->extent.width, viewport->extent.height, binding->camera, shift,
                                 then)) {
        // Reached only when the job returned true. The surfaces are marked only if the structure
        // has some and a markSurfacesStale callback is installed.
        if (!structure->entityLists.copy(&EntityListCache::surfaces).empty() && viewports->markSurfacesStale)
            viewports->markSurfacesStale(*viewport);
    }
    // Sent whatever the job returned. trigger delivers at once, so the listeners of the update run
    // before the refresh is requested.
    mainWindow->eventBus().trigger(ApplyStructureUpdateEvent{{structure}});
    then.refreshFollowingDocument();
}

template <class E, void (*Listener)(E&)>
void connectOne(EventBus& bus) {
    bus.sink<E>().template connect<Listener>();
}

} // namespace

// Templates shared by several events are told apart only by the constants given here, so a wrong
// one still compiles: swapping true and false in a pair would make the select event deselect and
// the other way round.
void connectSelectionJobListeners(EventBus& bus) {
    connectOne<SelectAllEvent, &selectAll<SelectAllEvent, true>>(bus);
    connectOne<DeselectAllEvent, &selectAll<DeselectAllEvent, false>>(bus);
    connectOne<InvertSelectionEvent, &invertSelection>(bus);
    connectOne<DeleteSelectionEvent, &deleteSelection>(bus);
    connectOne<SelectMoleculesEvent, &selectMolecules>(bus);
    connectOne<GrowSelectionEvent, &growSelection>(bus);
    connectOne<ReduceSelectionEvent, &reduceSelection>(bus);
    connectOne<SelectAtomsEvent, &selectKind<SelectAtomsEvent, SelectionKind::Atoms, true>>(bus);
    connectOne<DeselectAtomsEvent, &selectKind<DeselectAtomsEvent, SelectionKind::Atoms, false>>(bus);
    connectOne<SelectBondsEvent, &selectKind<SelectBondsEvent, SelectionKind::Bonds, true>>(bus);
    connectOne<DeselectBondsEvent, &selectKind<DeselectBondsEvent, SelectionKind::Bonds, false>>(bus);
    connectOne<SelectBoxesEvent, &selectKind<SelectBoxesEvent, SelectionKind::Boxes, true>>(bus);
    connectOne<DeselectBoxesEvent, &selectKind<DeselectBoxesEvent, SelectionKind::Boxes, false>>(bus);
    connectOne<SelectPolyhedraEvent, &selectKind<SelectPolyhedraEvent, SelectionKind::Polyhedra, true>>(bus);
    connectOne<DeselectPolyhedraEvent, &selectKind<DeselectPolyhedraEvent, SelectionKind::Polyhedra, false>>(bus);
    connectOne<SelectVectorsEvent, &selectKind<SelectVectorsEvent, SelectionKind::Vectors, true>>(bus);
    connectOne<DeselectVectorsEvent, &selectKind<DeselectVectorsEvent, SelectionKind::Vectors, false>>(bus);
    connectOne<SelectMetalAtomsEvent, &selectMetals<SelectMetalAtomsEvent, true, true>>(bus);
    connectOne<DeselectMetalAtomsEvent, &selectMetals<DeselectMetalAtomsEvent, true, false>>(bus);
    connectOne<SelectNonMetalAtomsEvent, &selectMetals<SelectNonMetalAtomsEvent, false, true>>(bus);
    connectOne<DeselectNonMetalAtomsEvent, &selectMetals<DeselectNonMetalAtomsEvent, false, false>>(bus);
    connectOne<SelectElementEvent, &selectElement<SelectElementEvent, true>>(bus);
    connectOne<DeselectElementEvent, &selectElement<DeselectElementEvent, false>>(bus);
    connectOne<SelectAtomsInUnitCellEvent, &selectInUnitCell<SelectAtomsInUnitCellEvent, true>>(bus);
    connectOne<DeselectAtomsInUnitCellEvent, &selectInUnitCell<DeselectAtomsInUnitCellEvent, false>>(bus);
    connectOne<SelectBySofEvent, &selectBySof>(bus);
    connectOne<SetSelectionModeEvent, &setMode>(bus);
    connectOne<ClearSelectionModeEvent, &setFixedMode<ClearSelectionModeEvent, 0>>(bus);
    connectOne<SetSelectionModeReplaceEvent, &setFixedMode<SetSelectionModeReplaceEvent, 1>>(bus);
    connectOne<SetSelectionModeAddEvent, &setFixedMode<SetSelectionModeAddEvent, 2>>(bus);
    connectOne<SetSelectionModeSubtractEvent, &setFixedMode<SetSelectionModeSubtractEvent, 3>>(bus);
    connectOne<CycleSelectionModeEvent, &cycleMode>(bus);
    connectOne<SetSelectionFilterEvent, &setFilter>(bus);
    connectOne<ClearSelectionFilterEvent, &setFixedFilter<ClearSelectionFilterEvent, 0, false>>(bus);
    connectOne<SetSelectionFilterAtomsEvent, &setFixedFilter<SetSelectionFilterAtomsEvent, 1, true>>(bus);
    connectOne<SetSelectionFilterBondsEvent, &setFixedFilter<SetSelectionFilterBondsEvent, 2, true>>(bus);
    connectOne<CycleSelectionFilterEvent, &cycleFilter>(bus);
    connectOne<ShowSelectionRectangleEvent, &showRectangle<ShowSelectionRectangleEvent, 1u>>(bus);
    connectOne<HideSelectionRectangleEvent, &showRectangle<HideSelectionRectangleEvent, 0u>>(bus);
    connectOne<UpdateSelectionRectangleEvent, &updateRectangle>(bus);
    connectOne<FinishRectangleSelectionEvent, &finishRectangle>(bus);
}
