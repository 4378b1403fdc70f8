/*
 * Names the event types in one compile-time list and gives the means to walk it, so that pools and
 * listeners are handled type by type without a hand-written call for each. EventBus::createPools
 * walks WiredEvents to register a pool per type, and EventBus::disconnectAll walks it again to
 * drop the listeners in the same order. createPools registers the listed types only, and enqueue
 * answers false for a type without a pool, so a new event has to be entered in the list as well as
 * declared in its header. The list exists in the type system alone: walking it builds no event
 * object.
 */
#pragma once

#include "commands/events/ApplicationEvents.h"
#include "commands/events/CameraEvents.h"
#include "commands/events/DocumentEvents.h"
#include "commands/events/FileEvents.h"
#include "commands/events/ImageEvents.h"
#include "commands/events/InspectionEvents.h"
#include "commands/events/RenderDataEvents.h"
#include "commands/events/SelectionEvents.h"

#include <cstddef>
#include <utility>

// An empty type whose template arguments are the data. A value such as WiredEvents{} is passed
// only so that the compiler can deduce the pack E... from it; it holds nothing and costs nothing
// to copy. The order of the arguments is part of the type, so two lists with the same events in
// another order are different types and are walked differently.
template <class... E>
struct EventTypeList {
    // Counts entries, not distinct types: EventTypeList<UndoEvent, RedoEvent> gives 2, a list
    // naming UndoEvent twice gives 2 as well, and an empty list gives 0.
    static constexpr std::size_t size = sizeof...(E);
};

// Calls visit.template operator()<E>(position) for every type, in list order
// (positions from 0).
template <class Visit, class... E>
void forEachEventType(EventTypeList<E...>, Visit&& visit) {
    // The fold over the comma operator runs strictly left to right and finishes each call before
    // the next begins, which is what makes list order usable as wiring order. For
    // EventTypeList<UndoEvent, RedoEvent> the calls are visit<UndoEvent>(0), then
    // visit<RedoEvent>(1). An empty list makes no call. The type is written out as an explicit
    // template argument because it cannot be deduced from the position, so a visitor has to be a
    // template taking a std::size_t, like the bus's lambdas with <class E>.
    std::size_t position = 0;
    (visit.template operator()<E>(position++), ...);
}

