/*
 * Keeps a list of timed or sticky messages and draws them as a stack of small ImGui windows at an
 * edge of the dock space. push stamps a message with the time and a window id; draw first drops
 * what is finished, then places the rest from newest to oldest. Being hidden and being removed are
 * separate tests, so a message can be off the screen and still in the list. One non-recursive
 * mutex guards the list and the display settings, so code that runs under it must not call a
 * public method that locks again.
 */
#include "ui/shell/NotificationCenter.h"

#include "environment/SettingsStore.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr std::string_view kGroup = "Notifications";
constexpr float kMargin = 10.0f;  // between notifications and to the dock space's edges

struct KindStyle {
    const char* name;
    const char* icon;
    ImVec4 color;
    bool textColor;  // the icon takes the current text colour
};

// Kinds 1 to 4 map to table entries 0 to 3. Kind 0 and unknown kinds give null, which callers must
// handle.
const KindStyle* kindStyle(std::uint32_t kind) {
    static const KindStyle styles[] = {
        {"Success", "\uF058", ImVec4(0, 1, 0, 1), false},
        {"Warning", "\uF071", ImVec4(1, 1, 0, 1), false},
        {"Error", "\uF057", ImVec4(1, 0, 0, 1), false},
        {"Info", "\uF05A", ImVec4(0, 0, 0, 0), true},
    };
    return kind >= 1 && kind <= 4 ? &styles[kind - 1] : nullptr;
}

bool isSticky(const Notification& n) { return (n.flags & kNotificationSticky) != 0; }

std::int64_t elapsedMs(std::chrono::steady_clock::time_point now, const Notification& n) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now - n.createdAt).count();
}

// With a maximum of 5000, an own time of 3000 gives 3000, while 8000 and 0 both give 5000.
std::int64_t effectiveDisplayTimeMs(const Notification& n, std::uint32_t maxMs) {
    const std::int64_t own = n.displayTimeMs;
    return own != 0 && own < static_cast<std::int64_t>(maxMs) ? own : static_cast<std::int64_t>(maxMs);
}

}  // namespace

bool notificationShown(const Notification& n, const NotificationTiming& timing) {
    return timing.showAll || n.flags == kNotificationSticky ||
           timing.elapsedMs < effectiveDisplayTimeMs(n, timing.maxDisplayTimeMs);
}

// Measured against the notification's own time, not the capped one. With 8000 ms and a cap of 5000
// it is hidden from 5000 ms on but stays in the list until more than 8000 ms have passed, so
// turning showAll on in between brings it back.
bool notificationExpired(const Notification& n, std::int64_t elapsed) {
    return !isSticky(n) && elapsed > n.displayTimeMs;
}

// Rounds to the nearest second: with a limit of 5000 and 1400 elapsed, 3.6 seconds remain and the
// text begins with "4s". Time past the limit counts as 0.
std::string notificationCountdownText(const Notification& n, const NotificationTiming& timing) {
    const std::int64_t limitMs = timing.showAll ? n.displayTimeMs : effectiveDisplayTimeMs(n, timing.maxDisplayTimeMs);
    const double remaining = std::max(0.0, static_cast<double>(limitMs - timing.elapsedMs) / 1000.0);
    return fmt::format("{:.0f}s {:s}", remaining, "\uF017");
}

NotificationCenter::NotificationCenter(SettingsStore& settings, Clock clock)
    : settings_(settings), clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })) {
    items_.reserve(16);
    // Takes and releases the mutex before push below takes it again.
    loadSettings();
    Notification ready;
    ready.kind = kNotificationSuccess;
    ready.text = "Ready. Open a structure file or drop one onto the window.";
    ready.displayTimeMs = 3000;
    push(std::move(ready));
}

void NotificationCenter::loadSettings() {
    std::lock_guard lock(mutex_);
    showAll_ = settings_.readBool(kGroup, "ShowAll", false);
    // Values from the file are forced into range: a stored 7 becomes 2, and a vertical value
    // counts as 1 when it is positive and as 0 otherwise.
    horizontalAlign_ = static_cast<std::uint32_t>(std::clamp(settings_.readInt(kGroup, "HorizontalAlign", 0), 0, 2));
    verticalAlign_ = settings_.readInt(kGroup, "VerticalAlign", 1) > 0 ? 1u : 0u;
}

