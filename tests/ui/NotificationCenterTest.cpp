/*
 * Checks how notifications are numbered, timed, placed, drawn and removed by a NotificationCenter,
 * on a clock that the tests set by hand. A typical test pushes a toast, moves the clock with at(),
 * draws a frame and then looks at both the centre's list and the ImGui windows, since a
 * notification can leave the screen while it is still listed. Expired and flagged entries go
 * during draw(), so the list is checked after a frame. Placement starts from settings read at
 * construction, and one test pushes from worker threads while the main thread draws.
 */
#include "ui/shell/NotificationCenter.h"

#include "ImGuiTestContext.h"
#include "environment/SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <set>
#include <thread>

namespace {

using namespace std::chrono_literals;
using uitest::ImGuiTestContext;

// A centre on a clock the test moves, drawn into a dock space host of 800 × 600 at (100, 50).
class NotificationCenterTest : public settings_test::SettingsFixture {
protected:
    // The clock gets its value before a centre exists, because the constructor already adds a
    // start-up message. No test has to wait in real time: moving the clock is just an assignment
    // to `now`.
    void SetUp() override {
        SettingsFixture::SetUp();
        start = std::chrono::steady_clock::time_point(1000h);
        now = start;
    }

    std::unique_ptr<NotificationCenter> makeCenter() {
        // The lambda reads `now` at each call, so at() also moves the time of a centre that
        // already exists. It refers to the fixture, which therefore has to outlive the centre.
        auto center = std::make_unique<NotificationCenter>(SettingsStore::instance(), [this] { return now; });
        center->clear();  // without the start-up message, which took number 0
        return center;
    }

    // The host window is submitted before draw() within the same frame, since the centre places
    // its toasts relative to it. Leaving it out gives the case without a dock space.
    void drawFrame(NotificationCenter& center, bool withDockSpace = true) {
        ui.frame([&] {
            if (withDockSpace) {
                ImGuiTestContext::inWindow("DockspaceWindow", ImVec2(100, 50), ImVec2(800, 600), [] {});
            }
            center.draw();
        });
    }
    // `t` counts from `start` and not from the last call. Set before a push, it also decides the
    // creation time of the notification.
    void at(std::chrono::milliseconds t) { now = start + t; }

    // A time of 0 ms makes a notification without flags sticky when it is pushed.
    static Notification toast(std::int32_t ms, std::uint32_t kind = kNotificationInfo, const char* text = "Saved") {
        Notification n;
        n.text = text;
        n.displayTimeMs = ms;
        n.kind = kind;
        return n;
    }

