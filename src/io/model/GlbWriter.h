#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "io/model/ModelScene.h"

// The scene as a binary glTF 2.0 file (.glb): one node per kind, each with one mesh whose
// primitives are the kind's colours, lengths in ångström (one unit is 1 Å), colours as
// linear base colours with the view's opacity (blended below 1). The same scene always
// gives the same bytes. Nothing when the file would pass the format's 4 GiB.
std::optional<std::vector<char>> writeGlb(const ModelScene& scene);

// The glTF binary MIME type, under which the bytes go on the clipboard.
inline constexpr const char* kGlbMimeType = "model/gltf-binary";

// A display colour (sRGB, as the view shows it) as the linear colour of a material.
float linearFromSrgb(float c);
// RGBA8 (red in the lowest byte) as the four linear factors of a material.
std::array<double, 4> linearColorFactors(std::uint32_t rgba);
