#pragma once

#include "scene/BondDeterminationSettings.h"

// The eight process-wide bond determination thresholds: CVars "Bonds.Threshold" to
// "Bonds.BVTMetallophilic", kept in the settings group "Bonds". New structures copy
// them into their own Scene::BondDeterminationSettings.
namespace BondSettings {

// Defines the CVars unless "Bonds.Threshold" already is, then loads all eight from
// the settings file. Start-up, GUI thread.
void defineCVars();
// Writes the current values to the settings file; nothing when "Bonds.Threshold" is
// not defined.
void save();

}  // namespace BondSettings

// The record from the current CVars; a CVar missing or of another kind gives its default.
Scene::BondDeterminationSettings bondDeterminationSettingsFromCVars();
