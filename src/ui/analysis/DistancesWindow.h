#pragma once

#include "ui/analysis/PlotWidget.h"
#include "ui/shell/PersistentLayers.h"

#include <cstdint>
#include <memory>
#include <vector>

class Structure;

// "Distances": the histogram of interatomic distances up to 5 Å for each element pair
// of a structure, with the pair's bond-distance limits, and the non-empty bins in a
// table. The statistics live in the structure and are computed again after any change
// of its atoms or bonds.
class ImGuiLayerDistances : public PersistentLayer {
public:
    static constexpr const char* kWindowName = "Distances###Distances";
    explicit ImGuiLayerDistances(LayerStack* stack);
    void onImGuiRender() override;

    std::weak_ptr<Structure> structure;
    std::vector<float> highlightX, highlightY;
    float yMax = 1.0f;
    std::int32_t selectedType = 0;
    bool structureChanged = true;
    bool refitY = true;
    bool resetZoom = false;
    bool showBondLimits = true;

private:
    PlotWidget plot_;
};
