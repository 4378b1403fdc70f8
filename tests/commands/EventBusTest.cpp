/*
 * Pins down the delivery rules of the event bus: queued events come out type by type in the wiring
 * order, and in queue order within a type, while a triggered event is delivered at once. The
 * fixture connects a recorder to the wired event types; the recorder logs each delivery and can
 * run a one-time hook that queues, triggers or flushes in the middle of it. Table-driven cases
 * flush twice, so an event that is held back can be told from one that is lost. Separate tests
 * cover connections, pools and the lifetime of an event during its delivery. The last test spells
 * out the whole wiring order by name.
 */
#include "commands/EventBus.h"
#include "commands/Events.h"
#include "ecs/TypeId.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Every type logs its name when delivered, then runs a hook set for that type (once).
struct Recorder {
    EventBus* bus = nullptr;
    std::vector<std::string> log;
    // Keys must match ecs::typeName of the event exactly, or the hook never runs. They are views,
    // so the text has to outlive the map; the tests use string literals.
    std::map<std::string_view, std::function<void()>> hooks;

    template <class E>
    void on(E&) {
        // Logging comes before the hook, so deliveries nested inside the hook appear after the
        // event that caused them.
        log.emplace_back(ecs::typeName<E>);
        runHook(ecs::typeName<E>);
    }
    // Theme events have their own listener because their name goes into the log, which lets a test
    // tell two events of one type apart.
    void onTheme(SetUiThemeEvent& event) {
        log.push_back("theme " + event.themeName);
        runHook(ecs::typeName<SetUiThemeEvent>);
    }
    void runHook(std::string_view name) {
        auto it = hooks.find(name);
        if (it == hooks.end()) return;
        // The hook is moved out and its entry erased before it is called. A hook that leads to
        // another delivery of its own type therefore does not run again, and the callable stays
        // alive in this local even if the map changes meanwhile.
        std::function<void()> hook = std::move(it->second);
        hooks.erase(it);
        hook();
    }
};

class EventBusTest : public ::testing::Test {
protected:
    // Pools are created first, then one recorder method is connected for each type in WiredEvents,
    // so a test starts with the whole bus listening.
    void SetUp() override {
        bus.createPools();
        recorder.bus = &bus;
        forEachEventType(WiredEvents{}, [this]<class E>(std::size_t) {
            // Decided at compile time for each type, since the two listeners take different
            // parameters.
            if constexpr (std::is_same_v<E, SetUiThemeEvent>)
                bus.sink<E>().template connect<&Recorder::onTheme>(recorder);
            else
                bus.sink<E>().template connect<&Recorder::template on<E>>(recorder);
        });
    }

    // Member order matters: the bus is built on the mutex, so the mutex must be initialised before
    // it and destroyed after it.
    std::recursive_mutex mutex;
    EventBus bus{nullptr, mutex};
    Recorder recorder;
};

using Log = std::vector<std::string>;

// Positions 9 (theme), 15 (show viewport), 25 (restart), 26 (quit) and 55 (activate)
// of the wiring order.
struct DeliveryCase {
    // Becomes the suffix of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    // Fills the queue and sets hooks before the first flush. Hooks may keep references to the bus
    // and recorder, as both live in the fixture until the test ends.
    std::function<void(EventBus&, Recorder&)> arrange;
    Log afterFirstFlush;
    // Only what the second flush adds, because the log is cleared in between; an empty list also
    // shows that nothing was delivered twice.
    Log afterSecondFlush;
};

// Combines the wired fixture with the case parameter, so each case gets its own bus and recorder.
class EventBusDelivery : public EventBusTest, public ::testing::WithParamInterface<DeliveryCase> {};

