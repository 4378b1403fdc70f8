#pragma once

#include "scene/StructureCallbacks.h"

#include <nlohmann/json_fwd.hpp>

class OpenStructures;

// The callbacks every open file's structures use: element data, background defaults,
// bond designs and bond thresholds from the process-wide settings and reference data.
StructureCallbacks applicationStructureCallbacks();

// Loads the reference data at start-up and makes new files use the callbacks above.
void loadReferenceDataAndCallbacks();

// "activeStructure" (when not the first), the program header and "file" {uuid,
// revision, created, lastSaved} of a native document. Takes the list's listMutex.
void writeDocumentInfo(OpenStructures& structures, nlohmann::json& document);
