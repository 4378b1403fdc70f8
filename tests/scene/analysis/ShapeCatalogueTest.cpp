/*
 * Checks the catalogue of ideal shapes through its lookups: ids by number of ligands, then
 * vertices, label, point group and name by id. Ids run from 1 to 88 in order of ligand count, 0
 * stands for a custom shape, and vertex 0 is the centre at the origin. The last test pins down
 * vertex positions and their order.
 */
#include <cmath>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "scene/analysis/ShapeCatalogue.h"

namespace {

TEST(ShapeCatalogueTest, EveryCoordinationNumberHasItsRunOfShapes) {
    const std::size_t counts[13] = {0, 0, 4, 4, 4, 5, 5, 7, 13, 13, 13, 7, 13};
    std::set<std::string> labels;
    std::size_t total = 0;
    for (std::size_t cn = 0; cn <= 13; ++cn) {
        const auto ids = shapesForVertexCount(cn);
        // The loop goes one past the table, so 13 must not index counts; no shapes are expected
        // there.
        EXPECT_EQ(ids.size(), cn <= 12 ? counts[cn] : 0u) << cn;
        for (std::uint8_t id : ids) {
            const auto v = idealShapeVertices(id);
            // One more than the ligand count, for the centre. It stops the test on failure because
            // the lines below index into the set.
            ASSERT_EQ(v.size(), cn + 1) << shapeLabel(id);
            EXPECT_EQ(v.front(), (std::array<double, 3>{0, 0, 0}));
            for (std::size_t i = 1; i < v.size(); ++i)
                EXPECT_GT(std::hypot(v[i][0], v[i][1], v[i][2]), 0.3) << shapeLabel(id);
            EXPECT_FALSE(shapePointGroup(id).empty());
            EXPECT_FALSE(shapeName(id).empty());
            labels.insert(std::string(shapeLabel(id)));
        }
        total += ids.size();
    }
    EXPECT_EQ(total, 88u);
    // As many distinct labels as ids means that no two shapes share a label.
    EXPECT_EQ(labels.size(), 88u);
    EXPECT_EQ(shapesForVertexCount(8).front(), 30);
    EXPECT_EQ(shapesForVertexCount(8).back(), 42);
}

TEST(ShapeCatalogueTest, TextsOfTheEnds) {
    EXPECT_EQ(shapeLabel(0), "Custom");
    EXPECT_EQ(shapePointGroup(0), "Custom");
    EXPECT_EQ(shapeName(0), "Custom");
    // Past the last id, 88, the texts are empty, unlike those of id 0, yet the vertices still hold
    // one point.
    EXPECT_TRUE(shapeLabel(89).empty());
    EXPECT_TRUE(shapeName(255).empty());
    EXPECT_EQ(idealShapeVertices(0).size(), 1u);
    EXPECT_EQ(idealShapeVertices(89).size(), 1u);
    EXPECT_EQ(shapeLabel(84), "IC-12");
    EXPECT_EQ(shapePointGroup(84), "Ih");
    EXPECT_EQ(shapePointGroup(1), "D∞h");
    // The names read correctly; the labels stay as stored in documents.
    EXPECT_EQ(shapeName(14), "Vacant octahedron / Johnson square pyramid (J1)");
    EXPECT_EQ(shapeName(24), "Hexagonal pyramid");
    EXPECT_EQ(shapeName(54), "Hula-hoop");
    EXPECT_EQ(shapeLabel(54), "HH-9");
}

TEST(ShapeCatalogueTest, RingRulesAndPyramidCentres) {
    // The antiprism's lower ring starts at 36°, the upper at 0°.
    const auto papr = idealShapeVertices(60);
    // Entry 0 is the centre, so the lower ring takes entries 1 to 5 and the upper ring starts at
    // 6.
    EXPECT_NEAR(papr[1][0], std::cos(36.0 * M_PI / 180.0), 1e-12);
    EXPECT_NEAR(papr[1][2], -0.5, 1e-12);
    EXPECT_NEAR(papr[6][0], 1.0, 1e-12);
    // Pyramids keep the centre in the plane of the base ring.
    for (std::uint8_t id : {19, 24, 31, 44, 57, 70, 77}) {
        const auto v = idealShapeVertices(id);
        // Starts at 2 because entry 1 is the apex, which lies off the base plane.
        for (std::size_t i = 2; i < v.size(); ++i) EXPECT_EQ(v[i][2], 0.0) << shapeLabel(id);
    }
    const auto right = idealShapeVertices(3);
    EXPECT_EQ(right[1], (std::array<double, 3>{1, 0, 0}));
    EXPECT_EQ(right[2], (std::array<double, 3>{0, 1, 0}));
    // The capped antiprism zig-zags: even vertices up, odd ones down.
    const auto capped = idealShapeVertices(73);
    EXPECT_EQ(capped[1][2], 0.5);
    EXPECT_EQ(capped[2][2], -0.5);
    EXPECT_EQ(capped[11][2], -1.11803399);
}

}  // namespace
