/*
 * Turns what a structure's view draws into GLB bytes or USD text and delivers it to a file or the
 * clipboard. The save dialog only collects a path and enqueues a write event, which returns
 * through the bus to the listener that writes. Writing and copying both build the model with
 * buildModelFile inside runOffGuiThread, and the copy then goes back to the GUI thread to fill the
 * clipboard. A failed build hands back its reason as text, which the listener puts into an error
 * notification.
 */
#include "listeners/ModelExportListeners.h"

#include "commands/DialogFiles.h"
#include "commands/EventBus.h"
#include "commands/MainWindowServices.h"
#include "environment/RendererSettings.h"
#include "io/model/GlbWriter.h"
#include "io/model/ModelSceneBuilder.h"
#include "io/model/UsdaWriter.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "ui/dialogs/ContentFileDialogs.h"
#include "ui/shell/EnqueueEvent.h"
#include "ui/shell/NotificationCenter.h"
#include "ui/shell/PersistentLayers.h"
#include "ui/shell/ProgressPopups.h"
#include "ui/shell/UiContext.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QObject>

#include <fmt/format.h>

#include <mutex>
#include <shared_mutex>
#include <utility>

namespace {

constexpr const char* kNothingDrawn = "the view shows nothing that a model could hold";

void notify(MainWindowServices& services, std::uint32_t kind, std::int32_t displayMs, std::string text) {
    UIContext* ui = services.uiContext();
    if (!ui) return;
    Notification n;
    n.text = std::move(text);
    n.kind = kind;
    n.displayTimeMs = displayMs;
    // A display time of 0 makes the notification sticky: the errors below pass 0, while the
    // success messages pass 2000 and leave after two seconds.
    if (displayMs == 0) n.flags = kNotificationSticky;
    ui->notifications().push(std::move(n));
}

// Raised on the GUI thread the work goes to the thread pool, as the file loads do (and is
// dropped once the window is closing), with the saving popup up while it runs.
template <class Work>
void runOffGuiThread(MainWindowServices& services, Work work) {
    // The services are captured by reference and so must outlive the task; the work is moved in,
    // and the lambda is mutable so that a work that changes its own state can be called.
    auto task = [&services, work = std::move(work)]() mutable {
        // Bound to the task's scope, the count is taken back on an early return of the work as
        // well.
        const ProgressPopupCount busy(&services, LayerTypeId::SavingPopup);
        work(services);
    };
    // A caller on another thread runs the task in place and returns only when it is done.
    if (services.onGuiThread()) services.eventBus().startFileTask(std::move(task));
    else task();
}

// A file name for the dialog to propose: the structure's title without characters that
// file names cannot hold.
std::string proposedFileName(const std::weak_ptr<Structure>& reference) {
    std::string title;
    // An expired structure leaves the title empty, which ends in the proposal "Structure.glb".
    if (const std::shared_ptr<Structure> structure = reference.lock()) {
        // The shared lock covers the read of the scene's names; the title is a copy, so the
        // clean-up below needs no lock.
        std::shared_lock lock(structure->registryMutex);
        const Scene::SceneContext& scene = *structure->sceneContext();
        title = scene.name.empty() ? scene.tag : scene.name;
    }
    // Each forbidden character becomes one underscore: the title "a/b:c" gives "a_b_c.glb".
    for (char& c : title)
        if (c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|')
            c = '_';
    return (title.empty() ? std::string("Structure") : title) + ".glb";
}

} // namespace

std::optional<std::vector<char>> buildModelFile(const std::weak_ptr<Structure>& structure, ModelFormat format,
                                                std::string& failure) {
    // Both formats are written from this one scene, so the check for an empty scene serves both.
    const ModelScene scene = buildModelScene(structure, RendererSettings::instance());
    if (scene.empty()) {
        failure = kNothingDrawn;
        return std::nullopt;
    }
    if (format == ModelFormat::Usda) {
        const std::string text = writeUsda(scene);
        // The characters are taken as they are, with no terminating zero added.
        return std::vector<char>(text.begin(), text.end());
    }
    std::optional<std::vector<char>> bytes = writeGlb(scene);
    // The reason is set only when nothing is returned; on success the caller's string stays as it
    // was.
    if (!bytes) failure = "the model is larger than a glTF file can hold (4 GiB)";
    return bytes;
}

void showExportModelDialog(ShowExportModelDialogEvent& event) {
    MainWindowServices* services = currentMainWindowServices();
    if (!services) return;
    // The event belongs to the caller and may be gone when the posted step runs, so the step keeps
    // its own copy of the structure handle.
    services->postToGuiThread([structure = event.structure] {
        auto* dialog = new SavePathDialog(nullptr, QStringLiteral("Export 3D Model..."),
                                          {QStringLiteral("glTF Binary (*.glb)")}, QStringLiteral("glb"));
        // The dialog has no parent to delete it and open() does not wait for the answer, so it has
        // to delete itself on closing.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->selectFile(QString::fromStdString(proposedFileName(structure)));
        // With the dialog as context object the connection ends with it. The services are looked
        // up again on acceptance, because the window may have closed while the dialog was open.
        QObject::connect(dialog, &QDialog::accepted, dialog, [dialog, structure] {
            MainWindowServices* running = currentMainWindowServices();
            const QStringList files = dialog->selectedFiles();
            if (!running || files.isEmpty()) return;
            WriteModelFileEvent write;
            write.structure = structure;
            write.filePath = files.front().toStdString();
            enqueueEvent(*running, std::move(write));
        });
        dialog->open();
    });
}

void writeModelFile(WriteModelFileEvent& event) {
    MainWindowServices* services = currentMainWindowServices();
    if (!services) return;
    // The event is captured by value, since a task given to the pool can run after this listener
    // has returned.
    runOffGuiThread(*services, [event](MainWindowServices& window) {
        std::string failure;
        const std::optional<std::vector<char>> bytes = buildModelFile(event.structure, ModelFormat::Glb, failure);
        if (!bytes) {
            notify(window, kNotificationError, 0, fmt::format("The 3D model could not be written: {}.", failure));
            return;
        }
        if (!writeFileForDialog(*bytes, QString::fromStdString(event.filePath))) {
            notify(window, kNotificationError, 0, fmt::format("The 3D model file {} could not be written.", event.filePath));
            return;
        }
        notify(window, kNotificationSuccess, 2000, "3D model was successfully written to file.");
    });
}

void copyModelToClipboard(CopyModelToClipboardEvent& event) {
    MainWindowServices* services = currentMainWindowServices();
    if (!services) return;
    runOffGuiThread(*services, [event](MainWindowServices& window) {
        // This points to a string literal, so the plain pointer stays valid in the step posted to
        // the GUI thread.
        const char* name = event.format == ModelFormat::Usda ? "USD" : "GLB";
        std::string failure;
        std::optional<std::vector<char>> bytes = buildModelFile(event.structure, event.format, failure);
        if (!bytes) {
            notify(window, kNotificationError, 0,
                   fmt::format("The 3D model could not be copied to the clipboard: {}.", failure));
            return;
        }
        // The QByteArray makes its own copy of the bytes, because the vector ends with this work
        // and the posted step may run later.
        window.postToGuiThread([&window, format = event.format, name,
                                data = QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size()))] {
            // Qt's clipboard may only be asked for while an application object exists, hence the
            // test of the instance first.
            QClipboard* clipboard = QGuiApplication::instance() ? QGuiApplication::clipboard() : nullptr;
            if (!clipboard) {
                notify(window, kNotificationError, 0, "The 3D model could not be copied: there is no clipboard.");
                return;
            }
            // The clipboard takes ownership of this object in setMimeData, so it is not deleted
            // here.
            auto* mime = new QMimeData;
            if (format == ModelFormat::Usda) {
                mime->setData(QString::fromLatin1(kUsdaMimeType), data);
                // USD is text, so it is also offered as plain text that a text editor can paste;
                // GLB is binary and goes out under its own type alone.
                mime->setText(QString::fromUtf8(data));
            } else {
                mime->setData(QString::fromLatin1(kGlbMimeType), data);
            }
            clipboard->setMimeData(mime, QClipboard::Clipboard);
            notify(window, kNotificationSuccess, 2000, fmt::format("3D model ({}) copied to the clipboard.", name));
        });
    });
}

void connectModelExportListeners(EventBus& bus) {
    bus.sink<ShowExportModelDialogEvent>().connect<&showExportModelDialog>();
    bus.sink<WriteModelFileEvent>().connect<&writeModelFile>();
    bus.sink<CopyModelToClipboardEvent>().connect<&copyModelToClipboard>();
}
