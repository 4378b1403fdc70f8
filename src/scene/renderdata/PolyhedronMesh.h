#pragma once

#include <cstdint>
#include <vector>

#include "scene/SceneMath.h"
#include "scene/components/ObjectComponents.h"

// The GPU blob of one polyhedron, built on the CPU: an indexed-indirect draw command,
// the object record, then triangle-fan indices with primitive restart and the vertices.
// A pure function of its inputs: any thread.

enum class PolyhedronIndexWidth : std::uint8_t { Uint8 = 1, Uint16 = 2, Uint32 = 4 };

inline constexpr std::uint32_t kPolyhedronCommandBytes = 20;
inline constexpr std::uint32_t kPolyhedronObjectOffset = 20;
inline constexpr std::uint32_t kPolyhedronIndexOffset = 56;

inline constexpr std::uint32_t kPolyhedronVisible = 1;
inline constexpr std::uint32_t kPolyhedronSelected = 2;
inline constexpr std::uint32_t kPolyhedronLighting = 4;

// The per-instance record the vertex stage reads at byte 20 of the blob.
struct PolyhedronObject {
    Scene::Vec3f position{};
    Scene::Color colour{1.0f, 1.0f, 1.0f, 1.0f};
    std::uint32_t flags = 0;
    std::uint32_t entity = 0;
};

static_assert(sizeof(PolyhedronObject) == 36);

struct PolyhedronMeshFormat {
    bool uint8Indices = false;  // the device draws 8-bit indices
    bool float16 = false;       // vertices as six halves instead of six floats
};

struct PolyhedronMesh {
    std::vector<std::uint8_t> blob;
    PolyhedronIndexWidth indexWidth = PolyhedronIndexWidth::Uint16;
    std::uint32_t indexOffset = kPolyhedronIndexOffset;
    std::uint32_t vertexOffset = 0;
    std::uint32_t vertexCount = 0;
    std::uint32_t indexCount = 0;  // restart entries included
};

// The narrowest width that keeps the all-ones restart value free of vertex numbers.
PolyhedronIndexWidth polyhedronIndexWidth(std::size_t vertexCount, bool uint8Supported);

// Replaces `out`; false (and `out` emptied) when the hull is not complete or has no face.
// Flat shading gives every face vertex the face normal; smooth shading its direction
// from the mesh origin. Faces of five or more corners become closed fans about a centre.
bool buildPolyhedronMesh(const Scene::PolyhedronHullComponent& hull, bool flat, const PolyhedronObject& object,
                         const PolyhedronMeshFormat& format, PolyhedronMesh& out);