    ImGuiTestContext ui;
    std::chrono::steady_clock::time_point start, now;
};

TEST_F(NotificationCenterTest, ALongNotificationLeavesTheScreenAfterFiveSecondsButStaysListedForItsOwnTime) {
    struct Step {
        std::chrono::milliseconds at;
        bool shown;
        bool listed;
    };
    struct Case {
        const char* name;
        bool showAll;
        std::vector<Step> steps;
    };
    // The two limits end differently. With the 5000 ms cap the toast is shown at 4999 and hidden
    // at exactly 5000, while its own 8000 ms include the last instant: it is listed at 8000 and
    // gone at 8001. With show all on, the cap does not apply and the window lasts as long as the
    // entry.
    const Case cases[] = {
        {"capped at 5000 ms", false, {{0ms, true, true}, {4999ms, true, true}, {5000ms, false, true}, {8000ms, false, true}, {8001ms, false, false}}},
        {"show all keeps it for its own time", true, {{5000ms, true, true}, {7999ms, true, true}, {8000ms, true, true}, {8001ms, false, false}}},
    };
    for (const Case& c : cases) {
        // Each case gets a new centre, so its toast is number 1 again. Steps within a case have to
        // rise in time, as a removed notification does not come back.
        auto center = makeCenter();
        center->setShowAll(c.showAll);
        at(0ms);
        center->push(toast(8000));
        for (const Step& step : c.steps) {
            at(step.at);
            drawFrame(*center);
            EXPECT_EQ(ImGuiTestContext::windowShown("###Notification1"), step.shown) << c.name << " at " << step.at.count();
            EXPECT_EQ(center->notifications().size(), step.listed ? 1u : 0u) << c.name << " at " << step.at.count();
        }
    }
}

TEST_F(NotificationCenterTest, ATimedNotificationAsksForFramesUntilItHasGone) {
    auto center = makeCenter();
    EXPECT_EQ(center->secondsUntilRedraw(), std::numeric_limits<double>::infinity()) << "nothing shown";
    at(0ms);
    center->push(toast(0, kNotificationError, "Could not save"));
    EXPECT_EQ(center->secondsUntilRedraw(), std::numeric_limits<double>::infinity()) << "a sticky one waits for a click";
    // Removes the sticky toast, so that the waits below come from the timed one alone.
    center->clear();
    center->push(toast(2500));
    struct Step {
        std::chrono::milliseconds at;
        double wait;  // until the countdown moves on or the notification leaves
    };
    // The text changes when a whole number of seconds remains. At 0 ms, 2500 ms remain and 2000 is
    // 0.5 s away; at 500 ms the next change, at 1000 remaining, is 1 s away; from 1500 ms on, the
    // next event is the end at 2500. At 2501 the wait is 0, as a frame is due to remove the toast.
    const Step steps[] = {{0ms, 0.5}, {400ms, 0.1}, {500ms, 1.0}, {2000ms, 0.5}, {2499ms, 0.001}, {2501ms, 0.0}};
    for (const Step& step : steps) {
        at(step.at);
        EXPECT_NEAR(center->secondsUntilRedraw(), step.wait, 1e-9) << "at " << step.at.count();
    }
    // Asking for the wait does not remove anything. The expired toast goes with this frame, and
    // only then is the wait infinite again.
    drawFrame(*center);
    EXPECT_EQ(center->secondsUntilRedraw(), std::numeric_limits<double>::infinity()) << "gone after its time";
}

TEST_F(NotificationCenterTest, TheCountdownStartsAtTheTimeThatApplies) {
    // The braces hold the elapsed time, whether all are shown, and the cap. Seconds are rounded
    // down: with the cap at 5000 and 2600 elapsed, 2400 ms remain and the text says 2s. A toast of
    // 2000 ms starts at 2s, since the cap only shortens.
    Notification n = toast(8000);
    EXPECT_EQ(notificationCountdownText(n, {0, true, 5000}), "8s \uF017");
    EXPECT_EQ(notificationCountdownText(n, {0, false, 5000}), "5s \uF017");
    EXPECT_EQ(notificationCountdownText(n, {2600, false, 5000}), "2s \uF017");
    EXPECT_EQ(notificationCountdownText(n, {9000, true, 5000}), "0s \uF017") << "never below zero";
    EXPECT_EQ(notificationCountdownText(toast(2000), {0, false, 5000}), "2s \uF017");
}

TEST_F(NotificationCenterTest, WithoutATimeLimitANotificationIsStickyUntilClicked) {
    auto center = makeCenter();
    at(0ms);
    center->push(toast(0, kNotificationError, "Could not save"));
    ASSERT_EQ(center->notifications().size(), 1u);
    EXPECT_EQ(center->notifications()[0].flags, kNotificationSticky);

    // Two hours is far beyond the five-second cap, so age does not remove a sticky notification.
    at(std::chrono::hours(2));
    drawFrame(*center);
    drawFrame(*center);
    ASSERT_TRUE(ImGuiTestContext::windowShown("###Notification1"));
    const ImGuiWindow* w = ImGuiTestContext::window("###Notification1");
    // The click runs frames of its own, so the callback has to submit the dock host as well;
    // without it no toast would be drawn for the mouse to hit.
    ui.click(ImVec2(w->Pos.x + 10, w->Pos.y + 10), [&] {
        ImGuiTestContext::inWindow("DockspaceWindow", ImVec2(100, 50), ImVec2(800, 600), [] {});
        center->draw();
    });
    drawFrame(*center);
    EXPECT_TRUE(center->notifications().empty());
    EXPECT_FALSE(ImGuiTestContext::windowShown("###Notification1"));
}

// A tool window focused after the toast appeared (as the default layout does in its first
// frames) does not hide it: toasts are drawn above every window.
TEST_F(NotificationCenterTest, AToastStaysInFrontOfWindowsFocusedAfterIt) {
    auto center = makeCenter();
    center->push(toast(0, kNotificationWarning, "Recovery copies"));
    drawFrame(*center);
    drawFrame(*center);
    ASSERT_TRUE(ImGuiTestContext::windowShown("###Notification1"));
    // Focusing brings the host to the front of ImGui's window order, so the next frame has to put
    // the toast above it again.
    ImGui::FocusWindow(ImGuiTestContext::window("DockspaceWindow"));
    drawFrame(*center);
    const ImVector<ImGuiWindow*>& order = ImGui::GetCurrentContext()->Windows;
    EXPECT_EQ(order.back(), ImGuiTestContext::window("###Notification1")) << "the last drawn is the front one";
}

TEST_F(NotificationCenterTest, PushesNumberWindowsAndDropEmptyOnesWithoutANumber) {
    auto center = makeCenter();
    center->push(toast(2000));
    center->push(toast(2000, kNotificationNone, ""));  // no kind, no title, no text
    Notification titled = toast(2000, kNotificationNone, "");
    titled.title = "Only a title";
    center->push(titled);
    // The time is 0 as for a sticky toast, but a flag is already set, so push() leaves the flags
    // as they are.
    Notification flagged = toast(0);
    flagged.flags = kNotificationRemove;
    center->push(flagged);

    const std::vector<Notification> items = center->notifications();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].windowId, "###Notification1");
    EXPECT_EQ(items[1].windowId, "###Notification2") << "the dropped push took no number";
    EXPECT_EQ(items[2].windowId, "###Notification3");
    EXPECT_EQ(items[2].flags, kNotificationRemove) << "flags given stay, no sticky bit added";
    EXPECT_TRUE(items[0].open);
    EXPECT_EQ(items[0].createdAt, now);

    drawFrame(*center);
    EXPECT_EQ(center->notifications().size(), 2u) << "the remove flag takes effect at the next draw";
}

