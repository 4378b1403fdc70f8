/*
 * Runs a tool dialog's frame: window placement, the content, the button row and closing.
 * onImGuiRender calls contentCallback first and drawButtonRow second, so flags the content sets,
 * such as cancelRequested or acceptEnabled, take effect in the same frame. Buttons, request flags
 * and the Enter and Escape keys lead to the same accept and cancel callbacks. Both paths set done,
 * which onImGuiRender turns into closeCallback and closed after the window has ended.
 */
#include "ui/dialogs/ImGuiLayerDialog.h"
#include "ui/shell/ImGuiCompat.h"

#include "ui/shell/ItemTooltip.h"
#include "ui/shell/UiContext.h"

#include <imgui_internal.h>

namespace {

constexpr float kButtonHeightExtra = 8.0f; // the frame padding above and below the text

// Released this frame and not taken by an active item elsewhere.

bool navigationFocusIsThisWindow() {
    // Compares root windows, so focus in a child window counts, but an open popup such as a combo
    // list is its own root and does not. Enter or Escape released there thus neither accepts nor
    // cancels the dialog.
    const ImGuiWindow* nav = GImGui->NavWindow;
    const ImGuiWindow* current = ImGui::GetCurrentWindow();
    return nav != nullptr && current != nullptr && nav->RootWindow == current->RootWindow;
}

// The window itself, one of its child windows, or a popup opened from either.
bool belongsTo(const ImGuiWindow* window, const ImGuiWindow* dialog) {
    // A popup has its own RootWindow, so the walk goes up through ParentWindow until it reaches
    // the dialog. A null window gives false.
    for (const ImGuiWindow* w = window; w != nullptr; w = w->ParentWindow)
        if (w == dialog || w->RootWindow == dialog) return true;
    return false;
}

} // namespace

float dialogUiScale() { return currentUiScale(); }

ImGuiLayerDialog::ImGuiLayerDialog(LayerStack* owner, std::int32_t type) : ImGuiLayer(owner, type) {
    drawOrderKey = kDefaultDrawOrderKey;
    visible = true;
}

void ImGuiLayerDialog::setTitle(std::string_view title, std::string_view idSuffix) {
    title_.assign(title);
    idSuffix_.assign(idSuffix);
    // ImGui takes the window id from the part starting at "###", so with such a suffix the title
    // can change and the window keeps its identity.
    windowName_ = title_ + idSuffix_;
}

void ImGuiLayerDialog::setFixedSize(ImVec2 size) {
    initialSize = size;
    minSize = size;
    maxSize = size;
}

void ImGuiLayerDialog::onImGuiRender() {
    if (skipFrames > 0) {
        --skipFrames;
        return;
    }
    bool open = true;
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(style.ItemSpacing.x, 16.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12.0f, 4.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4.0f, 4.0f));
    ImGui::SetNextWindowSize(initialSize, ImGuiCond_Appearing);
    if (centerOnAppear) {
        const ImGuiViewport* viewport = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + 0.5f * (viewport->Size.x - initialSize.x),
                                       viewport->Pos.y + 0.5f * (viewport->Size.y - initialSize.y)),
                                ImGuiCond_Appearing);
    }
    if (constrainSize) ImGui::SetNextWindowSizeConstraints(minSize, maxSize);
    if (firstFramePending) {
        firstFrameCallback();
        firstFramePending = false;
    }
    // A field ends its editing on the Enter press, so the release that follows is its too.
    const bool enterDown = isNamedKeyDown(ImGuiKey_Enter) ||
                           isNamedKeyDown(ImGuiKey_KeyPadEnter);
    // Checked before the content runs, since the field gives up its active state while handling
    // the press. drawButtonRow clears the mark on the release.
    if (enterDown && ImGui::GetActiveID() != 0) enterBelongsToField_ = true;
    if (ImGui::Begin(windowName_.c_str(), &open, windowFlags)) {
        ImGui::Dummy(ImVec2(0.0f, 2.0f));
        availableSize = ImGui::GetContentRegionAvail();
        const float spacing = ImGui::GetStyle().ItemSpacing.x;
        const float buttonWidth = (availableSize.x - 2.0f * spacing) / 4.0f;
        const float y0 = ImGui::GetCursorPosY();
        contentCallback();
        ImGui::Dummy(ImVec2(0.0f, 2.0f));
        // The row sits at the bottom whatever the content's height.
        ImGui::SetCursorPosY(y0 + availableSize.y - (ImGui::GetFontSize() + kButtonHeightExtra + 16.0f + 1.0f + 4.0f));
        ImGui::Separator();
        ImGui::PushItemWidth(buttonWidth);
        drawButtonRow(buttonWidth);
        ImGui::PopItemWidth();
    }
    ImGui::End();
    ImGui::PopStyleVar(3);
    // The title bar's close button arrives here through open and runs closeCallback without the
    // cancel callback.
    if (!open || done) {
        closeCallback();
        closed = true;
    }
}

void ImGuiLayerDialog::drawButtonRow(float w) {
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float height = ImGui::GetFrameHeight();
    if (showReset) {
        if (ImGui::Button(resetLabel.c_str(), ImVec2(w, height)) || resetRequested) {
            // Cleared first, so one request runs the callback once. done is not set, so the dialog
            // stays open.
            resetRequested = false;
            resetCallback();
        }
        ImGui::SameLine();
    }
    // Enter while a field is edited belongs to the field.
    const bool enterReleased = isNamedKeyReleased(ImGuiKey_Enter) || isNamedKeyReleased(ImGuiKey_KeyPadEnter);
    const bool enterAccepts = enterReleased && !enterBelongsToField_ && acceptEnabled && ImGui::GetActiveID() == 0 &&
                              navigationFocusIsThisWindow();
    if (enterReleased) enterBelongsToField_ = false;
    // Slots lie w + spacing apart: with w 100 and spacing 8, accept sits at 216 and Cancel at 324;
    // without Cancel, accept moves to 324.
    ImGui::SetCursorPosX((showCancel ? 2.0f : 3.0f) * (w + spacing));
    const ImVec4 highlight = ImGui::GetStyleColorVec4(ImGuiCol_NavHighlight);
    ImGui::PushStyleColor(ImGuiCol_Button, highlight);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, highlight);
    if (!acceptEnabled) ImGui::BeginDisabled();
    const bool acceptPressed = ImGui::Button(acceptLabel.c_str(), ImVec2(w, height));
    if (!acceptEnabled) ImGui::EndDisabled();
    ImGui::PopStyleColor(2);
    showDelayedItemTooltip(acceptTooltip);
    if (acceptPressed || acceptRequested || enterAccepts) {
        // Set before the callback, so a callback that clears done keeps the dialog open.
        done = true;
        acceptCallback();
    }
    // cancelRequested and Escape are read only while Cancel is shown, so a dialog that closes
    // itself through the flag needs showCancel on.
    if (showCancel) {
        ImGui::SameLine(3.0f * (w + spacing));
        const bool escape = navigationFocusIsThisWindow() && isNamedKeyReleased(ImGuiKey_Escape);
        if (ImGui::Button(cancelLabel.c_str(), ImVec2(w, height)) || cancelRequested || escape) {
            done = true;
            cancelCallback();
        }
    }
    // Popups opened from the dialog count as its own here; taking the focus back from its combo
    // list would close the list. With no focused window at all, the dialog takes the focus.
    if (keepFocus && !belongsTo(GImGui->NavWindow, ImGui::GetCurrentWindow()->RootWindow))
        ImGui::FocusWindow(ImGui::GetCurrentWindow());
}
