/*
 * Extracts one lobe of an isosurface from a scalar grid as an indexed sheet, by marching cubes.
 * GridSampler applies a sign to the values, so the negative lobe is found with the same level. In
 * each cube the corner test picks a table case, edgeVertex creates or reuses one vertex per grid
 * edge, and the triangles are wound to agree with the normals. Positions stay in grid units for
 * the caller to transform, while normals are already turned.
 */
#include "io/model/SurfaceTriangles.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

#include "scene/renderdata/MarchingCubesTables.h"

using Scene::operator+;
using Scene::operator-;
using Scene::operator*;

namespace {

using Scene::Vec3f;
using Index3 = std::array<std::uint32_t, 3>;

class GridSampler {
public:
    GridSampler(const Index3& n, std::span<const double> values, float sign) : n_(n), values_(values), sign_(sign) {}

    // The last axis runs fastest: in a 4 x 5 x 6 grid the point (1, 2, 3) is at (1 * 5 + 2) * 6 +
    // 3 = 45. The first factor is widened so that the product is formed in 64 bits.
    std::uint64_t index(const Index3& p) const {
        return (static_cast<std::uint64_t>(p[0]) * n_[1] + p[1]) * n_[2] + p[2];
    }
    // In single precision, as the programs read the grid.
    float value(const Index3& p) const { return sign_ * static_cast<float>(values_[index(p)]); }

    // Central differences inside the grid, one-sided on its faces.
    Vec3f gradient(const Index3& p) const {
        Vec3f g{};
        for (std::size_t axis = 0; axis < 3; ++axis) {
            // Each end moves only where a neighbour exists, so the divisor is 2 inside and 1 on a
            // face. The result is per grid step and carries the lobe's sign.
            Index3 lo = p, hi = p;
            if (p[axis] > 0) --lo[axis];
            if (p[axis] + 1 < n_[axis]) ++hi[axis];
            g[axis] = (value(hi) - value(lo)) / static_cast<float>(std::max<std::uint32_t>(hi[axis] - lo[axis], 1));
        }
        return g;
    }

private:
    Index3 n_;
    std::span<const double> values_;
    float sign_;
};

// Out of the inside of the surface, in the structure's frame when the grid vectors are known.
Vec3f outwardNormal(const SurfaceComputeParams& p, const Vec3f& gradient) {
    // Values rise towards the inside, so outwards is against the gradient.
    Vec3f n = gradient * -1.0f;
    const Scene::Mat3f& m = p.inverseGrid; // column-major
    if (p.skewed != 0) {
        n = Scene::multiply(m, n);
    } else {
        const Vec3f scale{m[0], m[4], m[8]};
        if (scale != Vec3f{}) n = {n[0] * scale[0], n[1] * scale[1], n[2] * scale[2]};
    }
    const float length = std::sqrt(Scene::dot(n, n));
    return length > 0.0f ? n * (1.0f / length) : Vec3f{0.0f, 0.0f, 1.0f};
}

// Leaves out the translation, as it is used on differences of positions.
Vec3f gridToStructure(const Scene::Mat4f& model, const Vec3f& v) {
    return {model[0] * v[0] + model[4] * v[1] + model[8] * v[2], model[1] * v[0] + model[5] * v[1] + model[9] * v[2],
            model[2] * v[0] + model[6] * v[1] + model[10] * v[2]};
}

Vec3f mix(const Vec3f& a, const Vec3f& b, float f) { return a + (b - a) * f; }

Vec3f offsetOf(const MarchingCubesBlock& t, std::uint32_t corner) {
    return {static_cast<float>(t.cornerOffsets[corner][0]), static_cast<float>(t.cornerOffsets[corner][1]),
            static_cast<float>(t.cornerOffsets[corner][2])};
}

} // namespace

