#include "app/StartupSettings.h"

#include "appcore/UpdateSettings.h"
#include "environment/RendererSettings.h"
#include "environment/SettingsStore.h"

void loadStartupSettings(FilePreloader& preloader) {
    loadUpdateSettings();
    RendererSettings::instance().loadAll(preloader);
}

void saveAllSettings() {
    RendererSettings::instance().saveAll();
    saveUpdateSettings();
    SettingsStore::instance().syncSettingsFile();
}
