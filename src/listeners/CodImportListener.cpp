/*
 * Fetches a structure from the COD by its number and opens it as a CIF file. The request first
 * moves to the GUI thread; there a download object is stored in codDownloads_ and started, and its
 * callback either shows an error or triggers the event that opens the file.
 */
#include "listeners/ListenerGroups.h"

#include "commands/MainWindowServices.h"
#include "environment/PathRegistry.h"
#include "environment/SettingsStore.h"
#include "io/formats/FormatTable.h"
#include "ui/shell/EnqueueEvent.h"
#include "ui/shell/NotificationCenter.h"
#include "ui/shell/PersistentLayers.h"
#include "ui/shell/ProgressPopups.h"
#include "ui/shell/UiContext.h"

#include <algorithm>
#include <utility>

namespace {

std::filesystem::path defaultCodFolder() {
    if (const std::optional<std::filesystem::path> user =
            PathRegistry::instance().directoryPath(DirectoryKind::Base, DirectoryLocation::User))
        return *user / "COD";
    return std::filesystem::temp_directory_path() / "Vexoral COD";
}

void notifyFailure(MainWindowServices& services, std::string text) {
    UIContext* ui = services.uiContext();
    if (!ui) return;
    Notification n;
    n.text = std::move(text);
    n.kind = kNotificationError;
    n.flags = kNotificationSticky;
    ui->notifications().push(std::move(n));
}

} // namespace

void FileListeners::importStructureFromCod(ImportStructureFromCodEvent& event) {
    if (!mainWindow) return;
    // The download lives in the GUI thread's event loop.
    if (!mainWindow->onGuiThread()) {
        // The event is captured by copy because the posted call runs after this listener may have
        // returned.
        mainWindow->postToGuiThread([window = mainWindow, event] { triggerEvent(*window, event); });
        return;
    }
    // Finished downloads are removed at the next import, not in their own callback, where erasing
    // one would destroy the object that is still calling.
    std::erase_if(codDownloads_, [](const std::unique_ptr<CodDownload>& d) { return d->finished(); });
    auto busy = std::make_shared<ProgressPopupCount>(mainWindow, LayerTypeId::LoadingPopup);
    const std::string number = event.number;
    auto download = std::make_unique<CodDownload>(
        readCodServiceSettings(SettingsStore::instance()), codFolder.empty() ? defaultCodFolder() : codFolder,
        [number, busy](CodOutcome outcome) mutable {
            // Released first, so the popup does not linger until the stored callback is destroyed.
            busy.reset();
            // A restart may have replaced the window that asked.
            MainWindowServices* running = currentMainWindowServices();
            if (!running) return;
            if (outcome.failure != CodFailure::None) {
                notifyFailure(*running, codFailureText(number, outcome));
                return;
            }
            triggerEvent(*running, OpenFileEvent{outcome.path, toU16(FormatId::Cif)});
        });
    // The plain pointer is taken before the move empties the unique_ptr. The list owns the
    // download before start runs, so an early callback finds it stored.
    CodDownload* started = download.get();
    codDownloads_.push_back(std::move(download));
    started->start(number);
}

// Finished downloads can still be in the list, so its size would count too many.
std::size_t FileListeners::codDownloadsInFlight() const {
    return static_cast<std::size_t>(
        std::count_if(codDownloads_.begin(), codDownloads_.end(), [](const auto& d) { return !d->finished(); }));
}
