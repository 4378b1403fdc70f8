/*
 * Runs the shape comparison on an ideal octahedron and checks the ranking of the shapes, the donor
 * set text and inputs too small to compare.
 */
#include "ui/analysis/CShMWindow.h"

#include "scene/analysis/ShapeCatalogue.h"

#include <gtest/gtest.h>

namespace {

TEST(CShMComputeTest, AnOctahedralIronComesOutOctahedral) {
    ImGuiLayerCShM::Input input;
    // The first point is the centre, kept away from the origin so that distances must be taken
    // from it; the six oxygens lie 2 away along the axes.
    input.points = {{1, 1, 1}, {3, 1, 1}, {-1, 1, 1}, {1, 3, 1}, {1, -1, 1}, {1, 1, 3}, {1, 1, -1}};
    input.elements = {26, 8, 8, 8, 8, 8, 8};
    const ImGuiLayerCShM::Output out = ImGuiLayerCShM::compute(input, nullptr);
    ASSERT_EQ(out.rows.size(), 5u);  // the five CN-6 shapes
    EXPECT_EQ(shapeLabel(out.rows[0].shape), "OC-6");
    EXPECT_NEAR(out.rows[0].measure, 0.0, 1e-9);
    for (std::size_t n = 1; n < out.rows.size(); ++n) EXPECT_GE(out.rows[n].measure, out.rows[n - 1].measure);
    EXPECT_EQ(out.donorSetText, "Fe: O6 (Oh)");
    input.showSymmetry = false;
    EXPECT_EQ(ImGuiLayerCShM::compute(input, nullptr).donorSetText, "Fe: O6");
    // One ligand, or none: nothing to compare.
    input.points.resize(2);
    // Points and elements run in parallel and are cut to the same length.
    input.elements.resize(2);
    EXPECT_TRUE(ImGuiLayerCShM::compute(input, nullptr).rows.empty());
    EXPECT_TRUE(ImGuiLayerCShM::compute({}, nullptr).donorSetText.empty());
}

}  // namespace
