#pragma once

#include "ui/shell/ImGuiLayer.h"

#include <memory>

class LayerStack;
class Structure;

// The question before a structure is put back to its initial state. The structure is
// fixed when the question is made, so the answer never lands on whichever structure
// became current meanwhile. "Yes" queues the reset, "No" just closes.
class ImGuiLayerResetStructure : public ImGuiLayer {
public:
    static constexpr const char* kPopupName = "Reset Structure?###resetStructure";
    static constexpr const char* kQuestion = "Do you want to reset the structure to its initial state?";
    static constexpr std::uint32_t kDrawOrderKey = 101;
    static constexpr float kButtonWidth = 80.0f;
    static constexpr float kButtonGap = 8.0f;

    ImGuiLayerResetStructure(LayerStack* stack, std::weak_ptr<Structure> structure);
    void onImGuiRender() override;

    std::weak_ptr<Structure> structure;

private:
    void drawBody();

    bool opened_ = false;
};
