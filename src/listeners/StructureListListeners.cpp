#include "listeners/ListenerGroups.h"

#include "appcore/StructureList.h"
#include "environment/Logging.h"
#include "environment/MessageBoxes.h"
#include "environment/PathRegistry.h"
#include "commands/MainWindowServices.h"
#include "commands/StructureCycling.h"
#include "commands/UrlPolicy.h"
#include "scene/EntityHandle.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "ui/dialogs/SaveFilePopup.h"
#include "ui/shell/ActiveStructure.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/UiContext.h"
#include "vulkan/ViewportManager.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>
#include <QtGlobal>

#include <fmt/format.h>

#include <mutex>
#include <vector>

namespace {

ViewportManager* viewportManagerOf(MainWindowServices* mainWindow) {
    return mainWindow ? mainWindow->viewportManager() : nullptr;
}

// Sets the closed flag of the structure's viewport window, when it has a live one.
void closeStructureWindow(ViewportManager& viewports, const std::weak_ptr<Structure>& structure) {
    std::shared_ptr<ViewBinding> binding = viewports.findByStructure(structure).lock();
    if (!binding) return;
    if (std::shared_ptr<ImGuiLayer> window = binding->window.lock(); window && viewports.closeWindow)
        viewports.closeWindow(*window);
}

// The desktop's handler for the address; a scripted run (VEXORAL_NONINTERACTIVE), where
// nobody could look at what opens, logs the address instead.
bool openWithDesktop(const QUrl& url) {
    if (qEnvironmentVariableIsSet("VEXORAL_NONINTERACTIVE")) {
        qCInfo(logCategoryApp(), "Opened the address '%s' (scripted run: not handed to the desktop).",
               url.toString().toUtf8().constData());
        return true;
    }
    return QDesktopServices::openUrl(url);
}

// One question per file: a second close request while it is up brings it to the front.
void askBeforeClosing(MainWindowServices* mainWindow, const std::weak_ptr<StructureFile>& file,
                      const std::string& name) {
    UIContext* ui = mainWindow ? mainWindow->uiContext() : nullptr;
    if (!ui) return;
    LayerStack& stack = ui->layerStack();
    const std::shared_ptr<StructureFile> target = file.lock();
    for (const std::shared_ptr<ImGuiLayer>& layer : stack.layers()) {
        const auto* question = dynamic_cast<const ImGuiLayerSaveFile*>(layer.get());
        if (question && !layer->closed && question->file.lock() == target) {
            layer->focus();
            return;
        }
    }
    qCInfo(logCategoryApp, "The file '%s' has unsaved changes: asking whether to save it before closing.",
           name.c_str());
    stack.pushDeferred(std::make_unique<ImGuiLayerSaveFile>(&stack, file));
}

} // namespace

bool FileListeners::open(const QUrl& url) {
    const bool opened = urlOpener ? urlOpener(url) : openWithDesktop(url);
    if (!opened)
        qCWarning(logCategoryApp(), "The address '%s' could not be opened.", url.toString().toUtf8().constData());
    return opened;
}

void FileListeners::newFile(NewFileEvent&) {
    ViewportManager* viewports = viewportManagerOf(mainWindow);
    // A new file is an empty file with one new structure in its own viewport.
    if (!viewports || !structures) return;
    viewports->addNewStructure(structures->addFile());
}

void FileListeners::newStructure(NewStructureEvent&) {
    ViewportManager* viewports = viewportManagerOf(mainWindow);
    if (!viewports || !structures) return;
    const std::weak_ptr<StructureFile> file = structures->currentFile();
    if (file.expired()) return;
    viewports->addNewStructure(file);
}

void FileListeners::activateStructure(ActivateStructureEvent& event) {
    if (event.framesToWait < 1) {
        if (structures)
            setActiveStructure(*structures, mainWindow, event.file, event.structure, event.showViewport != 0);
        return;
    }
    if (!mainWindow) return;
    // The copy is built before the queue may grow; the event is not used afterwards.
    ActivateStructureEvent next = event;
    --next.framesToWait;
    mainWindow->eventBus().enqueue(std::move(next));
}

void FileListeners::cycleActiveStructure(CycleActiveStructureEvent& event) {
    if (!structures || !mainWindow) return;
    const std::vector<StructureList::StructureRef> all = structures->allStructures();
    if (all.size() < 2) return;

    const std::weak_ptr<Structure> current = structures->currentStructure();
    std::shared_ptr<Structure> left = current.lock();
    if (left) {
        // The hover highlight belongs to the structure being left.
        std::unique_lock lock(left->registryMutex);
        left->sceneContext()->hoveredEntity = kNullEntity;
    }
    std::size_t position = all.size();
    if (left) {
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (all[i].structure.lock() == left) {
                position = i;
                break;
            }
        }
    }
    const StructureList::StructureRef& target = all[cycleTarget(all.size(), position, event.reverse != 0)];
    mainWindow->eventBus().enqueue(ActivateStructureEvent{target.file, target.structure, 0, 1});
}

void FileListeners::closeFile(CloseFileEvent& event) {
    if (!structures) return;
    std::shared_ptr<StructureFile> file = event.file.lock();
    if (!file) {
        structures->removeFile(event.file);
        return;
    }
    const bool unsaved = file->modified || (file->openStructures && file->openStructures->anyModified());
    // Unsaved changes are closed only after the user's answer to the save question
    // (which raises this event again with force set); nothing is closed meanwhile.
    if (unsaved && event.force == 0) {
        askBeforeClosing(mainWindow, event.file, file->fileName);
        return;
    }

    if (ViewportManager* viewports = viewportManagerOf(mainWindow); viewports && file->openStructures) {
        // Collected first: the window calls run without the file's list mutex.
        std::vector<std::weak_ptr<Structure>> shown;
        file->openStructures->forEach([&shown](std::weak_ptr<Structure> structure) { shown.push_back(structure); });
        for (const std::weak_ptr<Structure>& structure : shown) closeStructureWindow(*viewports, structure);
    }
    structures->removeFile(file);
}

void FileListeners::openUrl(OpenUrlEvent& event) {
    if (!isWebAddress(event.url)) {
        qCWarning(logCategoryApp, "The address '%s' was not opened: only http and https addresses are opened.",
                  event.url.c_str());
        return;
    }
    open(QUrl(QString::fromStdString(event.url), QUrl::TolerantMode));
}

void FileListeners::openManual(OpenManualEvent&) {
    std::string name = "Vexoral_Manual.pdf";
    if (PathRegistry::instance().resolveFile(name, DirectoryKind::Documentation, DirectoryLocation::UserThenProgram) ==
        0) {
        open(QUrl::fromLocalFile(QString::fromStdString(name)));
        return;
    }
    std::string text = fmt::format("The Vexoral manual '{:s}' could not be found.", name);
    if (mainWindow) mainWindow->postToGuiThread([text = std::move(text)] { showFatalErrorBox(text.c_str()); });
}

void StructureAndImageListeners::removeStructure(RemoveStructureEvent& event) {
    if (!structures) return;
    std::shared_ptr<StructureFile> file = structures->findFile(event.structure).lock();
    if (!file || !file->openStructures) return;
    if (ViewportManager* viewports = viewportManagerOf(mainWindow)) viewports->closeStructure(event.structure);
    // Destroyed with its last reference (a running job may still hold one).
    file->openStructures->remove(event.structure);
}

void DocumentCommandListeners::closeStructure(CloseStructureEvent& event) {
    ViewportManager* viewports = viewportManagerOf(currentMainWindowServices());
    if (!viewports) return;
    closeStructureWindow(*viewports, event.structure);
}
