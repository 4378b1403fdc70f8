/*
 * Fills a mesh store with the built-in meshes for one quality. The add functions repack generated
 * vertices into the format of a mesh set and hand bytes, indices and id to the store. Spheres and
 * cylinders go into the packed sets whatever `float16` says; the other shapes use halves or floats
 * accordingly. The level of detail is added to a family's first id, so level 0, the coarsest, has
 * that id itself.
 */
#include "scene/renderdata/PrimitiveMeshes.h"

#include <algorithm>
#include <span>
#include <vector>

#include "scene/renderdata/InstanceRecord.h"
#include "scene/renderdata/MeshGenerators.h"
#include "scene/renderdata/MeshStore.h"

namespace {

// One row per quality; the index within each array is the level of detail, 0 the coarsest.
struct QualityLevels {
    std::uint32_t sphereLevel[4];
    std::uint16_t segments[4];  // cylinders and cones
    std::uint16_t torusMajor[4];
    std::uint16_t torusMinor[4];
};

constexpr QualityLevels kQualityLevels[4] = {
    {{0, 2, 5, 7}, {4, 6, 8, 12}, {4, 6, 8, 10}, {6, 8, 10, 12}},
    {{1, 4, 7, 10}, {6, 9, 12, 18}, {6, 8, 10, 12}, {8, 10, 12, 14}},
    {{2, 5, 10, 13}, {8, 12, 18, 28}, {10, 16, 20, 32}, {10, 12, 14, 16}},
    {{4, 7, 12, 15}, {10, 16, 26, 40}, {14, 20, 32, 40}, {12, 14, 16, 18}},
};

constexpr float kConeRadius = 0.70710677f;
constexpr float kTorusMajorRadius = 0.70710677f;
constexpr float kTorusTubeRadius = 0.10606602f;

// The span owns nothing: the vector must outlive it and must not be resized meanwhile.
template <class T>
std::span<const std::uint8_t> bytesOf(const std::vector<T>& values) {
    return {reinterpret_cast<const std::uint8_t*>(values.data()), values.size() * sizeof(T)};
}

void appendHalf(std::vector<std::uint16_t>& out, const Scene::Vec3f& v) {
    for (const float c : v) out.push_back(floatToHalf(c));
}

void addSphere(MeshStore& store, std::uint32_t id, std::uint32_t level) {
    PositionMesh mesh;
    generateSphere(mesh, {level, 1.0f});
    std::vector<std::uint32_t> packed;
    packed.reserve(mesh.vertices.size());
    // Only the direction is kept, so the sphere has to be centred on the origin.
    for (const PositionVertex& v : mesh.vertices) packed.push_back(packDirection(v.position));
    store.add(MeshSetPackedDirection, bytesOf(packed), mesh.indices, id);
}

void addCylinder(MeshStore& store, std::uint32_t id, std::uint16_t segments) {
    PositionNormalMesh mesh;
    generateCylinder(mesh, {segments, 1, 1.0f, 1.0f, 1.0f, 1});
    // The segment count is recovered from the index count: n side quads take 6n indices and two
    // caps 3(n - 2) each, 12n - 12 together. For 12 segments, (132 + 12) / 12 = 12.
    const auto n = static_cast<std::uint32_t>((mesh.indices.size() + 12) / 12);
    std::vector<std::uint8_t> packed;
    packed.reserve(mesh.vertices.size());
    for (const PositionNormalVertex& v : mesh.vertices) packed.push_back(packCylinderVertex(v.position, v.normal, n));
    store.add(MeshSetPackedCylinder, packed, mesh.indices, id);
}

void addPositions(MeshStore& store, std::uint32_t id, const PositionMesh& mesh, bool float16) {
    if (!float16) {
        store.add(MeshSetPositionF32, bytesOf(mesh.vertices), mesh.indices, id);
        return;
    }
    std::vector<std::uint16_t> halves;
    halves.reserve(mesh.vertices.size() * 4);
    for (const PositionVertex& v : mesh.vertices) {
        appendHalf(halves, v.position);
        // A fourth half pads each vertex from 6 to 8 bytes, the stride of this set.
        halves.push_back(0);
    }
    store.add(MeshSetPositionF16, bytesOf(halves), mesh.indices, id);
}

void addShell(MeshStore& store, std::uint32_t id, std::uint16_t segments, bool float16) {
    PositionMesh mesh;
    // 1.01 where addCylinder passes 1, so the shell lies just outside the cylinder.
    generateCylinderPositions(mesh, {segments, 1, 1.01f, 1.01f, 1.01f, 1});
    addPositions(store, id, mesh, float16);
}

// The shell's side vertices and indices three times over, the copies told apart by |z|.
void addEllipseRings(MeshStore& store, std::uint32_t id, std::uint16_t segments, bool float16) {
    PositionMesh shell;
    generateCylinderPositions(shell, {segments, 1, 1.01f, 1.01f, 1.01f, 1});
    // Two vertices per segment, one at each end. The side must come first in the shell's vertices,
    // since only this many are copied.
    const std::uint32_t side = 2u * segments;
    const std::uint32_t sideIndices = cylinderShellSideIndexCount(segments);
    PositionMesh rings;
    for (std::uint32_t r = 0; r < 3; ++r) {
        for (std::uint32_t v = 0; v < side; ++v) {
            Scene::Vec3f p = shell.vertices[v].position;
            p[2] = p[2] > 0.0f ? p[2] + float(r) : p[2] - float(r);
            rings.vertices.push_back({p});
        }
        // Each copy refers to its own vertices: for 10 segments, index 5 becomes 45 in ring 2.
        // With 40 segments the largest is 239, well inside 16 bits.
        for (std::uint32_t i = 0; i < sideIndices; ++i)
            rings.indices.push_back(static_cast<std::uint16_t>(shell.indices[i] + r * side));
    }
    addPositions(store, id, rings, float16);
}

void addWithNormals(MeshStore& store, std::uint32_t id, const PositionNormalMesh& mesh, bool float16) {
    if (!float16) {
        store.add(MeshSetPositionNormalF32, bytesOf(mesh.vertices), mesh.indices, id);
        return;
    }
    std::vector<std::uint16_t> halves;
    // Six halves make 12 bytes, the stride of this set, so no padding half is needed.
    halves.reserve(mesh.vertices.size() * 6);
    for (const PositionNormalVertex& v : mesh.vertices) {
        appendHalf(halves, v.position);
        appendHalf(halves, v.normal);
    }
    store.add(MeshSetPositionNormalF16, bytesOf(halves), mesh.indices, id);
}

}  // namespace

