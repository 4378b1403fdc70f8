/*
 * Builds indexed triangle meshes of spheres, cylinders, cones, tori and arrows with 16-bit
 * indices. A sphere starts as a unit base solid, is subdivided flat and is pushed out to its
 * radius only at the end. Cylinders and cones place their rings with unitCircle and fill their
 * caps from triangulatePolygon; an arrow is assembled from cylinder meshes. A torus is laid out as
 * a grid with doubled seams and then welded. The sphere and its base solids replace the output,
 * while cylinders and cones append to it and so offset their indices by the vertices already
 * there.
 */
#include "scene/renderdata/MeshGenerators.h"

#include <cmath>
#include <unordered_map>

using Scene::operator+;
using Scene::operator-;
using Scene::operator*;

namespace {

// Ring angles are taken in double precision and stored as f32.
constexpr double kTwoPi = 6.283185307179586;
constexpr float kSnapLimit = 1e-6f;
// Level 21 is the icosahedron after 6 passes, with 10 * 4^6 + 2 = 40962 vertices. Level 22, the
// octahedron after 7, would have 4 * 4^7 + 2 = 65538, two more than 16-bit indices can address.
constexpr std::uint32_t kLargestSphereLevel = 21;

enum class BaseSolid : std::uint8_t { Tetrahedron, Octahedron, Icosahedron };

// A level has the base solid's face count times 4 per subdivision: the octahedron subdivided once
// has 8 * 4 = 32 triangles, which puts it between the plain icosahedron (20) and the tetrahedron
// subdivided twice (64).
struct SphereLevel {
    BaseSolid base;
    std::uint32_t subdivisions;
};

// Ordered by triangle count.
constexpr SphereLevel kSphereLevels[26] = {
    {BaseSolid::Tetrahedron, 0}, {BaseSolid::Octahedron, 0},  {BaseSolid::Tetrahedron, 1},
    {BaseSolid::Icosahedron, 0}, {BaseSolid::Octahedron, 1},  {BaseSolid::Tetrahedron, 2},
    {BaseSolid::Icosahedron, 1}, {BaseSolid::Octahedron, 2},  {BaseSolid::Tetrahedron, 3},
    {BaseSolid::Icosahedron, 2}, {BaseSolid::Octahedron, 3},  {BaseSolid::Tetrahedron, 4},
    {BaseSolid::Icosahedron, 3}, {BaseSolid::Octahedron, 4},  {BaseSolid::Tetrahedron, 5},
    {BaseSolid::Icosahedron, 4}, {BaseSolid::Octahedron, 5},  {BaseSolid::Tetrahedron, 6},
    {BaseSolid::Icosahedron, 5}, {BaseSolid::Octahedron, 6},  {BaseSolid::Tetrahedron, 7},
    {BaseSolid::Icosahedron, 6}, {BaseSolid::Octahedron, 7},  {BaseSolid::Tetrahedron, 8},
    {BaseSolid::Icosahedron, 7}, {BaseSolid::Octahedron, 8},
};

// Turns rounding residue, such as the 6e-17 that cos gives for a quarter turn, into an exact zero,
// and -0 into +0. The limit is absolute, so real coordinates below 1e-6 vanish as well.
float snapped(float v) { return std::fabs(v) < kSnapLimit ? 0.0f : v; }

void snap(Scene::Vec3f& v) {
    for (float& c : v) c = snapped(c);
}

void snapAll(PositionMesh& mesh) {
    for (PositionVertex& v : mesh.vertices) snap(v.position);
}

// `from` is the first vertex of the mesh just appended, so that meshes already in the buffer are
// left as they are.
void snapAll(PositionNormalMesh& mesh, std::size_t from = 0) {
    for (std::size_t i = from; i < mesh.vertices.size(); ++i) {
        snap(mesh.vertices[i].position);
        snap(mesh.vertices[i].normal);
    }
}

// Point j of n on the unit circle in the xy plane. An offset of 0.5 gives the direction halfway to
// the next point. j may equal n, which lands on point 0 again up to rounding; n must not be 0.
Scene::Vec3f unitCircle(std::uint32_t j, std::uint32_t n, double offset = 0.0) {
    const double angle = kTwoPi * (static_cast<double>(j) + offset) / static_cast<double>(n);
    return {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)), 0.0f};
}