TEST_F(NotificationCenterTest, TheStartUpMessageIsTheFirstNotification) {
    // The centre is built directly, because makeCenter() would clear the very message that is
    // checked here.
    NotificationCenter center(SettingsStore::instance(), [this] { return now; });
    const std::vector<Notification> items = center.notifications();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].kind, kNotificationSuccess);
    EXPECT_EQ(items[0].displayTimeMs, 3000);
    EXPECT_TRUE(items[0].title.empty());
    EXPECT_FALSE(items[0].text.empty());
    EXPECT_EQ(items[0].windowId, "###Notification0");
}

TEST_F(NotificationCenterTest, WithoutTheDockSpaceNothingIsDrawnButExpiredOnesGo) {
    auto center = makeCenter();
    at(0ms);
    center->push(toast(1000));
    center->push(toast(0));
    // At 1500 ms the first toast is past its 1000 ms and the second is sticky, so one entry stays.
    // Neither has a window, since no frame so far has had a dock space to place it in.
    at(1500ms);
    drawFrame(*center, false);
    EXPECT_EQ(center->notifications().size(), 1u);
    EXPECT_EQ(ImGuiTestContext::window("###Notification1"), nullptr);
    EXPECT_EQ(ImGuiTestContext::window("###Notification2"), nullptr);
}

