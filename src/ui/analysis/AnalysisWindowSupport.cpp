#include "ui/analysis/AnalysisWindowSupport.h"

#include "ui/analysis/BackgroundJob.h"

#include "ui/settings/SettingsWidgets.h"
#include "ui/shell/ImGuiCompat.h"
#include "ui/shell/ItemTooltip.h"
#include "ui/shell/NotificationCenter.h"
#include "ui/shell/UiContext.h"

#include <QClipboard>
#include <QGuiApplication>
#include <imgui.h>

void analysisTooltip(std::string_view text) { showDelayedItemTooltip(text); }

bool analysisHoverDelayPassed() { return isItemHoveredDelayed(ImGuiHoveredFlags_AllowWhenDisabled); }

bool drawFilterInput(const char* id, std::string& filter) {
    return SettingsWidgets::inputText(id, filter, "\xef\x80\x82 Search Filter");
}

void textRightAligned(std::string_view text) {
    const float width = ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
    const float room = ImGui::GetContentRegionAvail().x;
    if (room > width) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + room - width);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
}

std::vector<AtomListRules::SortColumn> sortColumnsOf(const ImGuiTableSortSpecs& specs) {
    std::vector<AtomListRules::SortColumn> out;
    for (int n = 0; n < specs.SpecsCount; ++n) {
        const ImGuiTableColumnSortSpecs& c = specs.Specs[n];
        if (c.SortDirection == ImGuiSortDirection_None) continue;
        out.push_back({static_cast<std::int32_t>(c.ColumnUserID), c.SortDirection == ImGuiSortDirection_Ascending});
    }
    return out;
}

void copyToClipboard(LayerStack& stack, const std::string& text, const char* message) {
    if (text.empty()) return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) return;
    clipboard->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QClipboard::Clipboard);
    MainWindowServices* window = stack.owner();
    UIContext* ui = window ? window->uiContext() : nullptr;
    if (ui == nullptr) return;
    Notification note;
    note.text = message;
    note.displayTimeMs = 2000;
    note.kind = kNotificationSuccess;
    ui->notifications().push(std::move(note));
}

void drawJobProgress(float progress, const char* text) {
    ImGui::ProgressBar(progress, ImVec2(ImGui::GetContentRegionAvail().x, 0.0f), text);
}
