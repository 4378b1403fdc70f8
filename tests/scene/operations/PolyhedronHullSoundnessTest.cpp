#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "scene/operations/PolyhedronHull.h"

using Scene::PolyhedronHullComponent;
using Scene::Vec3f;
using Scene::operator-;

namespace {

std::vector<Vec3f> randomSphere(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> g(0.0, 1.0);
    std::vector<Vec3f> out;
    while (static_cast<int>(out.size()) < n) {
        const double x = g(rng), y = g(rng), z = g(rng), l = std::sqrt(x * x + y * y + z * z);
        if (l < 1e-6) continue;
        out.push_back({static_cast<float>(3 * x / l), static_cast<float>(3 * y / l), static_cast<float>(3 * z / l)});
    }
    return out;
}

std::vector<Vec3f> spiralSphere(int n) {
    std::vector<Vec3f> out;
    const double golden = 3.14159265358979323846 * (3.0 - std::sqrt(5.0));
    for (int i = 0; i < n; ++i) {
        const double z = 1.0 - 2.0 * (i + 0.5) / n, r = std::sqrt(1.0 - z * z), a = golden * i;
        out.push_back({static_cast<float>(3.0 * r * std::cos(a)), static_cast<float>(3.0 * r * std::sin(a)),
                       static_cast<float>(3.0 * z)});
    }
    return out;
}

std::vector<Vec3f> cubeWithFaceCentres() {
    std::vector<Vec3f> p;
    for (float x : {-1.0f, 1.0f})
        for (float y : {-1.0f, 1.0f})
            for (float z : {-1.0f, 1.0f}) p.push_back({x, y, z});
    for (int a = 0; a < 3; ++a)
        for (float s : {-1.0f, 1.0f}) {
            Vec3f v{0, 0, 0};
            v[a] = s;
            p.push_back(v);
        }
    return p;
}

// A thin random slab: its top and bottom are patches of nearly parallel triangles.
std::vector<Vec3f> slab(float thickness) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-1, 1);
    std::vector<Vec3f> p;
    for (int i = 0; i < 30; ++i) p.push_back({u(rng) * 3, u(rng) * 3, u(rng) * thickness});
    return p;
}

// Triangles of the exact hull of points in general position, every triple tested in double; with a
// margin, only those that every other point stays clear of by that distance.
std::vector<std::array<int, 3>> bruteForceTriangles(const std::vector<Vec3f>& p, double margin = 0.0) {
    std::vector<std::array<int, 3>> out;
    const int n = static_cast<int>(p.size());
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            for (int k = j + 1; k < n; ++k) {
                double u[3], w[3], nn[3];
                for (int c = 0; c < 3; ++c) u[c] = double(p[j][c]) - p[i][c], w[c] = double(p[k][c]) - p[i][c];
                nn[0] = u[1] * w[2] - u[2] * w[1], nn[1] = u[2] * w[0] - u[0] * w[2], nn[2] = u[0] * w[1] - u[1] * w[0];
                const double length = std::sqrt(nn[0] * nn[0] + nn[1] * nn[1] + nn[2] * nn[2]);
                const double limit = std::max(1e-9, margin * length);
                int above = 0, below = 0, close = 0;
                for (int m = 0; m < n; ++m) {
                    if (m == i || m == j || m == k) continue;
                    double s = 0;
                    for (int c = 0; c < 3; ++c) s += nn[c] * (double(p[m][c]) - p[i][c]);
                    above += s > 1e-9 ? 1 : 0;
                    below += s < -1e-9 ? 1 : 0;
                    close += std::fabs(s) <= limit ? 1 : 0;
                }
                if ((above == 0 || below == 0) && (margin == 0.0 || close == 0)) out.push_back({i, j, k});
            }
    return out;
}

struct SoundCase {
    std::string name;
    std::vector<Vec3f> points;
    std::vector<int> extreme;    // empty: every point; {-1}: corners of hull triangles every point clears by 0.01
    std::vector<int> interior;   // points no face may use
    bool generalPosition = false;  // compare with the brute-force triangles
    float tolerance = 1e-4f;       // merged faces bend by up to this much over the set's size
};

std::vector<SoundCase> soundCases() {
    std::vector<SoundCase> cases;
    cases.push_back({"RandomSphere20", randomSphere(20, 7), {}, {}, true, 0.02f});
    cases.push_back({"RandomSphere60", randomSphere(60, 12345), {}, {}, true, 0.02f});
    cases.push_back({"RandomSphere200", randomSphere(200, 7), {}, {}, false, 0.02f});
    cases.push_back({"SpiralSphere200", spiralSphere(200), {}, {}, false, 0.02f});
    cases.push_back({"CubeWithFaceCentres", cubeWithFaceCentres(), {0, 1, 2, 3, 4, 5, 6, 7}, {8, 9, 10, 11, 12, 13}});
    cases.push_back({"Octahedron", {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}, {}, {}, true});
    // A corner less than 1e-3 off the plane of its neighbours may be wrapped over within the tolerances.
    cases.push_back({"NearlyFlatSlab", slab(0.3f), {-1}, {}, false, 0.02f});
    return cases;
}

class PolyhedronHullSoundness : public ::testing::TestWithParam<SoundCase> {};

