#include "ui/shell/ItemTooltip.h"

#include "ui/shell/ImGuiCompat.h"

#include <imgui.h>

void showDelayedItemTooltip(std::string_view text) {
    if (text.empty() || !isItemHoveredDelayed()) return;
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::EndTooltip();
}
