/*
 * Checks the single byte buffer that buildPolyhedronMesh fills for one hull, by reading it back at
 * fixed offsets. Hulls come from the convex hull search or from polygon, which makes one flat face
 * with a free number of corners. The buffer starts with the index count, holds the object record
 * from byte 20 and the indices from byte 56, and ends with the vertices on a four-byte boundary.
 * Index width and vertex format follow from the vertex count and the capabilities passed in.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "scene/operations/PolyhedronHull.h"
#include "scene/renderdata/InstanceRecord.h"
#include "scene/renderdata/PolyhedronMesh.h"

using Scene::PolyhedronHullComponent;
using Scene::Vec3f;

namespace {

// The search reports its outcome in the hull's status, which is not checked here; a test that
// depends on a complete hull asserts that it is 1.
PolyhedronHullComponent hullOf(const std::vector<Vec3f>& points) {
    PolyhedronHullComponent hull;
    buildConvexHull(hull, points, Vec3f{});
    return hull;
}

std::vector<Vec3f> cubePoints() {
    std::vector<Vec3f> p;
    for (float x : {-1.0f, 1.0f})
        for (float y : {-1.0f, 1.0f})
            for (float z : {-1.0f, 1.0f}) p.push_back({x, y, z});
    return p;
}

// One face over the first `corners` points of a circle, so the vertex count is corners + 2.
PolyhedronHullComponent polygon(std::size_t corners) {
    PolyhedronHullComponent hull;
    hull.status = 1;
    Scene::PolyhedronFace face;
    face.normal = {0, 0, 1};
    for (std::size_t i = 0; i < corners; ++i) {
        // The corners run counterclockwise seen from +z, which agrees with the face normal set
        // above. Corner 0 is at (1, 0, 0).
        const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(corners);
        hull.vertices.push_back({std::cos(a), std::sin(a), 0.0f});
        face.indices.push_back(static_cast<std::uint16_t>(i));
    }
    hull.faces.push_back(face);
    return hull;
}

// Copies the bytes instead of casting the pointer, so neither the alignment of the offset nor
// aliasing matters. The offset must leave four bytes in the blob.
std::uint32_t u32At(const std::vector<std::uint8_t>& blob, std::size_t offset) {
    std::uint32_t v;
    std::memcpy(&v, blob.data() + offset, 4);
    return v;
}

// Part 0 is the position and part 1 the normal. With half floats a vertex takes 12 bytes, so the
// normal of vertex 2 starts 2 * 12 + 6 = 30 bytes after vertexOffset; with full floats it starts
// at 2 * 24 + 12 = 60.
Vec3f vertexAt(const PolyhedronMesh& mesh, std::size_t index, std::size_t part, bool float16) {
    Vec3f v;
    if (float16) {
        std::uint16_t h[3];
        std::memcpy(h, mesh.blob.data() + mesh.vertexOffset + index * 12 + part * 6, 6);
        for (std::size_t k = 0; k < 3; ++k) v[k] = halfToFloat(h[k]);
    } else {
        std::memcpy(v.data(), mesh.blob.data() + mesh.vertexOffset + index * 24 + part * 12, 12);
    }
    return v;
}

struct CountCase {
    std::string name;
    PolyhedronHullComponent hull;
    std::uint32_t vertices;
    std::uint32_t indices;
};

// Restarts separate fans but do not follow the last one, so the octahedron needs 8 * 3 + 7 = 31
// indices and the cube 6 * 7 + 5 = 47. Corners are not shared between faces, which gives both
// solids 24 vertices.
TEST(PolyhedronMesh, CountsOfTrianglesQuadsAndFans) {
    const std::vector<CountCase> cases = {
        // Eight triangles: three vertices each, seven restarts between them.
        {"octahedron", hullOf({{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}), 24, 31},
        // Six quads of two fans each (seven indices), five restarts between faces.
        {"cube", hullOf(cubePoints()), 24, 47},
        // A centre, five corners and the first corner again, as one closed fan.
        {"pentagon", polygon(5), 7, 7},
    };
    for (const CountCase& c : cases) {
        ASSERT_EQ(c.hull.status, 1) << c.name;
        PolyhedronMesh mesh;
        ASSERT_TRUE(buildPolyhedronMesh(c.hull, true, {}, {}, mesh)) << c.name;
        EXPECT_EQ(mesh.vertexCount, c.vertices) << c.name;
        EXPECT_EQ(mesh.indexCount, c.indices) << c.name;
        EXPECT_EQ(u32At(mesh.blob, 0), c.indices) << c.name;
        EXPECT_EQ(u32At(mesh.blob, 4), 1u) << c.name;
        EXPECT_EQ(mesh.indexOffset, 56u) << c.name;
        EXPECT_EQ(mesh.vertexOffset % 4, 0u) << c.name;
        // Default capabilities store full floats, 24 bytes a vertex, and the blob ends right after
        // the last vertex.
        EXPECT_EQ(mesh.blob.size(), mesh.vertexOffset + c.vertices * 24u) << c.name;
    }
}

// The width steps up at 255 and at 65535 vertices, which keeps the indices below the all-ones
// value that means restart. With 254 vertices the largest index is 253, under 0xFF.
TEST(PolyhedronMesh, IndexWidthLeavesRestartFree) {
    struct WidthCase {
        std::string name;
        std::size_t corners;  // one fan: corners + 2 vertices
        bool uint8;
        PolyhedronIndexWidth width;
        std::size_t indexBytes;
    };
    const std::vector<WidthCase> cases = {
        {"254 vertices use bytes", 252, true, PolyhedronIndexWidth::Uint8, 1},
        {"255 vertices would reach the byte restart", 253, true, PolyhedronIndexWidth::Uint16, 2},
        {"254 vertices without the byte capability", 252, false, PolyhedronIndexWidth::Uint16, 2},
    };
    for (const WidthCase& c : cases) {
        PolyhedronMesh mesh;
        ASSERT_TRUE(buildPolyhedronMesh(polygon(c.corners), true, {}, {c.uint8, false}, mesh)) << c.name;
        EXPECT_EQ(mesh.vertexCount, c.corners + 2) << c.name;
        EXPECT_EQ(mesh.indexWidth, c.width) << c.name;
        const std::size_t indexEnd = 56 + mesh.indexCount * c.indexBytes;
        // Rounds the end of the indices up to a multiple of four. For 254 byte indices it is 56 +
        // 254 = 310, so the vertices start at 312.
        EXPECT_EQ(mesh.vertexOffset, (indexEnd + 3) & ~std::size_t{3}) << c.name;
    }
    EXPECT_EQ(polyhedronIndexWidth(65534, true), PolyhedronIndexWidth::Uint16);
    EXPECT_EQ(polyhedronIndexWidth(65535, true), PolyhedronIndexWidth::Uint32);
}

TEST(PolyhedronMesh, RestartIsAllOnesOfTheWidth) {
    const PolyhedronHullComponent cube = hullOf(cubePoints());
    PolyhedronMesh mesh;
    // The first capability allows byte indices, the second half-float vertices.
    ASSERT_TRUE(buildPolyhedronMesh(cube, true, {}, {true, false}, mesh));
    ASSERT_EQ(mesh.indexWidth, PolyhedronIndexWidth::Uint8);
    const std::uint8_t* indices = mesh.blob.data() + 56;
    // First quad: 0 1 2 R 0 2 3, then the restart before the second face.
    const std::vector<std::uint8_t> head(indices, indices + 8);
    EXPECT_EQ(head, (std::vector<std::uint8_t>{0, 1, 2, 0xFF, 0, 2, 3, 0xFF}));
}

TEST(PolyhedronMesh, FlatAndSmoothNormals) {
    const PolyhedronHullComponent octahedron =
        hullOf({{2, 0, 0}, {-2, 0, 0}, {0, 2, 0}, {0, -2, 0}, {0, 0, 2}, {0, 0, -2}});
    for (const bool float16 : {false, true}) {
        PolyhedronMesh flat;
        PolyhedronMesh smooth;
        ASSERT_TRUE(buildPolyhedronMesh(octahedron, true, {}, {false, float16}, flat));
        ASSERT_TRUE(buildPolyhedronMesh(octahedron, false, {}, {false, float16}, smooth));
        // The 24 vertices take 24 * 12 = 288 bytes as half floats and 24 * 24 = 576 as full
        // floats.
        EXPECT_EQ(flat.blob.size(), flat.vertexOffset + 24u * (float16 ? 12u : 24u));
        for (std::size_t v = 0; v < flat.vertexCount; ++v) {
            const Vec3f p = vertexAt(flat, v, 0, float16);
            // Each triangle owns three consecutive vertices in the order of the hull's faces, so
            // vertex 7 belongs to face 2. The flat and the smooth mesh must also order their
            // vertices alike, since p from one is compared with s from the other.
            const Vec3f faceNormal = octahedron.faces[v / 3].normal;
            const Vec3f n = vertexAt(flat, v, 1, float16);
            const Vec3f s = vertexAt(smooth, v, 1, float16);
            for (std::size_t k = 0; k < 3; ++k) {
                EXPECT_NEAR(n[k], faceNormal[k], 2e-3f) << "flat vertex " << v;
                // Smooth: the corner's direction from the origin (corners lie at distance 2).
                EXPECT_NEAR(s[k], p[k] / 2.0f, 2e-3f) << "smooth vertex " << v;
            }
        }
    }
}

TEST(PolyhedronMesh, ObjectRecordAndFanCentre) {
    PolyhedronObject object;
    object.position = {1.5f, -2.0f, 3.0f};
    object.colour = {0.2f, 0.4f, 0.6f, 0.5f};
    object.flags = kPolyhedronVisible | kPolyhedronSelected;
    object.entity = 77;
    PolyhedronHullComponent hexagon = polygon(6);
    // Lifting the face off the origin's plane makes a computed centre (0, 0, 1) differ from one
    // left at zero.
    for (Vec3f& p : hexagon.vertices) p[2] = 1.0f;
    PolyhedronMesh mesh;
    ASSERT_TRUE(buildPolyhedronMesh(hexagon, false, object, {}, mesh));
    PolyhedronObject stored;
    std::memcpy(&stored, mesh.blob.data() + 20, sizeof stored);
    EXPECT_EQ(stored.position, object.position);
    EXPECT_EQ(stored.colour, object.colour);
    EXPECT_EQ(stored.flags, 3u);
    EXPECT_EQ(stored.entity, 77u);
    // The centre keeps the face normal even when smooth; the fan closes on the first corner.
    const Vec3f centre = vertexAt(mesh, 0, 0, false);
    EXPECT_NEAR(centre[0], 0.0f, 1e-6f);
    EXPECT_NEAR(centre[2], 1.0f, 1e-6f);
    EXPECT_EQ(vertexAt(mesh, 0, 1, false), (Vec3f{0, 0, 1}));
    // Vertex 0 is the centre and 1 to 6 are the corners, so vertex 7 must repeat vertex 1 to close
    // the fan.
    EXPECT_EQ(vertexAt(mesh, 7, 0, false), vertexAt(mesh, 1, 0, false));
}

TEST(PolyhedronMesh, UndrawableHullsGiveNoMesh) {
    PolyhedronHullComponent incomplete = polygon(4);
    // The face itself could be drawn; the status alone has to refuse this hull. The next one has
    // status 1 but a face of only two corners.
    incomplete.status = 3;
    PolyhedronHullComponent lines;
    lines.status = 1;
    lines.vertices = {{0, 0, 0}, {1, 0, 0}};
    lines.faces.push_back({{0, 1}, {0, 0, 1}});
    for (const PolyhedronHullComponent* hull : {&incomplete, &lines}) {
        PolyhedronMesh mesh;
        // Leftover bytes show that a refused hull clears the blob, so a caller cannot go on using
        // an earlier mesh.
        mesh.blob = {1, 2, 3};
        EXPECT_FALSE(buildPolyhedronMesh(*hull, true, {}, {}, mesh));
        EXPECT_TRUE(mesh.blob.empty());
    }
}

}  // namespace
