#pragma once

#include "ui/DevicelessVulkanContext.h"

#include "appcore/StructureList.h"
#include "commands/EventBus.h"
#include "commands/Events.h"
#include "commands/MainWindowServices.h"
#include "environment/SettingsStore.h"
#include "environment/VulkanSettings.h"
#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "ui/shell/UiContext.h"
#include "ui/viewport/InputManager.h"
#include "ui/viewport/SceneViewportWindow.h"
#include "ui/viewport/ViewportTool.h"
#include "vulkan/Viewport.h"
#include "vulkan/ViewportManager.h"

#include <QMouseEvent>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace edittest {

// A main window without a window whose bus records, as they are delivered, the events
// the selection and editing tools raise; `log` keeps their names in delivery order.
class EditToolWindow final : public MainWindowServices {
public:
    EditToolWindow() {
        bus.createPools();
        listen<InspectEntityEvent, &EditToolWindow::onInspect>();
        listen<PushUndoSnapshotEvent, &EditToolWindow::onSnapshot>();
        listen<ShowViewportMessageEvent, &EditToolWindow::onMessage>();
        listen<CenterViewOnEntityEvent, &EditToolWindow::onCentre>();
        listen<UpdateSelectionRectangleEvent, &EditToolWindow::onUpdateRectangle>();
        listen<ShowSelectionRectangleEvent, &EditToolWindow::onShowRectangle>();
        listen<HideSelectionRectangleEvent, &EditToolWindow::onHideRectangle>();
        listen<FinishRectangleSelectionEvent, &EditToolWindow::onFinishRectangle>();
        listen<GrowStructureEvent, &EditToolWindow::onGrow>();
        listen<CompleteFragmentsEvent, &EditToolWindow::onComplete>();
        listen<SetCursorShapeEvent, &EditToolWindow::onCursor>();
    }
    ~EditToolWindow() override { bus.disconnectAll(); }

    EventBus& eventBus() override { return bus; }
    std::recursive_mutex& eventBusMutex() override { return mutex; }
    void requestQuit() override {}
    void requestRestart() override {}
    ViewportManager* viewportManager() override { return viewports; }
    UIContext* uiContext() override { return ui; }
    void postToGuiThread(std::function<void()> call) override { call(); }
    bool onGuiThread() const override { return true; }

    void flush() { bus.flush(); }
    void clear() {
        log.clear();
        inspected.clear();
        snapshots.clear();
        messages.clear();
        centres.clear();
        rectangles.clear();
        grows.clear();
        completions.clear();
        cursors.clear();
    }

    std::recursive_mutex mutex;
    EventBus bus{this, mutex};
    ViewportManager* viewports = nullptr;
    UIContext* ui = nullptr;

    std::vector<std::string> log;
    std::vector<std::uint32_t> inspected;
    std::vector<std::uint16_t> snapshots;  // kinds
    std::vector<std::string> messages;
    std::vector<CenterViewOnEntityEvent> centres;
    std::vector<UpdateSelectionRectangleEvent> rectangles;
    std::vector<GrowStructureEvent> grows;
    std::vector<CompleteFragmentsEvent> completions;
    std::vector<std::int32_t> cursors;

private:
    template <class E, void (EditToolWindow::*Listener)(E&)>
    void listen() {
        bus.sink<E>().template connect<Listener>(*this);
    }
    void onInspect(InspectEntityEvent& e) {
        log.push_back("Inspect");
        inspected.push_back(e.entity);
    }
    void onSnapshot(PushUndoSnapshotEvent& e) {
        log.push_back("Snapshot");
        snapshots.push_back(e.kind);
    }
    void onMessage(ShowViewportMessageEvent& e) {
        log.push_back("Message");
        messages.push_back(e.message);
    }
    void onCentre(CenterViewOnEntityEvent& e) { centres.push_back(e); }
    void onUpdateRectangle(UpdateSelectionRectangleEvent& e) {
        log.push_back("UpdateRectangle");
        rectangles.push_back(e);
    }
    void onShowRectangle(ShowSelectionRectangleEvent&) { log.push_back("ShowRectangle"); }
    void onHideRectangle(HideSelectionRectangleEvent&) { log.push_back("HideRectangle"); }
    void onFinishRectangle(FinishRectangleSelectionEvent&) { log.push_back("FinishRectangle"); }
    void onGrow(GrowStructureEvent& e) { grows.push_back(e); }
    void onComplete(CompleteFragmentsEvent& e) { completions.push_back(e); }
    void onCursor(SetCursorShapeEvent& e) { cursors.push_back(e.shape); }
};

