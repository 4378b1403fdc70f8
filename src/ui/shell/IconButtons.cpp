/*
 * Draws all icon buttons through one helper, iconButton, which handles the disabled state, the
 * pressed colour, the click and the tooltip. The public functions choose the glyph and the width;
 * the toggles first pass through toggle, which picks one of two glyphs from the state. Nothing is
 * remembered between frames: the caller passes the current state in and changes it in its action.
 */
#include "ui/shell/IconButtons.h"

#include "ui/shell/ItemTooltip.h"

#include <imgui.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr const char* kSelectedOn = "\uF05D";
constexpr const char* kSelectedOff = "\uF10C";
constexpr const char* kLightingOn = "\uF329";
constexpr const char* kLightingOff = "\uF185";
// These two glyphs also set the width of the toggles and the focus button, through
// toggleButtonWidth.
constexpr const char* kVisibleOn = "\uF06E";
constexpr const char* kVisibleOff = "\uF2A8";
constexpr const char* kFocus = "\uF05B";
constexpr const char* kUndo = "\uF112";
constexpr const char* kDelete = "\uF014";
constexpr const char* kSettings = "\uF013";
constexpr const char* kCopy = "\uF0C5";
constexpr const char* kDownload = "\uF019";
constexpr const char* kStyle = "\uF1FC";
constexpr const char* kReadOnly = "\uF132";

// ImGui builds the id only from "###" onward, so the glyph before it may change freely. With an
// empty id the glyph itself is the identity, and two equal icons in one id scope would clash.
std::string buttonLabel(const char* glyph, std::string_view id) {
    return id.empty() ? std::string(glyph) : fmt::format("{:s}###{:s}", glyph, id);
}

// `onClick` may be null, which makes a button that does nothing when clicked. `pressedLook` and
// `enabled` are copies, so the pushes and pops stay paired even when the action flips the caller's
// state in between.
void iconButton(const ButtonAction* onClick, const char* glyph, std::string_view id, bool pressedLook, bool enabled,
                std::string_view tooltip, ImVec2 size) {
    if (!enabled) ImGui::BeginDisabled(true);
    // Replaces only the resting colour; the hovered and held colours stay as they are.
    if (pressedLook) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetColorU32(ImGuiCol_ButtonActive));
    const std::string label = buttonLabel(glyph, id);
    if (ImGui::Button(label.c_str(), size) && onClick != nullptr) (*onClick)();
    if (pressedLook) ImGui::PopStyleColor(1);
    if (!enabled) ImGui::EndDisabled();
    // Works on the last item, so no other item may be drawn between the button and this call.
    showDelayedItemTooltip(tooltip);
}

void toggle(const ButtonAction& onClick, const char* on, const char* off, std::string_view id, bool state,
            bool enabled, std::string_view tooltip) {
    // The state decides both the glyph and the pressed look.
    iconButton(&onClick, state ? on : off, id, state, enabled, tooltip, ImVec2(toggleButtonWidth(), 0.0f));
}

}  // namespace

float toggleButtonWidth() {
    const ImGuiStyle& style = ImGui::GetStyle();
    // Glyph widths of 13.2 and 15.6 round up to 14 and 16, and the wider one counts; with frame
    // padding 4 and spacing 8 the button is 16 + 8 + 8 = 32 wide.
    const float glyph = std::max(std::ceil(ImGui::CalcTextSize(kVisibleOn).x), std::ceil(ImGui::CalcTextSize(kVisibleOff).x));
    return glyph + 2.0f * style.FramePadding.x + style.ItemSpacing.x;
}

float undoButtonWidth() {
    // Follows ImGui's own rule for a button of width 0, label plus frame padding on both sides: a
    // glyph 13 wide with padding 4 gives 21.
    return std::ceil(ImGui::CalcTextSize(kUndo).x) + 2.0f * ImGui::GetStyle().FramePadding.x;
}

void selectedToggleButton(const ButtonAction& onClick, std::string_view id, bool state, bool enabled,
                          std::string_view tooltip) {
    toggle(onClick, kSelectedOn, kSelectedOff, id, state, enabled, tooltip);
}

void lightingToggleButton(const ButtonAction& onClick, std::string_view id, bool state, bool enabled,
                          std::string_view tooltip) {
    toggle(onClick, kLightingOn, kLightingOff, id, state, enabled, tooltip);
}

void visibilityToggleButton(const ButtonAction& onClick, std::string_view id, bool state, bool enabled,
                            std::string_view tooltip) {
    toggle(onClick, kVisibleOn, kVisibleOff, id, state, enabled, tooltip);
}

void focusButton(const ButtonAction& onClick, std::string_view id, bool enabled, std::string_view tooltip) {
    // Takes the toggles' width, so it lines up with them in a row, but has no pressed look.
    iconButton(&onClick, kFocus, id, false, enabled, tooltip, ImVec2(toggleButtonWidth(), 0.0f));
}

void undoButton(const ButtonAction& onClick, std::string_view id, bool enabled, std::string_view tooltip) {
    // A size of 0 lets ImGui fit the button to its glyph; the buttons below do the same.
    iconButton(&onClick, kUndo, id, false, enabled, tooltip, ImVec2(0.0f, 0.0f));
}

void deleteButton(const ButtonAction& onClick, std::string_view id, bool enabled, std::string_view tooltip) {
    iconButton(&onClick, kDelete, id, false, enabled, tooltip, ImVec2(0.0f, 0.0f));
}

void settingsButton(const ButtonAction& onClick, std::string_view id, bool enabled, std::string_view tooltip) {
    iconButton(&onClick, kSettings, id, false, enabled, tooltip, ImVec2(0.0f, 0.0f));
}

void copyButton(const ButtonAction& onClick, std::string_view id, bool enabled, std::string_view tooltip) {
    iconButton(&onClick, kCopy, id, false, enabled, tooltip, ImVec2(0.0f, 0.0f));
}

void downloadButton(const ButtonAction& onClick, std::string_view id, bool enabled, std::string_view tooltip) {
    iconButton(&onClick, kDownload, id, false, enabled, tooltip, ImVec2(0.0f, 0.0f));
}

void styleButton(const ButtonAction& onClick, std::string_view id, bool enabled, std::string_view tooltip) {
    iconButton(&onClick, kStyle, id, false, enabled, tooltip, ImVec2(0.0f, 0.0f));
}

void readOnlyMarker(std::string_view id, bool enabled, std::string_view tooltip) {
    // The null action makes clicks harmless even when enabled, and the explicit width keeps the
    // row aligned whatever the width of this glyph.
    iconButton(nullptr, kReadOnly, id, false, enabled, tooltip, ImVec2(undoButtonWidth(), 0.0f));
}