TEST_P(PolyhedronHullSoundness, ClosedConvexAndKeepsEveryExtremePoint) {
    const SoundCase& c = GetParam();
    PolyhedronHullComponent hull;
    buildConvexHull(hull, c.points, {0, 0, 0});
    ASSERT_EQ(hull.status, static_cast<std::int32_t>(HullStatus::Complete));
    ASSERT_EQ(hull.planar, 0);

    float size = 0.0f;
    for (const Vec3f& v : hull.vertices) size = std::max(size, std::sqrt(Scene::dot(v, v)));

    // Convexity: every input point lies on the inner side of every face plane.
    std::set<std::uint16_t> used;
    std::map<std::pair<int, int>, int> edgeUses;
    for (const auto& f : hull.faces) {
        ASSERT_GE(f.indices.size(), 3u);
        const Vec3f& p0 = hull.vertices[f.indices.front()];
        for (const Vec3f& v : hull.vertices) EXPECT_LT(Scene::dot(v - p0, f.normal), c.tolerance * size) << c.name;
        for (std::size_t i = 0; i < f.indices.size(); ++i) {
            used.insert(f.indices[i]);
            ++edgeUses[std::minmax<int>(f.indices[i], f.indices[(i + 1) % f.indices.size()])];
        }
    }
    // A closed surface: every side is shared by exactly two faces, and V − E + F = 2.
    for (const auto& [edge, uses] : edgeUses) EXPECT_EQ(uses, 2) << c.name << " edge " << edge.first << "-" << edge.second;
    EXPECT_EQ(static_cast<long>(used.size()) - static_cast<long>(edgeUses.size()) + static_cast<long>(hull.faces.size()), 2)
        << c.name;
    EXPECT_EQ(hull.edges.size(), 2 * edgeUses.size()) << c.name;

    std::vector<std::array<int, 3>> exact;
    if (c.generalPosition) exact = bruteForceTriangles(c.points);
    std::set<int> extreme(c.extreme.begin(), c.extreme.end());
    if (c.extreme.empty())
        for (int i = 0; i < static_cast<int>(c.points.size()); ++i) extreme.insert(i);
    if (extreme.count(-1) != 0) {
        extreme.clear();
        for (const auto& t : bruteForceTriangles(c.points, 0.01)) extreme.insert(t.begin(), t.end());
        EXPECT_GE(extreme.size(), 8u) << c.name;
    }
    for (int i : extreme) EXPECT_EQ(used.count(static_cast<std::uint16_t>(i)), 1u) << c.name << " lost point " << i;
    for (int i : c.interior) EXPECT_EQ(used.count(static_cast<std::uint16_t>(i)), 0u) << c.name << " uses point " << i;

    // Merging near-coplanar neighbours lowers the face count but not the triangles they stand for.
    std::size_t triangles = 0;
    for (const auto& f : hull.faces) triangles += f.indices.size() - 2;
    EXPECT_EQ(triangles, 2 * used.size() - 4) << c.name;
    if (c.generalPosition) {
        EXPECT_EQ(triangles, exact.size()) << c.name;
        for (const auto& t : exact) {
            const bool inOneFace = std::any_of(hull.faces.begin(), hull.faces.end(), [&](const auto& f) {
                return std::all_of(t.begin(), t.end(), [&](int v) {
                    return std::find(f.indices.begin(), f.indices.end(), v) != f.indices.end();
                });
            });
            EXPECT_TRUE(inOneFace) << c.name << " misses triangle " << t[0] << " " << t[1] << " " << t[2];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(PointSets, PolyhedronHullSoundness, ::testing::ValuesIn(soundCases()),
                         [](const ::testing::TestParamInfo<SoundCase>& param) { return param.param.name; });

// 200 spiral points on a sphere: all 396 triangles are found; 55 pairs of them lie within the
// merge angle of each other and become quadrilaterals, which is why the hull has 341 faces.
TEST(PolyhedronHullSoundness, SpiralSphereMergesNearlyCoplanarPairs) {
    PolyhedronHullComponent hull;
    buildConvexHull(hull, spiralSphere(200), {0, 0, 0});
    std::map<std::size_t, int> sizes;
    for (const auto& f : hull.faces) ++sizes[f.indices.size()];
    EXPECT_EQ(hull.faces.size(), 341u);
    EXPECT_EQ(sizes, (std::map<std::size_t, int>{{3, 286}, {4, 55}}));
}

// The outline of a flat set is its convex outline: no point outside the polygon, none skipped.
TEST(PolyhedronHullSoundness, FlatSetOutlineEnclosesEveryPoint) {
    const std::vector<Vec3f> points = slab(0.01f);
    PolyhedronHullComponent hull;
    buildConvexHull(hull, points, {0, 0, 0});
    ASSERT_EQ(hull.planar, 1);
    ASSERT_EQ(hull.faces.size(), 1u);
    const auto& polygon = hull.faces[0].indices;
    ASSERT_GE(polygon.size(), 3u);
    EXPECT_EQ(hull.edges.size(), 2 * polygon.size());
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const Vec3f& a = hull.vertices[polygon[i]];
        const Vec3f& b = hull.vertices[polygon[(i + 1) % polygon.size()]];
        for (const Vec3f& p : hull.vertices) {
            const Vec3f side = Scene::cross(b - a, p - a);
            EXPECT_GT(Scene::dot(side, hull.faces[0].normal), -1e-4f) << "point outside side " << i;
        }
    }
}

}  // namespace
