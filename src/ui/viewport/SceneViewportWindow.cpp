/*
 * Draws one tiled window with the rendered view of a structure and turns the mouse over that image
 * into hover, pick and pen state. On a frame, onImGuiRender finds the window's binding, settles
 * title and focus, and hands over to drawContent, which sizes and places the image, works out the
 * pixel under the mouse and lays the overlays on top. Requests travel to the frame recording
 * through flags of the binding and words of the viewport's view state; the picked entity comes
 * back the same way and is published as the scene's hoveredEntity. Scene data is read and written
 * under registryMutex, view sizes under the viewport's own mutex. Several steps lean on ImGui's
 * "last item" and on values set earlier in the frame, so their order matters.
 */
#include "ui/viewport/SceneViewportWindow.h"

#include "appcore/AppContext.h"
#include "appcore/StructureList.h"
#include "commands/Events.h"
#include "commands/MainWindowServices.h"
#include "environment/RendererSettings.h"
#include "environment/SelectionSettings.h"
#include "scene/RegistryIds.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "scene/components/CameraData.h"
#include "scene/components/CommonComponents.h"
#include "scene/undo/HistorySnapshot.h"
#include "ui/shell/EnqueueEvent.h"
#include "ui/shell/EntityTooltips.h"
#include "ui/shell/ImGuiCompat.h"
#include "ui/shell/ItemTooltip.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/UiContext.h"
#include "ui/viewport/HoverPixel.h"
#include "ui/viewport/MouseActions.h"
#include "ui/viewport/MoveObjectsTool.h"
#include "ui/viewport/ToolTarget.h"
#include "ui/viewport/ViewportActionBar.h"
#include "ui/viewport/ViewportContextMenu.h"
#include "ui/viewport/ViewportToolbar.h"
#include "ui/viewport/ViewportGeometry.h"
#include "vulkan/Viewport.h"
#include "vulkan/ViewportManager.h"
#include "vulkan/VulkanContext.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <shared_mutex>

