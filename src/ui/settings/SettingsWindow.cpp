/*
 * Runs the Settings window: it draws the side bar, the current page and the buttons, and passes
 * edits between the pages and the live settings. A frame draws the side bar first, so a newly
 * selected page is loaded before the content draws it, and the buttons last, so they see edits
 * made in that same frame. OK and Apply go through applyAll(); every way of closing goes through
 * close(), which reverts what is still modified. The filter narrows the side bar alone and leaves
 * the current page open.
 */
#include "ui/settings/SettingsWindow.h"
#include "ui/shell/ImGuiCompat.h"

#include "environment/SettingsStore.h"
#include "ui/settings/SettingsRules.h"
#include "ui/settings/SettingsWidgets.h"
#include "ui/shell/IconButtons.h"
#include "ui/shell/NotificationCenter.h"
#include "ui/shell/UiContext.h"
#include "ui/shell/UiFonts.h"

#include <fmt/format.h>
#include <imgui.h>

#include <utility>

namespace {

constexpr const char* kIconAccept = "\uf058";
constexpr const char* kIconCancel = "\uf057";
constexpr const char* kIconSearch = "\uf002";
constexpr const char* kIconDelete = "\uf014";
// Sizes at UI scale 1, multiplied by the scale when drawn: at 1.5 the window is at least 1200 by
// 900.
constexpr float kButtonWidth = 100.0f;
constexpr float kMinWidth = 800.0f;
constexpr float kMinHeight = 600.0f;

} // namespace

ImGuiLayerSettings::ImGuiLayerSettings(LayerStack* stack, SettingsServices services, const SettingsPageMaker& makePages)
    : ImGuiLayer(stack, kTypeId), services_(std::move(services)) {
    // The pages are given the member, not the parameter, which has been moved from and ends with
    // the constructor.
    if (makePages) pages_ = makePages(services_);
    if (!pages_.empty()) {
        current_ = pages_.front().get();
        current_->load();
    }
    drawOrderKey = kDrawOrderKey;
    visible = true;
}

ImGuiLayerSettings::~ImGuiLayerSettings() {
    while (!pages_.empty()) pages_.pop_back();
}

void ImGuiLayerSettings::selectPage(SettingsPage* page) {
    // Selecting the current page again does not reload it.
    if (!page || page == current_) return;
    if (current_) current_->unload();
    current_ = page;
    current_->load();
}

bool ImGuiLayerSettings::anyModified() const {
    for (const auto& page : pages_)
        if (page->isModified()) return true;
    return false;
}

void ImGuiLayerSettings::applyAll() {
    // Unmodified pages are called too and are expected to return at once. The file is written
    // after the loop so that it holds the values of all pages; if that fails, the live settings
    // keep the new values.
    for (const auto& page : pages_) page->apply();
    if (services_.saveSettingsFile && !services_.saveSettingsFile())
        services_.notifyOf(kNotificationError,
                           fmt::format("The settings could not be written to \"{:s}\"; the previous file is kept.",
                                       SettingsStore::instance().settingsFilePath().toStdString()));
}

// Closes even when the file could not be written; the notification is then what tells the user.
void ImGuiLayerSettings::pressOk() {
    if (anyModified()) applyAll();
    close();
}

void ImGuiLayerSettings::pressApply() {
    if (anyModified()) applyAll();
}

void ImGuiLayerSettings::pressCancel() { close(); }

// After OK the applied pages should no longer be modified, so this reverts nothing; after Cancel
// it drops every pending edit.
void ImGuiLayerSettings::close() {
    for (const auto& page : pages_)
        if (page->isModified()) page->revert();
    closed = true;
}

std::vector<SettingsPage*> ImGuiLayerSettings::listedPages() const {
    std::vector<SettingsPage*> listed;
    for (const auto& page : pages_)
        if (SettingsRules::filterMatches(filter, page->name(), page->category())) listed.push_back(page.get());
    return listed;
}

