#include "app/StartupServices.h"

#include "app/core/AppContext.h"
#include "app/core/CommandLine.h"
#include "app/core/StructureCallbacksImpl.h"
#include "app/core/UpdateSettings.h"
#include "app/settings/RendererSettings.h"
#include "app/settings/SettingsReset.h"
#include "app/settings/SettingsStore.h"
#include "app/settings/VulkanSettings.h"

#include "app/settings/Logging.h"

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
    SettingsStore::instance().syncSettingsFile();
}

bool vulkanEnableValidationLayer() { return getVulkanEnableValidationLayer(); }
bool vulkanProbeVulkanLibrary() { return getVulkanProbeVulkanLibrary(); }
bool vulkanFixAmdSwitchableGraphics() { return getVulkanFixAMDSwitchableGraphics(); }
std::uint8_t vulkanDeviceSelectionPolicy() { return getVulkanDeviceSelectionPolicy(); }

void openStartupFile(MainWindow&, const std::string& path) {
    // Files open through the file-open event of the main window's event bus.
    qCWarning(logCategoryApp, "The file '%s' was not opened: this build cannot read structure files yet.", path.c_str());
}

void checkForUpdatesIfDue() {
    // The update check is an event of the main window's bus; nothing is due to run
    // until that event has a listener.
}
