/*
 * Triggers the copy request on the wired bus and checks its two effects together: what the system
 * clipboard holds and the one notification that is added. Both tests walk a table of cases on a
 * single fixture, so the notification list grows from case to case and counts are taken relative
 * to its size before each trigger. The clipboard is shared by the whole process, so it is emptied
 * before a test relies on its content.
 */
#include "listeners/gpu/ListenerViewFixture.h"

#include "commands/events/ImageEvents.h"
#include "ui/shell/NotificationCenter.h"

#include <QClipboard>
#include <QColor>
#include <QGuiApplication>
#include <QImage>

#include <mutex>
#include <vector>

namespace {

constexpr const char* kFailed = "An image could not be written to the clipboard.";
constexpr const char* kCopied = "The image was copied to the clipboard.";

// One atom in one view, and an empty clipboard.
class CopyImageToClipboardTest : public listenertest::ListenerViewTest {
protected:
    void SetUp() override {
        ListenerViewTest::SetUp();
        // An ASSERT that fails in the base SetUp leaves only that function, and without a context
        // the base returns early, so both are checked again here.
        if (!context || HasFatalFailure()) return;
        QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
    }

    CopyImageToClipboardEvent copyRequest(std::int32_t background) const {
        CopyImageToClipboardEvent event;
        event.structure = structure;
        event.background = background;
        return event;
    }

    std::vector<Notification> notifications() const { return ui->notifications().notifications(); }
};

TEST_F(CopyImageToClipboardTest, PutsTheViewAtItsSizeOnTheClipboard) {
    struct Case {
        const char* name;
        std::int32_t background;
        QColor corner;
    };
    // Background 0 takes the fixture's (0.2, 0.4, 0.6), which is about (51, 102, 153) in 8-bit
    // channels.
    const Case cases[] = {
        {"the structure's own background", 0, QColor::fromRgbF(0.2f, 0.4f, 0.6f)},
        {"black", 1, QColor(0, 0, 0)},
        {"white", 3, QColor(255, 255, 255)},
    };
    for (const Case& c : cases) {
        // An image left by the previous case would otherwise pass the null check below even if
        // this copy put nothing there.
        QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
        const std::size_t before = notifications().size();
        services->bus.trigger(copyRequest(c.background));
        // Each copy says so, for three seconds.
        const std::vector<Notification> all = notifications();
        ASSERT_EQ(all.size(), before + 1) << c.name;
        EXPECT_EQ(all.back().text, kCopied) << c.name;
        EXPECT_EQ(all.back().kind, kNotificationSuccess) << c.name;
        EXPECT_EQ(all.back().displayTimeMs, 3000) << c.name;
        const QImage image = QGuiApplication::clipboard()->image(QClipboard::Clipboard);
        ASSERT_FALSE(image.isNull()) << c.name;
        EXPECT_EQ(image.size(), QSize(static_cast<int>(renderertest::kViewSize), static_cast<int>(renderertest::kViewSize)))
            << c.name;
        const QColor corner = image.pixelColor(0, 0);
        // The corner shows background only. Two steps of 255 leave room for rounding between float
        // colours and 8-bit pixels.
        EXPECT_NEAR(corner.red(), c.corner.red(), 2) << c.name;
        EXPECT_NEAR(corner.green(), c.corner.green(), 2) << c.name;
        EXPECT_NEAR(corner.blue(), c.corner.blue(), 2) << c.name;
    }
    for (const Notification& n : notifications()) EXPECT_NE(n.text, kFailed);
}

TEST_F(CopyImageToClipboardTest, ARefusedRenderLeavesTheClipboardAndNotifies) {
    struct Case {
        const char* name;
        bool closeView;        // the structure has no view any more
        std::uint32_t side;    // else the viewport shrinks below the smallest image
    };
    // Closing the view comes last because the view is not opened again, and the other case needs
    // it.
    const Case cases[] = {
        {"viewport smaller than an image may be", false, 32},
        {"structure without a view", true, 0},
    };
    for (const Case& c : cases) {
        const std::size_t before = notifications().size();
        if (c.closeView) {
            views->closeStructure(structure);
        } else {
            // The lock ends with this branch, so the test does not hold the viewport's mutex while
            // the request is handled.
            std::lock_guard lock(viewport->mutex);
            viewport->extent = {c.side, c.side};
        }
        services->bus.trigger(copyRequest(0));
        // SetUp emptied the clipboard and no case here fills it, so a null image means that
        // nothing was written.
        EXPECT_TRUE(QGuiApplication::clipboard()->image(QClipboard::Clipboard).isNull()) << c.name;
        const std::vector<Notification> all = notifications();
        ASSERT_EQ(all.size(), before + 1) << c.name;
        EXPECT_EQ(all.back().text, kFailed) << c.name;
        EXPECT_EQ(all.back().title, "") << c.name;
        EXPECT_EQ(all.back().kind, kNotificationError) << c.name;
        EXPECT_EQ(all.back().displayTimeMs, 0) << c.name;
        EXPECT_EQ(all.back().flags & kNotificationSticky, kNotificationSticky) << c.name;
    }
}

} // namespace