// Replaces the contents of `out`, despite the name. The corner tables need only the right
// directions, since each corner is normalised and then scaled to the radius.
void appendBase(PositionMesh& out, const Scene::Vec3f* vertices, std::size_t vertexCount,
                const std::uint16_t* triangles, std::size_t indexCount, float radius) {
    out.vertices.clear();
    out.indices.clear();
    for (std::size_t i = 0; i < vertexCount; ++i) {
        out.vertices.push_back({Scene::normalizedOrUnchanged(vertices[i]) * radius});
    }
    out.indices.assign(triangles, triangles + indexCount);
}

// The shared body of generateCylinder and generateCylinderPositions: `emit` receives
// each vertex's position and normal in order.
template <class Mesh, class Emit>
bool buildCylinder(Mesh& out, const CylinderParams& p, Emit emit) {
    const std::uint32_t n = p.segments;
    const std::uint32_t stacks = p.stacks;
    // Checked before anything is emitted, so a false return means that `out` is unchanged.
    if (n == 0 || stacks == 0) return false;
    // The side normal leans up by the angle at which the wall leans in. Equal radii give slope 0
    // and a horizontal normal; bottom radius 1, top radius 0 and height 1 give 45 degrees, so the
    // normal is 0.707 outward and 0.707 up.
    const float slope = std::atan2(p.bottomRadius - p.topRadius, p.height);
    const float cosSlope = std::cos(slope);
    const float sinSlope = std::sin(slope);
    std::vector<Scene::Vec3f> circle(n);
    for (std::uint32_t j = 0; j < n; ++j) circle[j] = unitCircle(j, n);

    const float z0 = p.centred != 0 ? -p.height / 2.0f : 0.0f;
    // Indices are offset by the vertices already in `out`. This relies on `emit` appending exactly
    // one vertex to `out` per call, as do the later reads of the size for the caps.
    const auto base = static_cast<std::uint32_t>(out.vertices.size());
    for (std::uint32_t i = 0; i <= stacks; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(stacks);
        const float r = p.bottomRadius + t * (p.topRadius - p.bottomRadius);
        const float z = z0 + static_cast<float>(i) * p.height / static_cast<float>(stacks);
        for (std::uint32_t j = 0; j < n; ++j) {
            emit({r * circle[j][0], r * circle[j][1], z}, {cosSlope * circle[j][0], cosSlope * circle[j][1], sinSlope});
        }
    }
    auto& indices = out.indices;
    for (std::uint32_t i = 0; i < stacks; ++i) {
        for (std::uint32_t j = 0; j < n; ++j) {
            // The last segment wraps to the first vertex of the ring. With n = 8, segment 7 joins
            // vertices 7 and 0, so the side needs no seam vertices.
            const std::uint32_t next = (j + 1) % n;
            const auto k0 = static_cast<std::uint16_t>(base + i * n + j);
            const auto k1 = static_cast<std::uint16_t>(base + i * n + next);
            const auto k2 = static_cast<std::uint16_t>(base + (i + 1) * n + j);
            const auto k3 = static_cast<std::uint16_t>(base + (i + 1) * n + next);
            indices.insert(indices.end(), {k0, k1, k2, k2, k1, k3});
        }
    }
    // Corner numbers count from 0 within a ring, so one triangulation serves both caps. Fewer than
    // 3 segments give no cap triangles, though the cap vertices are still emitted.
    const auto caps = triangulatePolygon(static_cast<std::uint16_t>(n));
    // The bottom cap faces -z, so its triangles are turned round.
    auto b = static_cast<std::uint32_t>(out.vertices.size());
    // The end rings are emitted a second time because a vertex holds a single normal: the side
    // copy keeps the wall's normal and the cap copy points along the axis, which keeps the rim
    // sharp in shading.
    for (std::uint32_t j = 0; j < n; ++j) {
        emit({p.bottomRadius * circle[j][0], p.bottomRadius * circle[j][1], z0}, {0.0f, 0.0f, -1.0f});
    }
    for (const auto& t : caps) {
        indices.insert(indices.end(), {static_cast<std::uint16_t>(b + t[0]), static_cast<std::uint16_t>(b + t[2]),
                                       static_cast<std::uint16_t>(b + t[1])});
    }
    // Read again because the bottom cap's ring has been appended since.
    b = static_cast<std::uint32_t>(out.vertices.size());
    for (std::uint32_t j = 0; j < n; ++j) {
        emit({p.topRadius * circle[j][0], p.topRadius * circle[j][1], z0 + p.height}, {0.0f, 0.0f, 1.0f});
    }
    for (const auto& t : caps) {
        indices.insert(indices.end(), {static_cast<std::uint16_t>(b + t[0]), static_cast<std::uint16_t>(b + t[1]),
                                       static_cast<std::uint16_t>(b + t[2])});
    }
    return true;
}