void ImGuiLayerSettings::drawSideBar(float width, float height) {
    ImGui::BeginChild("SettingsSidebar", ImVec2(width, height), true, ImGuiWindowFlags_NoScrollbar);
    const ImGuiStyle& style = ImGui::GetStyle();
    const float clearWidth = ImGui::CalcTextSize(kIconDelete).x + 2.0f * style.FramePadding.x;
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - clearWidth - style.ItemSpacing.x);
    SettingsWidgets::inputText("##SearchSettings", filter, fmt::format("{} Search...", kIconSearch).c_str());
    ImGui::SameLine();
    deleteButton([this] { filter.clear(); }, "clearFilter", !filter.empty(), "Clears the filter");

    float indent = 0.5f * (ImGui::GetFontSize() + 2.0f * style.FramePadding.x);
    if (indent == 0.0f) indent = style.IndentSpacing;
    bool first = true;
    bool nodeOpen = false;
    std::string_view category;
    for (SettingsPage* page : listedPages()) {
        // Pages arrive as a flat list, so a header is drawn wherever the category differs from the
        // page before. Categories A, A, empty, B give a header for A, a bare page, then a header
        // for B.
        if (first || page->category() != category) {
            category = page->category();
            first = false;
            nodeOpen = false;
            if (!category.empty()) {
                // While searching, groups are forced open so that a match is not hidden in a
                // collapsed one.
                if (!filter.empty()) ImGui::SetNextItemOpen(true, ImGuiCond_Always);
                pushUiFont(UiFontKey::Bold);
                // NoTreePushOnOpen means no TreePop() is due; the pages are indented by hand
                // below.
                nodeOpen = ImGui::TreeNodeEx(std::string(category).c_str(), ImGuiTreeNodeFlags_DefaultOpen |
                                                                                ImGuiTreeNodeFlags_SpanAvailWidth |
                                                                                ImGuiTreeNodeFlags_NoTreePushOnOpen);
                popUiFont();
            }
        }
        if (!category.empty() && !nodeOpen) continue;
        if (!category.empty()) ImGui::Indent(indent);
        const std::string label(page->name());
        if (ImGui::Selectable(label.c_str(), page == current_)) selectPage(page);
        if (!category.empty()) ImGui::Unindent(indent);
    }
    ImGui::EndChild();
}

void ImGuiLayerSettings::drawContent(float height) {
    ImGui::BeginChild("SettingsContent", ImVec2(0.0f, height), true);
    if (current_) {
        pushUiFont(UiFontKey::Bold);
        const std::string title(current_->name());
        ImGui::TextUnformatted(title.c_str());
        popUiFont();
        ImGui::Separator();
        current_->draw();
    } else {
        SettingsWidgets::dimmedText("Select a category on the left.");
    }
    ImGui::EndChild();
}

void ImGuiLayerSettings::drawButtons(float uiScale) {
    const bool modified = anyModified();
    const float width = kButtonWidth * uiScale;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // Right-aligned: three buttons and two gaps, so 316 pixels from the right edge at width 100
    // and spacing 8.
    ImGui::SetCursorPosX(ImGui::GetWindowContentRegionMax().x - 3.0f * width - 2.0f * spacing);
    const std::string ok = fmt::format("{} OK", kIconAccept);
    const std::string apply = fmt::format("{} Apply", kIconAccept);
    const std::string cancel = fmt::format("{} Cancel", kIconCancel);
    if (ImGui::Button(ok.c_str(), ImVec2(width, 0.0f))) {
        pressOk();
        return;
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(!modified);
    if (ImGui::Button(apply.c_str(), ImVec2(width, 0.0f))) pressApply();
    ImGui::EndDisabled();
    ImGui::SameLine();
    // Escape in a text field only leaves the field.
    const bool escape = ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) && !ImGui::IsAnyItemActive() &&
                        isNamedKeyPressed(ImGuiKey_Escape, false);
    if (ImGui::Button(cancel.c_str(), ImVec2(width, 0.0f)) || escape) pressCancel();
}

void ImGuiLayerSettings::onImGuiRender() {
    const float s = currentUiScale();
    const ImGuiViewport* main = ImGui::GetMainViewport();
    if (firstFrame) {
        ImGui::SetNextWindowSize(ImVec2(kMinWidth * s, kMinHeight * s), ImGuiCond_FirstUseEver);
        firstFrame = false;
    }
    ImGui::SetNextWindowPos(ImVec2(main->Pos.x + 0.5f * main->Size.x, main->Pos.y + 0.5f * main->Size.y),
                            ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(kMinWidth * s, kMinHeight * s), ImVec2(FLT_MAX, FLT_MAX));
    if (focusRequested) {
        ImGui::SetNextWindowFocus();
        focusRequested = false;
    }
    bool open = true;
    constexpr ImGuiWindowFlags flags =
        ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoScrollbar;
    if (ImGui::Begin(kWindowName, &open, flags)) {
        const ImGuiStyle& style = ImGui::GetStyle();
        // Leaves one row for the buttons: with 560 pixels free, a frame of 22 and a spacing of 4,
        // the panes get 534.
        const float height = ImGui::GetContentRegionAvail().y - (ImGui::GetFrameHeight() + style.ItemSpacing.y);
        drawSideBar(0.25f * ImGui::GetWindowWidth(), height);
        ImGui::SameLine();
        drawContent(height);
        drawButtons(s);
    }
    // End() is due even when Begin() returned false.
    ImGui::End();
    // Begin() clears open on the title bar's close button; closed is already set if a button ended
    // the window in this frame.
    if (!open && !closed) close();
}
