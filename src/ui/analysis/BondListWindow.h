#pragma once

#include "ui/analysis/BondListRules.h"
#include "ui/analysis/MultiSelect.h"
#include "ui/shell/PersistentLayers.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class SettingsStore;
class Structure;

// "Bonds": the bonds of the active structure in a sortable table filtered by label and
// type; rows select bonds, a click inspects one, the middle button centres the view on
// it, and the list copies in five formats.
class ImGuiLayerBonds : public PersistentLayer {
public:
    static constexpr const char* kWindowName = "Bonds###Bonds";
    explicit ImGuiLayerBonds(LayerStack* stack);
    void onImGuiRender() override;

    void rebuildRows(Structure& structure, const std::vector<std::uint32_t>& source);
    void sortRows(Structure& structure, const std::vector<AtomListRules::SortColumn>& columns);
    std::vector<BondListRules::Row> copyRows(Structure& structure) const;
    void applySelectionRequests(Structure& structure, const std::vector<SelectionRequest>& requests);

    std::weak_ptr<Structure> structure;
    std::vector<std::uint32_t> rows;
    std::string filter;
    std::string lastFilter = "##nothing";
    BondListRules::Settings settings;
    // The source list the rows were last built from.
    std::vector<std::uint32_t> listedSource;
    bool rowsDirty = true;
    bool resortPending = true;

private:
    void drawContent();
    void drawTable(Structure& structure);
    void drawSettingsPopup();
    void reset();
    MultiSelect multiSelect_;
};

std::unique_ptr<ImGuiLayerBonds> makeBondListLayer(LayerStack& stack);
