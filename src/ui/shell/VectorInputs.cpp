/*
 * Draws rows of two or three number fields, each behind a coloured axis marker. The typed entry
 * points share one template, which divides the row width, decides on step buttons and then submits
 * marker, field and tooltip for each axis. The plain form runs its own loop with a slightly
 * different width and no steps or tooltips. Values are edited in place, and the result tells
 * whether any component changed.
 */
#include "ui/shell/VectorInputs.h"

#include "ui/shell/ItemTooltip.h"
#include "ui/shell/NumberInputs.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace {

// Packed with alpha in the top byte and red in the lowest: 0xCC0000FF is red 255 at alpha 204,
// about 80 percent opaque.
constexpr std::array<ImU32, 3> kAxisColors = {0xCC0000FFu, 0xCC00FF00u, 0xCCFF0000u};  // X red, Y green, Z blue
constexpr std::array<char, 3> kAxisLetters = {'X', 'Y', 'Z'};

template <class T>
constexpr ImGuiDataType dataType() {
    // Any type other than double is treated as float, so T must be one of these two.
    return std::is_same_v<T, double> ? ImGuiDataType_Double : ImGuiDataType_Float;
}

// The marker spans the height of a framed field, border included.
void drawAxisMarker(int axis) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // With a 13-pixel font, vertical padding 3 and no border this gives 19 pixels.
    const float height = ImGui::GetFontSize() + 2.0f * style.FramePadding.y + 2.0f * style.FrameBorderSize;
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddRectFilled(p, ImVec2(p.x + kAxisMarkerWidth, p.y + height),
                                              kAxisColors[static_cast<std::size_t>(axis)]);
    // The rectangle is no ImGui item and does not advance the layout, so the cursor is moved by
    // hand; the field then touches the marker without item spacing.
    ImGui::SetCursorScreenPos(ImVec2(p.x + kAxisMarkerWidth, p.y));
}

// Step buttons only where they leave room for a number such as the probe text.
bool roomForStepButtons(float fieldWidth) {
    return fieldWidth > 2.0f * std::ceil(ImGui::CalcTextSize("-12.345").x);
}

template <class T, int N>
bool inputVector(std::string_view id, T* value, float width, std::string_view format, ImGuiInputTextFlags flags,
                 const std::array<std::string_view, N>& tooltips) {
    const float row = width > 0.0f ? width : ImGui::GetContentRegionAvail().x;
    const float fieldWidth = vectorFieldWidth(row, N, ImGui::GetStyle().ItemSpacing.x);
    ImGui::PushItemWidth(fieldWidth);
    const bool steps = roomForStepButtons(fieldWidth);
    const T step = static_cast<T>(0.01);
    const T fastStep = static_cast<T>(0.1);
    // A string_view need not end in a zero, so the format is copied once for the c_str() calls
    // below.
    const std::string formatText(format);
    bool changed = false;
    for (int axis = 0; axis < N; ++axis) {
        if (axis > 0) ImGui::SameLine();
        drawAxisMarker(axis);
        // The axis letter keeps the ids within a row apart; two rows with the same id in one ImGui
        // id scope would still collide.
        const std::string label = fmt::format("##{:s}{:c}", id, kAxisLetters[static_cast<std::size_t>(axis)]);
        // The |= submits every field even after an earlier one changed; a short-circuiting ||
        // would make the later fields vanish for that frame.
        changed |= inputScalar(label.c_str(), dataType<T>(), &value[axis], steps ? &step : nullptr,
                                      steps ? &fastStep : nullptr, formatText.c_str(), flags);
        showDelayedItemTooltip(tooltips[static_cast<std::size_t>(axis)]);
    }
    ImGui::PopItemWidth();
    return changed;
}

}  // namespace

float vectorFieldWidth(float rowWidth, int components, float itemSpacing) {
    const float n = static_cast<float>(components);
    // Takes off n markers and n - 1 gaps, then splits the rest: a row of 301 with 3 components and
    // spacing 8 gives (301 - 9 - 16) / 3 = 92. A row of 30 would give under 2, so the minimum of 5
    // applies and the row grows wider than asked. At least one component is required.
    return std::max(kSmallestVectorFieldWidth, (rowWidth - n * kAxisMarkerWidth - (n - 1.0f) * itemSpacing) / n);
}

bool inputVector2d(std::string_view id, double value[2], float width, std::string_view format,
                   ImGuiInputTextFlags flags, std::string_view tooltipX, std::string_view tooltipY) {
    // value is a plain pointer here, so the 2 is not checked: the caller must supply two elements.
    return inputVector<double, 2>(id, value, width, format, flags, {tooltipX, tooltipY});
}

bool inputVector2f(std::string_view id, float value[2], float width, std::string_view format,
                   ImGuiInputTextFlags flags, std::string_view tooltipX, std::string_view tooltipY) {
    return inputVector<float, 2>(id, value, width, format, flags, {tooltipX, tooltipY});
}

bool inputVector3d(std::string_view id, double value[3], float width, std::string_view format,
                   ImGuiInputTextFlags flags, std::string_view tooltipX, std::string_view tooltipY,
                   std::string_view tooltipZ) {
    return inputVector<double, 3>(id, value, width, format, flags, {tooltipX, tooltipY, tooltipZ});
}

bool inputVector3f(std::string_view id, float value[3], float width, std::string_view format,
                   ImGuiInputTextFlags flags, std::string_view tooltipX, std::string_view tooltipY,
                   std::string_view tooltipZ) {
    return inputVector<float, 3>(id, value, width, format, flags, {tooltipX, tooltipY, tooltipZ});
}

bool inputVector3dPlain(std::string_view id, double value[3], std::string_view format, ImGuiInputTextFlags flags) {
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // With 301 available and spacing 8 each field gets (301 - 22) / 3 = 93, one more than
    // vectorFieldWidth returns, so calling that here would change the layout.
    const float fieldWidth = std::max(kSmallestVectorFieldWidth,
                                      (ImGui::GetContentRegionAvail().x - 2.0f * (kAxisMarkerWidth + spacing)) / 3.0f);
    ImGui::PushItemWidth(fieldWidth);
    const std::string formatText(format);
    bool changed = false;
    for (int axis = 0; axis < 3; ++axis) {
        if (axis > 0) ImGui::SameLine();
        drawAxisMarker(axis);
        const std::string label = fmt::format("##{}{:c}", id, kAxisLetters[static_cast<std::size_t>(axis)]);
        // X goes through the N-component form, which wraps it in a group under its label's id.
        if (axis == 0)
            changed |= inputScalarN(label.c_str(), ImGuiDataType_Double, &value[0], 1, nullptr, nullptr,
                                           formatText.c_str(), flags);
        else
            changed |= inputScalar(label.c_str(), ImGuiDataType_Double, &value[axis], nullptr, nullptr,
                                          formatText.c_str(), flags);
    }
    ImGui::PopItemWidth();
    return changed;
}
