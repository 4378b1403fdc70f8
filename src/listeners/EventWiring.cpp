/*
 * Ties each event type to the listener method that answers it, and so decides which object handles
 * which command. connectAll settles the structure list, builds one ListenerGroups object, connects
 * its groups and the job and export listeners to the bus, then gives the groups to the bus to own.
 * From then on control enters through the bus: an event triggered or queued there reaches the
 * method connected here. The sinks are given references into the groups, so the groups have to
 * live as long as the connections do.
 */
#include "listeners/ListenerGroups.h"

#include "listeners/DocumentJobListeners.h"
#include "listeners/ViewJobListeners.h"
#include "listeners/ImageExportListeners.h"
#include "listeners/ModelExportListeners.h"

#include "appcore/AppContext.h"

// The groups only borrow these pointers, and either may be null: listeners such as openFile and
// duplicateStructure test them on each event. They are copied once, here, so a list that turns up
// later does not reach the groups.
ListenerGroups::ListenerGroups(MainWindowServices* mainWindow, StructureList* structures) {
    application.mainWindow = mainWindow;
    renderData.mainWindow = mainWindow;
    renderData.structures = structures;
    camera.mainWindow = mainWindow;
    renderer.mainWindow = mainWindow;
    renderer.structures = structures;
    files.mainWindow = mainWindow;
    files.structures = structures;
    structureAndImage.mainWindow = mainWindow;
    structureAndImage.structures = structures;
    selection.mainWindow = mainWindow;
    window.mainWindow = mainWindow;
}

namespace {

// The event type and the method are template arguments, while Group is deduced from the object
// passed, so a call names just the first two. A method of another group's class does not compile.
// The word template before connect is required because the sink's type depends on E; without it
// the < would be read as a comparison.
template <class E, auto Listener, class Group>
void connect(EventBus& bus, Group& group) {
    bus.sink<E>().template connect<Listener>(group);
}

} // namespace

