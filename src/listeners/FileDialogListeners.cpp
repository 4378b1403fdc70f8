#include "listeners/ListenerGroups.h"

#include "commands/DialogFiles.h"
#include "commands/MainWindowServices.h"
#include "ui/dialogs/ContentFileDialogs.h"
#include "ui/dialogs/StructureFileDialogs.h"
#include "ui/shell/EnqueueEvent.h"
#include "ui/shell/NotificationCenter.h"
#include "ui/shell/PersistentLayers.h"
#include "ui/shell/ProgressPopups.h"
#include "ui/shell/UiContext.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Every chosen file, with the format of the chosen filter. The main window that asked
// may be gone by then (a restart): the files then go to the one running now, if any. The
// loads hand themselves to file tasks, as loads raised on the GUI thread do.
template <class Dialog, class MakeEvent>
void showFileDialog(MainWindowServices* mainWindow, QString caption, MakeEvent makeEvent) {
    if (!mainWindow) return;
    mainWindow->postToGuiThread([caption = std::move(caption), makeEvent = std::move(makeEvent)] {
        auto* dialog = new Dialog(nullptr, caption);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(dialog, &QDialog::accepted, dialog, [dialog, makeEvent] {
            MainWindowServices* running = currentMainWindowServices();
            if (!running) return;
            const std::uint16_t formatId = dialog->selectedFormatId();
            for (const QString& path : dialog->selectedFiles()) triggerEvent(*running, makeEvent(path.toStdString(), formatId));
        });
        dialog->open();
    });
}

// The outcome of a dialog's read or write, for 5 seconds, on the running window.
void notifyOutcome(bool succeeded, const char* success, const char* failure) {
    MainWindowServices* running = currentMainWindowServices();
    UIContext* ui = running ? running->uiContext() : nullptr;
    if (!ui) return;
    Notification n;
    n.text = succeeded ? success : failure;
    n.kind = succeeded ? kNotificationSuccess : kNotificationError;
    n.displayTimeMs = 5000;
    ui->notifications().push(std::move(n));
}

// The chosen file is read and handed to its reader on a file task of the running window,
// under the "Importing…" popup, so that a large file keeps the window drawing and a
// termination signal answered. What the reader returns is applied on the GUI thread,
// then the outcome is told. A window closing meanwhile stops the reader and drops the
// posted call, busy count included.
void readOnFileTask(const QString& path, const ContentsReader& reader, bool notify) {
    MainWindowServices* running = currentMainWindowServices();
    if (!running) return;
    auto busy = std::make_shared<ProgressPopupCount>(running, LayerTypeId::ImportingPopup);
    EventBus& bus = running->eventBus();
    // The window's tear-down waits for its file tasks, so the window outlives this task.
    auto task = [running, path, reader, notify, busy, stop = &bus.fileTasks().closing()]() mutable {
        std::function<void()> apply;
        std::optional<std::vector<char>> bytes = readFileForDialog(path);
        const bool read = bytes.has_value();
        if (read && !stop->load()) {
            const std::vector<std::uint8_t> contents(bytes->begin(), bytes->end());
            bytes.reset(); // one copy of a large file at a time
            apply = reader(contents, *stop);
        }
        running->postToGuiThread([apply = std::move(apply), read, notify,
                                  busy = std::move(busy)]() mutable {
            if (apply) apply();
            busy.reset();
            if (notify) notifyOutcome(read, "File successfully loaded.", "File could not be loaded.");
        });
    };
    bus.startFileTask(std::move(task));
}

} // namespace

void FileListeners::showLoadFileDialog(ShowLoadFileDialogEvent& event) {
    if (!mainWindow) return;
    mainWindow->postToGuiThread([request = std::move(event)]() mutable {
        auto* dialog = new LoadFileDialog(nullptr, request.title, request.nameFilters);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // The callbacks live as long as the dialog and are dropped with it when it is cancelled.
        QObject::connect(dialog, &QDialog::accepted, dialog, [dialog, request = std::move(request)] {
            const QStringList files = dialog->selectedFiles();
            bool read = false;
            if (!files.isEmpty()) {
                const QString& path = files.front();
                if (request.onPath) request.onPath(path.toStdString());
                if (request.readContents) {
                    readOnFileTask(path, request.readContents, request.notify != 0);
                    return;
                }
                if (const std::optional<std::vector<char>> bytes = readFileForDialog(path)) {
                    read = true;
                    if (request.onContents) request.onContents(std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
                }
            }
            if (request.notify) notifyOutcome(read, "File successfully loaded.", "File could not be loaded.");
        });
        dialog->open();
    });
}

void FileListeners::showSaveFileDialog(ShowSaveFileDialogEvent& event) {
    if (!mainWindow) return;
    mainWindow->postToGuiThread([request = std::move(event)]() mutable {
        auto* dialog = new SaveFileDialog(nullptr, request.title, std::move(request.bytes), request.nameFilters);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(dialog, &QDialog::accepted, dialog, [dialog, notify = request.notify] {
            const QStringList files = dialog->selectedFiles();
            const bool written = !files.isEmpty() && dialog->writeFile(files.front());
            if (notify) notifyOutcome(written, "File successfully saved.", "File could not be saved.");
        });
        dialog->open();
    });
}

void FileListeners::showOpenFileDialog(ShowOpenFileDialogEvent&) {
    showFileDialog<StructureFileDialog>(mainWindow, QStringLiteral("Open Structure..."),
                                        [](std::string path, std::uint16_t formatId) {
                                            return OpenFileEvent{std::move(path), formatId};
                                        });
}

void FileListeners::showImportStructureDialog(ShowImportStructureDialogEvent& event) {
    showFileDialog<StructureFileDialog>(mainWindow, QStringLiteral("Import Structure..."),
                                        [target = event.target](std::string path, std::uint16_t formatId) {
                                            return ImportStructureFileEvent{target, std::move(path), formatId};
                                        });
}

void FileListeners::showImportVolumetricDataDialog(ShowImportVolumetricDataDialogEvent& event) {
    showFileDialog<VolumetricFileDialog>(mainWindow, QStringLiteral("Import Volumetric Data..."),
                                         [target = event.target](std::string path, std::uint16_t formatId) {
                                             return ImportVolumetricDataEvent{target, std::move(path), formatId};
                                         });
}
