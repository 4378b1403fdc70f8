#pragma once

#include "environment/BackgroundDefaults.h"

#include <cstdint>
#include <string_view>

// The fill style of a view background.
enum class BackgroundStyle : std::uint8_t {
    SingleColor = 0,
    VerticalGradient = 1,
    HorizontalGradient = 2,
    VerticalGradientCentered = 3,
    HorizontalGradientCentered = 4,
    SphericalGradient = 5,
};
std::string_view backgroundStyleLabel(BackgroundStyle style);

// What is built after a file is loaded.
enum class InitialStructureMode : std::uint8_t {
    Empty = 0,
    AsymmetricUnit = 1,
    AsymmetricUnitWithFragments = 2,
    UnitCell = 3,
    UnitCellWithFragments = 4,
    Supercell222 = 5,
    Supercell222WithFragments = 6,
};
std::string_view initialStructureModeLabel(InitialStructureMode mode);

// The nine "Default.View." CVars and their mirror in the settings-file group "DefaultView".
void defineDefaultViewCVars();
void loadDefaultViewSettings();
void saveDefaultViewSettings();
BackgroundDefaults getBackgroundDefaults();
