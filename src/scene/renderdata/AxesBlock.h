#pragma once

#include <array>
#include <cstdint>

#include "scene/SceneMath.h"
#include "scene/components/ObjectComponents.h"
#include "scene/renderdata/MeshGenerators.h"

// The GPU record of one reference-axes triad: three indexed-indirect draws of the one
// arrow mesh (the instance index names the axis), with what the axes shader reads.
struct AxesBlock {
    std::array<std::array<std::uint32_t, 5>, 3> commands{};
    std::array<Scene::Color, 3> colours{};
    std::array<Scene::Mat3f, 3> rotations{Scene::Mat3f{1, 0, 0, 0, 1, 0, 0, 0, 1}, Scene::Mat3f{1, 0, 0, 0, 1, 0, 0, 0, 1},
                                          Scene::Mat3f{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    std::uint32_t entity = 0;
    std::uint32_t flags = 0;  // 1 visible, 2 selected, 4 lighting
    float headLength = 0.0f;
    float scaledArrowSize = 0.0f;
    float length = 0.0f;
    float shaftRadius = 0.0f;
    std::int32_t unionStyle = 0;
};

static_assert(sizeof(AxesBlock) == 244);

inline constexpr std::uint32_t kAxesVisible = 1;
inline constexpr std::uint32_t kAxesSelected = 2;
inline constexpr std::uint32_t kAxesLighting = 4;

// The shaft is exactly style.length long; the head adds 2 * width * arrowSize.
float axesArrowLength(const Scene::AxesStyleComponent& style);

// The arrow of the style along +z from the origin, into an empty `out`.
void buildAxesArrow(const Scene::AxesStyleComponent& style, PositionNormalMesh& out);

// What the block needs of the entity, read by the caller under the registry lock.
struct AxesBlockSource {
    Scene::AxesStyleComponent style;
    Scene::AxesColorComponent colours;
    Scene::AxesRotationsComponent rotations;
    Scene::AxesTypeComponent type;
    std::int32_t unionStyle = 0;
    std::uint32_t entity = 0;
    bool visible = true;
    bool selected = false;
    bool lighting = false;
};

// A hidden triad keeps its commands with instance count 0, so it draws nothing.
AxesBlock makeAxesBlock(const AxesBlockSource& source, std::uint32_t indexCount);

// True when all three colours are opaque (the triad is drawn in the opaque pass).
bool axesOpaque(const Scene::AxesColorComponent& colours);
