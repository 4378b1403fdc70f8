#pragma once

#include "ui/analysis/AnalysisWindows.h"
#include "ui/analysis/BackgroundJob.h"
#include "ui/shell/PersistentLayers.h"

#include "scene/analysis/ShapeMeasure.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class SettingsStore;
class Structure;

// "CShM": how close the coordination sphere of one atom (the atom and its bonded
// neighbours) comes to each reference shape of its coordination number, best first,
// with the donor set and its point group. The rows are computed off the GUI thread
// once per change of the atom, its bonds, the settings or the structure's refresh flag.
class ImGuiLayerCShM : public PersistentLayer, public InspectableWindow {
public:
    static constexpr const char* kWindowName = "CShM###CShM";
    explicit ImGuiLayerCShM(LayerStack* stack);
    void onImGuiRender() override;
    void inspect(const std::weak_ptr<Structure>& structure, std::uint32_t entity) override;

    void loadSettings(SettingsStore& store);
    void saveSettings(SettingsStore& store) const;
    void clearResults();

    // What a computation needs, read from the document on the GUI thread.
    struct Input {
        std::vector<ShapeMeasure::Point> points;  // the atom first
        std::vector<std::uint8_t> elements;       // of the points
        float symmetryThreshold = 0.001f;
        bool showSymmetry = true;
    };
    struct Output {
        std::vector<CShMResult> rows;
        std::string donorSetText;
    };
    // The rows and the donor line of a coordination sphere; stops early when asked.
    static Output compute(const Input& input, JobControl* control);

    std::weak_ptr<Structure> structure;
    std::weak_ptr<Structure> resultsStructure;
    std::uint32_t atom = 0xFFFFFFFFu;
    std::uint32_t resultsAtom = 0xFFFFFFFFu;
    std::vector<std::uint32_t> sphereBonds;
    std::vector<std::uint8_t> shapeIds;
    std::vector<CShMResult> results;
    std::string atomLabel = "(No atom selected)";
    std::string donorSetText;
    float symmetryThreshold = 0.001f;
    std::int32_t resultsCN = 0;
    std::int32_t popupRow = -1;
    bool showSymmetry = true;
    bool weakInteractions = false;

private:
    void drawContent(Structure& structure);
    void startComputation(Structure& structure);
    void addIdealizedPolyhedron(Structure& structure, const CShMResult& row);
    BackgroundJob<Output> job_;
    bool pending_ = false;  // a computation for the current atom is running
};

std::unique_ptr<ImGuiLayerCShM> makeCShMLayer(LayerStack& stack);
