#include "appcore/UpdateSettings.h"

#include "environment/Logging.h"
#include "environment/SettingsStore.h"

#include <QVariant>

namespace {
constexpr std::int64_t kDefaultFrequency = 86400;
}

void loadUpdateSettings() {
    SettingsStore& store = SettingsStore::instance();
    if (!store.isDefined("Updates.LastCheck")) {
        if (store.defineCVar(CVar("Updates.LastCheck", CVarValue::int64(0))) != CVarError::Ok)
            qCWarning(logCategoryApp, "Could not define CVar '%s'.", "Updates.LastCheck");
        if (store.defineCVar(CVar("Updates.Frequency", CVarValue::int64(kDefaultFrequency))) != CVarError::Ok)
            qCWarning(logCategoryApp, "Could not define CVar '%s'.", "Updates.Frequency");
    }
    const auto lastCheck = static_cast<std::int64_t>(store.readUInt64("Updates", "LastCheck", 0));
    const auto frequency = static_cast<std::int64_t>(store.readUInt64("Updates", "Frequency", kDefaultFrequency));
    if (store.setCVar("Updates.LastCheck", CVarValue::int64(lastCheck)) != CVarError::Ok)
        qCWarning(logCategoryApp, "Could not set CVar '%s'.", "Updates.LastCheck");
    if (store.setCVar("Updates.Frequency", CVarValue::int64(frequency)) != CVarError::Ok)
        qCWarning(logCategoryApp, "Could not set CVar '%s'.", "Updates.Frequency");
}

void saveUpdateSettings() {
    SettingsStore& store = SettingsStore::instance();
    if (!store.isDefined("Updates.LastCheck")) return;
    const auto lastCheck = store.getInt64("Updates.LastCheck");
    const auto frequency = store.getInt64("Updates.Frequency");
    store.writeValue("Updates", "LastCheck",
                     QVariant::fromValue<qulonglong>(lastCheck.ok() ? static_cast<qulonglong>(lastCheck.value) : 0));
    store.writeValue("Updates", "Frequency",
                     QVariant::fromValue<qulonglong>(frequency.ok() ? static_cast<qulonglong>(frequency.value)
                                                                    : static_cast<qulonglong>(kDefaultFrequency)));
}
