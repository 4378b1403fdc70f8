#pragma once

#include "commands/CodDownload.h"
#include "commands/EventBus.h"
#include "commands/Events.h"

#include <QUrl>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class MainWindowServices;
class StructureList;

// The nine listener groups of the bus, in the order the bus holds them. Each listener
// is a member function taking its event by reference. A group reaches the main window
// through its back pointer; DocumentCommandListeners, which has none, through
// currentMainWindowServices().

class ApplicationListeners {
public:
    MainWindowServices* mainWindow = nullptr;

    // Selects and applies the theme and stores its name under "Vexoral"/"Style".
    void setUiTheme(SetUiThemeEvent& event);
    // Every structure a viewport shows: its labels marked for an update, then the whole
    // structure updated, so that the next frame rebuilds its render data.
    void updateAllStructures(UpdateAllStructuresEvent& event);
    // Focuses the exit question when it is up, otherwise asks it anew.
    void requestExit(RequestExitEvent& event);
    // Focuses the Settings window when it is open, otherwise opens it from the next frame.
    void showSettingsWindow(ShowSettingsWindowEvent& event);
    // Both point the Inspector at the event's target (kind: what the entity value
    // means) and record the inspected entity in the structure.
    void inspectEntity(InspectEntityEvent& event);
    void inspectEntityInInspector(InspectEntityInInspectorEvent& event);
    // Focuses the About window when it is open, otherwise opens it from the next frame.
    void showAboutWindow(ShowAboutWindowEvent& event);
    // Posts the update check unless one is in flight.
    void checkForUpdates(CheckForUpdatesEvent& event);
    // Point the analysis window at the event's entity, opening it when it is closed.
    void inspectInBvsWindow(InspectEntityInBvsWindowEvent& event);
    void inspectInCShMWindow(InspectEntityInCShMWindowEvent& event);
    void inspectInVsaWindow(InspectEntityInVsaWindowEvent& event);
};

// Restart the render-list jobs of one group of lists, on the viewport of a structure, of
// the current structure, or on every viewport whose binding is alive.
class RenderDataListeners {
public:
    MainWindowServices* mainWindow = nullptr;
    StructureList* structures = nullptr; // for the current structure

    template <class E>
    void refreshStructure(E& event);
    template <class E>
    void refreshCurrent(E& event);
    template <class E>
    void refreshViewports(E& event);

    // The transparency buffers are cleared at the next frame start.
    void markOffscreenTargetDirty(MarkOffscreenTargetDirtyEvent& event);
    // Fetches the current structure and drops it.
    template <class E>
    void probeCurrentStructure(E& event);
    // Listeners that do nothing: the types exist, nothing raises them.
    template <class E>
    void ignore(E& event);

    // Connects the listeners above, one per refresh event.
    void connect(EventBus& bus);
};

class CameraListeners {
public:
    MainWindowServices* mainWindow = nullptr;

    // The event's job on its view (the active one for an all-ones index), then its message.
    template <class E>
    void moveView(E& event);
    // As moveView, then a Cameras undo snapshot, raised even when the job did not run.
    template <class E>
    void changeView(E& event);
    // As changeView on periodic structures only; on others nothing at all.
    template <class E>
    void alignViewToCell(E& event);
    // The snapshot only when the event asks for it.
    void resetRotation(ResetRotationEvent& event);
    // The rotation reset first (its snapshot unless keepClean), then the whole view.
    void resetView(ResetViewEvent& event);
    // A Cameras snapshot follows in every case, even for a closed structure.
    void resetZoom(ResetZoomEvent& event);
    // Both also point the structure's viewport at the view they make active.
    void activateView(ActivateViewEvent& event);
    void createView(CreateViewEvent& event);

    // Connects the listeners above, one per camera event they serve.
    void connect(EventBus& bus);
};

class RendererListeners {
public:
    MainWindowServices* mainWindow = nullptr;
    StructureList* structures = nullptr;

