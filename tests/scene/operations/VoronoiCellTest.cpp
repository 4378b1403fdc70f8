/*
 * Checks computeVoronoiCell on neighbour sets whose cells can be worked out by hand. Each call
 * fills a fresh result, and its status tells which other fields are worth comparing: a closed cell
 * has exact geometry, an open one only needs some, a failed one has no vertices.
 */
#include "scene/operations/VoronoiCell.h"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

namespace {

using Scene::Vec3f;

std::vector<Vec3f> shifted(const std::vector<Vec3f>& points, const Vec3f& by) {
    std::vector<Vec3f> out;
    for (const Vec3f& p : points) out.push_back({p[0] + by[0], p[1] + by[1], p[2] + by[2]});
    return out;
}

// Each point lies 2 from the origin, so its bisecting plane lies at 1. The six planes bound a cube
// of edge 2, with volume 8 and corners at ±1.
const std::vector<Vec3f> kOctahedron{{2, 0, 0}, {-2, 0, 0}, {0, 2, 0}, {0, -2, 0}, {0, 0, 2}, {0, 0, -2}};

TEST(VoronoiCellTest, SixNeighboursCutTheUnitCube) {
    for (const Vec3f centre : {Vec3f{0, 0, 0}, Vec3f{5, 5, 5}}) {
        VoronoiCellResult r;
        computeVoronoiCell(r, shifted(kOctahedron, centre), centre);
        EXPECT_EQ(r.status, static_cast<std::int32_t>(VoronoiCellStatus::Closed));
        EXPECT_NEAR(r.volume, 8.0f, 1e-4f);
        // This is the distance to the neighbours, not to the corners, which would be about 1.73.
        EXPECT_FLOAT_EQ(r.maxDistance, 2.0f);
        ASSERT_EQ(r.vertices.size(), 8u);
        for (const Vec3f& v : r.vertices)
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(std::fabs(v[k] - centre[k]), 1.0f, 1e-5f);
        // Neighbours come back relative to the centre, so the shifted run gives the same vector.
        EXPECT_EQ(r.neighbours.front(), (Vec3f{2, 0, 0}));
    }
}

TEST(VoronoiCellTest, OneSidedNeighboursLeaveTheCellOpen) {
    VoronoiCellResult r;
    // All four lie at x = 2, so no plane closes the cell towards negative x.
    computeVoronoiCell(r, {{2, 0, 0}, {2, 1, 0}, {2, 0, 1}, {2, 1, 1}}, {0, 0, 0});
    EXPECT_EQ(r.status, static_cast<std::int32_t>(VoronoiCellStatus::Unbounded));
    EXPECT_FALSE(r.vertices.empty());
    EXPECT_GT(r.volume, 0.0f);
}

TEST(VoronoiCellTest, RefusedInputs) {
    const struct {
        const char* name;
        std::vector<Vec3f> neighbours;
    } cases[] = {
        {"ThreeNeighbours", {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}},
        {"AllWithin0.9", {{0.9f, 0, 0}, {-0.9f, 0, 0}, {0, 0.9f, 0}, {0, -0.9f, 0}, {0, 0, 0.9f}}},
        {"None", {}},
    };
    for (const auto& c : cases) {
        VoronoiCellResult r;
        computeVoronoiCell(r, c.neighbours, {0, 0, 0});
        EXPECT_EQ(r.status, static_cast<std::int32_t>(VoronoiCellStatus::Failed)) << c.name;
        EXPECT_TRUE(r.vertices.empty()) << c.name;
    }
}

}  // namespace
