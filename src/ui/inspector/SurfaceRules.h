#pragma once

#include "scene/SceneMath.h"
#include "ui/inspector/PropertyRow.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

class Structure;

// The bits of a surface's update request: extract the surface anew from its grid, or
// refresh its placement and drawing parameters without uploading the grid.
inline constexpr std::int32_t kSurfaceExtract = 1;
inline constexpr std::int32_t kSurfaceRefresh = 2;

// ORs the bits into the surface's pending request within one exclusive hold of the
// registry lock, so that no pending bit is lost; nothing for the null id. The caller
// holds no lock.
void requestSurfaceUpdate(Structure& structure, std::uint32_t surface, std::int32_t bits);
// The same for every surface of the structure's cached list, one at a time.
void requestEverySurfaceUpdate(Structure& structure, std::int32_t bits);

// The read-only grid texts by row id: "objDimension" ("40 × 40 × 40"), "objPoints" (the
// product in 64 bits), "objMinValue" and "objMaxValue"; empty for another id.
std::string surfaceGridText(Structure& structure, std::uint32_t surface, std::string_view id);

// Saved values of the optional rows.
template <class V>
struct SurfaceOverride {
    V value{};
    bool present = false;
};
struct SurfaceColors {
    Scene::ColorRGB positive{};
    Scene::ColorRGB negative{};
};
struct SurfaceRepeat {
    std::array<std::int8_t, 8> bytes{0, 1, 0, 1, 0, 1, 0, 0};
    bool present = false;
};

// The optional style values a surface may carry instead of the scene's defaults.
enum class SurfaceProperty : std::uint8_t { IsoValue, Opacity, LineColor, LineWidth, Colors };

// ---- the "value changed" branches of the surface rows, callable without a frame. Each
// writes the surface at once, makes the row's update request and marks the row modified
// and dirty, so that the commit of the same frame passes the change on and the Inspector
// records the edit. The caller holds no lock.

// The model matrix follows (origin plus shift); request bit 2.
void changeSurfaceOrigin(PropertyRow& row, Structure& structure, std::uint32_t surface, const Scene::Vec3d& origin);
void changeSurfaceShift(PropertyRow& row, Structure& structure, std::uint32_t surface, const Scene::Vec3d& shift);
// On: the bounds (0, 1) on every axis; off: no repeat. Request bit 2.
void enableSurfaceRepeat(PropertyRow& row, Structure& structure, std::uint32_t surface, bool on);
// xMin, xMax, yMin, yMax, zMin, zMax clamped to [-10, 10], each maximum raised to its
// minimum; request bit 2.
void changeSurfaceRepeat(PropertyRow& row, Structure& structure, std::uint32_t surface,
                         const std::array<int, 6>& bounds);
SurfaceRepeat readSurfaceRepeat(Structure& structure, std::uint32_t surface);
void writeSurfaceRepeat(Structure& structure, std::uint32_t surface, const SurfaceRepeat& repeat);

// Mode 0 default, 1 inverse; request bit 1.
void chooseSurfaceMode(PropertyRow& row, Structure& structure, std::uint32_t surface, std::int32_t mode);
// On: the surface takes the structure's current default of the property; off: it goes
// back to following the default.
void enableSurfaceProperty(PropertyRow& row, Structure& structure, std::uint32_t surface, SurfaceProperty property,
                           bool on);
void changeSurfaceFloat(PropertyRow& row, Structure& structure, std::uint32_t surface, SurfaceProperty property,
                        float value);
void changeSurfaceLineColor(PropertyRow& row, Structure& structure, std::uint32_t surface, const Scene::Color& color);
void changeSurfaceColors(PropertyRow& row, Structure& structure, std::uint32_t surface, const SurfaceColors& colors);
// The request bits an edit of the property makes (0: none, the commit rebuilds instead).
std::int32_t surfacePropertyRequest(SurfaceProperty property);

// Reads the property as the getters give it (override, else default) with whether the
// surface carries its own value; writes it back (adding or removing the override).
SurfaceOverride<float> readSurfaceFloat(Structure& structure, std::uint32_t surface, SurfaceProperty property);
void writeSurfaceFloat(Structure& structure, std::uint32_t surface, SurfaceProperty property,
                       const SurfaceOverride<float>& value);
SurfaceOverride<Scene::Color> readSurfaceLineColor(Structure& structure, std::uint32_t surface);
void writeSurfaceLineColor(Structure& structure, std::uint32_t surface, const SurfaceOverride<Scene::Color>& value);
SurfaceOverride<SurfaceColors> readSurfaceColors(Structure& structure, std::uint32_t surface);
void writeSurfaceColors(Structure& structure, std::uint32_t surface, const SurfaceOverride<SurfaceColors>& value);

// The style row: the surface's style object as compact JSON, empty for an entity that is
// not a surface.
std::string copiedSurfaceStyleText(Structure& structure, std::uint32_t surface);
// A paste: false (nothing changed) for an entity that is not a surface and for a text that
// is empty, longer than 1024 UTF-16 units or not JSON. Otherwise the style is applied and
// request bit 1 is merged into the pending ones (a pending refresh is kept).
bool pasteSurfaceStyleText(Structure& structure, std::uint32_t surface, std::string_view text);
