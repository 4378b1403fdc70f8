/*
 * Offers a list of font names as an ImGui combo and writes the picked one back into the caller's
 * string.
 */
#include "ui/shell/FontFamilyCombo.h"

#include <imgui.h>

#include <fmt/format.h>

bool fontFamilyCombo(const char* label, std::string& family, std::span<const std::string> fonts) {
    if (!ImGui::BeginCombo(label, family.c_str(), 0)) return false;
    bool clicked = false;
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        const std::string& name = fonts[i];
        // ImGui hides the text from "##" on but includes it in the id, so equal names remain
        // separate entries.
        const std::string itemLabel = fmt::format("{:s}##FLE{:d}", name, i);
        if (ImGui::Selectable(itemLabel.c_str(), name == family)) {
            family = name;
            clicked = true;
        }
        if (name == family) ImGui::SetItemDefaultFocus();
    }
    ImGui::EndCombo();
    return clicked;
}