namespace EventWiring {

void connectAll(EventBus& bus, StructureList* structures) {
    // Settled before the groups are built, since they copy the pointer. With neither an argument
    // nor an application context the list stays null, and the connections are made all the same.
    if (!structures)
        if (AppContext* context = currentAppContext()) structures = &context->structures;
    bus.createPools();
    // Built on the heap so that the groups keep one address: moving the unique_ptr at the end
    // hands over ownership without moving the objects the sinks refer to.
    auto groups = std::make_unique<ListenerGroups>(bus.owner(), structures);

    FileListeners& files = groups->files;
    connect<NewFileEvent, &FileListeners::newFile>(bus, files);
    connect<NewStructureEvent, &FileListeners::newStructure>(bus, files);
    // One open can pass through this connection twice. Raised on the GUI thread, openFile only
    // starts a file task that triggers a copy of the event; the second call, on the task's thread,
    // does the loading. The two import events work the same way.
    connect<OpenFileEvent, &FileListeners::openFile>(bus, files);
    connect<ImportStructureFileEvent, &FileListeners::importStructureFile>(bus, files);
    connect<ImportVolumetricDataEvent, &FileListeners::importVolumetricData>(bus, files);
    // The dialog listeners load nothing themselves. For each file chosen they raise the matching
    // open or import event, which comes back through the connections above.
    connect<ShowOpenFileDialogEvent, &FileListeners::showOpenFileDialog>(bus, files);
    connect<ShowImportStructureDialogEvent, &FileListeners::showImportStructureDialog>(bus, files);
    connect<ShowImportVolumetricDataDialogEvent, &FileListeners::showImportVolumetricDataDialog>(bus, files);
    connect<ShowLoadFileDialogEvent, &FileListeners::showLoadFileDialog>(bus, files);
    connect<ShowSaveFileDialogEvent, &FileListeners::showSaveFileDialog>(bus, files);
    // openFile queues this event twice for a newly opened file, first with 1 and then with 2 as
    // its third value, so the listener has to cope with repeats.
    connect<ActivateStructureEvent, &FileListeners::activateStructure>(bus, files);
    connect<CycleActiveStructureEvent, &FileListeners::cycleActiveStructure>(bus, files);
    connect<CloseFileEvent, &FileListeners::closeFile>(bus, files);
    connect<OpenUrlEvent, &FileListeners::openUrl>(bus, files);
    connect<OpenManualEvent, &FileListeners::openManual>(bus, files);
    connect<ImportStructureFromCodEvent, &FileListeners::importStructureFromCod>(bus, files);

    connect<DuplicateStructureEvent, &StructureAndImageListeners::duplicateStructure>(bus, groups->structureAndImage);
    connect<RemoveStructureEvent, &StructureAndImageListeners::removeStructure>(bus, groups->structureAndImage);
    connect<CloseStructureEvent, &DocumentCommandListeners::closeStructure>(bus, groups->documentCommands);
    connect<ShowViewportMessageEvent, &DocumentCommandListeners::showViewportMessage>(bus, groups->documentCommands);
    // Opening, importing and duplicating trigger this event directly rather than queue it, so its
    // listener runs before they go on to their next step.
    connect<PushUndoSnapshotEvent, &DocumentCommandListeners::pushUndoSnapshot>(bus, groups->documentCommands);
    connect<RestoreUndoSnapshotEvent, &DocumentCommandListeners::restoreUndoSnapshot>(bus, groups->documentCommands);
    connect<UndoEvent, &DocumentCommandListeners::undo>(bus, groups->documentCommands);
    connect<RedoEvent, &DocumentCommandListeners::redo>(bus, groups->documentCommands);
    connect<ResetStructureEvent, &DocumentCommandListeners::resetStructure>(bus, groups->documentCommands);
    connect<ShowResetStructurePopupEvent, &DocumentCommandListeners::showResetStructurePopup>(bus,
                                                                                         groups->documentCommands);
    connect<ShowPasteSpecialPopupEvent, &DocumentCommandListeners::showPasteSpecialPopup>(bus,
                                                                                       groups->documentCommands);
    // Raised by showOpenFile when a requested file is already open but none of its structures has
    // a live window; the file is then shown again instead of being loaded twice.
    connect<ShowStructureViewportEvent, &RendererListeners::showStructureViewport>(bus, groups->renderer);

    RendererListeners& renderer = groups->renderer;
    connect<AddFileViewportEvent, &RendererListeners::addFileViewport>(bus, renderer);
    connect<RequestSwapchainCheckEvent, &RendererListeners::requestSwapchainCheck>(bus, renderer);
    connect<PostMainThreadCallbackEvent, &RendererListeners::postMainThreadCallback>(bus, renderer);
    connect<RecreateRendererEvent, &RendererListeners::recreateRenderer>(bus, renderer);
    connect<RecreateSwapchainEvent, &RendererListeners::recreateSwapchain>(bus, renderer);
    connect<SetMultisamplingEvent, &RendererListeners::setMultisampling>(bus, renderer);
    connect<SetPresentModeEvent, &RendererListeners::setPresentMode>(bus, renderer);
    connect<SetModelQualityEvent, &RendererListeners::setModelQuality>(bus, renderer);
    connect<RefreshSelectionDisplayEvent, &RendererListeners::refreshSelectionDisplay>(bus, renderer);
    connect<UpdateAllStructuresEvent, &ApplicationListeners::updateAllStructures>(bus, groups->application);
    connect<ClearViewportInspectionEvent, &StructureAndImageListeners::clearViewportInspection>(
        bus, groups->structureAndImage);
    // ignore is a member template, so it is instantiated once for each event type it is connected
    // to.
    connect<EmptyListenerEventE, &SelectionListeners::ignore<EmptyListenerEventE>>(bus, groups->selection);
    connect<EmptyListenerEventF, &SelectionListeners::ignore<EmptyListenerEventF>>(bus, groups->selection);
    connect<ResetCursorShapeEvent, &WindowListeners::resetCursorShape>(bus, groups->window);

    connect<RestartApplicationEvent, &RendererListeners::restartApplication>(bus, groups->renderer);
    connect<QuitApplicationEvent, &RendererListeners::quitApplication>(bus, groups->renderer);

    connect<SetUiThemeEvent, &ApplicationListeners::setUiTheme>(bus, groups->application);
    // Asking to exit and quitting are separate events in separate groups: this one only brings up
    // the confirmation, while QuitApplicationEvent goes to the renderer group.
    connect<RequestExitEvent, &ApplicationListeners::requestExit>(bus, groups->application);
    connect<ShowSettingsWindowEvent, &ApplicationListeners::showSettingsWindow>(bus, groups->application);
    connect<InspectEntityEvent, &ApplicationListeners::inspectEntity>(bus, groups->application);
    connect<InspectEntityInInspectorEvent, &ApplicationListeners::inspectEntityInInspector>(bus, groups->application);
    connect<ShowAboutWindowEvent, &ApplicationListeners::showAboutWindow>(bus, groups->application);
    connect<CheckForUpdatesEvent, &ApplicationListeners::checkForUpdates>(bus, groups->application);
    connect<InspectEntityInBvsWindowEvent, &ApplicationListeners::inspectInBvsWindow>(bus, groups->application);
    connect<InspectEntityInCShMWindowEvent, &ApplicationListeners::inspectInCShMWindow>(bus, groups->application);
    connect<InspectEntityInVsaWindowEvent, &ApplicationListeners::inspectInVsaWindow>(bus, groups->application);
    connect<RecreateUiRendererEvent, &RendererListeners::recreateUiRenderer>(bus, groups->renderer);
    connect<WaitForDeviceIdleEvent, &RendererListeners::waitForDeviceIdle>(bus, groups->renderer);
    connect<SetCursorShapeEvent, &WindowListeners::setCursorShape>(bus, groups->window);
    connect<SetUiScaleEvent, &WindowListeners::setUiScale>(bus, groups->window);
    connect<ShowWindowNormalEvent, &WindowListeners::showWindowNormal>(bus, groups->window);
    connect<MinimizeWindowEvent, &WindowListeners::minimizeWindow>(bus, groups->window);
    connect<ToggleMinimizedEvent, &WindowListeners::toggleMinimized>(bus, groups->window);
    connect<MaximizeWindowEvent, &WindowListeners::maximizeWindow>(bus, groups->window);
    connect<ToggleMaximizedEvent, &WindowListeners::toggleMaximized>(bus, groups->window);
    connect<ToggleFullscreenEvent, &WindowListeners::toggleFullscreen>(bus, groups->window);
    connect<ExitFullscreenEvent, &WindowListeners::exitFullscreen>(bus, groups->window);
    // These two groups make their own connections, so a new camera or render data event is not
    // added to the list above.
    groups->camera.connect(bus);
    groups->renderData.connect(bus);
    // The functions from here on receive the bus alone and do not use the groups built above.
    connectDocumentJobListeners(bus);
    connectViewJobListeners(bus);
    connectSelectionJobListeners(bus);
    connectImageExportListeners(bus);
    connectModelExportListeners(bus);

    // Has to come last: groups is empty after the move, and leaving the function before this point
    // would destroy the listeners while the sinks still refer to them.
    bus.adoptListeners(std::move(groups));
}

// The call inside is to the bus's own member function, so this does not recurse.
void disconnectAll(EventBus& bus) { bus.disconnectAll(); }

} // namespace EventWiring