TEST_F(NotificationCenterTest, NotificationsStackFromTheChosenCornerNewestNearest) {
    struct Case {
        const char* name;
        std::uint32_t horizontal, vertical;
        ImVec2 newestCorner;  // the corner of the newest window that sits 10 px in from the dock's
        int cornerX, cornerY;  // 0 the window's left/top edge, 1 its right/bottom edge, 2 its centre
    };
    // The dock space spans x 100 to 900 and y 50 to 650. Ten pixels in from the right and bottom
    // gives (890, 640), from the left and top (110, 60). In the centred case the middle of the
    // window lies at 500 - 10 = 490, so the margin is taken off there too.
    const Case cases[] = {
        {"bottom right", 2, 1, ImVec2(890, 640), 1, 1},
        {"top left", 0, 0, ImVec2(110, 60), 0, 0},
        {"bottom centre", 1, 1, ImVec2(490, 640), 2, 1},
    };
    for (const Case& c : cases) {
        auto center = makeCenter();
        center->setHorizontalAlign(c.horizontal);
        center->setVerticalAlign(c.vertical);
        center->push(toast(0, kNotificationInfo, "older"));
        center->push(toast(0, kNotificationWarning, "newer"));
        // Placing a window by its right or bottom edge needs its size, which ImGui knows only
        // after laying it out, so a few frames pass before positions are measured.
        for (int i = 0; i < 3; ++i) drawFrame(*center);

        const ImGuiWindow* newest = ImGuiTestContext::window("###Notification2");
        const ImGuiWindow* older = ImGuiTestContext::window("###Notification1");
        ASSERT_NE(newest, nullptr);
        ASSERT_NE(older, nullptr);
        auto edge = [](float pos, float size, int which) { return which == 0 ? pos : which == 1 ? pos + size : pos + size * 0.5f; };
        EXPECT_NEAR(edge(newest->Pos.x, newest->Size.x, c.cornerX), c.newestCorner.x, 0.5f) << c.name;
        EXPECT_NEAR(edge(newest->Pos.y, newest->Size.y, c.cornerY), c.newestCorner.y, 0.5f) << c.name;
        EXPECT_NEAR(newest->Size.x, 200.0f, 0.5f) << c.name << ": a quarter of the dock space";
        // The stack grows away from the chosen edge: upwards from the bottom, with the older toast
        // above, and downwards from the top, with the older one below.
        const float gap = c.vertical == 1 ? newest->Pos.y - (older->Pos.y + older->Size.y)
                                          : older->Pos.y - (newest->Pos.y + newest->Size.y);
        EXPECT_NEAR(gap, 10.0f, 0.5f) << c.name;
    }
}

TEST_F(NotificationCenterTest, PlacementSettingsAreReadClampedAndWrittenBack) {
    struct Case {
        const char* name;
        QVariant showAll, horizontal, vertical;
        bool expectShowAll;
        std::uint32_t expectHorizontal, expectVertical;
    };
    // An invalid QVariant means that the key is not written, which tests the default. Values out
    // of range go to the nearest limit: horizontal 7 becomes 2, vertical 5 becomes 1, and a
    // negative number becomes 0 instead of wrapping to a large unsigned one.
    const Case cases[] = {
        {"defaults", QVariant(), QVariant(), QVariant(), false, 0, 1},
        {"stored values", true, 1, 0, true, 1, 0},
        {"out of range", false, 7, -3, false, 2, 0},
        {"negative horizontal, large vertical", false, -1, 5, false, 0, 1},
    };
    for (const Case& c : cases) {
        SettingsStore& store = SettingsStore::instance();
        // Empties the group first, or a value from the previous case would stand in for a missing
        // key.
        store.removeGroup("Notifications");
        if (c.showAll.isValid()) store.writeValue("Notifications", "ShowAll", c.showAll);
        if (c.horizontal.isValid()) store.writeValue("Notifications", "HorizontalAlign", c.horizontal);
        if (c.vertical.isValid()) store.writeValue("Notifications", "VerticalAlign", c.vertical);
        // Settings are read in the constructor, so they have to be in the store before this line.
        NotificationCenter center(store);
        EXPECT_EQ(center.showAll(), c.expectShowAll) << c.name;
        EXPECT_EQ(center.horizontalAlign(), c.expectHorizontal) << c.name;
        EXPECT_EQ(center.verticalAlign(), c.expectVertical) << c.name;
    }

    NotificationCenter center(SettingsStore::instance());
    // All three values differ from what the last case left in the store, so reading them back
    // shows that saveSettings() wrote them. The fallbacks of -1 and false below cannot pass for
    // saved values either.
    center.setShowAll(true);
    center.setHorizontalAlign(2);
    center.setVerticalAlign(0);
    center.saveSettings();
    EXPECT_TRUE(SettingsStore::instance().readBool("Notifications", "ShowAll", false));
    EXPECT_EQ(SettingsStore::instance().readInt("Notifications", "HorizontalAlign", -1), 2);
    EXPECT_EQ(SettingsStore::instance().readInt("Notifications", "VerticalAlign", -1), 0);
}