// Triangulates the k consecutive corners from a. The triangle joins the first, middle and last
// corner, and the two remaining pieces share the middle one. For a = 0 and k = 5 it gives (0, 2,
// 4), then (0, 1, 2) and (2, 3, 4). Two corners are a bare edge and end the recursion.
void triangulateRange(std::vector<std::array<std::uint16_t, 3>>& out, std::uint32_t n, std::uint32_t a,
                      std::uint32_t k) {
    if (k < 3) return;
    const std::uint32_t f = k / 2;
    out.push_back({static_cast<std::uint16_t>(a % n), static_cast<std::uint16_t>((a + f) % n),
                   static_cast<std::uint16_t>((a + k - 1) % n)});
    triangulateRange(out, n, a, f + 1);
    triangulateRange(out, n, a + f, k - f);
}

}  // namespace

// The corners already have unit length: one on +z and three in the plane z = -1/3.
void generateTetrahedron(PositionMesh& out, float radius) {
    const float s = std::sqrt(2.0f / 3.0f);
    const float r2 = std::sqrt(2.0f);
    const Scene::Vec3f vertices[4] = {
        {-s, -r2 / 3.0f, -1.0f / 3.0f}, {s, -r2 / 3.0f, -1.0f / 3.0f}, {0.0f, 2.0f * r2 / 3.0f, -1.0f / 3.0f}, {0.0f, 0.0f, 1.0f}};
    static constexpr std::uint16_t triangles[] = {1, 2, 3, 0, 3, 2, 1, 3, 0, 1, 0, 2};
    appendBase(out, vertices, 4, triangles, std::size(triangles), radius);
}

// The corners are those of three rectangles in the xz, yz and xy planes. Their length is about
// 0.951, so they reach the radius only through the normalisation in appendBase.
void generateIcosahedron(PositionMesh& out, float radius) {
    constexpr float a = 0.5f;
    constexpr float b = 0.809017f;  // half the golden ratio
    static constexpr Scene::Vec3f vertices[12] = {{-a, 0, b}, {a, 0, b}, {-a, 0, -b}, {a, 0, -b},
                                                  {0, b, a},  {0, b, -a}, {0, -b, a}, {0, -b, -a},
                                                  {b, a, 0},  {-b, a, 0}, {b, -a, 0}, {-b, -a, 0}};
    static constexpr std::uint16_t triangles[] = {0, 1, 4,  0, 4, 9,  9, 4, 5,  4, 8, 5,  4, 1, 8,  8, 1, 10, 8, 10, 3,
                                                  5, 8, 3,  5, 3, 2,  2, 3, 7,  7, 3, 10, 7, 10, 6, 7, 6, 11, 11, 6, 0,
                                                  0, 6, 1,  6, 10, 1, 9, 11, 0, 9, 2, 11, 9, 5, 2,  7, 11, 2};
    appendBase(out, vertices, 12, triangles, std::size(triangles), radius);
}

// Vertices 0 and 1 are the poles and the equator starts at 2. Four sides give the octahedron that
// generateSphere uses: 6 vertices and 8 triangles.
void generateBipyramid(PositionMesh& out, std::uint32_t sides, float radius) {
    out.vertices.clear();
    out.indices.clear();
    if (radius <= 0.0f || sides < 3) return;
    out.vertices.push_back({{0.0f, 0.0f, radius}});
    out.vertices.push_back({{0.0f, 0.0f, -radius}});
    for (std::uint32_t k = 0; k < sides; ++k) out.vertices.push_back({unitCircle(k, sides) * radius});
    auto& indices = out.indices;
    for (std::uint32_t k = 0; k + 1 < sides; ++k) {
        indices.insert(indices.end(), {0, static_cast<std::uint16_t>(k + 2), static_cast<std::uint16_t>(k + 3)});
    }
    // The closing triangle is written apart, since k + 3 would run past the last equator vertex
    // instead of returning to vertex 2.
    indices.insert(indices.end(), {0, static_cast<std::uint16_t>(sides + 1), 2});
    for (std::uint32_t k = 0; k + 1 < sides; ++k) {
        // The equator vertices are swapped against the upper half, because the lower faces are
        // seen from below.
        indices.insert(indices.end(), {1, static_cast<std::uint16_t>(k + 3), static_cast<std::uint16_t>(k + 2)});
    }
    indices.insert(indices.end(), {1, 2, static_cast<std::uint16_t>(sides + 1)});
}

