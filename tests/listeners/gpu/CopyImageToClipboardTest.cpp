#include "vulkan/renderer/OneViewRendererFixture.h"

#include "listeners/ListenerTestServices.h"

#include "commands/events/ImageEvents.h"
#include "scene/SceneContext.h"
#include "ui/shell/NotificationCenter.h"
#include "ui/shell/UiContext.h"

#include <QClipboard>
#include <QColor>
#include <QGuiApplication>
#include <QImage>

#include <mutex>
#include <shared_mutex>
#include <vector>

namespace {

constexpr const char* kFailed = "An image could not be written to the clipboard.";

// One atom on a (0.2, 0.4, 0.6) background in one view, with the bus wired as the
// program wires it and a user interface for the notifications.
class CopyImageToClipboardTest : public renderertest::OneViewRendererTest {
protected:
    void SetUp() override {
        OneViewRendererTest::SetUp();
        if (!context) return;
        openOneAtomView([](Structure& s) {
            std::unique_lock lock(s.registryMutex);
            Scene::SceneContext* scene = s.sceneContext();
            scene->backgroundType = 0;
            scene->backgroundColorA = scene->backgroundColorB = {0.2f, 0.4f, 0.6f, 1.0f};
        });
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(makeRenderer());
        renderer->afterPresent();
        for (int i = 0; i < 2; ++i) {
            binding->forceRedraw = 1;
            ASSERT_TRUE(frame());
        }
        services = std::make_unique<ListenerTestServices>(structures);
        ui = std::make_unique<UIContext>(services.get(), nullptr);
        services->ui = ui.get();
        services->viewports = views.get();
        services->vulkan = context;
        context->setRenderer(renderer.get());
        QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
    }
    void TearDown() override {
        if (context) context->setRenderer(nullptr);
        ui.reset();
        services.reset();
        OneViewRendererTest::TearDown();
    }

    CopyImageToClipboardEvent copyRequest(std::int32_t background) const {
        CopyImageToClipboardEvent event;
        event.structure = structure;
        event.background = background;
        return event;
    }

    std::vector<Notification> notifications() const { return ui->notifications().notifications(); }

    std::unique_ptr<ListenerTestServices> services;
    std::unique_ptr<UIContext> ui;
};

TEST_F(CopyImageToClipboardTest, PutsTheViewAtItsSizeOnTheClipboard) {
    struct Case {
        const char* name;
        std::int32_t background;
        QColor corner;
    };
    const Case cases[] = {
        {"the structure's own background", 0, QColor::fromRgbF(0.2f, 0.4f, 0.6f)},
        {"black", 1, QColor(0, 0, 0)},
        {"white", 3, QColor(255, 255, 255)},
    };
    for (const Case& c : cases) {
        QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
        services->bus.trigger(copyRequest(c.background));
        const QImage image = QGuiApplication::clipboard()->image(QClipboard::Clipboard);
        ASSERT_FALSE(image.isNull()) << c.name;
        EXPECT_EQ(image.size(), QSize(static_cast<int>(renderertest::kViewSize), static_cast<int>(renderertest::kViewSize)))
            << c.name;
        const QColor corner = image.pixelColor(0, 0);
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
    const Case cases[] = {
        {"viewport smaller than an image may be", false, 32},
        {"structure without a view", true, 0},
    };
    for (const Case& c : cases) {
        const std::size_t before = notifications().size();
        if (c.closeView) {
            views->closeStructure(structure);
        } else {
            std::lock_guard lock(viewport->mutex);
            viewport->extent = {c.side, c.side};
        }
        services->bus.trigger(copyRequest(0));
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