// One open structure (its default view active) shown in a scene viewport window under the
// mouse, an input manager whose four slots carry drag and click handlers, and helpers
// that build small structures and click with modifiers.
class EditToolHarness {
public:
    EditToolHarness() {
        if (!SettingsStore::instance().isDefined("Vulkan.EnableThreadedCommandBufferRecording")) {
            const VulkanSettings defineCVars;
        }
        SettingsStore::instance().setCVar("Vulkan.EnableThreadedCommandBufferRecording", CVarValue::boolean(false));
        ui = std::make_unique<UIContext>(&window, nullptr);
        window.ui = ui.get();
        window.viewports = &viewports;

        file = structures.addFile();
        structure = file.lock()->openStructures->create(kNoDefaultLights).lock();
        viewportWindow = std::make_shared<SceneViewportWindow>(&ui->layerStack(), &structures);
        viewport = std::make_shared<Viewport>(&vulkan.context(), 1);
        binding = std::make_shared<ViewBinding>();
        binding->file = file;
        binding->structure = structure;
        binding->window = viewportWindow;
        binding->viewport = viewport;
        viewports.live.push_back(binding);
        hover(true);

        InputEnvironment environment;
        environment.services = &window;
        environment.structures = &structures;
        environment.swapchainExtent = [] { return std::pair<std::uint32_t, std::uint32_t>{1000, 1000}; };
        input = std::make_unique<InputManager>(std::move(environment));
        const Qt::MouseButton buttons[4] = {Qt::LeftButton, Qt::LeftButton, Qt::RightButton, Qt::MiddleButton};
        for (std::size_t i = 0; i < slots.size(); ++i) {
            slots[i] = std::make_unique<ToolSlot>(input.get(), buttons[i]);
            input->toolSlots[i] = slots[i].get();
            const auto n = static_cast<std::uint32_t>(i);
            input->addHandler(std::make_unique<ToolDragHandler>(input.get(), 20 + n, slots[i].get()));
            input->addHandler(std::make_unique<ToolClickHandler>(input.get(), 50 + n, slots[i].get()));
        }
    }
    ~EditToolHarness() {
        window.ui = nullptr;
        window.viewports = nullptr;
    }
    EditToolHarness(const EditToolHarness&) = delete;
    EditToolHarness& operator=(const EditToolHarness&) = delete;

    template <class Tool, class... Args>
    Tool& install(std::size_t slotIndex, Args&&... args) {
        auto tool = std::make_unique<Tool>(slots[slotIndex].get(), std::forward<Args>(args)...);
        Tool& held = *tool;
        slots[slotIndex]->installTool(std::move(tool));
        slots[slotIndex]->setTool(held.id());
        return held;
    }

    void hover(bool over) { ui->layerStack().hoveredViewportWindow = over ? viewportWindow.get() : nullptr; }
    void hoverEntity(std::uint32_t entity) {
        std::unique_lock lock(structure->registryMutex);
        structure->sceneContext()->hoveredEntity = entity;
    }
    // What the next frame does before the tools see the result: the lists are brought up
    // to date and queued events delivered.
    void settle() {
        ApplyPendingUpdate{}.execute(*structure);
        window.flush();
    }

    bool mouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QMouseEvent event(type, at, at, button, held, modifiers);
        return input->dispatchMouseEvent(&event);
    }
    // Press and release at one point: the release's answer.
    bool click(QPointF at, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        mouse(QEvent::MouseButtonPress, at, button, button, modifiers);
        return mouse(QEvent::MouseButtonRelease, at, button, Qt::NoButton, modifiers);
    }
    // Press at the first point, move through the others, release at the last.
    bool drag(const std::vector<QPointF>& path, Qt::MouseButton button = Qt::LeftButton) {
        mouse(QEvent::MouseButtonPress, path.front(), button, button);
        for (std::size_t i = 1; i < path.size(); ++i) mouse(QEvent::MouseMove, path[i], Qt::NoButton, button);
        return mouse(QEvent::MouseButtonRelease, path.back(), button, Qt::NoButton);
    }
    // Clicks the entity: hovers it, clicks, lets a frame pass.
    bool clickOn(std::uint32_t entity, Qt::MouseButton button = Qt::LeftButton,
                 Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        hoverEntity(entity);
        const bool handled = click(QPointF(100, 100), button, modifiers);
        settle();
        return handled;
    }

    std::uint32_t atom(const Scene::Vec3d& p, std::uint8_t element = 6) {
        return structure->atomManager.create(element, p, "C").entity;
    }
    std::uint32_t bond(std::uint32_t a, std::uint32_t b) {
        return structure->bondManager.create(a, b, 1, BondCreateMode::Plain).entity;
    }
    bool selected(std::uint32_t entity) { return structure->selection.isSelected(entity); }
    std::vector<std::uint32_t> selectedList() {
        return structure->entityLists.copy(&EntityListCache::selectedRenderables);
    }

    uitest::DevicelessVulkanContext vulkan;
    EditToolWindow window;
    std::unique_ptr<UIContext> ui;
    ViewportManager viewports{vulkan.context()};
    StructureList structures;
    std::weak_ptr<StructureFile> file;
    std::shared_ptr<Structure> structure;
    std::shared_ptr<SceneViewportWindow> viewportWindow;
    std::shared_ptr<Viewport> viewport;
    std::shared_ptr<ViewBinding> binding;
    std::unique_ptr<InputManager> input;
    std::array<std::unique_ptr<ToolSlot>, 4> slots;
};

} // namespace edittest