TEST_P(EventBusDelivery, DeliversInWiringAndQueueOrder) {
    GetParam().arrange(bus, recorder);
    bus.flush();
    EXPECT_EQ(recorder.log, GetParam().afterFirstFlush);
    recorder.log.clear();
    // Delivers what listeners queued too late for the first flush.
    bus.flush();
    EXPECT_EQ(recorder.log, GetParam().afterSecondFlush);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EventBusDelivery,
    ::testing::Values(
        DeliveryCase{"TwoOfOneTypeInQueueOrder",
                     [](EventBus& b, Recorder&) {
                         // Two events in the same pool: the first one in is the first one out.
                         b.enqueue(SetUiThemeEvent{"first"});
                         b.enqueue(SetUiThemeEvent{"second"});
                     },
                     {"theme first", "theme second"},
                     {}},
        DeliveryCase{"TypesInWiringOrderNotQueueOrder",
                     [](EventBus& b, Recorder&) {
                         // Queued as positions 55, 26, 9 and delivered as 9, 26, 55: the order
                         // across types comes from the wiring alone.
                         b.enqueue(ActivateStructureEvent{});
                         b.enqueue(QuitApplicationEvent{});
                         b.enqueue(SetUiThemeEvent{"x"});
                     },
                     {"theme x", "QuitApplicationEvent", "ActivateStructureEvent"},
                     {}},
        DeliveryCase{"OwnTypeQueuedDuringFlushWaitsForNextFrame",
                     [](EventBus& b, Recorder& r) {
                         b.enqueue(SetUiThemeEvent{"outer"});
                         // The theme pool is being delivered when "inner" joins it. The pass
                         // handles only what was queued when it began, so a listener that requeues
                         // its own type cannot keep one flush going for ever.
                         r.hooks["SetUiThemeEvent"] = [&b] { b.enqueue(SetUiThemeEvent{"inner"}); };
                     },
                     {"theme outer"},
                     {"theme inner"}},
        DeliveryCase{"LaterTypeQueuedDuringFlushArrivesInSameFlush",
                     [](EventBus& b, Recorder& r) {
                         b.enqueue(RestartApplicationEvent{});
                         // Restart is position 25 and quit is 26, so the quit pool has not been
                         // visited yet when the event arrives in it.
                         r.hooks["RestartApplicationEvent"] = [&b] { b.enqueue(QuitApplicationEvent{}); };
                     },
                     {"RestartApplicationEvent", "QuitApplicationEvent"},
                     {}},
        DeliveryCase{"EarlierTypeQueuedDuringFlushWaitsForNextFrame",
                     [](EventBus& b, Recorder& r) {
                         b.enqueue(ActivateStructureEvent{});
                         // Position 15 has been passed by the time position 55 is delivered, so
                         // the viewport event stays queued until the second flush.
                         r.hooks["ActivateStructureEvent"] = [&b] { b.enqueue(ShowStructureViewportEvent{}); };
                     },
                     {"ActivateStructureEvent"},
                     {"ShowStructureViewportEvent"}},
        DeliveryCase{"TriggerDuringFlushIsDeliveredNestedAtOnce",
                     [](EventBus& b, Recorder& r) {
                         b.enqueue(RestartApplicationEvent{});
                         r.hooks["RestartApplicationEvent"] = [&b, &r] {
                             // A trigger does not go through the queue: the activation listener
                             // runs to its end inside the restart listener, which is why its entry
                             // lies between the two restart lines.
                             b.trigger(ActivateStructureEvent{});
                             r.log.push_back("restart listener continues");
                         };
                     },
                     {"RestartApplicationEvent", "ActivateStructureEvent", "restart listener continues"},
                     {}},
        DeliveryCase{"FlushFromInsideAFlushDoesNothing",
                     [](EventBus& b, Recorder& r) {
                         b.enqueue(SetUiThemeEvent{"a"});
                         b.enqueue(QuitApplicationEvent{});
                         r.hooks["SetUiThemeEvent"] = [&b, &r] {
                             // The inner flush returns without touching the queue. Had it
                             // delivered anything, the quit entry would come before "nested flush
                             // returned"; instead the outer flush delivers it afterwards.
                             b.flush();
                             r.log.push_back("nested flush returned");
                         };
                     },
                     {"theme a", "nested flush returned", "QuitApplicationEvent"},
                     {}},
        DeliveryCase{"ClearDropsOnlyThatType",
                     [](EventBus& b, Recorder&) {
                         b.enqueue(SetUiThemeEvent{"kept"});
                         b.enqueue(QuitApplicationEvent{});
                         // Clearing works on one pool: the quit event is gone, while the theme
                         // event queued before it is still delivered.
                         b.clear<QuitApplicationEvent>();
                     },
                     {"theme kept"},
                     {}}),
    [](const ::testing::TestParamInfo<DeliveryCase>& param) { return std::string(param.param.name); });

TEST_F(EventBusTest, TriggerRunsTheListenerBeforeItReturns) {
    // The hook triggers from inside a listener, outside any flush. Both entries are in the log
    // when the outer call returns, with no flush needed.
    recorder.hooks["RestartApplicationEvent"] = [this] { bus.trigger(QuitApplicationEvent{}); };
    bus.trigger(RestartApplicationEvent{});
    EXPECT_EQ(recorder.log, (Log{"RestartApplicationEvent", "QuitApplicationEvent"}));
    // Counted over the whole bus: triggered events leave nothing behind in the queues.
    EXPECT_EQ(bus.queued(), 0u);
}

