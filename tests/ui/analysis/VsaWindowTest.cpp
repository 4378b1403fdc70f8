/*
 * Checks which directions around an atom stay visible past neighbouring spheres, how that result
 * is written as text, and how the stored settings are limited. The obstacles are placed so that
 * the outcome follows from geometry: none at all, a closed cage, or a belt that leaves two caps.
 * ImGuiLayerVSA::compute turns obstacles and settings into a VsaCalculator, whose rays and
 * clusters resultText then prints together with the same settings. The settings test works on the
 * shared SettingsStore and removes its group around each case.
 */
#include "ui/analysis/VsaWindow.h"

#include "environment/SettingsStore.h"

#include <QVariant>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

TEST(VsaWindowTest, IsolatedAndBuriedAtoms) {
    ImGuiLayerVSA::Settings settings;
    const VsaCalculator alone = ImGuiLayerVSA::compute({}, settings);
    ASSERT_EQ(alone.clusters.size(), 1u);
    EXPECT_EQ(alone.visibleRays.size(), std::size_t(alone.totalRays));
    EXPECT_EQ(alone.totalRays, 6765);  // grid 12
    EXPECT_DOUBLE_EQ(alone.clusters[0].ratio, 1.0);
    // Six spheres touching around the centre hide every direction.
    std::vector<VsaObstacle> cage;
    for (int axis = 0; axis < 3; ++axis)
        for (double sign : {-1.0, 1.0}) {
            VsaObstacle o;
            (axis == 0 ? o.x : axis == 1 ? o.y : o.z) = 1.2 * sign;
            o.radius = 1.2;
            cage.push_back(o);
        }
    const VsaCalculator buried = ImGuiLayerVSA::compute(cage, settings);
    EXPECT_TRUE(buried.visibleRays.empty());
    EXPECT_TRUE(buried.clusters.empty());
}

// The copied and saved text: the atom and the settings, then the rows as the table shows them.
TEST(VsaWindowTest, ResultTextListsTotalAndClusters) {
    ImGuiLayerVSA::Settings settings;
    const VsaCalculator alone = ImGuiLayerVSA::compute({}, settings);
    EXPECT_EQ(ImGuiLayerVSA::resultText(alone, 100.0f, "Na1", settings),
              "VSA of Na1 (max. ray distance 5.00 \u00C5, 6765 rays, van der Waals radii)\n"
              "Cluster            VSA      Rays\n"
              "Total          100.00%      6765\n"
              "Cluster 1      100.00%      6765\n");

    // A touching belt of spheres round the equator leaves the two polar caps apart.
    settings.gridSize = 9;
    settings.covalentRadii = true;
    settings.maxDistance = 2.5f;
    std::vector<VsaObstacle> belt;
    for (int n = 0; n < 12; ++n) {
        const double a = n * 3.14159265358979 / 6.0;
        // Seen from the centre, a sphere of radius 1 at distance 2 covers a cone of 30 degrees
        // half-angle. The centres are also 30 degrees apart, so neighbouring cones overlap and no
        // gap joins the two caps.
        belt.push_back({2.0 * std::cos(a), 2.0 * std::sin(a), 0.0, 1.0});
    }
    const VsaCalculator caps = ImGuiLayerVSA::compute(belt, settings);
    ASSERT_EQ(caps.clusters.size(), 2u);
    const float percent = float(100.0 * double(caps.visibleRays.size()) / caps.totalRays);
    const std::string text = ImGuiLayerVSA::resultText(caps, percent, "O1", settings);
    EXPECT_EQ(text.substr(0, text.find('\n')), "VSA of O1 (max. ray distance 2.50 \u00C5, 1597 rays, covalent radii)");
    std::vector<std::string> lines;
    // Collects only lines ended by a line feed. Five are expected: the title, the headings, the
    // total and two clusters.
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) lines.push_back(text.substr(at, end - at));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[2].substr(0, 12), "Total       ");
    EXPECT_EQ(lines[3].substr(0, 12), "Cluster 1   ");
    EXPECT_EQ(lines[4].substr(0, 12), "Cluster 2   ");
    long rays = 0;
    // The last nine characters lie inside the ray column, and std::stol skips the blanks before
    // the number. The cluster rows together may be off by one ray, whereas the total below must
    // match exactly.
    for (std::size_t n = 3; n < 5; ++n) rays += std::stol(lines[n].substr(lines[n].size() - 9));
    EXPECT_NEAR(double(rays), double(caps.visibleRays.size()), 1.0);
    EXPECT_EQ(std::stol(lines[2].substr(lines[2].size() - 9)), long(caps.visibleRays.size()));

    // Nothing visible, nothing to copy.
    const VsaCalculator none;
    EXPECT_EQ(ImGuiLayerVSA::resultText(none, 0.0f, "Na1", settings), "");
}

TEST(VsaWindowTest, StoredSettingsAreLimited) {
    SettingsStore& store = SettingsStore::instance();
    const struct {
        QVariant grid, distance;
        std::uint32_t expectGrid;
        float expectDistance;
    } cases[] = {{20, 0.0f, 15, 1.0f}, {-1, 500.0f, 15, 100.0f}, {QVariant(), QVariant(), 12, 5.0f}, {3, 7.5f, 3, 7.5f}};
    for (const auto& c : cases) {
        store.removeGroup("VSA");
        if (c.grid.isValid()) store.writeValue("VSA", "GridSize", c.grid);
        if (c.distance.isValid()) store.writeValue("VSA", "MaxDistance", c.distance);
        const ImGuiLayerVSA::Settings read = ImGuiLayerVSA::loadSettings(store);
        EXPECT_EQ(read.gridSize, c.expectGrid);
        EXPECT_FLOAT_EQ(read.maxDistance, c.expectDistance);
        EXPECT_FALSE(read.covalentRadii);
    }
    store.removeGroup("VSA");
}

}  // namespace
