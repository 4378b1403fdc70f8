#pragma once

#include "ui/shell/PersistentLayers.h"

#include "scene/Composition.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Structure;

// "CHN": the sum formula and the mass fractions of a chosen set of atoms of the current
// structure, and their analysis line for the clipboard. Recomputed when the set, the
// filter or the structure changes, or the summed mass of the set does.
class ImGuiLayerCHN : public PersistentLayer {
public:
    static constexpr const char* kWindowName = "CHN###CHN";
    explicit ImGuiLayerCHN(LayerStack* stack);
    void onImGuiRender() override;
    void copyAnalysis();
    // Reads the set of the mode; recomputes when marked or when its mass changed.
    void refresh(Structure& structure);

    std::weak_ptr<Structure> structure;
    std::vector<ElementStatistic> elementRows;
    std::string sumFormula;
    double totalMass = 0.0;
    std::int32_t mode = 0;
    std::int32_t filter = 0;
    bool dirty = true;

private:
    void drawContent(Structure& structure);
};
