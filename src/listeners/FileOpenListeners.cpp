#include "listeners/ListenerGroups.h"

#include "appcore/StructureList.h"
#include "environment/BackgroundDefaults.h"
#include "environment/DefaultViewSettings.h"
#include "environment/Logging.h"
#include "environment/MessageBoxes.h"
#include "environment/RendererSettings.h"
#include "commands/LoadOptionsFromSettings.h"
#include "commands/LoadReport.h"
#include "commands/MainWindowServices.h"
#include "commands/VolumetricImport.h"
#include "listeners/LargeFileQuestion.h"
#include "ui/shell/PersistentLayers.h"
#include "ui/shell/EnqueueEvent.h"
#include "ui/shell/NotificationCenter.h"
#include "ui/shell/ProgressPopups.h"
#include "ui/shell/UiContext.h"
#include "io/formats/LoadDriver.h"
#include "scene/EntityHandle.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "vulkan/ViewportManager.h"

#include <fmt/format.h>

#include <exception>
#include <filesystem>
#include <mutex>
#include <utility>

namespace {

constexpr std::uint32_t kStructuresActiveCamera = 0xFFFFFFFFu;

std::filesystem::path widePath(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

void postBox(MainWindowServices* mainWindow, MessageBoxKind kind, std::string text) {
    if (!mainWindow) return;
    mainWindow->postToGuiThread([kind, text = std::move(text)] {
        if (kind == MessageBoxKind::Warning) showWarningBox(text.c_str());
        else showFatalErrorBox(text.c_str());
    });
}

// The load runs on a pool thread, where an escaping exception would end the process and
// every open document with it; a load that fails that way counts as unreadable.
void loadGuarded(LoadResult& result, FormatRegistry& registry, OpenStructures& structures, const std::string& path,
                 const ReaderOptionMap& options, std::uint16_t formatId, bool volumetric) {
    try {
        loadStructureFile(result, registry, structures, path, options, formatId, volumetric);
    } catch (const std::exception&) {
        result = LoadResult{};
        result.status = LoadStatus::OpenFailed;
        result.formatId = formatId;
        result.errorText = "Not enough memory to read the file.";
    }
}

// A notification with an empty title; any thread may push one.
void notify(MainWindowServices* mainWindow, std::uint32_t kind, std::int32_t milliseconds, std::uint32_t flags,
            std::string text) {
    UIContext* ui = mainWindow ? mainWindow->uiContext() : nullptr;
    if (!ui) return;
    Notification notification;
    notification.text = std::move(text);
    notification.kind = kind;
    notification.displayTimeMs = milliseconds;
    notification.flags = flags;
    ui->notifications().push(std::move(notification));
}

// An import's load: into a file of its own, outside the open list, whose structures the
// caller then moves or copies. Null after the failure box was posted. Structure imports name the path in their failure text, volumetric imports
// the file name.
std::unique_ptr<StructureFile> loadIntoFileOfItsOwn(MainWindowServices* mainWindow, const std::string& path,
                                                    std::uint16_t formatId, bool volumetric, LoadResult& result) {
    std::unique_ptr<StructureFile> temporary = StructureFile::create(0, widePath(path), formatId);
    if (!temporary || !temporary->openStructures) return nullptr;
    FormatRegistry registry(false);
    registry.options = makeLoadOptions();
    const ReaderOptionMap readerOptions;
    loadGuarded(result, registry, *temporary->openStructures, path, readerOptions, formatId, volumetric);
    temporary->formatId = result.formatId;
    if (result.status != LoadStatus::Ok) {
        postBox(mainWindow, MessageBoxKind::Critical,
                volumetric ? loadFailureText(temporary->fileName, "", result.status, result.errorText, result.warningText)
                           : loadFailureText(path, " for reading", result.status, result.errorText, result.warningText));
        return nullptr;
    }
    return temporary;
}

// True when a window of the file's structures exists (its focus request belongs to the
// window layer).
bool hasLiveWindow(ViewportManager* viewports, const std::weak_ptr<Structure>& structure) {
    if (!viewports) return false;
    std::shared_ptr<ViewBinding> binding = viewports->findByStructure(structure).lock();
    return binding && !binding->window.expired();
}

// Never a load (or the large-file question) on the GUI thread, where it would run
// inside the frame's delivery of queued events: raised there, the event goes to the
// thread pool like every other load. True when it was handed over (or dropped because
// the window is closing).
template <class E>
bool handToFileTask(MainWindowServices& mainWindow, const E& event) {
    if (!mainWindow.onGuiThread()) return false;
    EventBus& bus = mainWindow.eventBus();
    bus.startFileTask([&bus, copy = event]() mutable { bus.trigger(std::move(copy)); });
    return true;
}

} // namespace

bool FileListeners::confirmLargeFileLoad(const std::string& path) {
    if (!exceedsLargeFileLimit(path)) return true;
    if (!mainWindow) return false;
    const std::function<bool()> ask = largeFileQuestion ? largeFileQuestion : std::function<bool()>(askLargeFileQuestion);
    if (mainWindow->onGuiThread()) return ask();
    MainWindowServices* window = mainWindow;
    return window->eventBus().questions().ask([window](std::function<void()> call) { window->postToGuiThread(std::move(call)); },
                                              ask);
}

bool FileListeners::showOpenFile(const std::string& path) {
    for (const StructureList::FileInfo& info : structures->fileInfos()) {
        if (info.pathText != path) continue;
        std::shared_ptr<StructureFile> file = info.file.lock();
        if (!file || !file->openStructures) return false;
        OpenStructures& list = *file->openStructures;
        if (list.size() == 0) return true;
        ViewportManager* viewports = mainWindow->viewportManager();
        const std::weak_ptr<Structure> active = list.active();
        if (!active.expired() && hasLiveWindow(viewports, active)) return true;
        std::weak_ptr<Structure> firstAlive;
        for (std::size_t i = 0; i < list.size(); ++i) {
            std::shared_ptr<Structure> structure = list.at(i);
            if (!structure) continue;
            if (hasLiveWindow(viewports, structure)) return true;
            if (firstAlive.expired()) firstAlive = structure;
        }
        if (firstAlive.expired()) return false;
        mainWindow->eventBus().enqueue(ShowStructureViewportEvent{{firstAlive}});
        return true;
    }
    return false;
}

void FileListeners::openFile(OpenFileEvent& event) {
    if (!structures || !mainWindow) return;
    if (handToFileTask(*mainWindow, event)) return;
    EventBus& bus = mainWindow->eventBus();
    if (showOpenFile(event.path)) return;

    FormatRegistry registry(false);
    const ReaderOptionMap readerOptions;
    // Counted for the whole load, the large-file question included.
    const ProgressPopupCount busy(mainWindow, LayerTypeId::LoadingPopup);
    if (!confirmLargeFileLoad(event.path)) return;

    std::unique_ptr<StructureFile> file = structures->createFile(widePath(event.path), event.formatId);
    if (!file || !file->openStructures) return;
    // Before the read: a change made while it runs is one the document does not hold.
    file->diskStamp = Platform::fileStamp(file->path);
    registry.options = makeLoadOptions();
    LoadResult result;
    loadGuarded(result, registry, *file->openStructures, event.path, readerOptions, event.formatId, false);
    file->formatId = result.formatId;

    if (result.status != LoadStatus::Ok) {
        postBox(mainWindow, MessageBoxKind::Critical,
                loadFailureText(event.path, "", result.status, result.errorText,
                                result.warningText));
        return; // the file record goes with whatever the reader made in it
    }

    RendererSettings::instance().recentFiles.add(event.path);
    const std::weak_ptr<StructureFile> opened = structures->appendFile(std::move(file));
    std::weak_ptr<Structure> active;
    if (std::shared_ptr<StructureFile> f = opened.lock(); f && f->openStructures) active = f->openStructures->active();
    ViewportManager* viewports = mainWindow->viewportManager();
    // Each view gets its device resources when its tab is first shown: a file of hundreds
    // of structures would otherwise take tens of megabytes per structure at once.
    for (const std::weak_ptr<Structure>& structure : result.structures) {
        if (viewports) viewports->createViewport(opened, structure, kStructuresActiveCamera, ViewResources::Deferred);
        bus.trigger(PushUndoSnapshotEvent{{structure}, 0, 0, 1});
    }
    if (!active.expired() && !opened.expired()) {
        bus.enqueue(ActivateStructureEvent{opened, active, 1, 0});
        bus.enqueue(ActivateStructureEvent{opened, active, 2, 0});
    }
    qCInfo(logCategoryApp, "Opened the file '%s' with %d structure(s).", event.path.c_str(),
           static_cast<int>(result.structures.size()));
    if (std::string remarks = loadRemarksText(event.path, result.errorText, result.warningText); !remarks.empty())
        postBox(mainWindow, MessageBoxKind::Warning, std::move(remarks));
}

void FileListeners::importStructureFile(ImportStructureFileEvent& event) {
    if (!mainWindow) return;
    if (handToFileTask(*mainWindow, event)) return;
    std::shared_ptr<StructureFile> target = event.target.lock();
    if (!target || !target->openStructures) {
        postBox(mainWindow, MessageBoxKind::Critical,
                "Importing of structures failed, because the target file was not found!");
        return;
    }
    const ProgressPopupCount busy(mainWindow, LayerTypeId::ImportingPopup);
    if (!confirmLargeFileLoad(event.path)) return;
    LoadResult result;
    const std::unique_ptr<StructureFile> temporary =
        loadIntoFileOfItsOwn(mainWindow, event.path, event.formatId, false, result);
    if (!temporary) return;
    if (result.postLoadFlags[PostLoad::Background] == 0) {
        const BackgroundDefaults background = getBackgroundDefaults();
        for (const std::weak_ptr<Structure>& weak : result.structures) {
            std::shared_ptr<Structure> structure = weak.lock();
            if (!structure) continue;
            std::unique_lock lock(structure->registryMutex);
            Scene::SceneContext& scene = *structure->sceneContext();
            scene.backgroundColorA = background.firstColor;
            scene.backgroundColorB = background.secondColor;
            scene.backgroundType = background.style;
        }
    }
    ViewportManager* viewports = mainWindow->viewportManager();
    std::size_t imported = 0;
    for (const std::weak_ptr<Structure>& weak : result.structures) {
        std::shared_ptr<Structure> moved = temporary->openStructures->remove(weak);
        if (!moved) continue;
        const std::weak_ptr<Structure> added = target->openStructures->add(moved);
        if (added.expired()) continue;
        ++imported;
        if (viewports) viewports->createViewport(target, added, kStructuresActiveCamera, ViewResources::Deferred);
        // Its state as imported is where Undo and Reset Structure return to.
        mainWindow->eventBus().trigger(PushUndoSnapshotEvent{{added}, 0, 0, 1});
    }
    if (imported > 0) {
        target->modified = true;
        notify(mainWindow, kNotificationSuccess, 3000, 0,
               imported == 1 ? fmt::format("Successfully imported one new structure from file {:s}.", event.path)
                             : fmt::format("Successfully imported {:d} new structures from file {:s}.", imported,
                                           event.path));
    } else {
        notify(mainWindow, kNotificationWarning, 0, kNotificationSticky,
               fmt::format("No structures found in file {:s}.", event.path));
    }
}

void FileListeners::importVolumetricData(ImportVolumetricDataEvent& event) {
    if (!mainWindow) return;
    if (handToFileTask(*mainWindow, event)) return;
    if (event.target.expired()) {
        postBox(mainWindow, MessageBoxKind::Critical,
                "Importing volumetric data failed, because the target structure was not found!");
        return;
    }
    // Counted until the surfaces are in the target, on the GUI thread.
    auto busy = std::make_shared<ProgressPopupCount>(mainWindow, LayerTypeId::ImportingPopup);
    if (!confirmLargeFileLoad(event.path)) return;
    auto result = std::make_shared<LoadResult>();
    std::shared_ptr<StructureFile> loaded = loadIntoFileOfItsOwn(mainWindow, event.path, event.formatId, true, *result);
    if (!loaded) return;
    // The target is edited where all its other edits run, so that a grid read on this
    // thread never meets an undo, a job or the renderer's update of the same structure.
    MainWindowServices* window = mainWindow;
    mainWindow->postToGuiThread([window, busy, loaded, result, target = event.target, path = event.path] {
        const std::shared_ptr<Structure> structure = target.lock();
        if (!structure) {
            showFatalErrorBox("Importing volumetric data failed, because the target structure was not found!");
            return;
        }
        const std::size_t copied = copyImportedSurfaces(*structure, result->structures, [&path] {
            showFatalErrorBox(fmt::format("No volumetric data were found in file '{}'.", path).c_str());
        });
        if (copied == 0) return;
        triggerEvent(*window, PushUndoSnapshotEvent{{target}, 1, 0, 0});
        std::string text = copied == 1
                               ? fmt::format("Successfully imported one new surface from file {:s}.", path)
                               : fmt::format("Successfully imported {:d} new surfaces from file {:s}.", copied, path);
        // What the reader chose for the data (an iso value that shows the grid) is said too.
        if (result->warningText.empty()) {
            notify(window, kNotificationSuccess, 3000, 0, std::move(text));
        } else {
            std::string_view remarks = result->warningText;
            if (remarks.ends_with('\n')) remarks.remove_suffix(1);
            notify(window, kNotificationWarning, 8000, 0, fmt::format("{:s}\n\n{:s}", text, remarks));
        }
    });
}