namespace {

// The image is placed by hand to fill the window, so there is nothing to scroll. NoSavedSettings
// keeps these windows, whose ids carry a running number, out of ImGui's settings file.
constexpr ImGuiWindowFlags kWindowFlags = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                          ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                          ImGuiWindowFlags_NoNavInputs;
constexpr const char* kLockIcon = "\xef\x80\xa3";      // U+F023
constexpr const char* kLowVisionIcon = "\xef\x8a\xa8"; // U+F2A8
// The kinds the hidden-objects indicator names, in its order; surfaces alone never raise it.
struct HiddenKind {
    // Tested against SceneContext::visibility, where a clear bit means the kind is hidden.
    std::uint32_t bit;
    // Starts with a line break because it is appended directly to the "Hidden Objects:" heading.
    const char* line;
};
constexpr HiddenKind kHiddenKinds[] = {
    {Scene::ShowAtoms, "\n- Atoms"},           {Scene::ShowBonds, "\n- Bonds"},
    {Scene::ShowBoxes, "\n- Boxes"},           {Scene::ShowHydrogen, "\n- Hydrogen Atoms"},
    {Scene::ShowLabels, "\n- Labels"},         {Scene::ShowLines, "\n- Lines"},
    {Scene::ShowMultipleBonds, "\n- Multiple Bonds"}, {Scene::ShowDrawing, "\n- On-screen drawings"},
    {Scene::ShowPolyhedra, "\n- Polyhedra"},   {Scene::ShowAxes, "\n- Reference Axes"},
    {Scene::ShowSurfaces, "\n- Surfaces"},     {Scene::ShowVectors, "\n- Vectors"},
};
// Bit 8 is left out of the mask. A visibility of 0x0EFF therefore raises no indicator, while
// 0x0EFE, with bit 0 clear, does.
constexpr std::uint32_t kIndicatedKinds = 0x0EFFu; // bits 0-7 and 9-11

bool hasOption(RendererOption option) { return RendererSettings::instance().hasOption(option); }

// True for as long as a button is held, the frame of the press included; anyMouseButtonPressedNow
// is true in the press frame alone. publishHoveredEntity needs both to tell a press from a
// continuing drag.
bool anyMouseButtonDown() {
    const ImGuiIO& io = ImGui::GetIO();
    return std::any_of(std::begin(io.MouseDown), std::end(io.MouseDown), [](bool down) { return down; });
}

// Gives null when any link on the way is missing, so callers must test the result. Slot 0 is the
// one drawContent treats as the left button's tool.
ToolSlot* toolSlot(MainWindowServices* mainWindow) {
    UIContext* ui = mainWindow ? mainWindow->uiContext() : nullptr;
    InputManager* input = ui ? ui->inputManager() : nullptr;
    return input ? input->toolSlots[0] : nullptr;
}

bool leftButtonCaptured(MainWindowServices* mainWindow) {
    UIContext* ui = mainWindow ? mainWindow->uiContext() : nullptr;
    InputManager* input = ui ? ui->inputManager() : nullptr;
    return input && input->capturedButtons.count(InputButton::Left) != 0;
}

bool anyMouseButtonPressedNow() {
    for (int button = 0; button < ImGuiMouseButton_COUNT; ++button)
        if (ImGui::IsMouseClicked(button)) return true;
    return false;
}

// Takes registryMutex exclusively because other code reads the scene context under a shared lock.
// Callers here do not hold the mutex when they call it.
void setHoveredEntity(Structure& structure, std::uint32_t entity) {
    std::unique_lock lock(structure.registryMutex);
    structure.sceneContext()->hoveredEntity = entity;
}

// The entity under the pointer as the last pick found it, for the tools and tooltips. It
// stays put while a button is held, except that a press waits for the pick of the pixel
// it went down on: the click acts on what was under the pointer, however quick it was.
void publishHoveredEntity(Structure& structure, Viewport& viewport, std::array<std::int32_t, 2> pixel) {
    const std::uint32_t picked = viewport.viewState.words[20];
    if (!anyMouseButtonDown()) {
        // (-1, -1) stands for "no pick awaited". Without a held button, the hovered entity simply
        // follows the latest pick and a request left from an earlier press is dropped.
        viewport.publishPickAt = {-1, -1};
        setHoveredEntity(structure, picked);
        return;
    }
    // In the later frames of a hold this returns early, which is what keeps the entity fixed
    // during a drag. A negative pixel means that no picking takes place at this position.
    if (!anyMouseButtonPressedNow() || pixel[0] < 0) return;
    // If the last pick was made at (40, 30) and the press lands on (40, 30), its result is good
    // for the click and is published at once. A press on (41, 30) has to wait, since the picked
    // entity still belongs to the neighbouring pixel.
    if (viewport.pickedAt == pixel) {
        setHoveredEntity(structure, picked);
        viewport.publishPickAt = {-1, -1};
    } else {
        // The frame's recording picks this pixel; its read-back publishes it.
        viewport.publishPickAt = pixel;
    }
}

// The tooltip of the entity under the pointer, once the image was hovered for the delay:
// atoms and bonds in full, other kinds their name and note when they have either.
void drawHoverTooltip(UIContext* ui, Structure& structure) {
    const std::uint32_t entity = hoveredEntityOf(structure);
    if (isNullEntity(entity) || !isItemHoveredDelayed()) return;
    const bool bond = structure.bondManager.isBond(entity);
    const bool atom = !bond && structure.atomManager.isAtom(entity);
    const EntityHandle handle(&structure, entity);
    if (!bond && !atom) {
        // An entity of another kind gets no tooltip even when it has a name or a note.
        const bool listed = structure.lineManager.isLine(entity) || structure.surfaceManager.isSurface(entity) ||
                            structure.polyhedronManager.isPolyhedron(entity) || structure.boxManager.isBox(entity) ||
                            structure.axesManager.isAxes(entity) || structure.vectorManager.isVector(entity) ||
                            structure.labelManager.isLabel(entity);
        if (!listed || (!handle.hasName() && !handle.hasNote())) return;
    }
    // Without a monospace font the current one stays in use; the pop at the end tests the same
    // pointer so that the font stack stays balanced.
    ImFont* mono = ui ? ui->fonts().font(UiFontKey::Monospace) : nullptr;
    if (mono) ImGui::PushFont(mono);
    ImGui::BeginTooltip();
    if (bond) {
        drawBondTooltip(BondHandle(&structure, entity));
    } else if (atom) {
        drawAtomTooltip(AtomHandle(&structure, entity));
    } else {
        if (handle.hasName()) ImGui::TextUnformatted(handle.name().c_str());
        if (handle.hasNote()) {
            // The copy gives TextUnformatted the terminated string it reads when no end pointer is
            // passed.
            const std::string note(handle.noteView());
            ImGui::TextUnformatted(note.c_str());
        }
    }
    ImGui::EndTooltip();
    if (mono) ImGui::PopFont();
}

// The tools' share of the hover: the move tool's open hand over what it can move, the
// open hand of the pan tool over a label, and no expansion or deletion tool where there
// is no cell for them.
void applyToolHover(MainWindowServices* mainWindow, Structure& structure) {
    UIContext* ui = mainWindow ? mainWindow->uiContext() : nullptr;
    InputManager* input = ui ? ui->inputManager() : nullptr;
    ToolSlot* slot = input ? input->toolSlots[0] : nullptr;
    if (!slot) return;
    const ToolId current = slot->current();
    if (current == ToolId::MoveObjects && !input->capturedButtons.count(InputButton::Left)) {
        constexpr ImGuiMouseCursor kOpenHand = 12; // our own value beyond ImGui's cursors
        const bool movable = isMovableUnderSelection(structure, hoveredEntityOf(structure));
        ImGui::SetMouseCursor(movable ? kOpenHand : ImGuiMouseCursor_Arrow);
    }
    if (current == ToolId::PanCamera && structure.labelManager.isLabel(hoveredEntityOf(structure)))
        enqueueEvent(*mainWindow, SetCursorShapeEvent{Qt::OpenHandCursor, 1});
    // Pointing at a structure without a valid cell is enough to switch the tool. The slot belongs
    // to the main window's input manager, so the change is not confined to this view.
    if ((current == ToolId::ExpandAtoms || current == ToolId::DeleteObjects) && !hasValidUnitCell(structure))
        slot->setTool(ToolId::RotateCamera);
}

// The widest and tallest tool icon in the current font, with the frame padding around it.
std::array<float, 2> measureActionButtonSize() {
    // Width and height are maximised separately and may come from different icons. Icons of 13.2 x
    // 14 and 11 x 16 with a padding of (4, 3) give 14 + 8 = 22 by 16 + 6 = 22. The result depends
    // on the current font, so it is measured anew by drawContent instead of being kept.
    float width = 0.0f;
    float height = 0.0f;
    for (const MouseAction& action : mouseActionTable) {
        const ImVec2 size = ImGui::CalcTextSize(action.icon);
        width = std::max(width, std::ceil(size.x));
        height = std::max(height, size.y);
    }
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    return {width + 2.0f * padding.x, height + 2.0f * padding.y};
}

// The active view's fixed aspect ratio, or none (aspect 0).
float fixedAspectOf(Structure& structure) {
    // An active camera that is not a view, or one without camera data, counts as having no fixed
    // ratio.
    const std::uint32_t camera = structure.cameraManager.activeCamera();
    if (!structure.viewManager.isView(camera)) return 0.0f;
    std::shared_lock lock(structure.registryMutex);
    Scene::CameraData* data = structure.registry.tryGet<Scene::CameraData>(toEntity(camera));
    if (!data) return 0.0f;
    // The camera's mutex is taken while registryMutex is held shared, which keeps the component in
    // place during the read. Code that needs both must keep this order, or two threads can block
    // each other.
    std::lock_guard cameraLock(data->cameraMutex.get());
    return data->fixAspect != 0 ? data->aspect : 0.0f;
}

} // namespace

