/*
 * Binds the hooks of the Settings window to the running program. Requests for dialogs, links,
 * redraws and update checks become events queued on the main window, while notifications go
 * straight to its UI and saving goes straight to the settings store.
 */
#include "ui/settings/SettingsServices.h"

#include "commands/Events.h"
#include "commands/MainWindowServices.h"
#include "environment/SettingsStore.h"
#include "ui/shell/EnqueueEvent.h"
#include "ui/shell/NotificationCenter.h"
#include "ui/shell/UiContext.h"

#include <utility>

namespace {

constexpr std::int32_t kNotificationMs = 5000;

} // namespace

// The main window outlives the Settings window that holds these.
SettingsServices programSettingsServices(MainWindowServices& mainWindow) {
    MainWindowServices* window = &mainWindow;
    SettingsServices services;
    services.requestLoadFile = [window](ShowLoadFileDialogEvent event) { enqueueEvent(*window, std::move(event)); };
    services.requestSaveFile = [window](ShowSaveFileDialogEvent event) { enqueueEvent(*window, std::move(event)); };
    services.openUrl = [window](const std::string& url) { enqueueEvent(*window, OpenUrlEvent{url}); };
    services.notify = [window](std::uint32_t kind, const std::string& text) {
        // Looked up at each call rather than captured, so a UI created later is still found; with
        // none, the message is dropped.
        UIContext* ui = window->uiContext();
        if (!ui) return;
        Notification n;
        n.text = text;
        n.kind = kind;
        // An error stays until it is read; the rest go by themselves.
        if (kind == kNotificationError) n.flags = kNotificationSticky;
        else n.displayTimeMs = kNotificationMs;
        ui->notifications().push(std::move(n));
    };
    services.selectionDisplayChanged = [window] { enqueueEvent(*window, RefreshSelectionDisplayEvent{}); };
    services.checkForUpdates = [window] { enqueueEvent(*window, CheckForUpdatesEvent{}); };
    // Needs no window; the result is handed back so that the caller can report a failed write.
    services.saveSettingsFile = [] { return SettingsStore::instance().saveSettingsFile(); };
    return services;
}
