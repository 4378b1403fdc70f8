/*
 * Defines nine CVars for the default view, fills them from the settings group "DefaultView" and
 * writes them back to it. The shared state is the SettingsStore singleton; nothing is kept here.
 * defineDefaultViewCVars() has to come first, since the other functions address the CVars by name
 * and expect the kinds given there. Loading and defining log a failure and go on with the next
 * CVar, while saving and getBackgroundDefaults() report an unreadable CVar as an internal error.
 */
#include "environment/DefaultViewSettings.h"

#include "environment/SettingsLog.h"
#include "environment/SettingsStore.h"

#include <fmt/format.h>

namespace {

// Loading and saving share this group and the same nine keys; renaming either on one side only
// would separate the saved values from the ones read back.
constexpr const char* kGroup = "DefaultView";

// These colours serve both as the CVar defaults and as the default argument when loading. The
// other defaults, such as 5 for BackgroundType and 2 for InitialStructure, are written out in both
// functions and must be changed together.
constexpr ColorRGB kFirstColor{0.8f, 0.8f, 0.8f};
constexpr ColorRGB kSecondColor{0.545f, 0.565f, 0.58f};

// For reads that can fail only through a programming error, such as a misspelt name or a getter of
// the wrong kind. The name is passed along only for the message.
template <class T>
T require(const CVarResult<T>& result, std::string_view name) {
    if (!result) settingsInternalError(fmt::format("The CVar '{:s}' is missing or of another kind.", name));
    return result.value;
}

void setOrLog(SettingsStore& store, const char* name, const CVarValue& value) {
    if (store.setCVar(name, value) != CVarError::Ok) logCouldNotSet(name);
}

} // namespace

std::string_view backgroundStyleLabel(BackgroundStyle style) {
    switch (style) {
    case BackgroundStyle::SingleColor: return "Single Color";
    case BackgroundStyle::VerticalGradient: return "Vertical Gradient";
    case BackgroundStyle::HorizontalGradient: return "Horizontal Gradient";
    case BackgroundStyle::VerticalGradientCentered: return "Vertical Gradient (Centered)";
    case BackgroundStyle::HorizontalGradientCentered: return "Horizontal Gradient (Centered)";
    case BackgroundStyle::SphericalGradient: return "Spherical Gradient";
    }
    // Reached only by a number that is no enumerator, such as a style cast from 6. The switch has
    // no default case, so compilers can warn when a new enumerator lacks a label.
    return {};
}

std::string_view initialStructureModeLabel(InitialStructureMode mode) {
    switch (mode) {
    case InitialStructureMode::Empty: return "Empty (No Atoms)";
    case InitialStructureMode::AsymmetricUnit: return "Asymmetric Unit";
    case InitialStructureMode::AsymmetricUnitWithFragments: return "Asymmetric Unit + Complete Fragments";
    case InitialStructureMode::UnitCell: return "Unit Cell";
    case InitialStructureMode::UnitCellWithFragments: return "Unit Cell + Complete Fragments";
    // In UTF-8 each multiplication sign takes two bytes, so "2×2×2" has a size() of 7, not 5; do
    // not use the size as a character count.
    case InitialStructureMode::Supercell222: return "2\u00d72\u00d72 Supercell";
    case InitialStructureMode::Supercell222WithFragments: return "2\u00d72\u00d72 Supercell + Complete Fragments";
    }
    return {};
}

void defineDefaultViewCVars() {
    SettingsStore& store = SettingsStore::instance();
    CVar definitions[] = {
        CVar("Default.View.BackgroundFirstColor", CVarValue::colorRGB(kFirstColor)),
        CVar("Default.View.BackgroundSecondColor", CVarValue::colorRGB(kSecondColor)),
        CVar("Default.View.BackgroundType", CVarValue::int32(5)),
        CVar("Default.View.InitialStructure", CVarValue::int32(2)),
        CVar("Default.View.CreateReferenceAxes", CVarValue::boolean(true)),
        CVar("Default.View.CreateUnitCellBox", CVarValue::boolean(false)),
        CVar("Default.View.CreateUnitCellLabels", CVarValue::boolean(false)),
        CVar("Default.View.CreateUnitCellVectors", CVarValue::boolean(false)),
        CVar("Default.View.ShowHydrogen", CVarValue::boolean(true)),
    };
    // Validators are attached by array position, so entries 0 to 3 must keep their order: a shift
    // would give a colour check to an Int32 CVar. The five booleans need none, as both of their
    // values are valid.
    definitions[0].validator = clampColorComponents;
    definitions[1].validator = clampColorComponents;
    definitions[2].validator = clampBackgroundStyle;
    definitions[3].validator = clampInitialStructure;
    for (const CVar& definition : definitions)
        if (store.defineCVar(definition) != CVarError::Ok) logCouldNotDefine(definition.name);
}

