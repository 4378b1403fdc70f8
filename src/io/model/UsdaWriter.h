#pragma once

#include <string>
#include <string_view>

#include "io/model/ModelScene.h"

// The scene as a USD text layer (USDA 1.0): an Xform named for the structure with one
// Xform per kind, each holding one Mesh per colour with its points, normals, triangle
// faces, extent, doubleSided, and its colour and opacity as constant display primvars
// (linear, as the glTF materials). metersPerUnit is 1e-10: one unit is 1 Å.
std::string writeUsda(const ModelScene& scene);

// The MIME type of a USD text layer, under which the text goes on the clipboard.
inline constexpr const char* kUsdaMimeType = "model/vnd.usda";

// A name made a USD prim identifier: letters, digits and "_", not starting with a digit;
// anything else becomes "_". `fallback` for an empty name.
std::string usdIdentifier(std::string_view name, std::string_view fallback);