// Triangles that share an edge also share its midpoint, so the mesh stays closed: one pass turns
// the octahedron's 6 vertices and 12 edges into 18 vertices and 32 triangles. Zero passes leave
// the mesh as it is.
void subdivideMesh(PositionMesh& mesh, std::uint32_t times) {
    std::unordered_map<std::uint32_t, std::uint16_t> midpoints;
    std::vector<std::uint16_t> next;
    for (std::uint32_t pass = 0; pass < times; ++pass) {
        midpoints.clear();
        midpoints.reserve(mesh.indices.size());
        next.clear();
        next.reserve(mesh.indices.size() * 4);
        auto midpoint = [&](std::uint16_t x, std::uint16_t y) {
            // Neighbouring triangles run along a shared edge in opposite directions, so the
            // smaller index goes in the high half: (5, 3) and (3, 5) both give 3 * 65536 + 5 =
            // 196613.
            const std::uint32_t key = x < y ? (std::uint32_t{x} << 16) | y : (std::uint32_t{y} << 16) | x;
            const auto [it, inserted] = midpoints.try_emplace(key, static_cast<std::uint16_t>(mesh.vertices.size()));
            if (inserted) {
                // The midpoint is computed into a local before push_back, which may reallocate the
                // vertices being read.
                const Scene::Vec3f m = (mesh.vertices[x].position + mesh.vertices[y].position) * 0.5f;
                mesh.vertices.push_back({m});
            }
            return it->second;
        };
        for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
            const std::uint16_t a = mesh.indices[i];
            const std::uint16_t b = mesh.indices[i + 1];
            const std::uint16_t c = mesh.indices[i + 2];
            const std::uint16_t h = midpoint(a, b);
            const std::uint16_t m = midpoint(b, c);
            const std::uint16_t t = midpoint(a, c);
            // Three corner triangles and the middle one, each with the winding of the triangle it
            // replaces.
            next.insert(next.end(), {a, h, t, h, b, m, t, m, c, h, m, t});
        }
        mesh.indices.swap(next);
    }
}

void generateSphere(PositionMesh& out, const SphereParams& params) {
    if (params.radius <= 0.0f || params.level > kLargestSphereLevel) return;
    const SphereLevel level = kSphereLevels[params.level];
    switch (level.base) {
        case BaseSolid::Tetrahedron: generateTetrahedron(out, 1.0f); break;
        case BaseSolid::Octahedron: generateBipyramid(out, 4, 1.0f); break;
        case BaseSolid::Icosahedron: generateIcosahedron(out, 1.0f); break;
    }
    subdivideMesh(out, level.subdivisions);
    for (PositionVertex& v : out.vertices) {
        const float s = Scene::dot(v.position, v.position);
        // Pushes each vertex out to the sphere. The octahedron's edge midpoint (0.5, 0.5, 0) has s
        // = 0.5, so for radius 1 it is scaled by 1.414 to (0.707, 0.707, 0). The test on s avoids
        // dividing by zero at the centre.
        v.position = s < 1e-8f ? v.position * params.radius : v.position * (params.radius / std::sqrt(s));
    }
    snapAll(out);
}

std::vector<std::array<std::uint16_t, 3>> triangulatePolygon(std::uint16_t n) {
    std::vector<std::array<std::uint16_t, 3>> out;
    if (n < 3) return out;
    out.reserve(n - 2u);
    const std::uint32_t half = n / 2u;
    // The two halves share the diagonal from corner 0 to corner `half`. For n = 8 they cover
    // corners 0 to 4 and 4 to 8, where triangulateRange wraps 8 to 0; each gives 3 triangles, 6 in
    // all.
    triangulateRange(out, n, 0, half + 1);
    triangulateRange(out, n, half, n - half + 1);
    return out;
}

void generateCylinder(PositionNormalMesh& out, const CylinderParams& params) {
    const std::size_t first = out.vertices.size();
    const bool built = buildCylinder(out, params, [&](const Scene::Vec3f& position, const Scene::Vec3f& normal) {
        out.vertices.push_back({position, normal});
    });
    if (!built) return;
    snapAll(out, first);
    // A collapsed ring (the apex of a frustum with top radius 0) takes the axis normal.
    for (std::size_t i = first; i < out.vertices.size(); ++i) {
        PositionNormalVertex& v = out.vertices[i];
        // After snapping, a non-zero coordinate is at least 1e-6, so only vertices exactly on the
        // axis pass this test.
        if (std::fabs(v.position[0]) < 1e-8f && std::fabs(v.position[1]) < 1e-8f) {
            v.normal = {0.0f, 0.0f, v.position[2] > 0.0f ? 1.0f : -1.0f};
        }
    }
}

