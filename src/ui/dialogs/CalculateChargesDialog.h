#pragma once

#include "ui/dialogs/ImGuiLayerDialog.h"

#include <cstdint>

class StructureList;

// "Calculate Charges": method, total charge and the dipole moment's convention for the
// charge equilibration of the current structure. Calculate sends one
// CalculateChargesEvent for the structure current at that moment.
class ImGuiLayerCalculateCharges : public ImGuiLayerDialog {
public:
    static constexpr const char* kTitle = "Calculate Charges";
    static constexpr const char* kIdSuffix = "###CalculateCharges";

    // structures null: the application context's list.
    explicit ImGuiLayerCalculateCharges(LayerStack* stack, StructureList* structures = nullptr);

    float totalCharge = 0.0f;
    std::int32_t method = 1;  // 0 QEq, 1 QEq-H
    bool selectionOnly = false;
    bool dipoleMoment = false;
    bool chemistryConvention = true;

private:
    void drawContent();
    void accept();

    StructureList* structures_;
};
