#pragma once

#include "ImGuiTestContext.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

namespace uitest {

// The program's look at a UI scale: Roboto at round(16 x scale) pixels with the icons
// merged in, and the program's paddings and spacings (which do not scale).
inline bool useProgramLook(float scale) {
    const std::string regular = std::string(VX_PROGRAM_DIR) + "/Fonts/Roboto-Regular.ttf";
    const std::string icons = std::string(VX_PROGRAM_DIR) + "/Fonts/ForkAwesome.ttf";
    if (!std::filesystem::exists(regular) || !std::filesystem::exists(icons)) return false;
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    const float size = std::round(16.0f * scale);
    io.Fonts->AddFontFromFileTTF(regular.c_str(), size);
    ImFontConfig merged;
    merged.MergeMode = true;
    static const ImWchar iconRange[] = {0xF000, 0xF36B, 0};
    io.Fonts->AddFontFromFileTTF(icons.c_str(), size, &merged, iconRange);
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    ImGuiStyle& style = ImGui::GetStyle();
    style.WindowPadding = ImVec2(8.0f, 12.0f);
    style.FramePadding = ImVec2(4.0f, 4.0f);
    style.ItemSpacing = ImVec2(8.0f, 8.0f);
    return true;
}

// The x range over which the item of that id is hovered along the line y of the window's
// width, found by moving the pointer across it; {0, -1} when it is not there.
inline std::pair<float, float> hoveredSpan(ImGuiTestContext& ui, const std::function<void()>& body, ImGuiID id,
                                           float y, float width) {
    std::pair<float, float> span{0.0f, -1.0f};
    for (float x = 0.0f; x < width; x += 1.0f) {
        ui.mouseMove(ImVec2(x, y));
        ui.frame(body);
        if (GImGui->HoveredId != id) continue;
        if (span.second < span.first) span.first = x;
        span.second = x;
    }
    return span;
}

}  // namespace uitest
