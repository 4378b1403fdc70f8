/*
 * Keeps the bond determination thresholds in three places in step: the settings file, the CVars
 * and the record given to structures. One table ties a CVar name, a settings key, a default and a
 * record field together, and defining, loading, saving and reading all loop over it. The CVars
 * must be defined before saving has any effect; reading the record works without them and gives
 * the defaults.
 */
#include "scene/reference/BondSettings.h"

#include <cmath>
#include <string_view>

#include <QVariant>

#include "environment/SettingsLog.h"
#include "environment/SettingsStore.h"

namespace {

// One row per threshold. The pointer to member lets the loop at the end of the file fill the
// matching record field without naming it.
struct Setting {
    std::string_view cvar;
    std::string_view key;
    float defaultValue;
    float Scene::BondDeterminationSettings::*field;
};

// Definition, load and save order; the record's field order differs.
constexpr Setting kSettings[] = {
    {"Bonds.Threshold", "Threshold", 0.3f, &Scene::BondDeterminationSettings::thrCov},
    {"Bonds.MinDistance", "MinDistance", 0.6f, &Scene::BondDeterminationSettings::minDist},
    {"Bonds.MaxDistance", "MaxDistance", 4.5f, &Scene::BondDeterminationSettings::maxDist},
    {"Bonds.BVTHydrogen", "BVTHydrogen", 0.5f, &Scene::BondDeterminationSettings::thrHydrogen},
    {"Bonds.BVTHydrogenBond", "BVTHydrogenBond", 0.05f, &Scene::BondDeterminationSettings::thrHBond},
    {"Bonds.BVTHydrogenBondAngle", "BVTHydrogenBondAngle", 120.0f, &Scene::BondDeterminationSettings::thrHBondAngle},
    {"Bonds.BVTDative", "BVTDative", 0.15f, &Scene::BondDeterminationSettings::thrDative},
    {"Bonds.BVTMetallophilic", "BVTMetallophilic", 0.25f, &Scene::BondDeterminationSettings::thrMetallophilic},
};

constexpr const char* kGroup = "Bonds";

// The file holds 0.3, not the widened single-precision value.
double fourDecimals(float value) {
    // 0.3f widens to about 0.3000000119; scaled and rounded that is 3000, and dividing gives 0.3.
    const double v = static_cast<double>(value);
    return std::isfinite(v) ? std::round(v * 10000.0) / 10000.0 : v;
}

}  // namespace

namespace BondSettings {

void defineCVars() {
    SettingsStore& store = SettingsStore::instance();
    // The first name stands for the whole table, so a second call skips the definitions but still
    // reloads the values below.
    if (!store.isDefined("Bonds.Threshold")) {
        for (const Setting& s : kSettings) {
            const CVar definition(std::string(s.cvar), CVarValue::float64(static_cast<double>(s.defaultValue)), {}, 0);
            if (store.defineCVar(definition) != CVarError::Ok) logCouldNotDefine(s.cvar);
        }
    }
    for (const Setting& s : kSettings) {
        // A key missing from the file yields the rounded default, which then replaces the widened
        // one the CVar was defined with.
        const double value = store.readDouble(kGroup, s.key, fourDecimals(s.defaultValue));
        if (store.setCVar(s.cvar, CVarValue::float64(value)) != CVarError::Ok) logCouldNotSet(s.cvar);
    }
}

void save() {
    SettingsStore& store = SettingsStore::instance();
    // Without this check all reads below would fail and defaults would overwrite the user's stored
    // values.
    if (!store.isDefined("Bonds.Threshold")) return;
    for (const Setting& s : kSettings) {
        const CVarResult<double> current = store.getDouble(s.cvar);
        const double value = current.ok() ? current.value : fourDecimals(s.defaultValue);
        store.writeValue(kGroup, s.key, QVariant(value));
    }
}

}  // namespace BondSettings

Scene::BondDeterminationSettings bondDeterminationSettingsFromCVars() {
    const SettingsStore& store = SettingsStore::instance();
    Scene::BondDeterminationSettings settings;
    for (const Setting& s : kSettings) {
        const CVarResult<double> current = store.getDouble(s.cvar);
        // The member pointer binds as settings.*(s.field). Narrowing turns the stored 0.3 back
        // into 0.3f, the same value as the default.
        settings.*s.field = current.ok() ? static_cast<float>(current.value) : s.defaultValue;
    }
    return settings;
}
