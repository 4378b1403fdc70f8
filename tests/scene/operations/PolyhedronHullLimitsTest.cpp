/*
 * Checks what buildConvexHull reports and leaves behind when its input is too large to finish, has
 * no volume or has too few points. Both tests walk a table of cases, build a fresh hull for each
 * one and compare its status, vertex count and faces.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "scene/operations/PolyhedronHull.h"

namespace {

using Scene::Vec3f;

// Evenly spread points on a sphere: every one is a hull vertex, at most 2n − 4 triangles.
std::vector<Vec3f> sphere(int n) {
    std::vector<Vec3f> out;
    const double golden = 3.14159265358979323846 * (3.0 - std::sqrt(5.0));
    for (int i = 0; i < n; ++i) {
        // The half step keeps z off the poles, so r stays above zero: for n = 200, z runs from
        // 0.995 down to -0.995.
        const double z = 1.0 - 2.0 * (i + 0.5) / n, r = std::sqrt(1.0 - z * z), a = golden * i;
        out.push_back({static_cast<float>(3.0 * r * std::cos(a)), static_cast<float>(3.0 * r * std::sin(a)),
                       static_cast<float>(3.0 * z)});
    }
    return out;
}

// The wrap stops after 1000 passes and keeps the faces found so far.
TEST(PolyhedronHullLimits, WrapStopsAfterAThousandPasses) {
    // By the 2n − 4 bound, 200 points give at most 396 triangles, while 1200 could give 2396, far
    // more than the passes allow.
    const struct {
        int points;
        HullStatus status;
    } cases[] = {{200, HullStatus::Complete}, {1200, HullStatus::IterationLimit}};
    for (const auto& c : cases) {
        Scene::PolyhedronHullComponent hull;
        buildConvexHull(hull, sphere(c.points), {0, 0, 0});
        EXPECT_EQ(hull.status, static_cast<std::int32_t>(c.status)) << c.points;
        EXPECT_EQ(hull.vertices.size(), static_cast<std::size_t>(c.points));
        EXPECT_FALSE(hull.faces.empty());
        // Strictly below 2n − 3 means at most 2n − 4, which also holds for a wrap that was cut
        // short.
        EXPECT_LT(hull.faces.size(), static_cast<std::size_t>(2 * c.points - 3));
    }
}

TEST(PolyhedronHullLimits, DegenerateSetsKeepTheirVertices) {
    const struct {
        const char* name;
        std::vector<Vec3f> points;
        HullStatus status;
        // Expected size of hull.vertices: degenerate sets keep all four points, even coinciding
        // ones, but a set of three is rejected with none stored.
        std::size_t vertices;
    } cases[] = {
        {"AllAtTheCentre", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, HullStatus::Degenerate, 4},
        {"Collinear", {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}}, HullStatus::Degenerate, 4},
        {"Three", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, HullStatus::BadVertexCount, 0},
        {"Tetrahedron", {{1, 1, 1}, {-1, -1, 1}, {-1, 1, -1}, {1, -1, -1}}, HullStatus::Complete, 4},
    };
    for (const auto& c : cases) {
        Scene::PolyhedronHullComponent hull;
        buildConvexHull(hull, c.points, {0, 0, 0});
        EXPECT_EQ(hull.status, static_cast<std::int32_t>(c.status)) << c.name;
        EXPECT_EQ(hull.vertices.size(), c.vertices) << c.name;
        if (c.status != HullStatus::Complete) {
            EXPECT_TRUE(hull.faces.empty()) << c.name;
        }
    }
}

}  // namespace
