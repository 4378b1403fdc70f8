#pragma once

#include "scene/StructureCallbacks.h"

// Start-up's reference-data step, on the main thread before any window exists:
// atomic data, bond designs, the bond determination CVars, the bond-valence table.
void loadReferenceTables();

// The reference-data part of saving all settings at the tear-down of the main window:
// atomic-data overrides, bond designs, bond settings, bond-valence parameters.
void saveReferenceTables();

// Sets the element, bond-design and bond-settings lookups of a structure's callbacks
// to the process-wide reference data; the other callbacks are left as they are.
void setReferenceDataCallbacks(StructureCallbacks& callbacks);