SceneViewportWindow::SceneViewportWindow(LayerStack* owner, StructureList* structures)
    : ImGuiLayer(owner, kTypeId), clock(secondsSinceProgramStart), structures_(structures) {
    // ImGui derives a window's identity from the part starting at "###", so the visible text
    // before it can change with the structure's tag while docking and focus stay with the same
    // window.
    windowId = fmt::format("{}{}", "###SceneViewport", sequence);
    measureAtoms.reserve(4);
    drawOrderKey = kDrawOrderKey;
    visible = true;
}

SceneViewportWindow::~SceneViewportWindow() = default;

MainWindowServices* SceneViewportWindow::owner() const { return stack ? stack->owner() : nullptr; }

// The list given at construction wins over the one of the current application context. The result
// is null when neither exists.
StructureList* SceneViewportWindow::structureList() const {
    if (structures_) return structures_;
    AppContext* context = currentAppContext();
    return context ? &context->structures : nullptr;
}

void SceneViewportWindow::showMessage(const std::string& text, double seconds) {
    messageText = text;
    // The expiry is a point on this window's clock, not a duration: a message of 3 seconds shown
    // at 10 expires at 13. A new message replaces the one still showing.
    messageExpiry = clock() + seconds;
    messageActive = 1;
}

// The title stays empty until onImGuiRender has got past the file filter once, so a window that
// has not been drawn yet counts as not visible.
bool SceneViewportWindow::isVisible() const { return stack && !title.empty() && stack->tiledLayout.isShown(title); }

bool SceneViewportWindow::passesFileFilter(const ViewBinding& binding) const {
    if (hasOption(RendererOption::ShowAllStructures)) return true;
    StructureList* list = structures_;
    if (!list)
        if (AppContext* context = currentAppContext()) list = &context->structures;
    if (!list) return true;
    const std::shared_ptr<StructureFile> current = list->currentFile().lock();
    const std::shared_ptr<StructureFile> own = binding.file.lock();
    // A window is hidden just when both files are known and differ. With no current file, or a
    // binding whose file has gone, it stays shown.
    return !current || !own || current == own;
}

void SceneViewportWindow::onImGuiRender() {
    MainWindowServices* mainWindow = owner();
    ViewportManager* viewports = mainWindow ? mainWindow->viewportManager() : nullptr;
    const std::shared_ptr<ViewBinding> binding = viewports ? viewports->findByLayer(this).lock() : nullptr;
    // The binding ties this layer to its view. Once it has gone, the window marks itself closed
    // and draws nothing more.
    if (!binding) {
        closed = true;
        return;
    }
    std::string text = "No Structure";
    ImU32 tabColor = 0;
    if (const std::shared_ptr<Structure> structure = binding->structure.lock()) {
        std::shared_lock lock(structure->registryMutex);
        const Scene::SceneContext& scene = *structure->sceneContext();
        text = scene.tag.empty() ? std::string("Unnamed Structure") : scene.tag;
        // The top byte is the alpha, so a colour such as 0x00FF0000 is fully transparent and
        // leaves the tab with the default of 0.
        if (scene.color >= 0x01000000u) tabColor = scene.color;
    }
    if (!passesFileFilter(*binding)) {
        // Hidden windows must not keep their view recorded.
        binding->renderEnabled = 0;
        return;
    }
    title = text + windowId;

    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    // A new window comes up as the selected tab of its tile, unless another view asks for
    // the focus in this frame (the structure a load made active wins over its siblings).
    const int frame = ImGui::GetFrameCount();
    if (focusRequested) {
        // The frame number covers a view drawn earlier in this frame, whose focusRequested is
        // already cleared; anotherViewRequestsFocus covers one that is still to be drawn. A new
        // window needs both tests to yield the focus.
        stack->viewFocusFrame = frame;
        ImGui::SetNextWindowFocus();
        focusRequested = false;
    } else if (firstFrame && stack->viewFocusFrame != frame && !anotherViewRequestsFocus()) {
        ImGui::SetNextWindowFocus();
    }
    // Forces a redraw on the first frames. The counter stops at 3, and from then on
    // secondsUntilRedraw no longer asks for an immediate frame on its account.
    if (warmUpFrames <= 2) {
        binding->forceRedraw = 1;
        ++warmUpFrames;
    }
    TiledLayout& layout = stack->tiledLayout;
    // Read before the tiled window begins, so that it tells whether the tab was already the shown
    // one; requestViewResources combines it with the result of the begin.
    const bool selectedBefore = layout.isShown(title);
    bool open = true;
    const bool begun = layout.beginTiledWindow(title.c_str(), &open, kWindowFlags);
    layout.setTabColor(title, tabColor);
    requestViewResources(*binding, selectedBefore, begun);
    if (!begun) {
        binding->renderEnabled = 0;
    } else {
        // The zero padding matters to the begin call alone. It is popped here so that menus and
        // tooltips opened by the content get the normal padding, and pushed again after the
        // content so that the pop below balances on both branches.
        ImGui::PopStyleVar();
        becomeActiveIfFocused(binding);
        // -1 means that no measurement lines were drawn. drawMeasurement overwrites it during
        // drawContent and drawStatusMessage reads it afterwards, so the reset has to come first
        // and the message last.
        measurementTop = -1.0f;
        const std::shared_ptr<Viewport> viewport = binding->viewport.lock();
        if (binding->structure.expired() || !viewport) drawNoActiveScene();
        else if (viewport->resourceState() == ViewResources::Failed)
            drawCentredLine("Not enough memory for this view.");
        else drawContent(binding);
        if (messageActive == 1 && hasOption(RendererOption::Notifications)) drawStatusMessage();
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    }
    ImGui::PopStyleVar();
    // Runs whether or not the window began, in the same way as ImGui pairs Begin with End.
    layout.endTiledWindow();
    if (!open) closed = true;
    firstFrame = false;
}

