/*
 * Shows the version and the last update check, and edits how often checks run. load() reads the
 * CVars into both copies, the combo box changes the edited interval, and apply() writes that back.
 * The time of the last check is for display: draw() rereads it each frame, and apply() sets the
 * interval's CVar alone.
 */
#include "ui/settings/UpdatesPage.h"

#include "appcore/UpdateChecker.h"
#include "appcore/UpdateSettings.h"
#include "environment/SettingsStore.h"
#include "ui/settings/SettingsWidgets.h"
#include "ui/shell/ImGuiCompat.h"

#include <QDateTime>
#include <fmt/format.h>
#include <imgui.h>

// Lengths in seconds, with 0 and 1 as special entries; a month counts as 30 days, 30 * 86400 =
// 2592000.
const std::array<UpdatesSettingsPage::Interval, 6> UpdatesSettingsPage::kIntervals{{
    {0, "Never (Manual)"},
    {1, "Every Launch"},
    {86400, "Every Day (Default)"},
    {604800, "Every Week"},
    {1209600, "Every Two Weeks"},
    {2592000, "Every Month"},
}};

namespace {

std::int64_t readInt64(const char* name, std::int64_t fallback) {
    const auto value = SettingsStore::instance().getInt64(name);
    return value.ok() ? value.value : fallback;
}

} // namespace

// Matches exactly: a stored 3600 shows as "Unknown", and the value stays until the user picks an
// entry.
std::string_view UpdatesSettingsPage::intervalName(std::int64_t seconds) {
    for (const Interval& interval : kIntervals)
        if (interval.seconds == seconds) return interval.name;
    return "Unknown";
}

std::string UpdatesSettingsPage::lastCheckedText(std::int64_t seconds) {
    // 0 stands for no check yet, which would otherwise print as the epoch's date.
    if (seconds == 0) return "Never";
    return QDateTime::fromSecsSinceEpoch(seconds).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")).toStdString();
}

void UpdatesSettingsPage::load() {
    // Compares the interval alone, because draw() updates the edited time of the last check, which
    // is no edit by the user.
    if (edited_.interval != saved_.interval) return;
    saved_.interval = readInt64("Updates.Frequency", 86400);
    saved_.lastCheck = readInt64("Updates.LastCheck", 0);
    edited_ = saved_;
}

void UpdatesSettingsPage::apply() {
    if (!isModified()) return;
    SettingsStore::instance().setCVar("Updates.Frequency", CVarValue::int64(edited_.interval));
    saveUpdateSettings();
    saved_ = edited_;
}

void UpdatesSettingsPage::draw() {
    using namespace SettingsWidgets;
    dimmedText("Manage how and when Vexoral checks for updates.");
    ImGui::Spacing();
    separatorText("Version Information");
    ImGui::Indent();
    const float column = 0.4f * ImGui::GetContentRegionAvail().x;
    rowLabel("Update Channel", column);
    dimmedText(kUpdateChannel);
    rowLabel("Current Version", column);
    dimmedText(fmt::format("v{:s}", kProgramReleaseVersion));
    rowLabel("Last Checked", column);
    // Reread every frame so that a new value set while the page is open shows at once.
    edited_.lastCheck = readInt64("Updates.LastCheck", 0);
    dimmedText(lastCheckedText(edited_.lastCheck));
    // Lines the button up with the values above.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + column);
    if (ImGui::Button("Check Now") && services_.checkForUpdates) services_.checkForUpdates();
    ImGui::Unindent();
    smallGap();
    separatorText("Automatic Updates");
    ImGui::Indent();
    rowLabel("Check Frequency", column);
    const std::string current(intervalName(edited_.interval));
    if (ImGui::BeginCombo("##frequency", current.c_str())) {
        for (const Interval& interval : kIntervals) {
            const bool selected = interval.seconds == edited_.interval;
            if (ImGui::Selectable(interval.name, selected)) edited_.interval = interval.seconds;
            if (selected) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    ImGui::Unindent();
    smallGap();
}
