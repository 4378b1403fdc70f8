#pragma once

#include <imgui.h>

#include <string_view>

// Numeric fields for vectors of two or three components, each field led by a 3-pixel
// marker in its axis colour. `width` is the whole row (0 or less: the available width);
// `format` and `id` are handed on as zero-terminated texts. True in the frame in which a
// component changed.
bool inputVector2d(std::string_view id, double value[2], float width, std::string_view format,
                   ImGuiInputTextFlags flags, std::string_view tooltipX, std::string_view tooltipY);
bool inputVector2f(std::string_view id, float value[2], float width, std::string_view format,
                   ImGuiInputTextFlags flags, std::string_view tooltipX, std::string_view tooltipY);
bool inputVector3d(std::string_view id, double value[3], float width, std::string_view format,
                   ImGuiInputTextFlags flags, std::string_view tooltipX, std::string_view tooltipY,
                   std::string_view tooltipZ);
bool inputVector3f(std::string_view id, float value[3], float width, std::string_view format,
                   ImGuiInputTextFlags flags, std::string_view tooltipX, std::string_view tooltipY,
                   std::string_view tooltipZ);
// Always the available width, no step buttons, no tooltips; the row reserves two marker
// widths only, so it ends 3 pixels past the available width.
bool inputVector3dPlain(std::string_view id, double value[3], std::string_view format, ImGuiInputTextFlags flags);

inline constexpr float kAxisMarkerWidth = 3.0f;
inline constexpr float kSmallestVectorFieldWidth = 5.0f;

// The width of each field of a row of `components` fields that is `rowWidth` wide.
float vectorFieldWidth(float rowWidth, int components, float itemSpacing);