bool SceneViewportWindow::anotherViewRequestsFocus() const {
    for (const std::shared_ptr<ImGuiLayer>& layer : stack->layers())
        if (layer.get() != this && layer->typeId == kTypeId && layer->focusRequested && !layer->closed) return true;
    return false;
}

void SceneViewportWindow::becomeActiveIfFocused(const std::shared_ptr<ViewBinding>& binding) {
    StructureList* list = structures_;
    if (!list)
        if (AppContext* context = currentAppContext()) list = &context->structures;
    // When the list has no living current structure, a window that has one takes the active place
    // even without the focus, so that there is an active structure to work on.
    const bool noCurrent = list && list->currentStructure().expired() && !binding->structure.expired();
    if (!ImGui::IsWindowFocused(ImGuiFocusedFlags_ChildWindows) && !noCurrent) return;
    stack->activeViewportWindow = this;
    if (ViewportManager* viewports = owner()->viewportManager()) {
        // viewMutex guards activeBinding; it is released before the structure list is told about
        // the change.
        std::lock_guard lock(viewports->viewMutex);
        viewports->activeBinding = binding;
    }
    if (list) list->setActive(binding->file, binding->structure);
}

void SceneViewportWindow::requestViewResources(const ViewBinding& binding, bool selectedBefore, bool begun) {
    if (begun && selectedBefore)
        if (const std::shared_ptr<Viewport> viewport = binding.viewport.lock())
            viewport->requestResources(!begunLastFrame);
    // Updated on hidden frames too, because the next request passes on whether the window has just
    // come back. A tab that was shown in the layout but not begun last frame asks with true, one
    // that stayed open asks with false.
    begunLastFrame = begun;
}

void SceneViewportWindow::drawNoActiveScene() { drawCentredLine("No active scene!"); }

void SceneViewportWindow::drawCentredLine(const char* text) {
    const ImVec2 size = ImGui::CalcTextSize(text);
    const ImVec2 window = ImGui::GetWindowSize();
    ImGui::SetCursorPos(ImVec2((window.x - std::ceil(size.x)) * 0.5f, (window.y - size.y) * 0.5f));
    ImGui::TextUnformatted(text);
}