// Every event type of the program in wiring order. The bus creates the pools in this
// order, and that order is the order of the per-frame delivery of queued events: an
// event queued during the delivery into a later type arrives in the same frame, into
// an earlier one at the next.
using WiredEvents = EventTypeList<
    // ApplicationListeners
    InspectEntityEvent, InspectEntityInInspectorEvent, InspectEntityInBvsWindowEvent,
    InspectEntityInCShMWindowEvent, InspectEntityInVsaWindowEvent, ShowLoadFileDialogEvent,
    ShowSaveFileDialogEvent, UpdateAllStructuresEvent, SetUiThemeEvent, ShowSettingsWindowEvent,
    ShowAboutWindowEvent, RequestExitEvent, CheckForUpdatesEvent,
    // RendererListeners
    AddFileViewportEvent, ShowStructureViewportEvent, RequestSwapchainCheckEvent, PostMainThreadCallbackEvent,
    RecreateUiRendererEvent, RecreateRendererEvent, WaitForDeviceIdleEvent, RecreateSwapchainEvent,
    SetMultisamplingEvent, SetPresentModeEvent, SetModelQualityEvent, RestartApplicationEvent,
    QuitApplicationEvent, RefreshSelectionDisplayEvent,
    // RenderDataListeners
    MarkOffscreenTargetDirtyEvent, RefreshAllViewportsRenderDataEvent, RefreshViewportsRenderGroupAEvent,
    RefreshViewportsRenderGroupBEvent, RefreshViewportsRenderGroupCEvent, RefreshViewportsRenderGroupDEvent,
    EmptyListenerEventA, EmptyListenerEventB, RefreshRenderDataEvent, RefreshRenderGroupAEvent,
    RefreshRenderGroupBEvent, RefreshRenderGroupCEvent, RefreshRenderGroupDEvent, EmptyListenerEventC,
    EmptyListenerEventD, RefreshCurrentRenderDataEvent, RefreshCurrentRenderGroupAEvent,
    RefreshCurrentRenderGroupBEvent, RefreshCurrentRenderGroupCEvent, RefreshCurrentRenderGroupDEvent,
    ProbeCurrentStructureEventA, ProbeCurrentStructureEventB,
    // FileListeners
    NewFileEvent, NewStructureEvent, OpenFileEvent, ImportStructureFileEvent, ImportVolumetricDataEvent,
    ActivateStructureEvent, CycleActiveStructureEvent, CloseFileEvent, OpenUrlEvent, OpenManualEvent,
    ImportStructureFromCodEvent,
    // StructureAndImageListeners
    DuplicateStructureEvent, ShowOpenFileDialogEvent, ShowImportStructureDialogEvent,
    ShowImportVolumetricDataDialogEvent, RemoveStructureEvent, CopyImageToClipboardEvent,
    ShowExportImageDialogEvent, WriteImageFileEvent, RenderImageSequenceEvent, ShowSaveRenderedImageDialogEvent,
    ShowSelectOutputFolderDialogEvent, ShowExportModelDialogEvent, WriteModelFileEvent, CopyModelToClipboardEvent,
    ClearViewportInspectionEvent,
    // DocumentCommandListeners
    CloseStructureEvent, AddPolyhedronEvent, AddPolyhedraEvent, AddVoronoiCellEvent, AddBondEvent,
    CopyBondStyleEvent, PasteBondStyleEvent, DetermineBondsEvent, ApplyAtomDesignRulesEvent,
    ApplyBondDesignRulesEvent, GrowStructureEvent, CompleteFragmentsEvent, ReduceStructureEvent,
    ToggleAtomsVisibilityEvent, ToggleReferenceAxesVisibilityEvent, ToggleBondsVisibilityEvent,
    ToggleBoxesVisibilityEvent, ToggleHydrogenAtomsVisibilityEvent, ToggleLabelsVisibilityEvent,
    ToggleLinesVisibilityEvent, ToggleMultipleBondsVisibilityEvent, ToggleOnScreenDrawingsVisibilityEvent,
    TogglePolyhedraVisibilityEvent, ToggleSurfacesVisibilityEvent, ToggleVectorsVisibilityEvent,
    FillUnitCellEvent, FillAsymmetricUnitEvent, FillSphericalRangeEvent, CalculateChargesEvent,
    CalculateElectronDensityEvent, CalculateSurfaceEvent, CreateBoxEvent, CreateUnitCellBoxEvent,
    CreateLineThroughAtomsEvent, AddCentroidEvent, AddReferenceAxesEvent, CreateGridSurfaceEvent,
    RemoveAtomsBondsLinesEvent, RemoveAllAtomsEvent, RemoveAllBondsEvent, RemoveAllBoxesEvent,
    RemoveAllLabelsEvent, RemoveAllLinesEvent, RemoveAllReferenceAxesEvent, RemoveAllSurfacesEvent,
    RemoveAllPolyhedraEvent, RemoveAllVectorsEvent, RemoveAllWeakInteractionsEvent, RemovePeriodicityEvent,
    RemoveLooseAtomsEvent, ResetStructureEvent, ShowResetStructurePopupEvent, UpdateAtomTransformsEvent,
    RequestStructureUpdateEvent, ApplyStructureUpdateEvent, SetSceneContextFlagEvent, SetBackgroundEvent,
    SetBackgroundGradientEvent, CycleBackgroundEvent, ShowViewportMessageEvent, UndoEvent, RedoEvent,
    CopySelectionEvent, CutSelectionEvent, PasteSelectionEvent, PasteSelectionSpecialEvent,
    ShowPasteSpecialPopupEvent, PushUndoSnapshotEvent, RestoreUndoSnapshotEvent, CopyStructureToClipboardEvent,
    PasteStructureFromClipboardEvent, SetAtomStyleEvent, ResetStylesEvent, AddLabelsToSelectionEvent,
    AddVectorEvent, DetermineHybridizationEvent,
    // CameraListeners
    ActivateViewEvent, CreateViewEvent, PanViewLeftEvent, PanViewRightEvent, PanViewUpEvent, PanViewDownEvent,
    ZoomViewInEvent, ZoomViewOutEvent, PanViewEvent, RotateViewUpEvent, RotateViewDownEvent,
    RotateViewLeftEvent, RotateViewRightEvent, RollViewRightEvent, RollViewLeftEvent, ResetViewEvent,
    ResetRotationEvent, ResetZoomEvent, RotateViewEvent, RotateViewByVectorEvent, SetViewDirectionEvent,
    LookAlongCrystalDirectionEvent, LookAlongZEvent, LookAlongCellAxisBEvent, LookAlongCellAxisCEvent,
    CycleAlignmentEvent, CycleViewEvent, SetProjectionEvent, ToggleProjectionEvent,
    SetOrthographicProjectionEvent, SetPerspectiveProjectionEvent, ModifyCameraDataEvent,
    CenterViewOnCameraEntityEvent, ModifyCameraDataBEvent, CenterViewOnEntityEvent, CopyViewEvent,
    PasteViewSpecialEvent, PasteViewEvent,
    // SelectionListeners
    SelectAllEvent, DeselectAllEvent, InvertSelectionEvent, DeleteSelectionEvent, SelectMoleculesEvent,
    GrowSelectionEvent, ReduceSelectionEvent, SelectAtomsEvent, DeselectAtomsEvent, SelectBondsEvent,
    DeselectBondsEvent, SelectBoxesEvent, DeselectBoxesEvent, SelectElementEvent, DeselectElementEvent,
    SelectMetalAtomsEvent, DeselectMetalAtomsEvent, SelectNonMetalAtomsEvent, DeselectNonMetalAtomsEvent,
    SelectPolyhedraEvent, DeselectPolyhedraEvent, SelectAtomsInUnitCellEvent, DeselectAtomsInUnitCellEvent,
    SelectVectorsEvent, DeselectVectorsEvent, EmptyListenerEventE, EmptyListenerEventF, SetSelectionModeEvent,
    ClearSelectionModeEvent, SetSelectionModeReplaceEvent, SetSelectionModeAddEvent,
    SetSelectionModeSubtractEvent, CycleSelectionModeEvent, SelectBySofEvent, SetSelectionFilterEvent,
    ClearSelectionFilterEvent, SetSelectionFilterAtomsEvent, SetSelectionFilterBondsEvent,
    CycleSelectionFilterEvent, ShowSelectionRectangleEvent, HideSelectionRectangleEvent,
    UpdateSelectionRectangleEvent, FinishRectangleSelectionEvent,
    // WindowListeners
    ShowWindowNormalEvent, MinimizeWindowEvent, ToggleMinimizedEvent, MaximizeWindowEvent, ToggleMaximizedEvent,
    ToggleFullscreenEvent, ExitFullscreenEvent, SetCursorShapeEvent, ResetCursorShapeEvent, SetUiScaleEvent>;

// Stops the build when an entry is added or dropped without the number being changed too: one more
// type makes the size 243 and the assertion fails. It sees the count only. Replacing one type by
// another, or moving an entry, still compiles, and a move changes delivery. UndoEvent stands
// before SelectAllEvent, for instance, so a SelectAllEvent queued by an undo listener during a
// flush goes out in that flush; with the two swapped it would wait for the next one.
static_assert(WiredEvents::size == 242);