// Values go through setCVar() under the same kinds as in the definitions.
// BackgroundPresets::load() sets the first three CVars too, so whichever of the two runs later
// decides the background.
void loadDefaultViewSettings() {
    SettingsStore& store = SettingsStore::instance();
    setOrLog(store, "Default.View.BackgroundFirstColor",
             CVarValue::colorRGB(store.readColor(kGroup, "BackgroundFirstColor", kFirstColor)));
    setOrLog(store, "Default.View.BackgroundSecondColor",
             CVarValue::colorRGB(store.readColor(kGroup, "BackgroundSecondColor", kSecondColor)));
    setOrLog(store, "Default.View.BackgroundType", CVarValue::int32(store.readInt(kGroup, "BackgroundType", 5)));
    setOrLog(store, "Default.View.InitialStructure", CVarValue::int32(store.readInt(kGroup, "InitialStructure", 2)));
    setOrLog(store, "Default.View.CreateReferenceAxes",
             CVarValue::boolean(store.readBool(kGroup, "CreateReferenceAxes", true)));
    setOrLog(store, "Default.View.CreateUnitCellBox", CVarValue::boolean(store.readBool(kGroup, "CreateUnitCellBox", false)));
    setOrLog(store, "Default.View.CreateUnitCellVectors",
             CVarValue::boolean(store.readBool(kGroup, "CreateUnitCellVectors", false)));
    setOrLog(store, "Default.View.CreateUnitCellLabels",
             CVarValue::boolean(store.readBool(kGroup, "CreateUnitCellLabels", false)));
    setOrLog(store, "Default.View.ShowHydrogen", CVarValue::boolean(store.readBool(kGroup, "ShowHydrogen", true)));
}

void saveDefaultViewSettings() {
    SettingsStore& store = SettingsStore::instance();
    // Each helper uses one name for both the lookup and the error message, so the two cannot
    // differ.
    auto color = [&](const char* name) { return require(store.getColorRGB(name), name); };
    auto integer = [&](const char* name) { return require(store.getInt(name), name); };
    auto boolean = [&](const char* name) { return require(store.getBool(name), name); };

    // All nine values are handed over, including those still at their defaults. The key here is
    // the CVar name without its "Default.View." prefix.
    store.writeColor(kGroup, "BackgroundFirstColor", color("Default.View.BackgroundFirstColor"));
    store.writeColor(kGroup, "BackgroundSecondColor", color("Default.View.BackgroundSecondColor"));
    store.writeValue(kGroup, "BackgroundType", integer("Default.View.BackgroundType"));
    store.writeValue(kGroup, "InitialStructure", integer("Default.View.InitialStructure"));
    store.writeValue(kGroup, "CreateReferenceAxes", boolean("Default.View.CreateReferenceAxes"));
    store.writeValue(kGroup, "CreateUnitCellBox", boolean("Default.View.CreateUnitCellBox"));
    store.writeValue(kGroup, "CreateUnitCellVectors", boolean("Default.View.CreateUnitCellVectors"));
    store.writeValue(kGroup, "CreateUnitCellLabels", boolean("Default.View.CreateUnitCellLabels"));
    store.writeValue(kGroup, "ShowHydrogen", boolean("Default.View.ShowHydrogen"));
}

BackgroundDefaults getBackgroundDefaults() {
    SettingsStore& store = SettingsStore::instance();
    const ColorRGB first = require(store.getColorRGB("Default.View.BackgroundFirstColor"), "Default.View.BackgroundFirstColor");
    const ColorRGB second =
        require(store.getColorRGB("Default.View.BackgroundSecondColor"), "Default.View.BackgroundSecondColor");
    const std::int32_t style = require(store.getInt("Default.View.BackgroundType"), "Default.View.BackgroundType");
    BackgroundDefaults defaults;
    // The CVars hold three components, so the alpha is added here and the background is opaque.
    defaults.firstColor = {first[0], first[1], first[2], 1.0f};
    defaults.secondColor = {second[0], second[1], second[2], 1.0f};
    // The mask keeps the low byte and leaves the styles 0 to 5 unchanged; a value of 261 would
    // come out as 5.
    defaults.style = static_cast<std::uint8_t>(style & 0xFF);
    return defaults;
}