void SceneViewportWindow::drawContent(const std::shared_ptr<ViewBinding>& binding) {
    const std::shared_ptr<Viewport> viewport = binding->viewport.lock();
    if (!viewport) return;
    const std::shared_ptr<Structure> structure = binding->structure.lock();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImGuiStyle& style = ImGui::GetStyle();
    // Height of the toolbar's row. A font of 13 with a frame padding of 3 and an item spacing of 4
    // gives 13 + 9 + 4 = 26, plus 4 is 30. drawMeasurement uses the same terms to stay above the
    // toolbar.
    const float toolbarRow = std::trunc(ImGui::GetFontSize() + 3.0f * style.FramePadding.y + style.ItemSpacing.y) + 4.0f;

    // Available area, with the toolbar's row kept free below the image.
    const ImVec2 cursor = ImGui::GetCursorPos();
    const ImVec2 regionMax = ImGui::GetContentRegionMax();
    std::array<float, 2> avail{roundHalfAway(regionMax.x - cursor.x), roundHalfAway(regionMax.y - cursor.y - toolbarRow)};
    // A window lower than the toolbar's row would leave a negative height, which must not reach
    // the conversion to an unsigned extent below.
    avail = {std::max(avail[0], 0.0f), std::max(avail[1], 0.0f)};
    const float aspect = structure ? fixedAspectOf(*structure) : 0.0f;
    const ImageArea area = fitImageArea(avail, aspect > 0.0f, aspect);
    const ImVec2 imageSize{area.size[0], area.size[1]};
    const ImVec2 offset{area.offset[0], area.offset[1]};

    // Resize hand-off; the sizes are read by the frame recording.
    VulkanContext* vulkan = owner()->vulkanContext();
    constexpr std::uint32_t kUnbounded = std::numeric_limits<std::uint32_t>::max();
    // Without a Vulkan context the upper bound is the largest integer, so the image size passes
    // unchanged, and the zero target makes uv1 fall back to 1.
    const VkExtent2D swapchain = vulkan ? vulkan->presentExtent() : VkExtent2D{kUnbounded, kUnbounded};
    const VkExtent2D target = vulkan ? vulkan->renderExtent() : VkExtent2D{0, 0};
    // The fraction is cut off and the size is capped by the swapchain: 1000 x 700 on a swapchain
    // of 900 x 800 asks for 900 x 700. With a render target 1800 wide, uv1.x is then 900 / 1800 =
    // 0.5.
    const VkExtent2D requested{std::min(static_cast<std::uint32_t>(imageSize.x), swapchain.width),
                               std::min(static_cast<std::uint32_t>(imageSize.y), swapchain.height)};
    {
        // The sizes are compared and stored under one lock, so the recording cannot see a new
        // requested size next to an old extent.
        std::lock_guard lock(viewport->mutex);
        if (requested.width != viewport->extent.width || requested.height != viewport->extent.height)
            viewport->redrawDeadline = 0.0;
        // The image this frame shows must be drawn at the size it is shown at: the view is
        // drawn in this very frame, before the interface samples it.
        if (requested.width != viewport->presentedExtent.width || requested.height != viewport->presentedExtent.height)
            binding->forceRedraw = 1;
        viewport->requestedExtent = requested;
        viewport->setExtent(requested);
    }
    // Only the top-left part of the render target holds the image.
    const ImVec2 uv1{target.width > 0 ? static_cast<float>(double(requested.width) / double(target.width)) : 1.0f,
                     target.height > 0 ? static_cast<float>(double(requested.height) / double(target.height)) : 1.0f};

    const ImVec2 mouse = ImGui::GetIO().MousePos;
    // Mouse position relative to the image's corner. With the mouse at x = 350, the window at 100,
    // the cursor at 0 and an offset of 50, m.x is 200; in an image 400 wide the normalised value
    // is 0.5.
    const ImVec2 m{mouse.x - window->Pos.x - (offset.x + cursor.x), mouse.y - window->Pos.y - (offset.y + cursor.y)};
    const std::array<float, 2> normalised{imageSize.x > 0.0f ? m.x / imageSize.x : 0.0f,
                                          imageSize.y > 0.0f ? m.y / imageSize.y : 0.0f};
    if (normalised != lastMousePosition && ImGui::IsWindowHovered()) lastActivityTime = clock();
    // Must be stored before capturePenStroke runs, which takes its points from here. Being
    // fractions of the image, they keep their place when the window is resized.
    lastMousePosition = normalised;

    binding->renderEnabled = 0;
    binding->windowFlag = 0;
    ImVec4 tint(1.0f, 1.0f, 1.0f, 1.0f);
    if (ViewportManager* viewports = owner()->viewportManager(); viewports && hasOption(RendererOption::DimInactive)) {
        const std::shared_ptr<ImGuiLayer> active = viewports->activeWindow().lock();
        // Lowering the alpha lets the window's background show through, which dims the image
        // without drawing it again.
        if (active && active.get() != this) tint.w = 0.67f;
    }

    if (!viewport->colourTextureId) {
        if (!window->SkipItems) ImGui::Dummy(imageSize);
    } else {
        ImGui::SetCursorPos(ImVec2(cursor.x + offset.x, cursor.y + offset.y));
        ImGui::Image(reinterpret_cast<ImTextureID>(viewport->colourTextureId), imageSize, ImVec2(0.0f, 0.0f), uv1, tint,
                     ImVec4(0.0f, 0.0f, 0.0f, 0.0f));
        // Moves to the bottom of the available area even when a fixed ratio makes the image
        // smaller, so the rows below do not shift with the ratio.
        ImGui::SetCursorPosY(cursor.y + avail[1]);
    }
    // Asks about the item submitted last, which is the image or its placeholder. Another item
    // placed in between would silently take over the hover and visibility tests.
    const bool hovered = ImGui::IsItemHovered();
    binding->renderEnabled = !window->SkipItems && ImGui::IsItemVisible() ? 1 : 0;
    binding->windowFlag = hovered ? 1 : 0;
    const float imageBottom = ImGui::GetCursorPosY();

    // Hover pixel: relative to the image's corner, (-1, -1) when the mouse is elsewhere.
    // The pen's strokes need no picking, nor does a drag that holds the left button.
    const ToolSlot* leftSlot = toolSlot(owner());
    const bool picking = hovered && !leftButtonCaptured(owner()) &&
                         !(leftSlot && leftSlot->current() == ToolId::DrawOnScreen);
    const std::array<std::int32_t, 2> pixel = picking ? imagePixel({m.x, m.y}, area.size) : std::array{-1, -1};
    // Nothing is picked (off the view, under the pen, in a drag): the pick starts empty and
    // no highlight stays; off the view nothing stays hovered either.
    if (!picking && clearHoveredPick(*viewport)) {
        // During a drag or under the pen the pointer is still over the image, so hoveredEntity
        // keeps its value there and is emptied just when the pointer has left.
        if (structure && !hovered) {
            std::unique_lock lock(structure->registryMutex);
            structure->sceneContext()->hoveredEntity = kNullEntity;
        }
        binding->forceRedraw = 1;
    }

    if (hovered) {
        stack->hoveredViewportWindow = this;
        // The input handlers take the mouse and the keys over the image.
        ImGui::CaptureMouseFromApp(false);
        ImGui::CaptureKeyboardFromApp(false);
        // Has to come before the tool hover and the tooltip, as both read the hovered entity this
        // publishes.
        if (structure) publishHoveredEntity(*structure, *viewport, pixel);
        if (structure && !anyMouseButtonDown()) {
            applyToolHover(owner(), *structure);
            drawHoverTooltip(owner()->uiContext(), *structure);
        }
        if (structure) capturePenStroke(*structure);
    }
    if (structure)
        drawPenStrokes(*structure, window->Pos.x + cursor.x + offset.x, window->Pos.y + cursor.y + offset.y, imageSize.x,
                       imageSize.y);

    const std::array<std::int32_t, 2> origin{static_cast<std::int32_t>(roundHalfAway(window->Pos.x + cursor.x + offset.x)),
                                             static_cast<std::int32_t>(roundHalfAway(window->Pos.y + cursor.y + offset.y))};
    ViewState& state = viewport->viewState;
    storeHoverPixel(*viewport, pixel);

    if (!hovered || !anyMouseButtonDown()) {
        // With no drag over the image, words 9 to 12 are parked where screen point (0, 0) lies
        // relative to the image: an imageOrigin of (120, 80) gives (-120, -80) for both corners.
        // The origin used is still the one stored by the previous frame.
        for (std::size_t corner = 0; corner < 2; ++corner) {
            state.setInt(9 + 2 * corner, -viewport->imageOrigin[0]);
            state.setInt(10 + 2 * corner, -viewport->imageOrigin[1]);
        }
        viewport->selectionRelative = 1;
        state.words[8] = 0;
    }
    // A new pixel is picked in the next recording; a request made before (by the mouse
    // handler, which stored this pixel already) stands until the recording serves it.
    if (viewport->pointerMoved) binding->forceRedraw = 1;
    viewport->imageOrigin = origin;
    if (!viewport->selectionRelative) {
        // A cleared selectionRelative says that the corners are in screen coordinates. A corner at
        // (500, 300) with the image at (120, 80) becomes (380, 220). Setting the flag afterwards
        // keeps the origin from being subtracted again in the next frame.
        for (std::size_t corner = 0; corner < 2; ++corner) {
            state.setInt(9 + 2 * corner, state.getInt(9 + 2 * corner) - origin[0]);
            state.setInt(10 + 2 * corner, state.getInt(10 + 2 * corner) - origin[1]);
        }
        viewport->selectionRelative = 1;
    }
    state.words[ViewState::kFxaaWord] = hasOption(RendererOption::FXAA) ? 1u : 0u;
    drawSelectionRectangle(state, ImVec2(window->Pos.x + cursor.x + offset.x, window->Pos.y + cursor.y + offset.y),
                           imageSize);

    if (structure) raiseOneShotRequests(*structure, binding->structure);
    drawViewportContextMenu(*this, *binding, title);
    // Measured before the toolbar and the action bar are drawn, since both are given this window
    // and its size for the current font.
    actionButtonSize = measureActionButtonSize();
    if (!structure) return;
    drawMeasurement(*structure, imageBottom);
    drawViewportToolbar(*this, *binding);
    drawIndicators(*structure, area.aspectFixed, cursor.y);
    const float opacity = actionBarOpacity(clock() - lastActivityTime);
    if (opacity > 0.0f) {
        drawViewportActionBar(*this, binding->structure, {cursor.x, cursor.y}, opacity);
    } else {
        // The flyouts close together with the faded bar. A penFlyoutOpen left set would make
        // capturePenStroke return early although no flyout is to be seen.
        rollFlyoutOpen = 0;
        penFlyoutOpen = 0;
        penPickerOpen = 0;
    }
}

