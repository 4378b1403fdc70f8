#include "listeners/ListenerGroups.h"

#include "commands/MainWindowServices.h"
#include "ui/dialogs/StructureFileDialogs.h"
#include "ui/shell/EnqueueEvent.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <utility>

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

} // namespace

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
