/*
 * Builds the objects that the mouse tools need, wires them together and sends synthetic Qt mouse
 * events through them. The constructor goes from the interface context to a structure, its
 * viewport window and the binding between them, and ends with the input manager and its slots.
 * Tests then call mouse() or drag(), which pass events to the input manager and return its answer.
 * Many links are raw pointers or lambdas on this object, so it can be neither copied nor moved.
 */
#pragma once

#include "ui/DevicelessVulkanContext.h"
#include "ui/RecordingMainWindow.h"

#include "appcore/StructureList.h"
#include "environment/SettingsStore.h"
#include "environment/VulkanSettings.h"
#include "scene/Structure.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/UiContext.h"
#include "ui/viewport/InputManager.h"
#include "ui/viewport/ViewportTool.h"
#include "vulkan/ViewportManager.h"

#include <QMouseEvent>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace uitest {

// One open structure (its own view the active camera) shown in a viewport window that the
// mouse is over, and an input manager whose four slots carry drag and click handlers.
// Window records what the tools raise; the swapchain extent and pixel ratio are the
// test's to set.
template <class Window, class ViewportWindow>
class ToolFixture {
public:
    using MakeViewportWindow = std::function<std::shared_ptr<ViewportWindow>(LayerStack&, StructureList&)>;

    explicit ToolFixture(const MakeViewportWindow& makeViewportWindow) {
        // The settings store is shared by the whole process, so an earlier fixture may have
        // defined the setting already. Constructing the temporary VulkanSettings defines it; it
        // must exist before it is set below.
        if (!SettingsStore::instance().isDefined("Vulkan.EnableThreadedCommandBufferRecording")) {
            const VulkanSettings defineCVars;
        }
        SettingsStore::instance().setCVar("Vulkan.EnableThreadedCommandBufferRecording", CVarValue::boolean(false));
        ui = std::make_unique<UIContext>(&window, nullptr);
        window.ui = ui.get();
        window.viewports = &viewports;

        file = structures.addFile();
        structure = file.lock()->openStructures->create(kNoDefaultLights).lock();
        // The factory receives the layer stack, so the interface context has to exist by now.
        viewportWindow = makeViewportWindow(ui->layerStack(), structures);
        binding = std::make_shared<ViewBinding>();
        binding->file = file;
        binding->structure = structure;
        binding->window = viewportWindow;
        viewports.live.push_back(binding);
        hover(true);

        InputEnvironment environment;
        environment.services = &window;
        environment.structures = &structures;
        // Both lambdas read the members at the time of the call, so a test can change pixelRatio
        // or extent after construction and the input manager sees the new value.
        environment.devicePixelRatio = [this] { return pixelRatio; };
        environment.swapchainExtent = [this] { return extent; };
        input = std::make_unique<InputManager>(std::move(environment));
        const Qt::MouseButton buttons[4] = {Qt::LeftButton, Qt::LeftButton, Qt::RightButton, Qt::MiddleButton};
        for (std::size_t i = 0; i < slots.size(); ++i) {
            // Slots 0 and 1 share the left button, slot 2 has the right and slot 3 the middle one.
            // Each slot gets a drag handler (20 to 23) and a click handler (50 to 53), both
            // pointing at the same slot.
            slots[i] = std::make_unique<ToolSlot>(input.get(), buttons[i]);
            input->toolSlots[i] = slots[i].get();
            const auto n = static_cast<std::uint32_t>(i);
            input->addHandler(std::make_unique<ToolDragHandler>(input.get(), 20 + n, slots[i].get()));
            input->addHandler(std::make_unique<ToolClickHandler>(input.get(), 50 + n, slots[i].get()));
        }
    }
    // The window is declared before ui and viewports and so is destroyed after them; without this
    // its pointers would dangle in its own destructor.
    ~ToolFixture() {
        window.ui = nullptr;
        window.viewports = nullptr;
    }
    ToolFixture(const ToolFixture&) = delete;
    ToolFixture& operator=(const ToolFixture&) = delete;

    void hover(bool over) { ui->layerStack().hoveredViewportWindow = over ? viewportWindow.get() : nullptr; }

    // Positions in logical pixels, as Qt reports them.
    bool mouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // The event lives for this call only, so whatever is put off until later must not keep its
        // address.
        QMouseEvent event(type, at, at, button, held, modifiers);
        return input->dispatchMouseEvent(&event);
    }
    // Press at the first point, move through the others, release at the last; the
    // release's answer.
    bool drag(const std::vector<QPointF>& path, Qt::MouseButton button = Qt::LeftButton) {
        mouse(QEvent::MouseButtonPress, path.front(), button, button);
        for (std::size_t i = 1; i < path.size(); ++i) mouse(QEvent::MouseMove, path[i], Qt::NoButton, button);
        return mouse(QEvent::MouseButtonRelease, path.back(), button, Qt::NoButton);
    }

    DevicelessVulkanContext vulkan;
    Window window;
    std::unique_ptr<UIContext> ui;
    // Built from the Vulkan context, which therefore has to be declared above it.
    ViewportManager viewports{vulkan.context()};
    StructureList structures;
    std::weak_ptr<StructureFile> file;
    std::shared_ptr<Structure> structure;
    std::shared_ptr<ViewportWindow> viewportWindow;
    std::shared_ptr<ViewBinding> binding;
    float pixelRatio = 1.0f;
    std::pair<std::uint32_t, std::uint32_t> extent{1920, 1080};
    std::unique_ptr<InputManager> input;
    std::array<std::unique_ptr<ToolSlot>, 4> slots;
};

} // namespace uitest