// Copies the values under the lock and writes them after releasing it, so a thread that pushes
// does not wait for the settings store.
void NotificationCenter::saveSettings() {
    bool showAll = false;
    std::uint32_t horizontal = 0, vertical = 0;
    {
        std::lock_guard lock(mutex_);
        showAll = showAll_;
        horizontal = horizontalAlign_;
        vertical = verticalAlign_;
    }
    settings_.writeValue(kGroup, "ShowAll", showAll);
    settings_.writeValue(kGroup, "HorizontalAlign", static_cast<int>(horizontal));
    settings_.writeValue(kGroup, "VerticalAlign", static_cast<int>(vertical));
}

void NotificationCenter::push(Notification notification) {
    std::lock_guard lock(mutex_);
    if (notification.kind == kNotificationNone && notification.title.empty() && notification.text.empty()) return;
    notification.createdAt = clock_();
    notification.open = true;
    // The part from "###" on is all ImGui hashes for the window's identity. The running number is
    // not reset by clear, so a new notification does not take over the window state of an earlier
    // one.
    notification.windowId = fmt::format("###Notification{:d}", nextNumber_++);
    // Without the sticky flag a display time of 0 would expire as soon as one millisecond had
    // passed.
    if (notification.displayTimeMs == 0 && notification.flags == 0) notification.flags = kNotificationSticky;
    items_.push_back(std::move(notification));
}

double NotificationCenter::secondsUntilRedraw() const {
    std::lock_guard lock(mutex_);
    const auto now = clock_();
    // -1 means that no change is due yet. consider keeps the smallest delay and ignores negative
    // ones, which belong to moments already past.
    std::int64_t soonestMs = -1;
    const auto consider = [&](std::int64_t ms) {
        if (ms >= 0 && (soonestMs < 0 || ms < soonestMs)) soonestMs = ms;
    };
    for (const Notification& n : items_) {
        // The next draw removes this one, so a redraw is due at once.
        if (!n.open || (n.flags & kNotificationRemove) != 0) return 0.0;
        if (isSticky(n)) continue;
        // With a limit of 5000 and 1400 elapsed, 3600 ms are left and the next step comes in 600
        // ms. With exactly 4000 left it is 1000, because 0 would ask for a redraw without pause.
        const std::int64_t elapsed = elapsedMs(now, n);
        const std::int64_t limit = showAll_ ? n.displayTimeMs : effectiveDisplayTimeMs(n, kMaxDisplayTimeMs);
        // The countdown shows whole seconds left until the limit.
        if (elapsed < limit) consider((limit - elapsed) % 1000 == 0 ? 1000 : (limit - elapsed) % 1000);
        consider(limit - elapsed);
        // notificationExpired uses a strict comparison, so removal falls one millisecond after the
        // full time.
        consider(n.displayTimeMs + 1 - elapsed);
        if (elapsed >= limit && elapsed > n.displayTimeMs) return 0.0;
    }
    return soonestMs < 0 ? std::numeric_limits<double>::infinity() : static_cast<double>(soonestMs) / 1000.0;
}

void NotificationCenter::clear() {
    std::lock_guard lock(mutex_);
    items_.clear();
}

// Returns a copy, so the caller can read it while other threads push.
std::vector<Notification> NotificationCenter::notifications() const {
    std::lock_guard lock(mutex_);
    return items_;
}

bool NotificationCenter::showAll() const {
    std::lock_guard lock(mutex_);
    return showAll_;
}

void NotificationCenter::setShowAll(bool showAll) {
    std::lock_guard lock(mutex_);
    showAll_ = showAll;
}

std::uint32_t NotificationCenter::horizontalAlign() const {
    std::lock_guard lock(mutex_);
    return horizontalAlign_;
}

void NotificationCenter::setHorizontalAlign(std::uint32_t align) {
    std::lock_guard lock(mutex_);
    horizontalAlign_ = std::min(align, 2u);
}

std::uint32_t NotificationCenter::verticalAlign() const {
    std::lock_guard lock(mutex_);
    return verticalAlign_;
}

void NotificationCenter::setVerticalAlign(std::uint32_t align) {
    std::lock_guard lock(mutex_);
    verticalAlign_ = align > 0 ? 1u : 0u;
}

// Expects mutex_ held.
void NotificationCenter::removeFinished(std::chrono::steady_clock::time_point now) {
    std::erase_if(items_, [&](const Notification& n) {
        return !n.open || (n.flags & kNotificationRemove) != 0 || notificationExpired(n, elapsedMs(now, n));
    });
}

