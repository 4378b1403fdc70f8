/*
 * Sends mouse and wheel events into the input manager and checks where the structure's camera ends
 * up. An event passes through the drag or wheel handler to the bus, whose listeners change the
 * view. The helpers flush the bus after a move, a release or a notch, so that the view is up to
 * date when it is read. The setup builds the chain in order: application and settings, the
 * contexts, a structure with its viewport binding, and last the input handlers.
 */
#include "ListenerTestServices.h"

#include "appcore/StructureList.h"
#include "environment/RendererSettings.h"
#include "environment/SettingsStore.h"
#include "environment/VulkanSettings.h"
#include "scene/EntityHandle.h"
#include "scene/KindManagers.h"
#include "scene/Structure.h"
#include "ui/shell/ImGuiLayer.h"
#include "ui/shell/UiContext.h"
#include "ui/viewport/InputManager.h"
#include "ui/viewport/ViewportTool.h"
#include "ui/viewport/ViewportTools.h"
#include "ui/viewport/WheelHandler.h"
#include "vulkan/ViewportManager.h"
#include "vulkan/VulkanContext.h"
#include "vulkan/VulkanInstanceSetup.h"

#include <QMouseEvent>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>

namespace {

// The camera tools and the wheel over a viewport of one open structure, with the bus
// wired as the program wires it: their events move the structure's real view.
class CameraToolListenersTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureOffscreenApplication();
        static VulkanSettings vulkanSettings; // the CVars the context and the UI read
        SettingsStore::instance().setCVar("Vulkan.EnableThreadedCommandBufferRecording", CVarValue::boolean(false));
        // The settings are shared by the whole process and may be on. The directions expected by
        // the tests hold with both options off, so the old values are kept here and put back in
        // TearDown.
        for (RendererOption option : {RendererOption::ReverseDirection, RendererOption::HorizontalScrolling}) {
            saved[option == RendererOption::ReverseDirection ? 0 : 1] = RendererSettings::instance().hasOption(option);
            RendererSettings::instance().setOption(option, false);
        }
        views = std::make_unique<Views>();
        ui = std::make_unique<UIContext>(&services, nullptr);
        services.ui = ui.get();
        services.viewports = &views->manager;

        const std::weak_ptr<StructureFile> file = structures.addFile();
        structure = file.lock()->openStructures->create(kNoDefaultLights).lock();
        view = structure->cameraManager.activeCamera();
        ASSERT_TRUE(structure->viewManager.isView(view));
        CameraHandle(structure.get(), view).update();
        window = std::make_shared<ImGuiLayer>(&ui->layerStack(), 0);
        auto binding = std::make_shared<ViewBinding>();
        binding->file = file;
        binding->structure = structure;
        binding->window = window;
        // The binding goes straight into the live list, so there is nothing pending to merge
        // before input can find it.
        views->manager.live.push_back(binding);
        // No frame is drawn that could find the window under the mouse, so it is set by hand. This
        // is a plain pointer; the fixture's shared pointer keeps the window alive.
        ui->layerStack().hoveredViewportWindow = window.get();

        InputEnvironment environment;
        environment.services = &services;
        environment.structures = &structures;
        // A fixed width of 1920 pixels gives the drag tests their scale: 1920 pixels across is one
        // full turn.
        environment.swapchainExtent = [] { return std::pair<std::uint32_t, std::uint32_t>{1920, 1080}; };
        input = std::make_unique<InputManager>(std::move(environment));
        slot = std::make_unique<ToolSlot>(input.get(), Qt::LeftButton);
        // Only the left button gets a slot. The tests that never call setTool rely on the tool the
        // slot holds after this call.
        installViewportTools({slot.get(), nullptr, nullptr, nullptr});
        input->addHandler(std::make_unique<ToolDragHandler>(input.get(), 20, slot.get()));
        input->addHandler(std::make_unique<WheelHandler>(input.get()));
    }
    void TearDown() override {
        RendererSettings::instance().setOption(RendererOption::ReverseDirection, saved[0]);
        RendererSettings::instance().setOption(RendererOption::HorizontalScrolling, saved[1]);
        // The services outlive the contexts, which are declared later and destroyed first, so they
        // must not keep pointers to them.
        services.ui = nullptr;
        services.viewports = nullptr;
    }

    void mouse(QEvent::Type type, QPointF at, Qt::MouseButtons held) {
        // Qt reports no button as the cause of a move; only the held buttons tell that a drag is
        // going on. A press or release names the left button.
        QMouseEvent event(type, at, at, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                          Qt::NoModifier);
        input->dispatchMouseEvent(&event);
    }
    // Starts a drag at (x, y) by a vertical 5-pixel move, which turns nothing.
    void startDrag(double x, double y) {
        mouse(QEvent::MouseButtonPress, {x, y}, Qt::LeftButton);
        mouse(QEvent::MouseMove, {x, y + 5}, Qt::LeftButton);
    }
    void moveTo(double x, double y) {
        mouse(QEvent::MouseMove, {x, y}, Qt::LeftButton);
        // Delivers what the drag has queued, including anything left by startDrag, which does not
        // flush itself.
        services.bus.flush();
    }
    void release(double x, double y) {
        mouse(QEvent::MouseButtonRelease, {x, y}, Qt::NoButton);
        services.bus.flush();
    }
    void wheel(QPoint delta) {
        // Only the angle delta is filled, not the pixel delta. Qt counts it in eighths of a
        // degree, so 120 is a notch of 15 degrees.
        QWheelEvent event(QPointF(10, 10), QPointF(10, 10), QPoint(), delta, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        input->dispatchMouseEvent(&event);
        services.bus.flush();
    }

    CameraHandle camera() { return CameraHandle(structure.get(), view); }
    // Column c of the view's rotation, rows 0 to 2.
    std::array<float, 3> column(int c) {
        const Scene::Mat4f r = camera().rotationMatrix();
        // The matrix is stored by columns with four values each, so column 2 starts at element 8.
        return {r[c * 4 + 0], r[c * 4 + 1], r[c * 4 + 2]};
    }
    float distance() {
        const Scene::Vec3f p = camera().position();
        const Scene::Vec3f t = camera().lookAt();
        return std::sqrt((p[0] - t[0]) * (p[0] - t[0]) + (p[1] - t[1]) * (p[1] - t[1]) + (p[2] - t[2]) * (p[2] - t[2]));
    }
    static void expectColumn(const std::array<float, 3>& actual, const std::array<float, 3>& expected) {
        // The entries come out of float trigonometry, so a zero or a one is met only within a
        // tolerance.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-4f) << "row " << i;
    }

    StructureList structures;
    ListenerTestServices services{structures};
    // A context that never gets a device, made once the application and the CVars exist.
    struct Views {
        // The order of these members matters: the context is built from the instance and the
        // device, and the manager from the context. They are destroyed in the reverse order.
        VulkanInstanceSetup instance;
        PhysicalDeviceInfo device;
        VulkanContext vulkan{instance, device};
        ViewportManager manager{vulkan};
    };
    std::unique_ptr<Views> views;
    std::unique_ptr<UIContext> ui;
    std::shared_ptr<Structure> structure;
    std::uint32_t view = kNullEntity;
    std::shared_ptr<ImGuiLayer> window;
    std::unique_ptr<InputManager> input;
    std::unique_ptr<ToolSlot> slot;
    bool saved[2] = {false, false};
};

