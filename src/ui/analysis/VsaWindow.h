#pragma once

#include "ui/analysis/AnalysisWindows.h"
#include "ui/analysis/BackgroundJob.h"
#include "ui/shell/PersistentLayers.h"

#include "scene/analysis/VsaCalculator.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class SettingsStore;
class Structure;

// "VSA": the visible solid angle of one atom with every other atom as a blocking
// sphere, and the clusters of unblocked directions. Computed off the GUI thread once per
// change of the atom, the structure or a setting.
class ImGuiLayerVSA : public PersistentLayer, public InspectableWindow {
public:
    static constexpr const char* kWindowName = "VSA###VSA";
    explicit ImGuiLayerVSA(LayerStack* stack);
    void onImGuiRender() override;
    void inspect(const std::weak_ptr<Structure>& structure, std::uint32_t entity) override;

    struct Settings {
        float maxDistance = 5.0f;  // Å, 1 to 100
        std::uint32_t gridSize = 12;  // 0 to 15
        bool covalentRadii = false;
    };
    // GridSize taken as unsigned and at most 15; MaxDistance clamped to [1, 100].
    static Settings loadSettings(SettingsStore& store);
    static void saveSettings(SettingsStore& store, const Settings& settings);
    // The calculator after computing the centre's solid angle among the obstacles.
    static VsaCalculator compute(const std::vector<VsaObstacle>& obstacles, const Settings& settings);
    // The table as the copy and save buttons write it: a line naming the atom and the
    // settings, then the Total and cluster rows in fixed columns. Empty without clusters.
    static std::string resultText(const VsaCalculator& calculator, float vsaPercent, std::string_view atomName,
                                  const Settings& settings);

    std::weak_ptr<Structure> structure;
    std::weak_ptr<Structure> computedFor;
    std::uint32_t selectedAtom = 0xFFFFFFFFu;
    std::uint32_t lastComputedAtom = 0xFFFFFFFFu;
    std::vector<std::uint32_t> neighbours;
    std::string statusText;
    VsaCalculator calculator;
    float vsaPercent = 100.0f;
    Settings settings;

private:
    void drawContent(Structure& structure);
    void startComputation(Structure& structure);
    void addUnblockedRays(Structure& structure);
    BackgroundJob<VsaCalculator> job_;
    bool stale_ = true;
};

std::unique_ptr<ImGuiLayerVSA> makeVsaLayer(LayerStack& stack);
