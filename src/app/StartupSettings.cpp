/*
 * Treats the update and renderer settings as one unit; saving syncs the settings file last and
 * returns that result.
 */
#include "app/StartupSettings.h"

#include "appcore/UpdateSettings.h"
#include "environment/RendererSettings.h"
#include "environment/SettingsStore.h"

void loadStartupSettings(FilePreloader& preloader) {
    loadUpdateSettings();
    RendererSettings::instance().loadAll(preloader);
}

bool saveAllSettings() {
    RendererSettings::instance().saveAll();
    saveUpdateSettings();
    return SettingsStore::instance().syncSettingsFile();
}
