#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class SettingsStore;

inline constexpr std::uint32_t kNotificationNone = 0;
inline constexpr std::uint32_t kNotificationSuccess = 1;
inline constexpr std::uint32_t kNotificationWarning = 2;
inline constexpr std::uint32_t kNotificationError = 3;
inline constexpr std::uint32_t kNotificationInfo = 4;

inline constexpr std::uint32_t kNotificationSticky = 1u << 0;  // no time limit, shown until clicked
inline constexpr std::uint32_t kNotificationRemove = 1u << 1;  // removed at the next draw

struct Notification {
    std::string title;
    std::string text;
    std::int32_t displayTimeMs = 0;  // 0: no time limit
    std::uint32_t kind = kNotificationNone;
    std::uint32_t flags = 0;
    // Set by the centre when it accepts the notification.
    std::chrono::steady_clock::time_point createdAt{};
    std::string windowId;
    bool open = true;  // cleared when the user clicks it
};

// How long a notification stays on screen: its own time, at most `maxDisplayTimeMs`
// unless every notification is shown for its full time.
struct NotificationTiming {
    std::int64_t elapsedMs = 0;
    bool showAll = false;
    std::uint32_t maxDisplayTimeMs = 5000;
};
bool notificationShown(const Notification& notification, const NotificationTiming& timing);
bool notificationExpired(const Notification& notification, std::int64_t elapsedMs);
// The countdown of a notification with a time limit, "8s " and the clock glyph.
std::string notificationCountdownText(const Notification& notification, const NotificationTiming& timing);

// Toasts stacked in a corner of the dock space host window, newest nearest the corner.
// push, draw and clear are exclusive under one mutex, so any thread may push; draw holds
// it across its ImGui calls.
class NotificationCenter {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr std::uint32_t kMaxDisplayTimeMs = 5000;

    // Reads group "Notifications" of the settings file and pushes the start-up message.
    // Without a clock the steady clock is used.
    explicit NotificationCenter(SettingsStore& settings, Clock clock = {});

    // Drops a notification of kind 0 without title and text; one without a time limit
    // and without flags becomes sticky.
    void push(Notification notification);
    // Once per frame after the layers, on the GUI thread: removes expired and clicked
    // notifications, then draws the fresh ones into the window "DockspaceWindow".
    void draw();
    void clear();
    // Writes "ShowAll", "HorizontalAlign" and "VerticalAlign" to group "Notifications".
    void saveSettings();

    std::vector<Notification> notifications() const;
    // Seconds until the shown notifications change on their own (a countdown moves on,
    // one leaves the screen); infinity when only a click changes them.
    double secondsUntilRedraw() const;

    bool showAll() const;
    void setShowAll(bool showAll);
    std::uint32_t horizontalAlign() const;  // 0 left, 1 centre, 2 right
    void setHorizontalAlign(std::uint32_t align);
    std::uint32_t verticalAlign() const;  // 0 top, 1 bottom
    void setVerticalAlign(std::uint32_t align);

private:
    void loadSettings();
    void removeFinished(std::chrono::steady_clock::time_point now);

    SettingsStore& settings_;
    Clock clock_;
    mutable std::mutex mutex_;
    std::vector<Notification> items_;  // oldest first
    std::int32_t nextNumber_ = 0;
    std::uint32_t horizontalAlign_ = 0;
    std::uint32_t verticalAlign_ = 1;
    bool showAll_ = false;
};