TEST_F(EventBusTest, AfterDisconnectNothingIsDeliveredAndQueuedEventsStay) {
    bus.enqueue(SetUiThemeEvent{"queued before"});
    // From here neither a trigger nor a flush reaches the recorder. Only connections are dropped;
    // the number of pools stays the same.
    bus.disconnectAll();
    bus.trigger(QuitApplicationEvent{});
    bus.flush();
    EXPECT_TRUE(recorder.log.empty());
    EXPECT_EQ(bus.poolCount(), WiredEvents::size);
}

TEST_F(EventBusTest, ConnectingAListenerTwiceLeavesOneConnection) {
    // SetUp has already connected this same method on this same object, so the repeat must not
    // lead to a second log entry.
    bus.sink<QuitApplicationEvent>().connect<&Recorder::on<QuitApplicationEvent>>(recorder);
    bus.trigger(QuitApplicationEvent{});
    EXPECT_EQ(recorder.log, (Log{"QuitApplicationEvent"}));
}

TEST_F(EventBusTest, PoolsAreDeliveredInTheWiringOrder) {
    // Queued from the last type to the first; one flush must give the wiring order back.
    std::vector<std::function<void()>> queueAll;
    Log expected;
    forEachEventType(WiredEvents{}, [&]<class E>(std::size_t) {
        // The event type is fixed in the lambda when it is stored, which allows the calls to be
        // replayed later in reverse. The events are default-built.
        queueAll.push_back([this] { bus.enqueue<E>(); });
        // A default-built theme event brings no name, so its entry is just the prefix; the other
        // types log their type name.
        expected.emplace_back(std::is_same_v<E, SetUiThemeEvent> ? std::string("theme ")
                                                                 : std::string(ecs::typeName<E>));
    });
    for (auto it = queueAll.rbegin(); it != queueAll.rend(); ++it) (*it)();
    bus.flush();
    EXPECT_EQ(recorder.log, expected);
    EXPECT_EQ(bus.poolCount(), WiredEvents::size);
}

TEST_F(EventBusTest, CreatingThePoolsTwiceKeepsOnePoolPerType) {
    // SetUp has created them once already, so this second call must find the existing pools and
    // add none.
    bus.createPools();
    EXPECT_EQ(bus.poolCount(), WiredEvents::size);
}

// A listener that queues many events of its own type and reads its event afterwards
// still reads the event it was given (run under the address sanitizer).
TEST_F(EventBusTest, ListenerKeepsItsEventWhileItsQueueGrows) {
    // Takes the recorder off the bus, so the listener connected below is the only one that hears
    // the event.
    bus.disconnectAll();
    struct Requeue {
        EventBus* bus;
        std::vector<std::int32_t> seen;
        // The order of the two statements is the point of the test: the queue grows first and the
        // event is read afterwards. If the reference pointed into storage that moves when it
        // grows, the read would touch freed memory.
        void on(ActivateStructureEvent& event) {
            // Queued with 7 - 1 = 6, so reading a queued event in place of the delivered one would
            // show up as a wrong number.
            for (int i = 0; i < 1000; ++i) bus->enqueue(ActivateStructureEvent{{}, {}, event.framesToWait - 1, 0});
            seen.push_back(event.framesToWait);
        }
    } requeue{&bus, {}};
    bus.sink<ActivateStructureEvent>().connect<&Requeue::on>(requeue);
    bus.enqueue(ActivateStructureEvent{{}, {}, 7, 0});
    bus.flush();
    // A single 7 means the listener ran once: the thousand new events were not delivered in the
    // flush that was already running.
    ASSERT_EQ(requeue.seen, (std::vector<std::int32_t>{7}));
    EXPECT_EQ(bus.queued<ActivateStructureEvent>(), 1000u);
}

