#pragma once

#include "ui/analysis/AnalysisWindows.h"
#include "ui/analysis/BvsRules.h"
#include "ui/shell/PersistentLayers.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class SettingsStore;
class Structure;

// "BVS": the bond valence sum of one atom, bond by bond, by the chosen reference for R0.
// Recomputed only when its atom, the atom's oxidation state, the method or B changes, an
// inspect event points it, or the structure asks for a refresh.
class ImGuiLayerBVS : public PersistentLayer, public InspectableWindow {
public:
    static constexpr const char* kWindowName = "BVS###BVS";
    explicit ImGuiLayerBVS(LayerStack* stack);
    void onImGuiRender() override;

    void loadSettings(SettingsStore& store) { settings = BvsRules::loadSettings(store); }
    void saveSettings(SettingsStore& store) const { BvsRules::saveSettings(store, settings); }
    // Points the window at an atom (or a polyhedron, whose centre it takes); the null
    // entity for none.
    void inspect(const std::weak_ptr<Structure>& structure, std::uint32_t entity) override;
    void invalidate() { atomBonds.clear(); computed = false; }
    // Rows for the atom; locks: takes the structure's locks itself.
    void recompute(Structure& structure);

    std::weak_ptr<Structure> structure;
    std::weak_ptr<Structure> shownStructure;
    std::uint32_t atom = 0xFFFFFFFFu;
    std::vector<std::uint32_t> atomBonds;
    BvsRules::Result result;
    std::string atomLabel;
    BvsRules::Settings settings;
    std::int8_t atomOxidationState = 0;
    bool computed = false;

private:
    void drawContent(Structure& structure);
};

std::unique_ptr<ImGuiLayerBVS> makeBvsLayer(LayerStack& stack);
