#pragma once

#include "ui/dialogs/ImGuiLayerDialog.h"

#include <array>
#include <cstdint>
#include <string>

class StructureList;

// "Calculate Surface": a van der Waals, void-space or contact surface of the current
// structure's cell on a grid. Calculate sends one CalculateSurfaceEvent for the
// structure current at that moment; it stays disabled for a grid the calculation does
// not take.
class ImGuiLayerCalculateSurface : public ImGuiLayerDialog {
public:
    static constexpr const char* kTitle = "Calculate Surface";
    static constexpr const char* kIdSuffix = "###CalculateSurface";

    // structures null: the application context's list.
    explicit ImGuiLayerCalculateSurface(LayerStack* stack, StructureList* structures = nullptr);

    std::int32_t surfaceType = 2;  // 0 van der Waals, 1 void space, 2 contact surface
    float probeRadius = 1.2f;
    float gridResolution = 0.25f;
    std::array<float, 3> origin{0.0f, 0.0f, 0.0f};
    std::int32_t filterMode = 0;  // 0 all atoms, 1 selected only, 2 all but the selected
    // The "Grid Points:" row as the last frame showed it.
    std::string gridPoints;

private:
    void drawContent();
    void accept();

    StructureList* structures_;
};
