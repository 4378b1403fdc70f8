#pragma once

#include "ui/DevicelessVulkanContext.h"

#include "appcore/StructureList.h"
#include "commands/EventBus.h"
#include "commands/Events.h"
#include "commands/MainWindowServices.h"
#include "environment/RendererSettings.h"
#include "scene/Structure.h"
#include "ui/shell/ImGuiLayer.h"
#include "ui/shell/UiContext.h"
#include "ui/viewport/InputManager.h"
#include "ui/viewport/ViewportTool.h"
#include "ui/viewport/WheelHandler.h"
#include "vulkan/ViewportManager.h"

#include <QMouseEvent>
#include <QWheelEvent>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace uitest {

// A main window without a window for the mouse tools: its bus records the view, undo
// and cursor events as they are delivered, so a triggered event shows at once and a
// queued one only after flush().
class ToolTestWindow final : public MainWindowServices {
public:
    ToolTestWindow() {
        bus.createPools();
        listen<RotateViewEvent, &ToolTestWindow::onRotate>();
        listen<PanViewEvent, &ToolTestWindow::onPan>();
        listen<ZoomViewInEvent, &ToolTestWindow::onZoomIn>();
        listen<ZoomViewOutEvent, &ToolTestWindow::onZoomOut>();
        listen<PanViewLeftEvent, &ToolTestWindow::onPanLeft>();
        listen<PanViewRightEvent, &ToolTestWindow::onPanRight>();
        listen<PushUndoSnapshotEvent, &ToolTestWindow::onSnapshot>();
        listen<SetCursorShapeEvent, &ToolTestWindow::onCursor>();
    }
    ~ToolTestWindow() override { bus.disconnectAll(); }

    EventBus& eventBus() override { return bus; }
    std::recursive_mutex& eventBusMutex() override { return mutex; }
    void requestQuit() override {}
    void requestRestart() override {}
    ViewportManager* viewportManager() override { return viewports; }
    UIContext* uiContext() override { return ui; }
    void postToGuiThread(std::function<void()> call) override { call(); }
    bool onGuiThread() const override { return true; }

    void flush() { bus.flush(); }
    void clearRecords() {
        rotations.clear();
        pans.clear();
        zoomsIn.clear();
        zoomsOut.clear();
        pansLeft.clear();
        pansRight.clear();
        snapshots.clear();
        cursors.clear();
    }

    std::recursive_mutex mutex;
    EventBus bus{this, mutex};
    ViewportManager* viewports = nullptr;
    UIContext* ui = nullptr;

    std::vector<RotateViewEvent> rotations;
    std::vector<PanViewEvent> pans;
    std::vector<ZoomViewInEvent> zoomsIn;
    std::vector<ZoomViewOutEvent> zoomsOut;
    std::vector<PanViewLeftEvent> pansLeft;
    std::vector<PanViewRightEvent> pansRight;
    std::vector<PushUndoSnapshotEvent> snapshots;
    std::vector<std::int32_t> cursors;

private:
    template <class E, void (ToolTestWindow::*Listener)(E&)>
    void listen() {
        bus.sink<E>().template connect<Listener>(*this);
    }
    void onRotate(RotateViewEvent& e) { rotations.push_back(e); }
    void onPan(PanViewEvent& e) { pans.push_back(e); }
    void onZoomIn(ZoomViewInEvent& e) { zoomsIn.push_back(e); }
    void onZoomOut(ZoomViewOutEvent& e) { zoomsOut.push_back(e); }
    void onPanLeft(PanViewLeftEvent& e) { pansLeft.push_back(e); }
    void onPanRight(PanViewRightEvent& e) { pansRight.push_back(e); }
    void onSnapshot(PushUndoSnapshotEvent& e) { snapshots.push_back(e); }
    void onCursor(SetCursorShapeEvent& e) { cursors.push_back(e.shape); }
};