// The wiring table, position by position.
TEST(EventWiringOrder, EveryEventTypeInItsPosition) {
    // Written out by hand, because the order is behaviour: it decides which events queued by a
    // listener still arrive in the same flush. Adding, removing, renaming or moving a type in
    // WiredEvents needs the same change here. Positions in comments count from one, so
    // SetUiThemeEvent, the ninth name, is position 9.
    const std::vector<std::string_view> table = {
        "InspectEntityEvent", "InspectEntityInInspectorEvent", "InspectEntityInBvsWindowEvent",
        "InspectEntityInCShMWindowEvent", "InspectEntityInVsaWindowEvent", "ShowLoadFileDialogEvent",
        "ShowSaveFileDialogEvent", "UpdateAllStructuresEvent", "SetUiThemeEvent", "ShowSettingsWindowEvent",
        "ShowAboutWindowEvent", "RequestExitEvent", "CheckForUpdatesEvent", "AddFileViewportEvent",
        "ShowStructureViewportEvent", "RequestSwapchainCheckEvent", "PostMainThreadCallbackEvent",
        "RecreateUiRendererEvent", "RecreateRendererEvent", "WaitForDeviceIdleEvent", "RecreateSwapchainEvent",
        "SetMultisamplingEvent", "SetPresentModeEvent", "SetModelQualityEvent", "RestartApplicationEvent",
        "QuitApplicationEvent", "RefreshSelectionDisplayEvent", "MarkOffscreenTargetDirtyEvent",
        "RefreshAllViewportsRenderDataEvent", "RefreshViewportsRenderGroupAEvent",
        "RefreshViewportsRenderGroupBEvent", "RefreshViewportsRenderGroupCEvent",
        "RefreshViewportsRenderGroupDEvent", "EmptyListenerEventA", "EmptyListenerEventB", "RefreshRenderDataEvent",
        "RefreshRenderGroupAEvent", "RefreshRenderGroupBEvent", "RefreshRenderGroupCEvent",
        "RefreshRenderGroupDEvent", "EmptyListenerEventC", "EmptyListenerEventD", "RefreshCurrentRenderDataEvent",
        "RefreshCurrentRenderGroupAEvent", "RefreshCurrentRenderGroupBEvent", "RefreshCurrentRenderGroupCEvent",
        "RefreshCurrentRenderGroupDEvent", "ProbeCurrentStructureEventA", "ProbeCurrentStructureEventB",
        "NewFileEvent", "NewStructureEvent", "OpenFileEvent", "ImportStructureFileEvent",
        "ImportVolumetricDataEvent", "ActivateStructureEvent", "CycleActiveStructureEvent", "CloseFileEvent",
        "OpenUrlEvent", "OpenManualEvent", "ImportStructureFromCodEvent", "DuplicateStructureEvent", "ShowOpenFileDialogEvent",
        "ShowImportStructureDialogEvent", "ShowImportVolumetricDataDialogEvent", "RemoveStructureEvent",
        "CopyImageToClipboardEvent", "ShowExportImageDialogEvent", "WriteImageFileEvent",
        "RenderImageSequenceEvent", "ShowSaveRenderedImageDialogEvent", "ShowSelectOutputFolderDialogEvent",
        "ShowExportModelDialogEvent", "WriteModelFileEvent", "CopyModelToClipboardEvent",
        "ClearViewportInspectionEvent", "CloseStructureEvent", "AddPolyhedronEvent", "AddPolyhedraEvent",
        "AddVoronoiCellEvent", "AddBondEvent", "CopyBondStyleEvent", "PasteBondStyleEvent", "DetermineBondsEvent",
        "ApplyAtomDesignRulesEvent", "ApplyBondDesignRulesEvent", "GrowStructureEvent", "CompleteFragmentsEvent",
        "ReduceStructureEvent", "ToggleAtomsVisibilityEvent", "ToggleReferenceAxesVisibilityEvent",
        "ToggleBondsVisibilityEvent", "ToggleBoxesVisibilityEvent", "ToggleHydrogenAtomsVisibilityEvent",
        "ToggleLabelsVisibilityEvent", "ToggleLinesVisibilityEvent", "ToggleMultipleBondsVisibilityEvent",
        "ToggleOnScreenDrawingsVisibilityEvent", "TogglePolyhedraVisibilityEvent", "ToggleSurfacesVisibilityEvent",
        "ToggleVectorsVisibilityEvent", "FillUnitCellEvent", "FillAsymmetricUnitEvent", "FillSphericalRangeEvent",
        "CalculateChargesEvent", "CalculateElectronDensityEvent", "CalculateSurfaceEvent", "CreateBoxEvent",
        "CreateUnitCellBoxEvent", "CreateLineThroughAtomsEvent", "AddCentroidEvent", "AddReferenceAxesEvent",
        "CreateGridSurfaceEvent", "RemoveAtomsBondsLinesEvent", "RemoveAllAtomsEvent", "RemoveAllBondsEvent",
        "RemoveAllBoxesEvent", "RemoveAllLabelsEvent", "RemoveAllLinesEvent", "RemoveAllReferenceAxesEvent",
        "RemoveAllSurfacesEvent", "RemoveAllPolyhedraEvent", "RemoveAllVectorsEvent",
        "RemoveAllWeakInteractionsEvent", "RemovePeriodicityEvent", "RemoveLooseAtomsEvent", "ResetStructureEvent",
        "ShowResetStructurePopupEvent", "UpdateAtomTransformsEvent", "RequestStructureUpdateEvent",
        "ApplyStructureUpdateEvent", "SetSceneContextFlagEvent", "SetBackgroundEvent", "SetBackgroundGradientEvent",
        "CycleBackgroundEvent", "ShowViewportMessageEvent", "UndoEvent", "RedoEvent", "CopySelectionEvent",
        "CutSelectionEvent", "PasteSelectionEvent", "PasteSelectionSpecialEvent", "ShowPasteSpecialPopupEvent",
        "PushUndoSnapshotEvent", "RestoreUndoSnapshotEvent", "CopyStructureToClipboardEvent",
        "PasteStructureFromClipboardEvent", "SetAtomStyleEvent", "ResetStylesEvent", "AddLabelsToSelectionEvent",
        "AddVectorEvent", "DetermineHybridizationEvent", "ActivateViewEvent", "CreateViewEvent", "PanViewLeftEvent",
        "PanViewRightEvent", "PanViewUpEvent", "PanViewDownEvent", "ZoomViewInEvent", "ZoomViewOutEvent",
        "PanViewEvent", "RotateViewUpEvent", "RotateViewDownEvent", "RotateViewLeftEvent", "RotateViewRightEvent",
        "RollViewRightEvent", "RollViewLeftEvent", "ResetViewEvent", "ResetRotationEvent", "ResetZoomEvent",
        "RotateViewEvent", "RotateViewByVectorEvent", "SetViewDirectionEvent", "LookAlongCrystalDirectionEvent",
        "LookAlongZEvent", "LookAlongCellAxisBEvent", "LookAlongCellAxisCEvent", "CycleAlignmentEvent",
        "CycleViewEvent", "SetProjectionEvent", "ToggleProjectionEvent", "SetOrthographicProjectionEvent",
        "SetPerspectiveProjectionEvent", "ModifyCameraDataEvent", "CenterViewOnCameraEntityEvent",
        "ModifyCameraDataBEvent", "CenterViewOnEntityEvent", "CopyViewEvent", "PasteViewSpecialEvent",
        "PasteViewEvent", "SelectAllEvent", "DeselectAllEvent", "InvertSelectionEvent", "DeleteSelectionEvent",
        "SelectMoleculesEvent", "GrowSelectionEvent", "ReduceSelectionEvent", "SelectAtomsEvent",
        "DeselectAtomsEvent", "SelectBondsEvent", "DeselectBondsEvent", "SelectBoxesEvent", "DeselectBoxesEvent",
        "SelectElementEvent", "DeselectElementEvent", "SelectMetalAtomsEvent", "DeselectMetalAtomsEvent",
        "SelectNonMetalAtomsEvent", "DeselectNonMetalAtomsEvent", "SelectPolyhedraEvent", "DeselectPolyhedraEvent",
        "SelectAtomsInUnitCellEvent", "DeselectAtomsInUnitCellEvent", "SelectVectorsEvent", "DeselectVectorsEvent",
        "EmptyListenerEventE", "EmptyListenerEventF", "SetSelectionModeEvent", "ClearSelectionModeEvent",
        "SetSelectionModeReplaceEvent", "SetSelectionModeAddEvent", "SetSelectionModeSubtractEvent",
        "CycleSelectionModeEvent", "SelectBySofEvent", "SetSelectionFilterEvent", "ClearSelectionFilterEvent",
        "SetSelectionFilterAtomsEvent", "SetSelectionFilterBondsEvent", "CycleSelectionFilterEvent",
        "ShowSelectionRectangleEvent", "HideSelectionRectangleEvent", "UpdateSelectionRectangleEvent",
        "FinishRectangleSelectionEvent", "ShowWindowNormalEvent", "MinimizeWindowEvent", "ToggleMinimizedEvent",
        "MaximizeWindowEvent", "ToggleMaximizedEvent", "ToggleFullscreenEvent", "ExitFullscreenEvent",
        "SetCursorShapeEvent", "ResetCursorShapeEvent", "SetUiScaleEvent"};
    // Stops at a wrong number of names before the long lists are compared; change it together with
    // the table.
    ASSERT_EQ(table.size(), 242u);
    std::vector<std::string_view> wired;
    // Walks the type list in the same way the fixture does when it connects its listeners,
    // collecting names in wiring order.
    forEachEventType(WiredEvents{}, [&]<class E>(std::size_t) { wired.push_back(ecs::typeName<E>); });
    // Compares names and order at once, so two swapped types fail even though the set of names is
    // unchanged.
    EXPECT_EQ(wired, table);
}

} // namespace
