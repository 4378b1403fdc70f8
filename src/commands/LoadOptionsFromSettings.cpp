/*
 * Builds the options for a load by reading settings from the store, with a fixed fallback for each
 * one that cannot be read. The unit-cell colour is the exception: it is set here and no setting is
 * consulted.
 */
#include "commands/LoadOptionsFromSettings.h"

#include "environment/SettingsStore.h"

namespace {

// The fallback replaces only a failed lookup: a stored false for ShowHydrogen stays false although
// its fallback is true.
bool boolOr(const SettingsStore& store, const char* name, bool absent) {
    const CVarResult<bool> value = store.getBool(name);
    return value ? value.value : absent;
}

} // namespace

LoadOptions makeLoadOptions() {
    const SettingsStore& store = SettingsStore::instance();
    LoadOptions options;
    options.unitCellColour = {0.2f, 0.2f, 0.2f, 1.0f};
    const CVarResult<std::int32_t> initial = store.getInt("Default.View.InitialStructure");
    options.initialStructure = initial ? initial.value : 2;
    options.createReferenceAxes = boolOr(store, "Default.View.CreateReferenceAxes", true);
    options.createUnitCellBox = boolOr(store, "Default.View.CreateUnitCellBox", false);
    options.createUnitCellLabels = boolOr(store, "Default.View.CreateUnitCellLabels", false);
    options.createUnitCellVectors = boolOr(store, "Default.View.CreateUnitCellVectors", false);
    options.showHydrogen = boolOr(store, "Default.View.ShowHydrogen", true);
    return options;
}
