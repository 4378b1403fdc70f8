#pragma once

#include "scene/SceneMath.h"
#include "ui/inspector/PropertyRow.h"
#include "ui/shell/ColorFilters.h"

#include <cstdint>
#include <string_view>

class Structure;

// Saved values of the Outline and Fix Aspect rows.
struct OutlineValue {
    Scene::ColorRGB color{0.0f, 0.0f, 0.0f};
    std::uint32_t width = 0;
};
struct AspectValue {
    float aspect = 1.0f;
    bool fixed = false;
};

// ---- the "value changed" branches of the view rows, callable without a frame. Each
// writes the view's camera data at once and marks the row modified and dirty, so that
// the commit of the same frame asks for a redraw and the Inspector records the edit.

// The width taken as unsigned and limited to 3 pixels.
void changeOutlineWidth(PropertyRow& row, Structure& structure, std::uint32_t view, std::int32_t pixels);
void changeOutlineColor(PropertyRow& row, Structure& structure, std::uint32_t view, const Scene::ColorRGB& color);
// The row becomes modified only when the code differs from the current one.
void chooseColorFilter(PropertyRow& row, Structure& structure, std::uint32_t view, std::int32_t code);
// Gamma and its inverse (1 for a gamma of 0 or less).
void changeGamma(PropertyRow& row, Structure& structure, std::uint32_t view, float gamma);
// 0 orthographic, 1 perspective, with the camera update; modified only on a change.
void chooseProjection(PropertyRow& row, Structure& structure, std::uint32_t view, std::int32_t projection);
// The slider shows twice the stored angle: half of `sliderDegrees`, limited to [10, 90],
// is stored and the camera moves along its view direction so that the visible height at
// the target stays the same; then the camera update.
void changeFieldOfView(PropertyRow& row, Structure& structure, std::uint32_t view, float sliderDegrees);
// The view keeps its direction: the look-at point and the rotation centre move with it.
void changeViewPosition(PropertyRow& row, Structure& structure, std::uint32_t view, const Scene::Vec3f& position);
void changeFixAspect(PropertyRow& row, Structure& structure, std::uint32_t view, bool fixed);
// A ratio above 0 fits the viewport size to it (width from the height, else the height
// from the width) and is stored, limited to [0.1, 10]; any other changes nothing. Both
// mark the row modified.
void commitAspectRatio(PropertyRow& row, Structure& structure, std::uint32_t view, float ratio);
