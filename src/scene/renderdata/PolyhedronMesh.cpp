/*
 * Builds the bytes of one drawable polyhedron in two passes. The first walks the hull's faces and
 * collects vertices and 32-bit indices, with a restart between fans; the second appends command,
 * object, indices and vertices to the blob. The order is forced: the command needs the final index
 * count, and the index width and vertex offset follow from the final counts.
 */
#include "scene/renderdata/PolyhedronMesh.h"

#include <cmath>
#include <cstring>

#include "scene/renderdata/InstanceRecord.h"

namespace {

// Kept at 32 bits until the vertex count has settled the index width.
constexpr std::uint32_t kRestart = 0xFFFFFFFFu;

struct MeshVertex {
    Scene::Vec3f position;
    Scene::Vec3f normal;
};

// A smooth vertex points away from the mesh origin; one at the origin keeps its value.
Scene::Vec3f smoothNormal(const Scene::Vec3f& p) {
    const float lengthSquared = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
    // The limit is on the squared length, so it catches points within 1e-4 of the origin, where
    // the division would blow up.
    if (lengthSquared < 1e-8f) return p;
    const float inverse = 1.0f / std::sqrt(lengthSquared);
    return {p[0] * inverse, p[1] * inverse, p[2] * inverse};
}

template <class T>
void appendValue(std::vector<std::uint8_t>& blob, const T& value) {
    const std::size_t at = blob.size();
    blob.resize(at + sizeof(T));
    std::memcpy(blob.data() + at, &value, sizeof(T));
}

// Rounds the size up to a multiple of 4 with zero bytes: 63 becomes 64, 64 stays.
void padToFour(std::vector<std::uint8_t>& blob) { blob.resize((blob.size() + 3) & ~std::size_t{3}, 0); }

template <class Index>
void appendIndices(std::vector<std::uint8_t>& blob, const std::vector<std::uint32_t>& indices) {
    const std::size_t at = blob.size();
    blob.resize(at + indices.size() * sizeof(Index));
    std::uint8_t* out = blob.data() + at;
    for (const std::uint32_t index : indices) {
        // The restart value narrows to the all-ones of the width.
        const auto narrow = static_cast<Index>(index);
        std::memcpy(out, &narrow, sizeof(Index));
        out += sizeof(Index);
    }
}

void appendVertices(std::vector<std::uint8_t>& blob, const std::vector<MeshVertex>& vertices, bool float16) {
    // Six halves or six floats; the stride must equal what the two branches below write.
    const std::size_t stride = float16 ? 12 : 24;
    const std::size_t at = blob.size();
    blob.resize(at + vertices.size() * stride);
    std::uint8_t* out = blob.data() + at;
    for (const MeshVertex& v : vertices) {
        if (float16) {
            const std::uint16_t halves[6] = {floatToHalf(v.position[0]), floatToHalf(v.position[1]),
                                             floatToHalf(v.position[2]), floatToHalf(v.normal[0]),
                                             floatToHalf(v.normal[1]),   floatToHalf(v.normal[2])};
            std::memcpy(out, halves, sizeof halves);
        } else {
            std::memcpy(out, v.position.data(), 12);
            std::memcpy(out + 12, v.normal.data(), 12);
        }
        out += stride;
    }
}

}  // namespace

PolyhedronIndexWidth polyhedronIndexWidth(std::size_t vertexCount, bool uint8Supported) {
    // 254 vertices are numbered 0 to 253, leaving 0xFF to the restart; from 255 vertices on the
    // width is 16 bits, from 65535 on 32.
    if (uint8Supported && vertexCount < 255) return PolyhedronIndexWidth::Uint8;
    if (vertexCount >= 65535) return PolyhedronIndexWidth::Uint32;
    return PolyhedronIndexWidth::Uint16;
}

bool buildPolyhedronMesh(const Scene::PolyhedronHullComponent& hull, bool flat, const PolyhedronObject& object,
                         const PolyhedronMeshFormat& format, PolyhedronMesh& out) {
    out = PolyhedronMesh{};
    if (hull.status != 1 || hull.faces.empty()) return false;
    std::vector<MeshVertex> vertices;
    std::vector<std::uint32_t> indices;
    vertices.reserve(256);
    indices.reserve(256);
    out.blob.reserve(1024);
    const auto corner = [&](std::uint16_t index, const Scene::Vec3f& faceNormal) {
        // A face naming a vertex the hull lacks is drawn with that corner at the origin.
        const Scene::Vec3f p = index < hull.vertices.size() ? hull.vertices[index] : Scene::Vec3f{};
        vertices.push_back({p, flat ? faceNormal : smoothNormal(p)});
    };
    for (const Scene::PolyhedronFace& face : hull.faces) {
        const std::size_t corners = face.indices.size();
        if (corners < 3) continue;
        // Placed before each kept face but the first, so no fan runs into the next and skipped
        // faces leave no stray restart.
        if (!indices.empty()) indices.push_back(kRestart);
        const auto n = static_cast<std::uint32_t>(vertices.size());
        if (corners <= 4) {
            for (const std::uint16_t index : face.indices) corner(index, face.normal);
            indices.insert(indices.end(), {n, n + 1, n + 2});
            // A quad whose vertices start at n = 4 gives 4 5 6, restart, 4 6 7.
            if (corners == 4) indices.insert(indices.end(), {kRestart, n, n + 2, n + 3});
            continue;
        }
        Scene::Vec3f centre{};
        for (const std::uint16_t index : face.indices) {
            const Scene::Vec3f p = index < hull.vertices.size() ? hull.vertices[index] : Scene::Vec3f{};
            for (std::size_t k = 0; k < 3; ++k) centre[k] += p[k];
        }
        for (float& c : centre) c /= static_cast<float>(corners);
        // The centre takes the face normal even with smooth shading.
        vertices.push_back({centre, face.normal});
        for (const std::uint16_t index : face.indices) corner(index, face.normal);
        // The first corner is added again so that the indices can simply count up: a pentagon has
        // 7 vertices, n to n + 6, and 5 triangles.
        corner(face.indices.front(), face.normal);
        for (std::uint32_t k = 0; k < corners + 2; ++k) indices.push_back(n + k);
    }
    // True when every face has fewer than 3 corners; nothing has been written to `out` by then.
    if (indices.empty()) return false;

    out.vertexCount = static_cast<std::uint32_t>(vertices.size());
    out.indexCount = static_cast<std::uint32_t>(indices.size());
    const std::uint32_t command[5] = {out.indexCount, 1, 0, 0, 0};
    appendValue(out.blob, command);
    appendValue(out.blob, object);
    // The 20 command bytes and 36 object bytes end exactly here.
    out.indexOffset = kPolyhedronIndexOffset;
    out.indexWidth = polyhedronIndexWidth(vertices.size(), format.uint8Indices);
    switch (out.indexWidth) {
    case PolyhedronIndexWidth::Uint8: appendIndices<std::uint8_t>(out.blob, indices); break;
    case PolyhedronIndexWidth::Uint16: appendIndices<std::uint16_t>(out.blob, indices); break;
    case PolyhedronIndexWidth::Uint32: appendIndices<std::uint32_t>(out.blob, indices); break;
    }
    padToFour(out.blob);
    // Read after the padding: a single quad with 8-bit indices has 7 of them, ending at byte 63,
    // so its vertices start at 64.
    out.vertexOffset = static_cast<std::uint32_t>(out.blob.size());
    appendVertices(out.blob, vertices, format.float16);
    padToFour(out.blob);
    return true;
}