    // Both end the event loop after the current frame; a restart keeps the window's place
    // for the next pass.
    // Opens a view of the structure in the file that holds it, or in a new empty file.
    void showStructureViewport(ShowStructureViewportEvent& event);
    void restartApplication(RestartApplicationEvent& event);
    void quitApplication(QuitApplicationEvent& event);
    // Both wait for the UI render worker and the device first. A failed rebuild of the
    // UI renderer is fatal.
    void recreateUiRenderer(RecreateUiRendererEvent& event);
    void waitForDeviceIdle(WaitForDeviceIdleEvent& event); // rebuilds the UI fonts

    // A new empty file shown in a viewport of the current structure.
    void addFileViewport(AddFileViewportEvent& event);
    // Asks whether to restart now (after the current frame, from the event loop); Yes
    // queues the restart.
    void postMainThreadCallback(PostMainThreadCallbackEvent& event);
    // Requests the next frame serves: a size check of the swapchain, its re-creation
    // (also with a new present mode, when the surface offers it), and the scene
    // renderer's release and initialisation between two frames, with the views alive.
    void requestSwapchainCheck(RequestSwapchainCheckEvent& event);
    void recreateSwapchain(RecreateSwapchainEvent& event);
    void setPresentMode(SetPresentModeEvent& event);
    void recreateRenderer(RecreateRendererEvent& event);
    // The level 1..4 the next renderer initialisation builds its meshes at.
    void setModelQuality(SetModelQualityEvent& event);
    // The user's choice of samples: kept (and saved from now on), handed to the renderer
    // (which re-creates itself when its count changes), then every shown structure updated.
    void setMultisampling(SetMultisamplingEvent& event);
    // The selection block re-read from the settings and uploaded; every view drawn again.
    void refreshSelectionDisplay(RefreshSelectionDisplayEvent& event);

    // The restart question; empty: the message box. True for Yes.
    std::function<bool()> restartQuestion;
};

// Opening and importing files, new files and structures, activation, cycling,
// closing files, the manual and web links.
class FileListeners {
public:
    MainWindowServices* mainWindow = nullptr;
    StructureList* structures = nullptr; // the application context's open files
    // The question before a file larger than 1 GiB; empty: the message box.
    std::function<bool()> largeFileQuestion;
    // Hands an address (a web page, the manual's file) to whatever shows it; true when it
    // was taken. Empty: the desktop's handler.
    std::function<bool(const QUrl& url)> urlOpener;

    // The three loads run on a thread-pool thread; raised on the GUI thread, they hand
    // themselves to one.
    void openFile(OpenFileEvent& event);
    void importStructureFile(ImportStructureFileEvent& event);
    void importVolumetricData(ImportVolumetricDataEvent& event);
    // The open dialogs of the three loads: each chosen file raises its load with the
    // format of the chosen filter. Cancelling does nothing.
    void showOpenFileDialog(ShowOpenFileDialogEvent& event);
    void showImportStructureDialog(ShowImportStructureDialogEvent& event);
    void showImportVolumetricDataDialog(ShowImportVolumetricDataDialogEvent& event);
    // A file to read for the event's callbacks (its path, then its bytes), or one to
    // write the event's bytes into; with notify set, the outcome as a notification.
    void showLoadFileDialog(ShowLoadFileDialogEvent& event);
    void showSaveFileDialog(ShowSaveFileDialogEvent& event);
    void newFile(NewFileEvent& event);
    void newStructure(NewStructureEvent& event);
    void activateStructure(ActivateStructureEvent& event);
    void cycleActiveStructure(CycleActiveStructureEvent& event);
    void closeFile(CloseFileEvent& event);
    void openUrl(OpenUrlEvent& event);
    void openManual(OpenManualEvent& event);
    // Fetches the entry on the GUI thread (the loading popup up meanwhile) and opens the
    // file it wrote as any other; a failure is an error notification and opens nothing.
    void importStructureFromCod(ImportStructureFromCodEvent& event);
    // Downloads started and not yet done.
    std::size_t codDownloadsInFlight() const;

