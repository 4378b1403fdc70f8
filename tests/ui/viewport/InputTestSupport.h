/*
 * Sets up the whole input path without a real window, so that tests can feed in Qt events and read
 * the results as text. A key goes through key() to the input manager, whose handlers raise events
 * on the bus; record() turns each delivery into a line, and delivered() hands the lines over.
 * Input meant for ImGui waits in the UI context until frame() runs, which also draws the bodies
 * added with drawEachFrame(). The world is both the main window and the services object the
 * manager works with, so its destructor takes the parts down in a fixed order.
 */
#pragma once

#include "ui/DevicelessVulkanContext.h"
#include "ui/RecordingMainWindow.h"

#include "appcore/StructureList.h"
#include "commands/Events.h"
#include "environment/PathRegistry.h"
#include "environment/SettingsStore.h"
#include "environment/VulkanSettings.h"
#include "scene/Structure.h"
#include "ui/shell/ImGuiLayer.h"
#include "ui/shell/UiContext.h"
#include "ui/viewport/InputManager.h"
#include "ui/viewport/ViewportTool.h"
#include "vulkan/ViewportManager.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace inputtest {

// A layer that draws what the test hands it.
class BodyLayer final : public ImGuiLayer {
public:
    BodyLayer(LayerStack* stack, std::function<void()> body) : ImGuiLayer(stack, 9000), body_(std::move(body)) {
        visible = true;
    }
    void onImGuiRender() override {
        // The body may be empty, as it is for activeWindow; calling an empty std::function would
        // throw.
        if (body_) body_();
    }

private:
    std::function<void()> body_;
};

// A main window without a window: a bus whose deliveries are written down as readable
// lines (type and payload), a headless UI context, a view manager and the structure list.
class InputWorld final : public uitest::TestMainWindow {
public:
    InputWorld() {
        viewports = &viewManager;
        // Static, so it is built once per process however many worlds the tests create, and before
        // the setting below is written.
        static const VulkanSettings defineCVars;
        // The settings store is shared by the whole process, so the destructor sets this back to
        // true for whatever runs next.
        SettingsStore::instance().setCVar("Vulkan.EnableThreadedCommandBufferRecording", CVarValue::boolean(false));
        headlessUi = std::make_unique<UIContext>(this, nullptr, paths);
        ui = headlessUi.get();
        ui->initialize();
        ImGuiIO& io = ImGui::GetIO();
        // Without a file name ImGui neither loads nor saves window positions, so no run depends on
        // an earlier one.
        io.IniFilename = nullptr;
        // The same size as the swapchain extent below. Change both together, or clamped positions
        // and ImGui's display no longer agree.
        io.DisplaySize = ImVec2(1280.0f, 800.0f);
        // Only the test's own windows take the mouse.
        for (const auto& layer : ui->layerStack().layers()) layer->visible = false;

        InputEnvironment environment;
        environment.services = this;
        environment.structures = &structures;
        // The callbacks read the members when they are called, so a test can change ratio,
        // fullScreen or now at any point and the next event uses the new value.
        environment.devicePixelRatio = [this] { return ratio; };
        environment.swapchainExtent = [] { return std::pair<std::uint32_t, std::uint32_t>{1280, 800}; };
        environment.fullScreen = [this] { return fullScreen; };
        environment.secondsSinceStart = [this] { return now; };
        input = std::make_unique<InputManager>(std::move(environment));
        // Slots 0 and 1 both answer to the left button, slot 2 to the right and slot 3 to the
        // middle one.
        const Qt::MouseButton buttons[4] = {Qt::LeftButton, Qt::LeftButton, Qt::RightButton, Qt::MiddleButton};
        for (std::size_t i = 0; i < slots.size(); ++i) {
            slots[i] = std::make_unique<ToolSlot>(input.get(), buttons[i]);
            // The manager gets a plain pointer; the slots array here keeps the ownership.
            input->toolSlots[i] = slots[i].get();
        }
        ui->setInputManager(input.get());

        // An event type must be listed here to show up in delivered(). The name given is the first
        // word of its line, so the expected strings in the tests depend on it.
        listen<SelectAllEvent>("SelectAll");
        listen<DeselectAllEvent>("DeselectAll");
        listen<InvertSelectionEvent>("InvertSelection");
        listen<SelectMoleculesEvent>("SelectMolecules");
        listen<AddBondEvent>("AddBond");
        listen<RefreshRenderDataEvent>("RefreshRenderData");
        listen<CopySelectionEvent>("CopySelection");
        listen<CutSelectionEvent>("CutSelection");
        listen<PasteSelectionEvent>("PasteSelection");
        listen<ShowPasteSpecialPopupEvent>("ShowPasteSpecialPopup");
        listen<DeleteSelectionEvent>("DeleteSelection");
        listen<ReduceStructureEvent>("ReduceStructure");
        listen<GrowStructureEvent>("GrowStructure");
        listen<ReduceSelectionEvent>("ReduceSelection");
        listen<GrowSelectionEvent>("GrowSelection");
        listen<ShowSettingsWindowEvent>("ShowSettingsWindow");
        listen<ShowViewportMessageEvent>("ShowViewportMessage");
        listen<CopyImageToClipboardEvent>("CopyImageToClipboard");
        listen<NewFileEvent>("NewFile");
        listen<NewStructureEvent>("NewStructure");
        listen<ShowOpenFileDialogEvent>("ShowOpenFileDialog");
        listen<UndoEvent>("Undo");
        listen<RedoEvent>("Redo");
        listen<ExitFullscreenEvent>("ExitFullscreen");
        listen<OpenManualEvent>("OpenManual");
        listen<ToggleHydrogenAtomsVisibilityEvent>("ToggleHydrogenAtomsVisibility");
        listen<ToggleLabelsVisibilityEvent>("ToggleLabelsVisibility");
        listen<ToggleProjectionEvent>("ToggleProjection");
        listen<CycleBackgroundEvent>("CycleBackground");
        listen<ToggleFullscreenEvent>("ToggleFullscreen");
        listen<ToggleMaximizedEvent>("ToggleMaximized");
        listen<ShowStructureViewportEvent>("ShowStructureViewport");
        listen<PanViewLeftEvent>("PanViewLeft");
        listen<PanViewRightEvent>("PanViewRight");
        listen<PanViewUpEvent>("PanViewUp");
        listen<PanViewDownEvent>("PanViewDown");
        listen<ZoomViewInEvent>("ZoomViewIn");
        listen<ZoomViewOutEvent>("ZoomViewOut");
        listen<RotateViewLeftEvent>("RotateViewLeft");
        listen<RotateViewRightEvent>("RotateViewRight");
        listen<RotateViewUpEvent>("RotateViewUp");
        listen<RotateViewDownEvent>("RotateViewDown");
        listen<RollViewLeftEvent>("RollViewLeft");
        listen<RollViewRightEvent>("RollViewRight");
        listen<PushUndoSnapshotEvent>("PushUndoSnapshot");
        listen<CycleAlignmentEvent>("CycleAlignment");
        listen<CompleteFragmentsEvent>("CompleteFragments");
        listen<ResetZoomEvent>("ResetZoom");
        listen<ResetViewEvent>("ResetView");
        listen<CycleActiveStructureEvent>("CycleActiveStructure");
    }
    ~InputWorld() override {
        // Comes first, because the bus holds a reference to this object for every listener and
        // must not call record() while the parts go away.
        bus.disconnectAll();
        ui->setInputManager(nullptr);
        // The slots were built with a pointer to the input manager, so they go before it. The UI
        // context has already let go of the manager at this point.
        for (auto& slot : slots) slot.reset();
        input.reset();
        // ui is only a second pointer to what headlessUi owns; it is cleared first so that it does
        // not dangle.
        ui = nullptr;
        headlessUi.reset();
        SettingsStore::instance().setCVar("Vulkan.EnableThreadedCommandBufferRecording", CVarValue::boolean(true));
    }

