/*
 * Gives tests of the selection and editing tools a scene window, a small structure to build on and
 * a main window that records events. A test installs a tool in a slot, creates atoms and bonds,
 * sets the hovered entity and sends mouse events. Tools may queue their events, so settle() has to
 * run before the recorders or the cached lists are checked; clickOn() does this itself, click()
 * does not.
 */
#pragma once

#include "ToolFixture.h"

#include "commands/Events.h"
#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "ui/viewport/SceneViewportWindow.h"
#include "vulkan/Viewport.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace edittest {

// A main window without a window whose bus records, as they are delivered, the events
// the selection and editing tools raise; `log` keeps their names in delivery order.
class EditToolWindow final : public uitest::TestMainWindow {
public:
    // The handlers only record, so an event that a tool raises has no further effect through them
    // on the structure.
    EditToolWindow() {
        listen<InspectEntityEvent, &EditToolWindow::onInspect>(*this);
        listen<PushUndoSnapshotEvent, &EditToolWindow::onSnapshot>(*this);
        listen<ShowViewportMessageEvent, &EditToolWindow::onMessage>(*this);
        listen<CenterViewOnEntityEvent, &EditToolWindow::onCentre>(*this);
        listen<UpdateSelectionRectangleEvent, &EditToolWindow::onUpdateRectangle>(*this);
        listen<ShowSelectionRectangleEvent, &EditToolWindow::onShowRectangle>(*this);
        listen<HideSelectionRectangleEvent, &EditToolWindow::onHideRectangle>(*this);
        listen<FinishRectangleSelectionEvent, &EditToolWindow::onFinishRectangle>(*this);
        listen<GrowStructureEvent, &EditToolWindow::onGrow>(*this);
        listen<CompleteFragmentsEvent, &EditToolWindow::onComplete>(*this);
        listen<SetCursorShapeEvent, &EditToolWindow::onCursor>(*this);
    }

    // Empties the shared log together with the nine-vector set's other members; a recorder added
    // below needs its line here, or its entries carry over from one step of a test to the next.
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

    // Holds names for the inspect, snapshot, message and rectangle events. Centre, grow, complete
    // and cursor events go only to their own vectors, so their order relative to the others cannot
    // be read from here.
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
    // The event is stored as a copy, since the reference is only good for the delivery.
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

// The tool fixture over a scene viewport window with a viewport of its own (one that
// never gets a device), and helpers that build small structures and click with modifiers.
class EditToolHarness : public uitest::ToolFixture<EditToolWindow, SceneViewportWindow> {
public:
    EditToolHarness()
        : ToolFixture([](LayerStack& stack, StructureList& list) {
              return std::make_shared<SceneViewportWindow>(&stack, &list);
          }) {
        // The base class is built first, with its window made by the lambda above, so vulkan and
        // binding can be used here.
        viewport = std::make_shared<Viewport>(&vulkan.context(), 1);
        binding->viewport = viewport;
        extent = {1000, 1000};
    }

    template <class Tool, class... Args>
    Tool& install(std::size_t slotIndex, Args&&... args) {
        // The tool gets its slot as first constructor argument, followed by the caller's
        // arguments.
        auto tool = std::make_unique<Tool>(slots[slotIndex].get(), std::forward<Args>(args)...);
        // The reference is taken before the move, which leaves the pointer empty. It stays good
        // for as long as the slot keeps the tool.
        Tool& held = *tool;
        slots[slotIndex]->installTool(std::move(tool));
        // The tool has to be installed before it can be chosen by its id. An idle slot switches at
        // once; during a drag the switch would wait for the release.
        slots[slotIndex]->setTool(held.id());
        return held;
    }

    void hoverEntity(std::uint32_t entity) {
        // Writing the hovered entity needs the registry lock. It is let go on return, so clickOn()
        // does not hold it while the tools handle the mouse events.
        std::unique_lock lock(structure->registryMutex);
        structure->sceneContext()->hoveredEntity = entity;
    }
    // What the next frame does before the tools see the result: the lists are brought up
    // to date and queued events delivered.
    void settle() {
        // The update comes first, so the handlers of the queued events find current lists.
        ApplyPendingUpdate{}.execute(*structure);
        window.flush();
    }

    // Press and release at one point: the release's answer.
    bool click(QPointF at, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        mouse(QEvent::MouseButtonPress, at, button, button, modifiers);
        // Qt's list of held buttons describes the state after the event: the press includes its
        // button, the release no longer does.
        return mouse(QEvent::MouseButtonRelease, at, button, Qt::NoButton, modifiers);
    }
    // Clicks the entity: hovers it, clicks, lets a frame pass.
    bool clickOn(std::uint32_t entity, Qt::MouseButton button = Qt::LeftButton,
                 Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        hoverEntity(entity);
        // The point is the same for each entity, because the target is given by the hovered entity
        // and not by the position.
        const bool handled = click(QPointF(100, 100), button, modifiers);
        settle();
        return handled;
    }

    // Returns the plain entity id, as the hover and selection helpers take it. The element
    // defaults to 6, carbon, and the label stays "C" for other elements too.
    std::uint32_t atom(const Scene::Vec3d& p, std::uint8_t element = 6) {
        return structure->atomManager.create(element, p, "C").entity;
    }
    std::uint32_t bond(std::uint32_t a, std::uint32_t b) {
        return structure->bondManager.create(a, b, 1, BondCreateMode::Plain).entity;
    }
    bool selected(std::uint32_t entity) { return structure->selection.isSelected(entity); }
    // Copies the cached list, which settle() brings up to date, whereas selected() asks the
    // selection directly.
    std::vector<std::uint32_t> selectedList() {
        return structure->entityLists.copy(&EntityListCache::selectedRenderables);
    }

    // Shares ownership with this harness, so a test can use the viewport for as long as the
    // harness lives.
    std::shared_ptr<Viewport> viewport;
};

} // namespace edittest