    // Where the entries fetched from COD are written; empty: the user folder's "COD".
    std::filesystem::path codFolder;

    // True when the file at path may be read: at most 1 GiB, or the user agreed.
    bool confirmLargeFileLoad(const std::string& path);

private:
    // An open file of that path gets its window shown instead of a second load; false
    // when the path must be loaded.
    bool showOpenFile(const std::string& path);
    // Through urlOpener; a refusal is logged.
    bool open(const QUrl& url);

    std::vector<std::unique_ptr<CodDownload>> codDownloads_;
};

class DocumentCommandListeners {
public:
    void closeStructure(CloseStructureEvent& event);
    // The status text of the structure's viewport window; a second one replaces the first.
    void showViewportMessage(ShowViewportMessageEvent& event);
    // Records the structure's state of that kind in its undo history.
    void pushUndoSnapshot(PushUndoSnapshotEvent& event);
    // Undo and Redo raise RefreshRenderDataEvent afterwards, also when nothing was undone.
    void undo(UndoEvent& event);
    void redo(RedoEvent& event);
    void restoreUndoSnapshot(RestoreUndoSnapshotEvent& event);
    // Back to the base snapshot, itself undoable.
    void resetStructure(ResetStructureEvent& event);
    // A new question for the event's structure on every request, drawn from the next frame.
    void showResetStructurePopup(ShowResetStructurePopupEvent& event);
    // A new "Paste Objects" dialog for the event's structure on every request.
    void showPasteSpecialPopup(ShowPasteSpecialPopupEvent& event);
};

class StructureAndImageListeners {
public:
    MainWindowServices* mainWindow = nullptr;
    StructureList* structures = nullptr;

    void duplicateStructure(DuplicateStructureEvent& event);
    void removeStructure(RemoveStructureEvent& event);
    // Every viewport is drawn again at the next frame (after a change of the window's state).
    void clearViewportInspection(ClearViewportInspectionEvent& event);
};

class SelectionListeners {
public:
    MainWindowServices* mainWindow = nullptr;

    // Listeners that do nothing: the types exist, nothing raises them.
    template <class E>
    void ignore(E&) {}
};

class WindowListeners {
public:
    MainWindowServices* mainWindow = nullptr;

    // A soft request never replaces a cursor that a firm request set.
    void setCursorShape(SetCursorShapeEvent& event);
    // Back to the arrow; the next soft request may replace it.
    void resetCursorShape(ResetCursorShapeEvent& event);
    // The main window's state; nothing without a window.
    void showWindowNormal(ShowWindowNormalEvent& event);
    void minimizeWindow(MinimizeWindowEvent& event);
    void toggleMinimized(ToggleMinimizedEvent& event);
    void maximizeWindow(MaximizeWindowEvent& event);
    void toggleMaximized(ToggleMaximizedEvent& event);
    void toggleFullscreen(ToggleFullscreenEvent& event);
    void exitFullscreen(ExitFullscreenEvent& event);
    // Stores the requested scale under "Vexoral"/"UIScale"; uses it clamped (negative:
    // automatic), the fonts following at the next frame.
    void setUiScale(SetUiScaleEvent& event);
};

class ListenerGroups final : public EventListenerSet {
public:
    ListenerGroups(MainWindowServices* mainWindow, StructureList* structures);

    ApplicationListeners application;
    RenderDataListeners renderData;
    CameraListeners camera;
    RendererListeners renderer;
    FileListeners files;
    DocumentCommandListeners documentCommands;
    StructureAndImageListeners structureAndImage;
    SelectionListeners selection;
    WindowListeners window;
};

namespace EventWiring {

// Creates every pool in wiring order and connects the listeners that exist, one per
// type; the last step of the main window's constructor. The structure list defaults
// to the application context's.
void connectAll(EventBus& bus, StructureList* structures = nullptr);
// Removes every listener; queued events are never delivered.
void disconnectAll(EventBus& bus);

} // namespace EventWiring
