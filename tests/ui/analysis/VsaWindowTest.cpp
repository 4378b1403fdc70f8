#include "ui/analysis/VsaWindow.h"

#include "environment/SettingsStore.h"

#include <QVariant>
#include <gtest/gtest.h>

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