double SceneViewportWindow::secondsUntilRedraw() const {
    // 0 asks for a frame at once and kNoRedrawWanted for none. In between, the result is the time
    // left until the action bar begins to fade, so an idle window can sleep until then.
    if (warmUpFrames <= 2 || drawingActive || messageActive) return 0.0;
    if (!clock) return kNoRedrawWanted;
    // The bar stays for a while after the last activity, then fades out.
    const double idle = clock() - lastActivityTime;
    if (idle < kActionBarFadeStart) return kActionBarFadeStart - idle;
    return idle <= kActionBarFadeEnd ? 0.0 : kNoRedrawWanted;
}

void SceneViewportWindow::capturePenStroke(Structure& structure) {
    const ToolSlot* slot = toolSlot(owner());
    // The pen's flyout takes the clicks meant for its own buttons.
    if (penFlyoutOpen) return;
    if (ImGui::IsMouseDown(ImGuiMouseButton_Left) && slot && slot->current() == ToolId::DrawOnScreen) {
        structure.appendPenPoint(lastMousePosition[0], lastMousePosition[1]);
        drawingActive = 1;
    } else if (drawingActive) {
        // A point at (-1, -1) closes the stroke when the button is released. The points A, B, (-1,
        // -1), C, D are drawn as the two lines AB and CD; without the mark, B would be joined to
        // C. drawingActive makes sure that it is added once per stroke.
        structure.appendPenPoint(-1.0f, -1.0f);
        drawingActive = 0;
    }
}

void SceneViewportWindow::drawSelectionRectangle(const ViewState& state, ImVec2 imageMin, ImVec2 imageSize) {
    if (state.words[ViewState::kRectangleShownWord] == 0) return;
    const std::size_t r = ViewState::kRectangleWord;
    const ImVec2 imageMax{imageMin.x + imageSize.x, imageMin.y + imageSize.y};
    // The corners are pixels relative to the image, so they need the image's screen position
    // added. They may come in any order, depending on the direction of the drag.
    const ImVec2 a{imageMin.x + static_cast<float>(state.getInt(r)), imageMin.y + static_cast<float>(state.getInt(r + 1))};
    const ImVec2 b{imageMin.x + static_cast<float>(state.getInt(r + 2)),
                   imageMin.y + static_cast<float>(state.getInt(r + 3))};
    const ColorRGBA c = getSelectionsFirstColor();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // A band dragged beyond the image shows as far as the image goes.
    draw->PushClipRect(imageMin, imageMax, true);
    draw->AddRectFilled(a, b, ImGui::ColorConvertFloat4ToU32(ImVec4(c[0], c[1], c[2], 0.15f)));
    draw->AddRect(a, b, ImGui::ColorConvertFloat4ToU32(ImVec4(c[0], c[1], c[2], 1.0f)), 0.0f, 0,
                  std::max(1.0f, std::round(currentUiScale())));
    draw->PopClipRect();
}

