#pragma once

#include "ui/dialogs/ImGuiLayerDialog.h"

#include <cstdint>

class StructureList;

// "Select By SOF": selects the current structure's atoms whose site occupation compares
// with a value in the chosen way. Select sends one SelectBySofEvent for the structure
// current at that moment (an empty reference when none is open).
class ImGuiLayerSelectBySOF : public ImGuiLayerDialog {
public:
    static constexpr const char* kTitle = "Select By SOF";
    static constexpr const char* kIdSuffix = "###SelectBySOF";
    static constexpr const char* kComparisons[] = {"< (Lower Than)", "<= (Lower Equal Than)", "== (Equal)",
                                                   "> (Greater Than)", ">= (Greater Equal Than)"};

    // structures null: the application context's list.
    explicit ImGuiLayerSelectBySOF(LayerStack* stack, StructureList* structures = nullptr);

    float sofValue = 0.5f;
    std::int32_t comparison = 0;
    std::uint8_t replaceSelection = 0;

private:
    void drawContent();
    void accept();

    StructureList* structures_;
};
