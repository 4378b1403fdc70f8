/*
 * Keeps the selection, hover and crosshair preferences as CVars and mirrors them in the settings
 * file. One table, kCVars, drives definition, loading and saving, so a preference added there
 * passes through all three steps. Definition has to run first: loading sets CVars by name, and the
 * getters end the process on a name that is not defined. Loading copies file values into the CVars
 * and saving copies them back. Between the two, the setters and getters touch only the CVars.
 */
#include "environment/SelectionSettings.h"

#include "environment/SettingsLog.h"
#include "environment/SettingsStore.h"

#include <fmt/format.h>

#include <cmath>

namespace {

struct SelectionCVar {
    const char* name;
    // The file group is not always the prefix of the CVar name: "Selections.Show" is stored under
    // "Selection"/"Show".
    const char* group;
    const char* key;
    // Chooses which of the next two fields holds the default; the other one is ignored.
    bool isColor;
    ColorRGBA color;
    bool flag;
};

// In definition order.
constexpr SelectionCVar kCVars[] = {
    {"Selections.FirstColor", "Selection", "FirstColor", true, {0.0f, 1.0f, 0.0f, 0.5f}, false},
    {"Selections.SecondColor", "Selection", "SecondColor", true, {1.0f, 0.0f, 1.0f, 0.5f}, false},
    {"Selections.Show", "Selection", "Show", false, {}, true},
    {"Renderer.HoverEffectColor", "Renderer", "HoverEffectColor", true, {1.0f, 1.0f, 1.0f, 0.05f}, false},
    {"Renderer.InspectionColor", "Renderer", "InspectionColor", true, {1.0f, 1.0f, 1.0f, 0.05f}, false},
    {"Renderer.ShowHoverEffect", "Renderer", "ShowHoverEffect", false, {}, true},
    {"Renderer.CrosshairColor", "Renderer", "CrosshairColor", true, {0.25f, 0.25f, 0.25f, 0.67f}, false},
    {"Renderer.ShowCrosshair", "Renderer", "ShowCrosshair", false, {}, false},
};

// The settings file's order differs from the definition order.
constexpr int kFileOrder[] = {0, 1, 2, 5, 3, 4, 7, 6};

// A failed lookup ends the process, so the returned value is always a real one.
bool getFlag(const char* name) {
    const CVarResult<bool> result = SettingsStore::instance().getBool(name);
    if (!result) settingsInternalError(fmt::format("The CVar '{:s}' is missing or of another kind.", name));
    return result.value;
}

ColorRGBA getColor(const char* name) {
    const CVarResult<ColorRGBA> result = SettingsStore::instance().getColorRGBA(name);
    if (!result) settingsInternalError(fmt::format("The CVar '{:s}' is missing or of another kind.", name));
    return result.value;
}

void setFlag(const char* name, bool value) {
    if (SettingsStore::instance().setCVar(name, CVarValue::boolean(value)) != CVarError::Ok) logCouldNotSet(name);
}

} // namespace

// Works in place: {1.5, -0.2, NaN, 0.5} becomes {1, 0, 0, 0.5}. It repairs and never rejects, and
// setCVar has already compared kinds, so the abort is reached only if it is attached to a CVar of
// another kind.
bool clampColorRGBAComponents(CVarValue& value) {
    if (value.kind() != CVarKind::ColorRGBA) settingsInternalError("clampColorRGBAComponents: not a ColorRGBA value.");
    for (float& c : value.as<CVarKind::ColorRGBA>()) {
        // NaN needs its own test because it compares false with both bounds and would pass through
        // unchanged.
        if (std::isnan(c) || c < 0.0f)
            c = 0.0f;
        else if (c > 1.0f)
            c = 1.0f;
    }
    return true;
}

void defineSelectionCVars() {
    SettingsStore& store = SettingsStore::instance();
    for (const SelectionCVar& row : kCVars) {
        CVar definition(row.name, row.isColor ? CVarValue::colorRGBA(row.color) : CVarValue::boolean(row.flag));
        if (row.isColor) definition.validator = clampColorRGBAComponents;
        if (store.defineCVar(definition) != CVarError::Ok) logCouldNotDefine(row.name);
    }
}

void loadSelectionSettings() {
    SettingsStore& store = SettingsStore::instance();
    // Indices into kCVars, each row once: 5 puts ShowHoverEffect ahead of the two colours at 3 and
    // 4. Inserting a row in the middle of the table shifts these numbers.
    for (int i : kFileOrder) {
        const SelectionCVar& row = kCVars[i];
        // The row's default stands in for a key the file lacks, so every CVar is set here.
        const CVarValue value = row.isColor ? CVarValue::colorRGBA(store.readColorRGBA(row.group, row.key, row.color))
                                            : CVarValue::boolean(store.readBool(row.group, row.key, row.flag));
        if (store.setCVar(row.name, value) != CVarError::Ok) logCouldNotSet(row.name);
    }
}

// Requires defineSelectionCVars to have run, since the getters abort on an undefined name.
void saveSelectionSettings() {
    SettingsStore& store = SettingsStore::instance();
    for (int i : kFileOrder) {
        const SelectionCVar& row = kCVars[i];
        if (row.isColor)
            store.writeColorRGBA(row.group, row.key, getColor(row.name));
        else
            store.writeValue(row.group, row.key, getFlag(row.name));
    }
}

void setSelectionsShow(bool show) { setFlag("Selections.Show", show); }
void setRendererShowHoverEffect(bool show) { setFlag("Renderer.ShowHoverEffect", show); }
void setRendererShowCrosshair(bool show) { setFlag("Renderer.ShowCrosshair", show); }

bool getSelectionsShow() { return getFlag("Selections.Show"); }
ColorRGBA getSelectionsFirstColor() { return getColor("Selections.FirstColor"); }
ColorRGBA getSelectionsSecondColor() { return getColor("Selections.SecondColor"); }
bool getRendererShowHoverEffect() { return getFlag("Renderer.ShowHoverEffect"); }
ColorRGBA getRendererHoverEffectColor() { return getColor("Renderer.HoverEffectColor"); }
ColorRGBA getRendererInspectionColor() { return getColor("Renderer.InspectionColor"); }
bool getRendererShowCrosshair() { return getFlag("Renderer.ShowCrosshair"); }
ColorRGBA getRendererCrosshairColor() { return getColor("Renderer.CrosshairColor"); }
