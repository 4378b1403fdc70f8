/*
 * Passes start-up's requests on to the settings groups, the reference data and the event bus, and
 * works out from two stored settings whether an update check is due.
 */
#include "app/StartupServices.h"

#include "appcore/AppContext.h"
#include "appcore/CommandLine.h"
#include "appcore/StructureCallbacksImpl.h"
#include "appcore/UpdateSettings.h"
#include "environment/RendererSettings.h"
#include "environment/SettingsReset.h"
#include "environment/SettingsStore.h"
#include "environment/VulkanSettings.h"

#include "app/MainWindow.h"
#include "commands/EventBus.h"
#include "commands/Events.h"

#include <chrono>

void resetUserSettingsAndCaches() { resetSettingsAndCaches(launchOptions().resetSettings); }

void loadStartupSettings() {
    loadUpdateSettings();
    RendererSettings::instance().loadAll(currentAppContext()->filePreloader);
}

void loadReferenceData() {
    loadReferenceDataAndCallbacks();
}

void saveAllSettings() {
    RendererSettings::instance().saveAll();
    saveUpdateSettings();
    // Comes last, so that the sync follows the saving of both groups.
    SettingsStore::instance().syncSettingsFile();
}

bool vulkanEnableValidationLayer() { return getVulkanEnableValidationLayer(); }
bool vulkanProbeVulkanLibrary() { return getVulkanProbeVulkanLibrary(); }
bool vulkanFixAmdSwitchableGraphics() { return getVulkanFixAMDSwitchableGraphics(); }
std::uint8_t vulkanDeviceSelectionPolicy() { return getVulkanDeviceSelectionPolicy(); }

void openStartupFile(MainWindow& window, const std::string& path) {
    window.eventBus().trigger(OpenFileEvent{path, 0});
}

void checkForUpdatesIfDue() {
    SettingsStore& store = SettingsStore::instance();
    const CVarResult<std::int64_t> frequency = store.getInt64("Updates.Frequency");
    // Without a stored interval, one day (86400 seconds) applies.
    const std::int64_t seconds = frequency ? frequency.value : 86400;
    if (seconds == 0) return; // never
    const CVarResult<std::int64_t> lastCheck = store.getInt64("Updates.LastCheck");
    // A missing time counts as 0, the start of the epoch, so a first check is due with the default
    // interval.
    const std::int64_t last = lastCheck ? lastCheck.value : 0;
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // The interval must be exceeded, not just reached: with a last check at 1000 and an interval
    // of 86400, a time of 87400 returns here and 87401 goes on.
    if (last + seconds >= now) return;
    MainWindow* window = currentMainWindow();
    // Between passes there is no bus to queue on. The stored time is not touched here, so a later
    // call can still find the check due.
    if (!window) return;
    window->eventBus().enqueue(CheckForUpdatesEvent{});
}