void buildPrimitiveMeshes(MeshStore& store, std::uint32_t quality, bool float16) {
    // Clamped before the 1 is subtracted, so a quality of 0 gives the first row instead of
    // wrapping around.
    const QualityLevels& levels = kQualityLevels[std::clamp<std::uint32_t>(quality, 1, 4) - 1];
    store.clear();
    // Finest level first, so that the coarser levels follow the finer ones in the buffers.
    for (int lod = 3; lod >= 0; --lod) addSphere(store, kSphereMeshId + lod, levels.sphereLevel[lod]);
    for (int lod = 3; lod >= 0; --lod) addCylinder(store, kCylinderMeshId + lod, levels.segments[lod]);
    // Shells and rings take their segments from a fixed table, not from the quality row.
    for (int lod = 3; lod >= 0; --lod) addShell(store, kCylinderShellMeshId + lod, kCylinderShellSegments[lod], float16);
    for (int lod = 3; lod >= 0; --lod)
        addEllipseRings(store, kEllipseRingsMeshId + lod, kCylinderShellSegments[lod], float16);
    for (int lod = 3; lod >= 0; --lod) {
        PositionNormalMesh cone;
        generateCone(cone, {1.0f, kConeRadius, levels.segments[lod]});
        addWithNormals(store, kConeMeshId + lod, cone, float16);
    }
    for (int lod = 3; lod >= 0; --lod) {
        PositionNormalMesh torus;
        generateTorus(torus, {levels.torusMajor[lod], levels.torusMinor[lod], kTorusMajorRadius, kTorusTubeRadius});
        addWithNormals(store, kTorusMeshId + lod, torus, float16);
    }
    PositionNormalMesh arrow;
    // The arrow has a single level and does not change with the quality.
    generateArrow(arrow, {20, 1, 3.0f, 0.21213204f, 0.6666667f, 0.42426407f, 0, 0});
    addWithNormals(store, kArrowMeshId, arrow, float16);
}
