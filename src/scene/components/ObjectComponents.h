#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "scene/SceneMath.h"

// Components of boxes, lines, labels, reference axes, lights and polyhedra.
namespace Scene {

struct BoxLengthComponent {
    Vec3f value{1.0f, 1.0f, 1.0f};
};

// direction points from start to end; readers normalise it before use.
struct LineDataComponent {
    Vec3d start{};
    Vec3d end{};
    Vec3d direction{};
    double length = 0.0;
    std::uint8_t fragments = 1;
};

static_assert(sizeof(LineDataComponent) == 88);

struct LabelDataComponent {
    std::string text;
    std::string font = "Roboto Bold";
    Vec2f pivot{0.5f, 0.5f};
    float sceneFontSize = 0.4f;   // styles 1 to 3, kept in [0.01, 512]
    float pixelFontSize = 48.0f;  // style 0, kept in [4, 512]
    float kerning = 1.0f;
    float lineSpacing = 1.0f;
};

enum class AxesCoordinateSystem : std::uint8_t { Cartesian = 0, Lattice = 1, Reciprocal = 2 };

struct AxesColorComponent {
    std::array<Color, 3> colors{Color{1, 0, 0, 1}, Color{0, 1, 0, 1}, Color{0, 0, 1, 1}};
};

// Each rotation turns the arrow model, which points along +z, onto its axis.
struct AxesRotationsComponent {
    std::array<Mat3f, 3> rotations{Mat3f{0, 0, 1, 0, 1, 0, 1, 0, 0},
                                   Mat3f{1, 0, 0, 0, 0, -1, 0, 1, 0},
                                   Mat3f{1, 0, 0, 0, 1, 0, 0, 0, 1}};
};

struct AxesStyleComponent {
    float arrowSize = 3.0f;
    float length = 2.5f;
    float width = 0.12f;
    Vec2f pivot{0.5f, 0.5f};
    Vec2f position2D{0.875f, 0.135f};
};

static_assert(sizeof(AxesStyleComponent) == 28);

struct AxesTypeComponent {
    std::uint8_t coordinateSystem = 0;  // AxesCoordinateSystem
    std::array<std::uint8_t, 3> axisShown{1, 1, 1};
};

// Copied byte for byte into the renderer's light block, hence the 32-bit flag.
struct LightDataComponent {
    std::uint32_t enabled = 1;
    float intensity = 1.0f;
    Vec3f position{1000.0f, 1000.0f, 1000.0f};
    ColorRGB color{1.0f, 1.0f, 1.0f};
    float ambient = 0.5f;
    float diffuse = 0.5f;
    float specular = 1.5f;
    float shininess = 96.0f;
};

static_assert(sizeof(LightDataComponent) == 48);

struct PolyhedronFace {
    std::vector<std::uint16_t> indices;
    Vec3f normal{};
};

// The convex hull of a polyhedron; vertices are relative to the polyhedron's coordinate.
struct PolyhedronHullComponent {
    Vec3f offset{};
    std::vector<Vec3f> vertices;
    std::vector<PolyhedronFace> faces;
    std::vector<std::uint16_t> edges;  // pairs
    std::int32_t status = 0;           // 1 complete; others are not drawable
    std::uint8_t planar = 0;
};

struct PolyhedronVerticesComponent {
    std::vector<std::uint32_t> vertices;  // entity ids
};

}  // namespace Scene
