#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "scene/SceneMath.h"

// Indexed triangle meshes of solids for the built-in meshes and the reference axes.
// Solids of revolution stand on +z; rings start on +x and run counter-clockwise seen
// from +z; triangles are counter-clockwise seen from outside and normals point out.
// Pure functions on caller-owned data: any thread.

struct PositionVertex {
    Scene::Vec3f position{};
};

struct PositionNormalVertex {
    Scene::Vec3f position{};
    Scene::Vec3f normal{};
};

static_assert(sizeof(PositionVertex) == 12);
static_assert(sizeof(PositionNormalVertex) == 24);

template <class Vertex>
struct MeshData {
    std::vector<Vertex> vertices;
    std::vector<std::uint16_t> indices;  // three per triangle
};

using PositionMesh = MeshData<PositionVertex>;
using PositionNormalMesh = MeshData<PositionNormalVertex>;

struct SphereParams {
    std::uint32_t level = 0;  // 0 to 21; see generateSphere
    float radius = 1.0f;
};

struct CylinderParams {
    std::uint16_t segments = 0;
    std::uint16_t stacks = 1;
    float height = 1.0f;
    float bottomRadius = 1.0f;
    float topRadius = 1.0f;
    std::uint8_t centred = 0;
};

struct ConeParams {
    float height = 1.0f;
    float radius = 1.0f;
    std::uint16_t segments = 0;
};

struct TorusParams {
    std::uint16_t majorSegments = 0;
    std::uint16_t minorSegments = 0;
    float majorRadius = 1.0f;
    float minorRadius = 0.1f;
};

struct ArrowParams {
    std::uint16_t segments = 0;
    std::uint16_t stacks = 1;
    float length = 1.0f;
    float shaftRadius = 0.1f;
    float headLength = 0.2f;
    float headRadius = 0.2f;
    std::uint8_t doubleHeaded = 0;
    std::uint8_t centred = 0;
};

// A geodesic sphere replacing `out`. Levels are ordered by triangle count (0 tetrahedron,
// 1 octahedron, 3 icosahedron, each subdivided further up the table). A non-positive
// radius, or a level above 21 (whose vertices would overflow 16-bit indices), leaves
// `out` as it was.
void generateSphere(PositionMesh& out, const SphereParams& params);

// The base solids of the sphere, replacing `out`, their vertices at `radius`.
void generateTetrahedron(PositionMesh& out, float radius);
void generateIcosahedron(PositionMesh& out, float radius);
// Poles +z and -z, then the equator from +x; empty for fewer than 3 sides or radius <= 0.
void generateBipyramid(PositionMesh& out, std::uint32_t sides, float radius);

// Each pass splits every triangle into four at its edge midpoints (not pushed outward).
// New vertices are appended in the order their edges are first met.
void subdivideMesh(PositionMesh& mesh, std::uint32_t times);

// n - 2 triangles over the corners of a convex polygon, halving it recursively so that
// no triangle is a long sliver as in a fan.
std::vector<std::array<std::uint16_t, 3>> triangulatePolygon(std::uint16_t n);

// Appends a capped cylinder or frustum: 4N vertices and 12N - 12 indices for one stack.
// The side seam is closed through the indices, not a duplicated vertex. Nothing is
// appended without segments or stacks.
void generateCylinder(PositionNormalMesh& out, const CylinderParams& params);
void generateCylinderPositions(PositionMesh& out, const CylinderParams& params);

// Appends a capped cone with one apex vertex per segment: 3N vertices, 6N - 6 indices.
void generateCone(PositionNormalMesh& out, const ConeParams& params);

// The (M + 1)(K + 1) vertex grid of a torus with its duplicated seams, into an empty
// `out`; generateTorus welds it.
void generateTorusGrid(PositionNormalMesh& out, const TorusParams& params);
// A welded torus into an empty `out`: M K vertices and 6 M K indices.
void generateTorus(PositionNormalMesh& out, const TorusParams& params);

// Merges vertices closer than `tolerance` to an earlier one (linear search, so
// quadratic); vertices end up in order of first reference, a merged one keeping the
// normal of its first occurrence.
void weldVertices(PositionNormalMesh& mesh, float tolerance);

// A cylinder shaft with a cone head (two when double-headed) into an empty `out`. A
// non-centred arrow runs from z = 0 to z = length; a centred one is centred on its shaft.
void generateArrow(PositionNormalMesh& out, const ArrowParams& params);