void extractIsosurface(const SurfaceComputeParams& params, std::span<const double> values, std::uint32_t phase,
                       SurfaceSheet& out) {
    out = SurfaceSheet{};
    const Index3 n = params.gridSize;
    // The sheet is already empty here, so a grid too thin for one cube, or with fewer values than
    // its size asks for, gives no triangles instead of a read past the end.
    if (n[0] < 2 || n[1] < 2 || n[2] < 2) return;
    if (values.size() < static_cast<std::uint64_t>(n[0]) * n[1] * n[2]) return;
    const MarchingCubesBlock& table = marchingCubesBlock();
    const GridSampler grid(n, values, phase == 0 ? 1.0f : -1.0f);
    const float level = params.isoValue;
    const float facing = params.styleOne == 1 ? -1.0f : 1.0f;

    // A vertex lies on one grid edge, which neighbouring cubes share: keyed by the edge's
    // lower grid point and its axis.
    std::unordered_map<std::uint64_t, std::uint32_t> vertexOfEdge;
    const auto edgeVertex = [&](const Index3& base, std::uint32_t edge, const std::array<float, 8>& corners,
                                const std::array<Vec3f, 8>& gradients) {
        const std::uint32_t a = table.edgeCorners[edge][0];
        const std::uint32_t b = table.edgeCorners[edge][1];
        Index3 lower = base;
        std::uint32_t axis = 0;
        for (std::uint32_t k = 0; k < 3; ++k) {
            lower[k] += std::min(table.cornerOffsets[a][k], table.cornerOffsets[b][k]);
            if (table.cornerOffsets[a][k] != table.cornerOffsets[b][k]) axis = k;
        }
        // Three keys per grid point, one for each axis, keep the edges apart: index 45 with axis 2
        // gives 137. The value stored is the place the new vertex is about to take.
        const std::uint64_t key = grid.index(lower) * 3 + axis;
        const auto [it, added] = vertexOfEdge.try_emplace(key, static_cast<std::uint32_t>(out.gridPositions.size()));
        if (added) {
            const float span = corners[b] - corners[a];
            // Corners of 0.02 and 0.06 with level 0.03 give f = 0.25, a quarter of the way from a
            // to b. Equal corners would divide by zero and use the midpoint.
            const float f = span != 0.0f ? std::clamp((level - corners[a]) / span, 0.0f, 1.0f) : 0.5f;
            const Vec3f at{static_cast<float>(base[0]), static_cast<float>(base[1]), static_cast<float>(base[2])};
            out.gridPositions.push_back(at + mix(offsetOf(table, a), offsetOf(table, b), f));
            out.normals.push_back(outwardNormal(params, mix(gradients[a], gradients[b], f)) * facing);
        }
        return it->second;
    };

    for (std::uint32_t x = 0; x + 1 < n[0]; ++x)
        for (std::uint32_t y = 0; y + 1 < n[1]; ++y)
            for (std::uint32_t z = 0; z + 1 < n[2]; ++z) {
                const Index3 base{x, y, z};
                std::array<float, 8> corners{};
                std::uint32_t cube = 0;
                for (std::uint32_t i = 0; i < 8; ++i) {
                    corners[i] = grid.value({x + table.cornerOffsets[i][0], y + table.cornerOffsets[i][1],
                                             z + table.cornerOffsets[i][2]});
                    // A corner equal to the level counts as outside, and so does NaN, as its
                    // comparison fails.
                    if (corners[i] > level) cube |= 1u << i;
                }
                const std::uint32_t count = table.triangleCounts[cube];
                if (count == 0) continue;
                std::array<Vec3f, 8> gradients{};
                for (std::uint32_t i = 0; i < 8; ++i)
                    gradients[i] = grid.gradient({x + table.cornerOffsets[i][0], y + table.cornerOffsets[i][1],
                                                  z + table.cornerOffsets[i][2]});
                for (std::uint32_t t = 0; t < count; ++t) {
                    std::array<std::uint32_t, 3> v{};
                    for (std::uint32_t k = 0; k < 3; ++k)
                        v[k] = edgeVertex(base, static_cast<std::uint32_t>(table.triangleTable[cube][3 * t + k]), corners,
                                          gradients);
                    const Vec3f face = Scene::cross(
                        gridToStructure(params.modelMatrix, out.gridPositions[v[1]] - out.gridPositions[v[0]]),
                        gridToStructure(params.modelMatrix, out.gridPositions[v[2]] - out.gridPositions[v[0]]));
                    // Vertices can fall together when a corner equals the level, which leaves a
                    // triangle without area. The negated test also skips NaN positions.
                    if (!(Scene::dot(face, face) > 1e-20f)) continue;
                    const Vec3f normals = out.normals[v[0]] + out.normals[v[1]] + out.normals[v[2]];
                    // Winding follows the stored normals, so a mirroring model matrix and a
                    // reversed facing are both covered by this swap.
                    if (Scene::dot(face, normals) < 0.0f) std::swap(v[1], v[2]);
                    out.indices.insert(out.indices.end(), v.begin(), v.end());
                }
            }
}