void SceneViewportWindow::drawPenStrokes(Structure& structure, float left, float top, float width, float height) {
    std::vector<Scene::OSDDrawingPoint> points;
    {
        std::shared_lock lock(structure.registryMutex);
        // The scope ends the lock before the camera and view managers are called.
        if ((structure.sceneContext()->visibility & Scene::ShowDrawing) == 0) return;
    }
    const std::uint32_t view = structure.cameraManager.activeCamera();
    if (!structure.viewManager.isView(view)) return;
    {
        // The points are copied under the lock and drawn after it is released, so drawing a long
        // list does not hold up writers of the registry.
        std::shared_lock lock(structure.registryMutex);
        const ecs::Entity entity = toEntity(view);
        if (!structure.registry.valid(entity)) return;
        if (const auto* drawing = structure.registry.tryGet<Scene::CameraOSDDrawingComponent>(entity))
            points = drawing->points;
    }
    ImDrawList* list = ImGui::GetWindowDrawList();
    const auto at = [&](const Scene::OSDDrawingPoint& p) {
        // Turns fractions of the image into screen pixels, with half a pixel added to hit the
        // pixel's centre: x = 0.25 in an image 800 wide whose left edge is at 100 gives 300.5.
        return ImVec2(p.x * width + left + 0.5f, p.y * height + top + 0.5f);
    };
    for (std::size_t i = 1; i < points.size(); ++i) {
        const Scene::OSDDrawingPoint& from = points[i - 1];
        const Scene::OSDDrawingPoint& to = points[i];
        // A negative x ends a stroke; a transparent colour draws nothing.
        if (from.x < 0.0f || to.x < 0.0f || to.c <= 0x00FFFFFFu) continue;
        const ImVec2 line[2] = {at(from), at(to)};
        // A segment takes its colour and thickness from its end point, so a change of pen shows
        // from the first segment that ends in the new style.
        list->AddPolyline(line, 2, to.c, ImDrawFlags_None, to.t);
    }
}

void SceneViewportWindow::raiseOneShotRequests(Structure& structure, const std::weak_ptr<Structure>& weak) {
    bool resetZoom = false;
    bool resetView = false;
    {
        // Testing and clearing under one exclusive lock makes each request raise a single event,
        // even when several views show the same structure. The events are queued after the lock is
        // released.
        std::unique_lock lock(structure.registryMutex);
        Scene::SceneContext& scene = *structure.sceneContext();
        if (scene.resetZoomRequested) {
            scene.resetZoomRequested = 0;
            resetZoom = true;
        }
        if (scene.resetViewRequested) {
            scene.resetViewRequested = 0;
            resetView = true;
        }
    }
    MainWindowServices* mainWindow = owner();
    if (!mainWindow) return;
    if (resetZoom) {
        ResetZoomEvent event;
        event.structure = weak;
        event.fitMode = 1;
        event.opening = 1;
        enqueueEvent(*mainWindow, event);
    }
    if (resetView) {
        bool hasCameraBase = false;
        {
            std::lock_guard lock(structure.undoHistory.historyMutex);
            const HistorySnapshot& camera = structure.undoHistory.cameraSnapshot;
            // A reset stores its result as the base when the history holds no camera snapshot with
            // content yet; an existing base is left alone.
            hasCameraBase = camera.kind == static_cast<std::uint16_t>(SnapshotKind::Cameras) && !camera.payload.empty();
        }
        ResetViewEvent event;
        event.structure = weak;
        event.keepClean = 1;
        event.storeAsBase = hasCameraBase ? 0 : 1;
        enqueueEvent(*mainWindow, event);
    }
}

void SceneViewportWindow::drawMeasurement(Structure& structure, float imageBottom) {
    if (measureAtoms.size() < 2) return;
    std::vector<Scene::Vec3d> points;
    for (const std::uint32_t atom : measureAtoms) {
        if (!structure.atomManager.isAtom(atom)) {
            // One entry that is no longer an atom ends the whole measurement, because the
            // remaining atoms would describe a different distance or angle.
            measureAtoms.clear();
            return;
        }
        std::shared_lock lock(structure.registryMutex);
        const Scene::CoordinateComponent* coordinate = structure.registry.tryGet<Scene::CoordinateComponent>(toEntity(atom));
        points.push_back(coordinate ? coordinate->value : Scene::Vec3d{0.0, 0.0, 0.0});
    }
    Scene::Color background{};
    {
        std::shared_lock lock(structure.registryMutex);
        const Scene::SceneContext& scene = *structure.sceneContext();
        // A background of two colours is judged by their average. Greys of 0.6 and 0.2 average to
        // 0.4, which is below 0.5 and gives white text; a lighter background gives black.
        background = scene.backgroundColorA;
        if (scene.backgroundType != 0)
            for (std::size_t i = 0; i < 3; ++i) background[i] = 0.5f * (scene.backgroundColorA[i] + scene.backgroundColorB[i]);
    }
    const float luminance = 0.2126f * background[0] + 0.7152f * background[1] + 0.0722f * background[2];

    const ImVec2 saved = ImGui::GetCursorPos();
    ImGui::PushStyleColor(ImGuiCol_Text, luminance < 0.5f ? IM_COL32(255, 255, 255, 255) : IM_COL32(0, 0, 0, 255));
    UIContext* ui = owner()->uiContext();
    ImFont* mono = ui ? ui->fonts().font(UiFontKey::Monospace) : nullptr;
    if (mono) ImGui::PushFont(mono);
    const ImGuiStyle& style = ImGui::GetStyle();
    const float fontSize = ImGui::GetFontSize();
    // Leaves room for three lines of text above the toolbar's row. With a font of 13, a padding of
    // 3 and a spacing of 4 the text starts 39 + 30 = 69 above imageBottom.
    ImGui::SetCursorPosY(imageBottom - 3.0f * fontSize -
                         (fontSize + 3.0f * style.FramePadding.y + style.ItemSpacing.y + 4.0f));
    measurementTop = ImGui::GetCursorPosY();
    ImGui::Indent();
    for (const std::string& line : measurementLines(points)) ImGui::TextUnformatted(line.c_str());
    ImGui::Unindent();
    if (mono) ImGui::PopFont();
    ImGui::PopStyleColor();
    // Puts the cursor back so that the toolbar drawn next is laid out as if no measurement were
    // there.
    ImGui::SetCursorPos(saved);
}

