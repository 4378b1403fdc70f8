#pragma once

#include "scene/SceneMath.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The pure arithmetic of the viewport window: image placement, the fading status
// message, the hover pixel and the measurement overlay's lines. No ImGui state.

// Halves away from zero, as ImGui's IM_ROUND does it.
float roundHalfAway(float value);

struct ImageArea {
    std::array<float, 2> size{0.0f, 0.0f};
    std::array<float, 2> offset{0.0f, 0.0f};  // letterbox bars left and above
    bool aspectFixed = false;
};
// The image inside the free area `avail`: the whole area, or with a fixed aspect ratio
// (width over height, > 0) the largest centred fit.
ImageArea fitImageArea(std::array<float, 2> avail, bool fixedAspect, float aspect);

// How the status message looks `remaining` seconds before it expires: the factor on
// the text and border alphas, the fill alpha and the vertical position as a share of
// the window height. It fades and slides down during its last quarter second.
struct MessageLook {
    float alpha = 1.0f;
    float fillAlpha = 0.667f;
    float heightFactor = 0.85f;
};
MessageLook messageLook(double remaining);
// Where the status message's box is centred, from the window's top: at `heightFactor` of
// the window height, or higher where its box of half height `halfHeight` would reach the
// measurement overlay that starts at `overlayTop` (negative: no overlay).
float statusMessageCentreY(float windowHeight, float heightFactor, float halfHeight, float overlayTop);

// The pixel under the mouse relative to the image's top-left corner, or (-1, -1) when
// the mouse is outside an image of `imageSize` pixels.
std::array<std::int32_t, 2> imagePixel(std::array<float, 2> mouseInImage, std::array<float, 2> imageSize);

// The overlay of the Measure tool for 2 to 4 atom positions in order: the distances of
// consecutive pairs, with three atoms the angles, with four the dihedral angle.
std::vector<std::string> measurementLines(const std::vector<Scene::Vec3d>& points);