// Gives the same vertex order and indices as generateCylinder with the same parameters. The result
// of buildCylinder can be ignored, because on failure there are no new vertices to snap.
void generateCylinderPositions(PositionMesh& out, const CylinderParams& params) {
    const std::size_t first = out.vertices.size();
    buildCylinder(out, params,
                  [&](const Scene::Vec3f& position, const Scene::Vec3f&) { out.vertices.push_back({position}); });
    for (std::size_t i = first; i < out.vertices.size(); ++i) snap(out.vertices[i].position);
}

// Centred on the origin, from -height / 2 to the apex at height / 2. Vertices come as base ring,
// apex copies and cap ring, n of each; 8 segments give 24 vertices and 24 + 18 = 42 indices.
void generateCone(PositionNormalMesh& out, const ConeParams& params) {
    const std::uint32_t n = params.segments;
    if (n == 0) return;
    const std::size_t first = out.vertices.size();
    const float slope = std::atan2(params.radius, params.height);
    const float cosSlope = std::cos(slope);
    const float sinSlope = std::sin(slope);
    auto sideNormal = [&](const Scene::Vec3f& c) { return Scene::Vec3f{cosSlope * c[0], cosSlope * c[1], sinSlope}; };
    const float zBase = -params.height / 2.0f;

    const auto base = static_cast<std::uint32_t>(out.vertices.size());
    for (std::uint32_t j = 0; j < n; ++j) {
        const Scene::Vec3f c = unitCircle(j, n);
        out.vertices.push_back({{params.radius * c[0], params.radius * c[1], zBase}, sideNormal(c)});
    }
    // One apex vertex per segment, so that each side triangle gets its own middle normal.
    for (std::uint32_t j = 0; j < n; ++j) {
        out.vertices.push_back({{0.0f, 0.0f, params.height / 2.0f}, sideNormal(unitCircle(j, n, 0.5))});
    }
    auto& indices = out.indices;
    for (std::uint32_t j = 0; j < n; ++j) {
        indices.insert(indices.end(), {static_cast<std::uint16_t>(base + j), static_cast<std::uint16_t>(base + (j + 1) % n),
                                       static_cast<std::uint16_t>(base + n + j)});
    }
    const auto b = static_cast<std::uint32_t>(out.vertices.size());
    for (std::uint32_t j = 0; j < n; ++j) {
        const Scene::Vec3f c = unitCircle(j, n);
        out.vertices.push_back({{params.radius * c[0], params.radius * c[1], zBase}, {0.0f, 0.0f, -1.0f}});
    }
    for (const auto& t : triangulatePolygon(static_cast<std::uint16_t>(n))) {
        indices.insert(indices.end(), {static_cast<std::uint16_t>(b + t[0]), static_cast<std::uint16_t>(b + t[2]),
                                       static_cast<std::uint16_t>(b + t[1])});
    }
    snapAll(out, first);
}

// Both loops run one step past the last segment, so the first row and column are repeated at the
// seams and quads need no wrapping. rho is the distance of a tube point from the z axis.
void generateTorusGrid(PositionNormalMesh& out, const TorusParams& params) {
    const std::uint32_t m = params.majorSegments;
    const std::uint32_t k = params.minorSegments;
    const std::size_t first = out.vertices.size();
    for (std::uint32_t i = 0; i <= m; ++i) {
        const Scene::Vec3f major = unitCircle(i, m);
        for (std::uint32_t j = 0; j <= k; ++j) {
            const Scene::Vec3f minor = unitCircle(j, k);
            const float rho = params.majorRadius + params.minorRadius * minor[0];
            out.vertices.push_back({{major[0] * rho, major[1] * rho, params.minorRadius * minor[1]},
                                    {minor[0] * major[0], minor[0] * major[1], minor[1]}});
        }
    }
    for (std::uint32_t i = 0; i < m; ++i) {
        for (std::uint32_t j = 0; j < k; ++j) {
            // Counted from 0 rather than from `first`, which is why `out` must start empty. With k
            // = 8 a row has 9 vertices, so i = 2, j = 3 gives c = 21 and d = 30.
            const auto c = static_cast<std::uint16_t>(i * (k + 1) + j);
            const auto d = static_cast<std::uint16_t>(c + k + 1);
            out.indices.insert(out.indices.end(), {c, d, static_cast<std::uint16_t>(c + 1), d,
                                                   static_cast<std::uint16_t>(d + 1), static_cast<std::uint16_t>(c + 1)});
        }
    }
    snapAll(out, first);
}