void SceneViewportWindow::drawIndicators(Structure& structure, bool aspectFixed, float top) {
    std::uint32_t shown = 0;
    {
        std::shared_lock lock(structure.registryMutex);
        shown = structure.sceneContext()->visibility;
    }
    const bool hiddenKinds = (shown & kIndicatedKinds) != kIndicatedKinds;
    if (!aspectFixed && !hiddenKinds) return;
    const ImGuiStyle& style = ImGui::GetStyle();
    // Both buttons take the width of the wider icon, so they line up in one column at the right
    // edge.
    const float iconWidth =
        std::max(std::ceil(ImGui::CalcTextSize(kLockIcon).x), std::ceil(ImGui::CalcTextSize(kLowVisionIcon).x));
    const ImVec2 saved = ImGui::GetCursorPos();
    // With a content edge at 800, the cursor at 0, an icon width of 14 and a padding of 4, the
    // buttons start at 800 - 14 - 8 - 8 = 770.
    const float x = ImGui::GetContentRegionMax().x - saved.x - iconWidth - 2.0f * style.FramePadding.x - 8.0f;
    float y = top + 8.0f;
    const ImVec2 buttonSize{iconWidth + 2.0f * style.FramePadding.x, 0.0f};
    auto indicator = [&](const char* icon, const std::string& tooltip) {
        ImGui::SetCursorPos(ImVec2(x, y));
        // Disabled because the button is a mere sign. The tooltip is requested directly after it,
        // while the button is still ImGui's last item.
        ImGui::BeginDisabled();
        ImGui::Button(icon, buttonSize);
        ImGui::EndDisabled();
        showDelayedItemTooltip(tooltip);
        // Moves down for the next indicator; when the ratio is not fixed, the hidden-objects sign
        // takes the top place.
        y += ImGui::GetFontSize() + 2.0f * style.FramePadding.y + style.ItemSpacing.y;
    };
    if (aspectFixed) indicator(kLockIcon, "Aspect ratio is fixed.");
    if (hiddenKinds) {
        std::string text = "Hidden Objects:";
        // Goes through the whole table, so surfaces are listed here once some other hidden kind
        // has raised the indicator.
        for (const HiddenKind& kind : kHiddenKinds)
            if ((shown & kind.bit) == 0) text += kind.line;
        indicator(kLowVisionIcon, text);
    }
    ImGui::SetCursorPos(saved);
}

void SceneViewportWindow::drawStatusMessage() {
    const double remaining = messageExpiry - clock();
    // An expired message is removed here, which also stops secondsUntilRedraw from asking for
    // constant frames.
    if (remaining < 0.0) {
        messageText.clear();
        messageActive = 0;
        return;
    }
    if (messageText.empty()) return;
    const MessageLook look = messageLook(remaining);
    const ImGuiStyle& style = ImGui::GetStyle();
    ImVec4 text = style.Colors[ImGuiCol_Text];
    ImVec4 border = style.Colors[ImGuiCol_WindowBg];
    ImVec4 fill = style.Colors[ImGuiCol_FrameBg];
    text.w *= look.alpha;
    border.w *= look.alpha;
    // The fill's alpha is replaced, whereas text and border scale the alpha of their theme
    // colours.
    fill.w = look.fillAlpha;

    const ImVec2 position = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    const ImVec2 textSize = ImGui::CalcTextSize(messageText.c_str());
    const float margin = 16.0f * currentUiScale();
    // Half the box, margin included: a text of 200 x 14 at a scale of 1 gives 116 x 23.
    const ImVec2 half{textSize.x * 0.5f + margin, textSize.y * 0.5f + margin};
    // The helper works in window coordinates, as measurementTop does, so the window's screen
    // position is added to its result.
    const ImVec2 centre{position.x + size.x * 0.5f,
                        position.y + statusMessageCentreY(size.y, look.heightFactor, half.y, measurementTop)};
    // Drawn straight into the window's draw list, so the message submits no item: it takes no
    // clicks and leaves the layout cursor where it was.
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(ImVec2(centre.x - half.x, centre.y - half.y), ImVec2(centre.x + half.x, centre.y + half.y),
                        ImGui::ColorConvertFloat4ToU32(fill));
    draw->AddRect(ImVec2(centre.x - half.x, centre.y - half.y), ImVec2(centre.x + half.x, centre.y + half.y),
                  ImGui::ColorConvertFloat4ToU32(border), 0.0f, 0, 1.0f);
    draw->AddText(ImVec2(centre.x - textSize.x * 0.5f, centre.y - textSize.y * 0.5f),
                  ImGui::ColorConvertFloat4ToU32(text), messageText.c_str());
}
