/*
 * Draws a colour button and, while its popup is open, a picker that edits the caller's array in
 * place.
 */
#include "ui/shell/ColorSwatch.h"

#include <string>

bool colorSwatchWithPicker(const char* id, float* color, bool alpha) {
    // OpenPopup and BeginPopup must get the same string in the same ID scope, or the popup would
    // not appear.
    const std::string popup = std::string(id) + "picker";
    // The fourth component is read only with alpha, so a three-component array is enough without
    // it.
    const ImVec4 shown(color[0], color[1], color[2], alpha ? color[3] : 1.0f);
    const ImGuiColorEditFlags buttonFlags =
        ImGuiColorEditFlags_NoTooltip | (alpha ? ImGuiColorEditFlags_AlphaPreviewHalf : ImGuiColorEditFlags_NoAlpha);
    if (ImGui::ColorButton(id, shown, buttonFlags)) ImGui::OpenPopup(popup.c_str());
    // EndPopup may be called only after BeginPopup has returned true, hence the early return for a
    // closed popup.
    if (!ImGui::BeginPopup(popup.c_str())) return false;
    const ImGuiColorEditFlags pickerFlags = ImGuiColorEditFlags_NoSidePreview | ImGuiColorEditFlags_NoInputs |
                                            ImGuiColorEditFlags_NoLabel |
                                            (alpha ? ImGuiColorEditFlags_AlphaBar : ImGuiColorEditFlags_NoAlpha);
    // As wide as the colour edit makes its picker.
    ImGui::SetNextItemWidth(ImGui::GetFrameHeight() * 12.0f);
    const bool changed = ImGui::ColorPicker4("##picker", color, pickerFlags);
    ImGui::EndPopup();
    return changed;
}