void generateTorus(PositionNormalMesh& out, const TorusParams& params) {
    // Zero segments would divide by zero in the ring angles and leave nothing to draw.
    if (params.majorSegments == 0 || params.minorSegments == 0) return;
    generateTorusGrid(out, params);
    // Removes the repeated seams: 16 by 8 segments go from 17 * 9 = 153 vertices to 128. The
    // tolerance is an absolute distance, so neighbouring grid points must lie farther apart than
    // 0.001 to stay separate.
    weldVertices(out, 0.001f);
}

// Compares positions only, so it suits smooth surfaces: on a capped cylinder it would merge rim
// vertices whose normals differ. Vertices that no index refers to are dropped.
void weldVertices(PositionNormalMesh& mesh, float tolerance) {
    std::vector<PositionNormalVertex> kept;
    std::vector<std::uint16_t> indices;
    indices.reserve(mesh.indices.size());
    const float limit = tolerance * tolerance;
    for (const std::uint16_t index : mesh.indices) {
        const PositionNormalVertex& v = mesh.vertices[index];
        // kept.size() stands for "no match". The first kept vertex within the tolerance wins, even
        // if a later one is closer.
        std::size_t found = kept.size();
        for (std::size_t u = 0; u < kept.size(); ++u) {
            const Scene::Vec3f d = kept[u].position - v.position;
            if (Scene::dot(d, d) < limit) {
                found = u;
                break;
            }
        }
        if (found == kept.size()) kept.push_back(v);
        indices.push_back(static_cast<std::uint16_t>(found));
    }
    mesh.vertices.swap(kept);
    mesh.indices.swap(indices);
}

void generateArrow(PositionNormalMesh& out, const ArrowParams& params) {
    const bool twoHeads = params.doubleHeaded != 0;
    const bool centred = params.centred != 0;
    // The heads are part of the total length: length 1 with two heads of 0.2 leaves a shaft of
    // 0.6.
    const float shaftLength = params.length - (twoHeads ? 2.0f : 1.0f) * params.headLength;
    generateCylinder(out, {params.segments, params.stacks, shaftLength, params.shaftRadius, params.shaftRadius,
                           params.centred});
    if (!centred && twoHeads) {
        // Makes room for the lower head, moving the example's shaft from 0..0.6 to 0.2..0.8. It
        // moves every vertex in `out`, so the buffer must hold nothing but the shaft.
        for (PositionNormalVertex& v : out.vertices) v.position[2] += params.headLength;
    }
    // The head is built centred on its own middle and moved into place.
    PositionNormalMesh head;
    generateCylinder(head, {params.segments, params.stacks, params.headLength, params.headRadius, 0.0f, 1});
    const float zTop = centred ? shaftLength / 2.0f : shaftLength + (twoHeads ? params.headLength : 0.0f);
    auto appendHead = [&](auto place) {
        // Read on each call, because the second head starts after the vertices of the first.
        const auto offset = static_cast<std::uint16_t>(out.vertices.size());
        for (const PositionNormalVertex& v : head.vertices) out.vertices.push_back(place(v));
        for (const std::uint16_t i : head.indices) out.indices.push_back(static_cast<std::uint16_t>(i + offset));
    };
    appendHead([&](PositionNormalVertex v) {
        v.position[2] += zTop + params.headLength / 2.0f;
        return v;
    });
    if (twoHeads) {
        // A half turn about y keeps the winding outward.
        const float zBottom = centred ? -shaftLength / 2.0f - params.headLength / 2.0f : params.headLength / 2.0f;
        // The centred head's tip at +headLength / 2 maps to the lower end: in the non-centred
        // example zBottom is 0.1 and the tip lands at 0.1 - 0.1 = 0.
        appendHead([&](const PositionNormalVertex& v) {
            return PositionNormalVertex{{-v.position[0], v.position[1], zBottom - v.position[2]},
                                        {-v.normal[0], v.normal[1], -v.normal[2]}};
        });
    }
}