// One open structure shown in a viewport window that the mouse is over, an input manager
// with the four slots' drag and click handlers and the wheel, and a swapchain extent the
// test sets. The structure's own view is the active camera.
class ToolHarness {
public:
    ToolHarness() {
        if (!SettingsStore::instance().isDefined("Vulkan.EnableThreadedCommandBufferRecording")) {
            const VulkanSettings defineCVars;
        }
        SettingsStore::instance().setCVar("Vulkan.EnableThreadedCommandBufferRecording", CVarValue::boolean(false));
        ui = std::make_unique<UIContext>(&window, nullptr);
        window.ui = ui.get();
        window.viewports = &viewports;

        file = structures.addFile();
        structure = file.lock()->openStructures->create(kNoDefaultLights).lock();
        viewportWindow = std::make_shared<ImGuiLayer>(&ui->layerStack(), 0);
        auto binding = std::make_shared<ViewBinding>();
        binding->file = file;
        binding->structure = structure;
        binding->window = viewportWindow;
        viewports.live.push_back(binding);
        hover(true);

        InputEnvironment environment;
        environment.services = &window;
        environment.structures = &structures;
        environment.devicePixelRatio = [this] { return pixelRatio; };
        environment.swapchainExtent = [this] { return extent; };
        input = std::make_unique<InputManager>(std::move(environment));
        const Qt::MouseButton buttons[4] = {Qt::LeftButton, Qt::LeftButton, Qt::RightButton, Qt::MiddleButton};
        for (std::size_t i = 0; i < slots.size(); ++i) {
            slots[i] = std::make_unique<ToolSlot>(input.get(), buttons[i]);
            input->toolSlots[i] = slots[i].get();
            const auto n = static_cast<std::uint32_t>(i);
            input->addHandler(std::make_unique<ToolDragHandler>(input.get(), 20 + n, slots[i].get()));
            input->addHandler(std::make_unique<ToolClickHandler>(input.get(), 50 + n, slots[i].get()));
        }
        input->addHandler(std::make_unique<WheelHandler>(input.get()));

        for (RendererOption option : {RendererOption::HorizontalScrolling, RendererOption::ReverseDirection})
            savedOptions.push_back({option, RendererSettings::instance().hasOption(option)});
        setOption(RendererOption::HorizontalScrolling, false);
        setOption(RendererOption::ReverseDirection, false);
    }
    ~ToolHarness() {
        for (auto [option, on] : savedOptions) RendererSettings::instance().setOption(option, on);
        window.ui = nullptr;
        window.viewports = nullptr;
    }
    ToolHarness(const ToolHarness&) = delete;
    ToolHarness& operator=(const ToolHarness&) = delete;

    static void setOption(RendererOption option, bool on) { RendererSettings::instance().setOption(option, on); }

    void hover(bool over) { ui->layerStack().hoveredViewportWindow = over ? viewportWindow.get() : nullptr; }
    ToolSlot& slot(std::size_t index) { return *slots[index]; }

    // Positions in logical pixels, as Qt reports them.
    bool mouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent event(type, at, at, button, held, Qt::NoModifier);
        return input->dispatchMouseEvent(&event);
    }
    bool press(QPointF at, Qt::MouseButton button = Qt::LeftButton) {
        return mouse(QEvent::MouseButtonPress, at, button, button);
    }
    bool moveTo(QPointF at, Qt::MouseButton held = Qt::LeftButton) {
        return mouse(QEvent::MouseMove, at, Qt::NoButton, held);
    }
    bool release(QPointF at, Qt::MouseButton button = Qt::LeftButton) {
        return mouse(QEvent::MouseButtonRelease, at, button, Qt::NoButton);
    }
    // Press at the first point, move through the others, release at the last; the
    // release's answer.
    bool drag(const std::vector<QPointF>& path, Qt::MouseButton button = Qt::LeftButton) {
        press(path.front(), button);
        for (std::size_t i = 1; i < path.size(); ++i) moveTo(path[i], button);
        return release(path.back(), button);
    }
    bool wheel(QPoint angleDelta, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWheelEvent event(QPointF(100, 100), QPointF(100, 100), QPoint(), angleDelta, Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        return input->dispatchMouseEvent(&event);
    }

    DevicelessVulkanContext vulkan;
    ToolTestWindow window;
    std::unique_ptr<UIContext> ui;
    ViewportManager viewports{vulkan.context()};
    StructureList structures;
    std::weak_ptr<StructureFile> file;
    std::shared_ptr<Structure> structure;
    std::shared_ptr<ImGuiLayer> viewportWindow;
    float pixelRatio = 1.0f;
    std::pair<std::uint32_t, std::uint32_t> extent{1920, 1080};
    std::unique_ptr<InputManager> input;
    std::array<std::unique_ptr<ToolSlot>, 4> slots;

private:
    std::vector<std::pair<RendererOption, bool>> savedOptions;
};

} // namespace uitest
