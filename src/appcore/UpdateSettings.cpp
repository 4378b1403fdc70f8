/*
 * Keeps the time of the last update check and the interval between checks both as CVars and in the
 * settings group "Updates", and decides when an automatic check is due. loadUpdateSettings defines
 * the CVars and fills them from the group; until they are defined, saveUpdateSettings writes
 * nothing. recordUpdateCheckTime updates both copies, so that a later save does not put an older
 * time back.
 */
#include "appcore/UpdateSettings.h"

#include "environment/Logging.h"
#include "environment/SettingsStore.h"

#include <QDateTime>
#include <QVariant>

namespace {
constexpr std::int64_t kDefaultFrequency = 86400;
}

void loadUpdateSettings() {
    SettingsStore& store = SettingsStore::instance();
    // Both CVars are defined together, so testing one is enough; a repeated load only refreshes
    // their values.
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
    // An unreadable CVar is stored as its default: time 0, which means never checked, and an
    // interval of 86400 seconds.
    store.writeValue("Updates", "LastCheck",
                     QVariant::fromValue<qulonglong>(lastCheck.ok() ? static_cast<qulonglong>(lastCheck.value) : 0));
    store.writeValue("Updates", "Frequency",
                     QVariant::fromValue<qulonglong>(frequency.ok() ? static_cast<qulonglong>(frequency.value)
                                                                    : static_cast<qulonglong>(kDefaultFrequency)));
}

std::uint64_t readLastUpdateCheck() { return SettingsStore::instance().readUInt64("Updates", "LastCheck", 0); }

void recordUpdateCheckTime() {
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    SettingsStore& store = SettingsStore::instance();
    store.writeValue("Updates", "LastCheck", QVariant::fromValue<qulonglong>(static_cast<qulonglong>(now)));
    if (store.setCVar("Updates.LastCheck", CVarValue::int64(now)) != CVarError::Ok)
        qCWarning(logCategoryApp, "Could not set CVar '%s'.", "Updates.LastCheck");
}

// The interval must be exceeded, not just reached: with a last check at 1000 and 86400 seconds
// between checks, 87400 is not yet due and 87401 is.
bool updateCheckDue(std::int64_t frequencySeconds, std::uint64_t lastCheck, std::int64_t now) {
    if (frequencySeconds <= 0 || now < 0) return false;
    // Unsigned sums: a huge stored time must not wrap into the past.
    const std::uint64_t next = lastCheck + static_cast<std::uint64_t>(frequencySeconds);
    // A sum past the 64-bit range comes out smaller than its start; such a stored time counts as
    // not due.
    if (next < lastCheck) return false;
    return next < static_cast<std::uint64_t>(now);
}

void checkForUpdatesIfDue(const std::function<void()>& enqueue) {
    const auto frequency = SettingsStore::instance().getInt64("Updates.Frequency");
    const std::int64_t interval = frequency.ok() ? frequency.value : kDefaultFrequency;
    // Zero turns automatic checks off before the file is read; updateCheckDue refuses negative
    // intervals.
    if (interval == 0) return;
    if (updateCheckDue(interval, readLastUpdateCheck(), QDateTime::currentSecsSinceEpoch()) && enqueue) enqueue();
}