TEST_F(NotificationCenterTest, WorkersPushWhileTheGuiThreadDraws) {
    auto center = makeCenter();
    constexpr int kThreads = 4, kEach = 200;
    // Holds the workers back until all are started, so their pushes overlap each other and the
    // frames drawn below.
    std::atomic<bool> go{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&] {
            while (!go) std::this_thread::yield();
            // The toasts are sticky, so none expires during the run and all 4 × 200 = 800 have to
            // be listed at the end.
            for (int i = 0; i < kEach; ++i) center->push(toast(0));
        });
    }
    go = true;
    // Only this thread touches ImGui; the workers do nothing but push.
    for (int frame = 0; frame < 20; ++frame) drawFrame(*center);
    // The workers use the centre by reference, so they are joined before the list is read and the
    // centre destroyed.
    for (std::thread& w : workers) w.join();

    const std::vector<Notification> items = center->notifications();
    ASSERT_EQ(items.size(), static_cast<std::size_t>(kThreads * kEach));
    std::set<std::string> ids;
    for (const Notification& n : items) ids.insert(n.windowId);
    EXPECT_EQ(ids.size(), items.size()) << "every push took its own number";
}

// A notification pushed before a tool window first appears, or under a window clicked
// later, is still drawn above it; its text wraps inside the window's padding.
TEST_F(NotificationCenterTest, NotificationsStayAboveWindowsMadeOrClickedAfterThem) {
    auto center = makeCenter();
    center->push(toast(5000, kNotificationInfo, "A message long enough to be wrapped over several lines of its window"));
    drawFrame(*center);
    const auto frameWithWindow = [&] {
        ui.frame([&] {
            ImGuiTestContext::inWindow("DockspaceWindow", ImVec2(100, 50), ImVec2(800, 600), [] {});
            ImGuiTestContext::inWindow("Inspector###Inspector", ImVec2(100, 50), ImVec2(400, 600), [] {});
            center->draw();
        });
    };
    // The Inspector window is first created in this frame, after the toast, and ImGui puts a new
    // window in front of older ones. Focusing it afterwards covers the case of a click.
    frameWithWindow();
    ImGui::FocusWindow(ImGui::FindWindowByName("Inspector###Inspector"));
    frameWithWindow();
    const ImGuiWindow* note = ImGui::FindWindowByName("###Notification1");
    ASSERT_NE(note, nullptr);
    // A greater display index is nearer to the front.
    EXPECT_GT(ImGui::FindWindowDisplayIndex(const_cast<ImGuiWindow*>(note)),
              ImGui::FindWindowDisplayIndex(ImGui::FindWindowByName("Inspector###Inspector")));
    // CursorMaxPos.x is the furthest right that the content reached, and half a pixel is left for
    // rounding.
    EXPECT_LE(note->DC.CursorMaxPos.x, note->Pos.x + note->Size.x - ImGui::GetStyle().WindowPadding.x + 0.5f)
        << "no word runs into the padding, where it would be cut";
}

}  // namespace
