#pragma once

#include "ui/dialogs/ImGuiLayerDialog.h"

#include <array>
#include <cstdint>
#include <string>

class StructureList;

// "Calculate Electron Density": the promolecule density of the current structure's cell
// on a grid. Calculate sends one CalculateElectronDensityEvent for the structure current
// at that moment; it stays disabled for a grid the calculation does not take.
class ImGuiLayerCalculateElectronDensity : public ImGuiLayerDialog {
public:
    static constexpr const char* kTitle = "Calculate Electron Density";
    static constexpr const char* kIdSuffix = "###CalculateElectronDensity";

    // structures null: the application context's list.
    explicit ImGuiLayerCalculateElectronDensity(LayerStack* stack, StructureList* structures = nullptr);

    std::int32_t filterMode = 0;  // 0 all atoms, 1 selected only, 2 all but the selected
    float gridResolution = 0.25f;
    float cutoffRadius = 5.0f;
    std::array<float, 3> origin{0.0f, 0.0f, 0.0f};
    // The "Grid Points:" row as the last frame showed it.
    std::string gridPoints;

private:
    void drawContent();
    void accept();

    StructureList* structures_;
};
