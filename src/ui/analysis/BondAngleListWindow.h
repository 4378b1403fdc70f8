#pragma once

#include "ui/analysis/BondAngleListRules.h"
#include "ui/analysis/MultiSelect.h"
#include "ui/shell/PersistentLayers.h"

#include <memory>
#include <string>
#include <vector>

class Structure;

// "Bond Angles": the angles between bonds that share an atom, from the structure's
// bond-angle table; rows select the angle's atom and bonds, the middle button centres
// the view on the vertex, and the list copies in five formats.
class ImGuiLayerBondAngles : public PersistentLayer {
public:
    static constexpr const char* kWindowName = "Bond Angles###BondAngles";
    explicit ImGuiLayerBondAngles(LayerStack* stack);
    void onImGuiRender() override;

    void rebuildRows(Structure& structure, const std::vector<BondAngleRow>& table);
    void applySelectionRequests(Structure& structure, const std::vector<SelectionRequest>& requests);
    bool angleSelected(Structure& structure, const BondAngleRow& row) const;

    std::weak_ptr<Structure> structure;
    std::vector<BondAngleRow> rows;
    std::string lastFilter = "##nothing";
    std::string filter;
    BondAngleListRules::Settings settings;
    bool rowsDirty = true;
    bool resortPending = true;

private:
    void drawContent();
    void drawTable(Structure& structure);
    void reset();
    MultiSelect multiSelect_;
    std::vector<AtomListRules::SortColumn> sortColumns_;
};

std::unique_ptr<ImGuiLayerBondAngles> makeBondAngleListLayer(LayerStack& stack);