    // One UI frame: the queued input reaches ImGui, the body draws.
    void frame() {
        ui->beginFrame();
        ui->renderOnThisThread();
    }
    // The body stays on the stack and runs in every later frame. Whatever its lambda captures by
    // reference must live as long as frames are drawn.
    void drawEachFrame(std::function<void()> body) {
        ui->layerStack().push(std::make_unique<BodyLayer>(&ui->layerStack(), std::move(body)));
    }

    // Delivers the queued events and returns every delivery since the last call, the
    // triggered ones included, sorted (queued pools flush in wiring order, not in order
    // of raising).
    std::vector<std::string> delivered() {
        // Flushing runs record() for the queued events, so it must happen before the log is taken.
        bus.flush();
        std::vector<std::string> lines = std::move(log);
        // A moved-from vector is valid but its content is unspecified; clearing it makes sure that
        // the next call starts empty.
        log.clear();
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    // A file with one structure, current; returns the structure.
    std::shared_ptr<Structure> openStructure() {
        const std::weak_ptr<StructureFile> file = structures.addFile();
        std::shared_ptr<Structure> structure = file.lock()->openStructures->create(kNoDefaultLights).lock();
        // The newest structure becomes the current one. After two calls, events for the first are
        // logged with "on=other" and those for the second with "on=current".
        structures.setActive(file, structure);
        return structure;
    }

    // Makes some viewport window the active one, as when its window has focus.
    void setViewportWindowActive(bool active) {
        // Only the address of activeWindow is used here. It is not pushed on the layer stack, so
        // no frame draws it.
        ui->layerStack().activeViewportWindow = active ? &activeWindow : nullptr;
    }

    // Key events through the input manager; the event's accepted flag is returned in `accepted`.
    bool key(QEvent::Type type, int code, Qt::KeyboardModifiers modifiers, bool autoRepeat = false,
             const QString& text = {}, bool* accepted = nullptr) {
        // QKeyEvent takes the text before the repeat flag, the other way round from this method.
        QKeyEvent event(type, code, modifiers, text, autoRepeat);
        // Cleared first, because a Qt event starts out accepted and `accepted` would otherwise be
        // true for a key nobody took.
        event.ignore();
        const bool handled = input->dispatchKeyEvent(&event);
        if (accepted) *accepted = event.isAccepted();
        return handled;
    }
    bool press(int code, Qt::KeyboardModifiers modifiers = {}, bool autoRepeat = false) {
        return key(QEvent::KeyPress, code, modifiers, autoRepeat);
    }
    bool release(int code, Qt::KeyboardModifiers modifiers = {}, bool autoRepeat = false) {
        return key(QEvent::KeyRelease, code, modifiers, autoRepeat);
    }

    PathRegistry paths;  // no fonts: ImGui's own
    std::unique_ptr<UIContext> headlessUi;
    uitest::DevicelessVulkanContext vulkanHolder;
    // Built from the context of vulkanHolder, so it must stay declared after it.
    ViewportManager viewManager{vulkanHolder.context()};
    StructureList structures;
    std::unique_ptr<InputManager> input;
    std::array<std::unique_ptr<ToolSlot>, 4> slots;
    BodyLayer activeWindow{nullptr, {}};
    float ratio = 1.0f;
    bool fullScreen = false;
    // The clock in seconds that the input manager sees. It stands still until a test sets it,
    // which makes time steps exact.
    double now = 100.0;
    std::vector<std::string> log;

private:
    // One name per event type, set by listen() and read by record(), which knows its event only as
    // a type. Being static, the names are shared by all worlds.
    template <class E> static inline const char* typeName = "";
    template <class E> void listen(const char* name) {
        typeName<E> = name;
        bus.sink<E>().template connect<&InputWorld::record<E>>(*this);
    }
    std::string structureName(const std::weak_ptr<Structure>& structure) const {
        // An expired pointer has to be sorted out first: with no current structure either, both
        // locks would give null and compare as equal.
        if (structure.expired()) return " on=none";
        return structure.lock() == structures.currentStructure().lock() ? " on=current" : " on=other";
    }
    template <class E> void record(E& e) {
        std::string line = typeName<E>;
        // Each test is settled at compile time, so a field adds text only for event types that
        // have it. PanViewUp has a structure, a camera and an amount and gives "PanViewUp
        // on=current camera=active amount=1". The order of these lines is the order of the text
        // the tests compare.
        if constexpr (requires { e.structure; }) line += structureName(e.structure);
        // A camera other than the active one shows as "?", so that expected lines do not depend on
        // entity numbers.
        if constexpr (requires { e.camera; }) line += e.camera == kActiveCamera ? " camera=active" : " camera=?";
        if constexpr (requires { e.amount; }) line += fmt::format(" amount={:g}", e.amount);
        if constexpr (requires { e.angle; }) line += fmt::format(" angle={:g}", e.angle);
        if constexpr (requires { e.reverse; }) line += fmt::format(" reverse={}", int(e.reverse));
        if constexpr (requires { e.forward; }) line += fmt::format(" forward={}", int(e.forward));
        if constexpr (requires { e.fitMode; }) line += fmt::format(" fit={}", int(e.fitMode));
        // Some checks look at one field and print others with it: keepClean needs storeAsBase,
        // kind needs advance and storeAsBase, message needs seconds, and title needs mode. An
        // event type with the first but not the rest does not compile.
        if constexpr (requires { e.keepClean; })
            line += fmt::format(" keepClean={} storeAsBase={}", int(e.keepClean), int(e.storeAsBase));
        if constexpr (requires { e.showMessage; }) line += fmt::format(" showMessage={}", int(e.showMessage));
        if constexpr (requires { e.kind; })
            line += fmt::format(" advance={} kind={} storeAsBase={}", int(e.advance), int(e.kind), int(e.storeAsBase));
        if constexpr (requires { e.message; }) line += fmt::format(" \"{}\" {:g}s", e.message, e.seconds);
        if constexpr (requires { e.title; }) line += fmt::format(" \"{}\" mode={}", e.title, e.mode);
        if constexpr (requires { e.adjustCamera; }) line += fmt::format(" adjustCamera={}", int(e.adjustCamera));
        // Logged only for events that also carry atoms; a flag on its own leaves no trace in the
        // line.
        if constexpr (requires { e.flag; e.atoms; }) line += fmt::format(" flag={}", int(e.flag));
        // Only the number of atoms is written, so a test that cares which atoms were meant has to
        // look elsewhere.
        if constexpr (requires { e.atoms; }) line += fmt::format(" atoms={}", e.atoms.size());
        if constexpr (requires { e.background; }) line += fmt::format(" background={}", e.background);
        log.push_back(std::move(line));
    }
};

} // namespace inputtest
