/*
 * Draws the host area of the tiled layout with its logo, and once at startup brings chosen tool
 * windows to the front. Both layers work on the tiled layout held by the layer stack. The
 * dockspace layer places the host in each frame from the viewport's work area and the stack's bar
 * sizes, then paints the logo into the host's own draw list. The default-layout layer waits a few
 * frames, selects and focuses windows, and closes itself.
 */
#include "ui/shell/DefaultLayout.h"

#include "commands/MainWindowServices.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/UiContext.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>

ImGuiLayerDockspace::ImGuiLayerDockspace(LayerStack* owner)
    : PersistentLayer(owner, LayerTypeId::Dockspace, 20, TiledLayout::kHostWindowName) {}

void ImGuiLayerDockspace::onImGuiRender() {
    TiledLayout& layout = stack->tiledLayout;
    // The ID depends on the ImGui window and ID stack that are current here, so this must be
    // computed in the same place in each frame.
    stack->dockSpaceId = ImGui::GetID(TiledLayout::kHostWindowName);
    // ImGui has read the settings file by the first frame, so a missing section is final.
    if (!layout.hasSavedArrangement()) layout.applyDefaultArrangement();
    if (firstFrame) {
        ImGui::SetNextWindowFocus();
        firstFrame = false;
    }
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImVec2 offset{stack->sideBarWidth, stack->fileBarHeight};
    // The offset moves the corner and also shrinks the size. A work area of 1280 by 700 at (0, 20)
    // with a side bar of 48 and a file bar of 30 gives a host of 1232 by 670 at (48, 50).
    const ImVec2 position{viewport->WorkPos.x + offset.x, viewport->WorkPos.y + offset.y};
    const ImVec2 size{viewport->WorkSize.x - offset.x, viewport->WorkSize.y - offset.y};
    layout.drawHost(position, size, currentUiScale());
    drawLogo();
}

void ImGuiLayerDockspace::drawLogo() {
    MainWindowServices* mainWindow = stack->owner();
    UIContext* ui = mainWindow ? mainWindow->uiContext() : nullptr;
    void* texture = ui ? ui->imageTextureId(BuiltInImageId::Logo) : nullptr;
    ImGuiWindow* host = ImGui::FindWindowByName(TiledLayout::kHostWindowName);
    // This check comes before the aspect ratio is read through ui: a texture can only have come
    // from a non-null ui.
    if (!texture || !host || !host->Active) return;
    // Drawn into the host, under every tiled window: a viewport in the centre covers it.
    const ImVec2 min = stack->tiledLayout.tileContentMin(LayoutTile::Centre);
    const ImVec2 max = stack->tiledLayout.tileContentMax(LayoutTile::Centre);
    const float w = kLogoWidth * currentUiScale();
    const float h = w / ui->imageAspectRatio(BuiltInImageId::Logo);
    const float lineHeight = ImGui::GetTextLineHeightWithSpacing();
    // Centres the logo together with three line heights for the captions. In a centre from x = 100
    // to 1100, a logo 400 wide starts at 400. In a centre narrower than the logo the start lies
    // left of min, and the clip rectangle cuts off the excess. Rounding down keeps the image on
    // whole pixels.
    const ImVec2 logoMin{std::floor(min.x + 0.5f * (max.x - min.x - w)),
                         std::floor(min.y + 0.5f * (max.y - min.y - h - 3.0f * lineHeight))};
    ImDrawList* draw = host->DrawList;
    draw->PushClipRect(min, max, true);
    draw->AddImage(texture, logoMin, ImVec2(logoMin.x + w, logoMin.y + h), ImVec2(0, 0), ImVec2(1, 1),
                   ImGui::GetColorU32(ImVec4(1.0f, 1.0f, 1.0f, kLogoAlpha)));
    const ImU32 dimmed = ImGui::GetColorU32(ImGuiCol_TextDisabled);
    // The captions start one and three line heights below the logo, which leaves a blank line
    // between them.
    float y = logoMin.y + h + lineHeight;
    for (const char* caption : {kCaptionFirst, kCaptionSecond}) {
        const float width = std::ceil(ImGui::CalcTextSize(caption).x);
        draw->AddText(ImVec2(std::floor(min.x + 0.5f * (max.x - min.x - width)), y), dimmed, caption);
        y += 2.0f * lineHeight;
    }
    draw->PopClipRect();
}

ImGuiLayerDefaultLayout::ImGuiLayerDefaultLayout(LayerStack* owner)
    : PersistentLayer(owner, LayerTypeId::DefaultLayout, 31337, "") {}

void ImGuiLayerDefaultLayout::onImGuiRender() {
    firstFrame = false;
    // The counter is tested before it is lowered: 3, 2 and 1 return, and the fourth call sees 0
    // and goes on.
    if (framesToWait-- > 0) return;
    // A tab not selected is never begun, so the layout, not ImGui, knows which exist.
    TiledLayout& layout = stack->tiledLayout;
    for (const char* name : kFrontWindows) {
        if (!layout.isTab(name)) continue;
        // Selecting works in the layout even if ImGui has no window of that name yet; in that case
        // only the focus call is skipped.
        layout.selectWindow(name);
        if (ImGuiWindow* window = ImGui::FindWindowByName(name)) ImGui::FocusWindow(window);
    }
    // The last focus call wins, so the host must come after the tool windows.
    if (ImGuiWindow* host = ImGui::FindWindowByName(TiledLayout::kHostWindowName)) ImGui::FocusWindow(host);
    closed = true;
}