TEST_F(CameraToolListenersTest, DraggingAcrossTheWholeWidthTurnsTheViewOnceRoundTheVertical) {
    // The drag starts at y = 500 and its first move goes to 505. All later moves stay at 505, so
    // only the horizontal way turns the view.
    startDrag(0, 500);
    // 960 of 1920 pixels is half a turn about the vertical: the x and z columns change sign and
    // the y column stays.
    moveTo(960, 505);
    SCOPED_TRACE("half the width: half a turn");
    expectColumn(column(0), {-1, 0, 0});
    expectColumn(column(1), {0, 1, 0});
    expectColumn(column(2), {0, 0, -1});

    moveTo(1440, 505); // 270 degrees about -y are 90 about +y
    expectColumn(column(0), {0, 0, -1});
    moveTo(1920, 505);
    SCOPED_TRACE("the whole width: back where it began");
    expectColumn(column(0), {1, 0, 0});
    expectColumn(column(2), {0, 0, 1});
    release(1920, 505);
    // The mark is a flag and not a count: it reads 1 after three moves.
    EXPECT_EQ(structure->sceneContext()->modified, 1);
}

TEST_F(CameraToolListenersTest, EveryCameraToolMovesTheRealView) {
    for (ToolId id : {ToolId::RotateCamera, ToolId::RollHorizontal, ToolId::RollVertical, ToolId::RollSight,
                      ToolId::PanCamera, ToolId::ZoomCamera}) {
        SCOPED_TRACE(static_cast<int>(id));
        slot->setTool(id);
        // The view is not reset between tools, so each one is compared with the state the tool
        // before it left.
        const Scene::Mat4f rotation = camera().rotationMatrix();
        const Scene::Vec3f position = camera().position();
        startDrag(500, 500);
        // From (500, 505) to (600, 400) the mouse goes 100 pixels right and 105 up, so a tool that
        // follows only one direction also has something to act on.
        moveTo(600, 400);
        release(600, 400);
        EXPECT_TRUE(camera().rotationMatrix() != rotation || camera().position() != position);
    }
}

TEST_F(CameraToolListenersTest, ThreeWheelNotchesMoveTheCameraTwelveUnitsCloser) {
    const float before = distance();
    // Each notch moves the camera 4 units, so three bring it 12 closer and one notch back leaves
    // it 8 closer.
    for (int notch = 0; notch < 3; ++notch) wheel({0, 120});
    EXPECT_NEAR(distance(), before - 12.0f, 1e-4f);
    wheel({0, -120});
    EXPECT_NEAR(distance(), before - 8.0f, 1e-4f);
}

} // namespace

TEST_F(CameraToolListenersTest, OneDragIsOneCamerasStepOfTheUndoHistory) {
    // Setup may already have filled the history, so the test counts from here instead of from
    // zero.
    const std::size_t entries = structure->undoHistory.entries.size();
    startDrag(0, 500);
    // Five moves are flushed one by one, yet the history may grow by a single entry for the whole
    // drag.
    for (int x = 100; x <= 500; x += 100) moveTo(x, 505);
    release(500, 505);
    ASSERT_EQ(structure->undoHistory.entries.size(), entries + 1);
    EXPECT_EQ(structure->undoHistory.entries.back().kind, static_cast<std::uint16_t>(SnapshotKind::Cameras));
    // A wheel zoom records nothing.
    wheel(QPoint(0, 120));
    EXPECT_EQ(structure->undoHistory.entries.size(), entries + 1);
}