void NotificationCenter::draw() {
    std::lock_guard lock(mutex_);
    // One time stamp serves the whole frame, so removal, visibility and countdown agree with each
    // other.
    const auto now = clock_();
    removeFinished(now);
    if (items_.empty()) return;
    // Looked up by name in each frame. Until that window exists nothing is drawn, though finished
    // notifications have already been removed above.
    const ImGuiWindow* dock = ImGui::FindWindowByName("DockspaceWindow");
    if (dock == nullptr) return;

    const ImVec2 dockMin = dock->Pos;
    const ImVec2 dockSize = dock->Size;
    const float width = dockSize.x * 0.25f;
    const ImGuiStyle& style = ImGui::GetStyle();

    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 6.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, style.Colors[ImGuiCol_FrameBgHovered]);
    ImGui::PushStyleColor(ImGuiCol_Border, style.Colors[ImGuiCol_Text]);

    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                       ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                       ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoFocusOnAppearing |
                                       ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoSavedSettings;
    const NotificationTiming base{0, showAll_, kMaxDisplayTimeMs};
    float offset = 0.0f;
    // Runs from newest to oldest. offset grows with each window drawn; hidden ones are skipped
    // before they add to it and leave no gap.
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
        Notification& n = *it;
        NotificationTiming timing = base;
        timing.elapsedMs = elapsedMs(now, n);
        if (!notificationShown(n, timing)) continue;

        // Equal minimum and maximum fix the width at a quarter of the dock space, while the height
        // follows the text.
        ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0.0f), ImVec2(width, FLT_MAX));
        const float x = horizontalAlign_ == 0   ? dockMin.x + kMargin
                        : horizontalAlign_ == 1 ? dockMin.x + dockSize.x * 0.5f - kMargin
                                                : dockMin.x + dockSize.x - kMargin;
        const float y = verticalAlign_ == 0 ? dockMin.y + kMargin + offset : dockMin.y + dockSize.y - kMargin - offset;
        // The pivot is the point of the window placed at x, y: 0, 0.5 or 1 across and 0 or 1 down.
        // At the bottom the lower edge is placed, so the window's height need not be known
        // beforehand.
        ImGui::SetNextWindowPos(ImVec2(x, y), ImGuiCond_Always,
                                ImVec2(0.5f * static_cast<float>(horizontalAlign_), static_cast<float>(verticalAlign_)));
        if (ImGui::Begin(n.windowId.c_str(), &n.open, flags)) {
            // Above the tool windows, which focusing (the default layout's first frames) raises.
            ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
            ImGui::PushTextWrapPos(width);
            const KindStyle* kind = kindStyle(n.kind);
            const bool hasIcon = n.kind != kNotificationNone;
            if (hasIcon) {
                ImGui::PushStyleColor(ImGuiCol_Text, kind == nullptr || kind->textColor ? style.Colors[ImGuiCol_Text]
                                                                                        : kind->color);
                ImGui::TextUnformatted(kind != nullptr ? kind->icon : "");
                ImGui::PopStyleColor();
            }
            bool header = false;
            // The title goes first, then the kind's name. An unknown kind gives an empty header,
            // and kind 0 without a title gives none, which also drops the separator.
            const char* headerText = !n.title.empty() ? n.title.c_str()
                                     : hasIcon         ? (kind != nullptr ? kind->name : "")
                                                       : nullptr;
            if (headerText != nullptr) {
                if (hasIcon) ImGui::SameLine();
                ImGui::TextUnformatted(headerText);
                header = true;
            }
            if (!isSticky(n)) {
                const std::string countdown = notificationCountdownText(n, timing);
                const float textWidth = std::ceil(ImGui::CalcTextSize(countdown.c_str()).x);
                // Right-aligned on the header's line by subtracting the text width and the
                // paddings from the window width.
                ImGui::SameLine(width - textWidth - style.FramePadding.x - style.WindowPadding.x);
                ImGui::TextUnformatted(countdown.c_str());
            }
            if (!n.text.empty()) {
                if (header) ImGui::Separator();
                ImGui::TextUnformatted(n.text.c_str());
            }
            ImGui::PopTextWrapPos();
        }
        // Hover and height refer to the current window, so both are read before End. A clicked
        // notification leaves the list at the next draw.
        if (ImGui::IsWindowHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) n.open = false;
        offset += kMargin + ImGui::GetWindowHeight();
        // End belongs to every Begin, also to one that returned false, so it stands outside the
        // branch.
        ImGui::End();
    }

    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar();
}
