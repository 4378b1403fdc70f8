#pragma once

#include "scene/BondDeterminationSettings.h"
#include "ui/dialogs/ImGuiLayerDialog.h"

#include <cstdint>

class StructureList;

// "Determine Bonds": the current structure's own bond thresholds. Apply and OK store
// them back into the structure current at that moment and send one DetermineBondsEvent
// each; OK also closes. The program-wide defaults are the Settings window's.
class ImGuiLayerDetermineBonds : public ImGuiLayerDialog {
public:
    static constexpr const char* kTitle = "Determine Bonds";
    static constexpr const char* kIdSuffix = "###DetermineBonds";

    // structures null: the application context's list.
    explicit ImGuiLayerDetermineBonds(LayerStack* stack, StructureList* structures = nullptr);

    // The steps of Apply and OK.
    void apply();

    Scene::BondDeterminationSettings settings;
    std::uint8_t replaceExistingBonds = 1;
    std::uint8_t updateMoleculeDefinitions = 1;

private:
    void drawContent();
    void drawRow(float Scene::BondDeterminationSettings::*field, float fieldX);

    StructureList* structures_;
};
