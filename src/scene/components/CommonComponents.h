#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_set>

#include "scene/SceneMath.h"

// Data components shared by several entity kinds. Ids stored in components are the
// registry's 32-bit entity ids (24-bit index, 8-bit version; 0xFFFFFFFF is null).
namespace Scene {

struct TagComponent {
    static constexpr bool kSharedWithSite = true;
    std::string value;  // the entity's display name, UTF-8
};

struct NoteComponent {
    static constexpr bool kSharedWithSite = true;
    std::string value;  // UTF-8
};

struct ParentComponent {
    std::uint32_t parent = 0xFFFFFFFFu;
};

struct ChildrenComponent {
    std::unordered_set<std::uint32_t> children;
};

struct UnionStyleComponent {
    static constexpr bool kSharedWithSite = true;
    std::int32_t value = 0;  // the style; its values are defined per kind
};

// Asks the render-data side to refresh the entity: 1 after a data or style edit, 2 after
// a selection change from the scene tree, 0 from camera edits (presence alone).
struct UpdateRequestComponent {
    std::int32_t value = 0;
};

struct CoordinateComponent {
    static constexpr bool kSharedWithSite = true;
    Vec3d value{};
};

struct FractionalCoordinateComponent {
    static constexpr bool kSharedWithSite = true;
    Vec3d value{};
};

struct ColorComponent {
    static constexpr bool kSharedWithSite = true;
    Color value{1.0f, 1.0f, 1.0f, 1.0f};
};

struct DirectionComponent {
    Vec3d value{};
};

struct NormalizedDirectionComponent {
    Vec3f value{};
};

struct LengthComponent {
    float value = 1.0f;
};

struct WidthComponent {
    float value = 0.0f;
};

struct RadiusComponent {
    float value = 0.0f;
};

struct LineColorComponent {
    Color value{0.0f, 0.0f, 0.0f, 1.0f};
};

struct LineWidthComponent {
    float value = 0.0f;
};

struct ModelMatrixComponent {
    Mat4f value = identityMat4f();
};

struct RotationMatrixComponent {
    Mat4f value = identityMat4f();
};

struct OriginComponent {
    Vec3d value{};
};

struct SpatialShiftComponent {
    Vec3d value{};
};

struct OpacityComponent {
    float value = 1.0f;
};

struct IsoValueComponent {
    float value = 0.0f;
};

struct LengthScaleComponent {
    float value = 1.0f;
};

struct HeadWidthScaleComponent {
    float value = 2.0f;
};

struct HeadLengthScaleComponent {
    float value = 4.0f;
};

// Rotation of a label's text.
struct OSDRotationComponent {
    float value = 0.0f;
};

// For each of the three grid axes a range [lo, hi] in units of the whole grid; the two
// trailing bytes keep the stored record at eight bytes.
struct RepeatComponent {
    std::array<std::array<std::int8_t, 2>, 3> range{{{0, 1}, {0, 1}, {0, 1}}};
    std::array<std::int8_t, 2> reserved{};
};

static_assert(sizeof(RepeatComponent) == 8);

}  // namespace Scene
