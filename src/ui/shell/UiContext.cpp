/*
 * Runs ImGui from start to shutdown and carries each frame from input to recorded Vulkan commands.
 * beginFrame takes in queued input, starts the ImGui frame and draws the layers and notifications;
 * renderOnThisThread, called directly or by the worker, then finalises the draw data, which the
 * recording calls read afterwards. The hash of each recorded picture feeds back into
 * secondsUntilRedraw, so a changed picture asks for another frame. Texture ids for built-in images
 * and viewports are made and dropped under one recursive mutex, because these methods call each
 * other while holding it.
 */
#include "ui/shell/UiContext.h"

#include "environment/Logging.h"
#include "environment/PathRegistry.h"
#include "environment/RendererSettings.h"
#include "environment/SettingsStore.h"
#include "environment/VulkanSettings.h"
#include "platform/SafeFile.h"
#include "ui/shell/UiClipboard.h"
#include "ui/shell/UiKeys.h"
#include "ui/shell/UiThemeApply.h"
#include "ui/viewport/InputManager.h"
#include "vulkan/GpuImage.h"
#include "vulkan/GpuTexture.h"
#include "vulkan/Swapchain.h"
#include "vulkan/UiRenderer.h"
#include "vulkan/Viewport.h"
#include "vulkan/ViewportRegistry.h"
#include "vulkan/VulkanContext.h"
#include "vulkan/VulkanWindow.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <string_view>

namespace {

// The context built last. currentUiScale reads it without a lock, and a destructor clears it only
// while it still points to that same object.
UIContext* runningContext = nullptr;

struct BuiltInImageRow {
    std::uint8_t id;
    const char* resourcePath;
};
constexpr std::array<BuiltInImageRow, 2> kBuiltInImages{{
    {BuiltInImageId::Logo, ":/app/applogo.png"},
    {BuiltInImageId::Icon, ":/app/appicon.png"},
}};

// A steady clock, so that setting the system time cannot make a frame's duration jump or turn
// negative.
double secondsNow() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

std::string uiIniPath(const PathRegistry& paths) {
    // The name is appended without a separator, so the folder text has to end with one.
    const std::string folder = paths.directory(DirectoryKind::Config, DirectoryLocation::User);
    return folder.empty() ? std::string("UI.ini") : folder + "UI.ini";
}

Qt::CursorShape cursorShapeForImGuiCursor(int imguiCursor, bool imguiDrawsCursor) {
    // ImGui paints its own cursor in this case; the window's must vanish or two would show.
    if (imguiDrawsCursor) return Qt::BlankCursor;
    switch (imguiCursor) {
    case ImGuiMouseCursor_None: return Qt::BlankCursor;
    case ImGuiMouseCursor_Arrow: return Qt::ArrowCursor;
    case ImGuiMouseCursor_TextInput: return Qt::IBeamCursor;
    case ImGuiMouseCursor_ResizeAll: return Qt::SizeAllCursor;
    case ImGuiMouseCursor_ResizeNS: return Qt::SizeVerCursor;
    case ImGuiMouseCursor_ResizeEW: return Qt::SizeHorCursor;
    case ImGuiMouseCursor_ResizeNESW: return Qt::SizeBDiagCursor;
    case ImGuiMouseCursor_ResizeNWSE: return Qt::SizeFDiagCursor;
    case ImGuiMouseCursor_Hand: return Qt::PointingHandCursor;
    case ImGuiMouseCursor_NotAllowed: return Qt::ForbiddenCursor;
    case 12: return Qt::OpenHandCursor;   // over objects the move tool can move
    case 13: return Qt::ClosedHandCursor;
    default: return Qt::ArrowCursor;
    }
}

float currentUiScale() { return runningContext ? runningContext->uiScale() : 1.0f; }

UIContext::UIContext(MainWindowServices* owner, VulkanContext* vulkan) : UIContext(owner, vulkan, PathRegistry::instance()) {}

// The worker's callback captures this, so the object has to stay at its address and outlive the
// worker's run.
UIContext::UIContext(MainWindowServices* owner, VulkanContext* vulkan, const PathRegistry& paths)
    : owner_(owner), vulkan_(vulkan), paths_(paths), layerStack_(owner),
      renderWorker_(getVulkanEnableThreadedCommandBufferRecording(), [this] { renderOnThisThread(); }),
      notifications_(SettingsStore::instance()),
      iniPath_(uiIniPath(paths)) {
    runningContext = this;
}

UIContext::~UIContext() {
    // Stopped first: its job uses the ImGui context that shutdown destroys.
    renderWorker_.stop();
    shutdown();
    if (runningContext == this) runningContext = nullptr;
}

// Falls back to 1 without a window and for a scale of zero or less, so the font sizes computed
// from it stay positive.
float UIContext::uiScale() const {
    VulkanWindow* window = vulkan_ ? vulkan_->window() : nullptr;
    const float scale = window ? window->pixelRatioWatcher().effectiveUiScale() : 1.0f;
    return scale > 0.0f ? scale : 1.0f;
}

// The order matters: the images need the renderer's device objects ready, the atlas can be
// uploaded only after loadFonts has baked it, and the ids come last because they refer to finished
// image views. A failure in the Vulkan part returns before an ImGui context exists, which is why
// the other methods test imgui_.
bool UIContext::initialize() {
    if (vulkan_) {
        renderer_ = std::make_unique<UiRenderer>(*vulkan_);
        VkFormat format = VK_FORMAT_R8G8B8A8_UNORM;
        // The renderer has to match the format it draws into; the default serves when there is no
        // window or the swapchain has not chosen a format yet.
        if (vulkan_->window() && vulkan_->swapchain().format() != VK_FORMAT_UNDEFINED) format = vulkan_->swapchain().format();
        if (!renderer_->initialize(format, VulkanContext::kFrameSlots)) return false;
        if (!loadBuiltInImages()) return false;
    }
    setupImGui();
    loadFonts();
    if (renderer_ && !renderer_->uploadFontAtlas(*ImGui::GetIO().Fonts)) return false;
    recreateTextureIds();
    return true;
}

bool UIContext::loadBuiltInImages() {
    for (const BuiltInImageRow& row : kBuiltInImages) {
        BuiltInImage& image = images_[row.id];
        // A second call keeps the texture object and its view but loads and uploads the picture
        // again.
        if (!image.texture) image.texture = std::make_unique<GpuTexture>(*vulkan_);
        if (!image.texture->loadImage(row.resourcePath)) {
            qCCritical(logCategoryVulkan(), "Could not load image file %s.", row.resourcePath);
            return false;
        }
        const bool created = image.texture->view != VK_NULL_HANDLE || image.texture->create();
        if (!created || !image.texture->upload()) {
            qCCritical(logCategoryVulkan(), "Could not upload image resource file %s to GPU.", row.resourcePath);
            return false;
        }
    }
    return true;
}

// Zero asks for a frame at once. Otherwise the sooner of the two sources wins: layers due in 2
// seconds and a notification in 0.5 give 0.5.
double UIContext::secondsUntilRedraw() const {
    if (drawDataChanged_) return 0.0;
    return std::min(layerStack_.secondsUntilRedraw(), notifications_.secondsUntilRedraw());
}

void UIContext::setupImGui() {
    imgui_ = ImGui::CreateContext();
    // Before the first frame, which reads the layout file.
    layerStack_.tiledLayout.registerSettingsHandler();
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    // The first flag promises that the cursor ImGui asks for is shown, which updateMouseCursor
    // does. The second promises that each command's vertex offset is honoured, which lets one draw
    // list pass 65536 vertices with 16-bit indices.
    io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors | ImGuiBackendFlags_RendererHasVtxOffset;
    io.BackendPlatformName = "Vexoral Qt";
    io.BackendRendererName = "Vexoral Vulkan";
    io.GetClipboardTextFn = getClipboardTextForImGui;
    io.SetClipboardTextFn = setClipboardTextFromImGui;
    io.ClipboardUserData = nullptr;
    // Read here and written by saveLayoutFile, whole or not at all.
    io.IniFilename = nullptr;
    ImGui::LoadIniSettingsFromDisk(iniPath_.c_str());
    // Set only once the file has been read, so saveLayoutFile cannot replace the user's layout
    // with an empty one before that.
    layoutLoaded_ = true;
    setUiKeyMap(io);
    if (vulkan_) {
        const VkExtent2D extent = vulkan_->presentExtent();
        io.DisplaySize = ImVec2(static_cast<float>(extent.width), static_cast<float>(extent.height));
    }
    // The base style writes its colours outright, so the theme has to follow it or its own would
    // be overwritten.
    applyBaseStyle();
    applyUiTheme(SettingsStore::instance().themes());
}

void UIContext::applyBaseStyle() {
    // Fills every colour slot first; those absent from the table below keep ImGui's dark value.
    ImGui::StyleColorsDark();
    ImGuiStyle& style = ImGui::GetStyle();
    struct BaseColor {
        ImGuiCol slot;
        ImVec4 color;
    };
    const BaseColor colors[] = {
        {ImGuiCol_Text, {1.00f, 1.00f, 1.00f, 1.00f}},
        {ImGuiCol_TextDisabled, {0.50f, 0.50f, 0.50f, 1.00f}},
        {ImGuiCol_WindowBg, {0.13f, 0.14f, 0.15f, 1.00f}},
        {ImGuiCol_ChildBg, {0.13f, 0.14f, 0.15f, 1.00f}},
        {ImGuiCol_PopupBg, {0.13f, 0.14f, 0.15f, 1.00f}},
        {ImGuiCol_Border, {0.43f, 0.43f, 0.50f, 0.50f}},
        {ImGuiCol_Separator, {0.43f, 0.43f, 0.50f, 0.50f}},
        {ImGuiCol_BorderShadow, {0.00f, 0.00f, 0.00f, 0.00f}},
        {ImGuiCol_ResizeGrip, {0.00f, 0.00f, 0.00f, 0.00f}},
        {ImGuiCol_FrameBg, {0.25f, 0.25f, 0.25f, 1.00f}},
        {ImGuiCol_Button, {0.25f, 0.25f, 0.25f, 1.00f}},
        {ImGuiCol_HeaderHovered, {0.25f, 0.25f, 0.25f, 1.00f}},
        {ImGuiCol_FrameBgHovered, {0.38f, 0.38f, 0.38f, 1.00f}},
        {ImGuiCol_ButtonHovered, {0.38f, 0.38f, 0.38f, 1.00f}},
        {ImGuiCol_FrameBgActive, {0.67f, 0.67f, 0.67f, 0.39f}},
        {ImGuiCol_ButtonActive, {0.67f, 0.67f, 0.67f, 0.39f}},
        {ImGuiCol_HeaderActive, {0.67f, 0.67f, 0.67f, 0.39f}},
        {ImGuiCol_TitleBg, {0.08f, 0.08f, 0.09f, 1.00f}},
        {ImGuiCol_TabUnfocused, {0.08f, 0.08f, 0.09f, 1.00f}},
        {ImGuiCol_TitleBgActive, {0.23f, 0.23f, 0.24f, 1.00f}},
        {ImGuiCol_TitleBgCollapsed, {0.00f, 0.00f, 0.00f, 0.51f}},
        {ImGuiCol_MenuBarBg, {0.14f, 0.14f, 0.14f, 1.00f}},
        {ImGuiCol_ScrollbarBg, {0.02f, 0.02f, 0.02f, 0.53f}},
        {ImGuiCol_ScrollbarGrab, {0.31f, 0.31f, 0.31f, 1.00f}},
        {ImGuiCol_ScrollbarGrabHovered, {0.41f, 0.41f, 0.41f, 1.00f}},
        {ImGuiCol_ScrollbarGrabActive, {0.51f, 0.51f, 0.51f, 1.00f}},
        {ImGuiCol_CheckMark, {0.11f, 0.64f, 0.92f, 1.00f}},
        {ImGuiCol_SliderGrab, {0.11f, 0.64f, 0.92f, 1.00f}},
        {ImGuiCol_DragDropTarget, {0.11f, 0.64f, 0.92f, 1.00f}},
        {ImGuiCol_SliderGrabActive, {0.08f, 0.50f, 0.72f, 1.00f}},
        {ImGuiCol_Header, {0.22f, 0.22f, 0.22f, 1.00f}},
        {ImGuiCol_SeparatorHovered, {0.41f, 0.42f, 0.44f, 1.00f}},
        {ImGuiCol_SeparatorActive, {0.26f, 0.59f, 0.98f, 0.95f}},
        {ImGuiCol_ResizeGripActive, {0.26f, 0.59f, 0.98f, 0.95f}},
        {ImGuiCol_ResizeGripHovered, {0.29f, 0.30f, 0.31f, 0.67f}},
        {ImGuiCol_TabHovered, {0.11f, 0.59f, 0.93f, 1.00f}},
        {ImGuiCol_Tab, {0.08f, 0.08f, 0.09f, 0.83f}},
        {ImGuiCol_TabActive, {0.00f, 0.47f, 0.78f, 1.00f}},
        {ImGuiCol_TabUnfocusedActive, {0.00f, 0.29f, 0.50f, 1.00f}},
        {ImGuiCol_PlotLines, {0.61f, 0.61f, 0.61f, 1.00f}},
        {ImGuiCol_PlotLinesHovered, {1.00f, 0.43f, 0.35f, 1.00f}},
        {ImGuiCol_PlotHistogram, {0.90f, 0.70f, 0.00f, 1.00f}},
        {ImGuiCol_PlotHistogramHovered, {1.00f, 0.60f, 0.00f, 1.00f}},
        {ImGuiCol_TextSelectedBg, {0.26f, 0.59f, 0.98f, 0.35f}},
        {ImGuiCol_NavHighlight, {0.26f, 0.59f, 0.98f, 1.00f}},
        {ImGuiCol_NavWindowingHighlight, {1.00f, 1.00f, 1.00f, 0.70f}},
    };
    // The slot is the index into ImGui's colour array, so the order of the rows is free, but a
    // slot listed twice would take its later colour.
    for (const BaseColor& base : colors) style.Colors[base.slot] = base.color;

    style.WindowPadding = ImVec2(8.0f, 12.0f);
    style.WindowMinSize = ImVec2(100.0f, 100.0f);
    style.WindowMenuButtonPosition = ImGuiDir_Right;
    style.FramePadding = ImVec2(4.0f, 4.0f);
    style.FrameRounding = 6.0f;
    style.FrameBorderSize = 1.0f;
    style.ItemSpacing = ImVec2(8.0f, 8.0f);
    style.CellPadding = ImVec2(4.0f, 4.0f);
    style.ScrollbarRounding = 12.0f;
    style.GrabRounding = 6.0f;
    style.TabRounding = 0.0f;
}

void UIContext::loadFonts() {
    ImGuiIO& io = ImGui::GetIO();
    const float scale = uiScale();
    // The setting is limited before scaling: a size of 4 counts as 10, which at scale 1.5 gives 15
    // pixels.
    const float fontSize = std::clamp(RendererSettings::instance().fontSettings.fontSize, 10.0f, 96.0f);
    fonts_.load(*io.Fonts, paths_, static_cast<float>(uiFontPixelSize(scale, fontSize)), scale);
    // The glyphs are already baked at the scaled size; another factor here would scale them twice.
    io.FontGlobalScale = 1.0f;
    // Null when the regular font is missing, in which case ImGui uses the first font of the atlas.
    io.FontDefault = fonts_.font(UiFontKey::Regular);
    // Baked now, so that a frame without a renderer has its atlas too.
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    // The value rebuildFontsIfScaleChanged compares with. Without it the atlas would be rebuilt on
    // every frame.
    fontScale_ = scale;
    UiFonts::setCurrent(&fonts_);
}

// Watches the scale alone. A new font size in the settings is not noticed here and needs a call to
// rebuildFonts.
void UIContext::rebuildFontsIfScaleChanged() {
    if (std::abs(uiScale() - fontScale_) >= 1e-6f) rebuildFonts();
}

void UIContext::rebuildFonts() {
    if (!imgui_) return;
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    // The font map points into the atlas, so it is emptied before the atlas frees its fonts.
    fonts_.clear();
    // ImGui asserts when a locked atlas is cleared; the flag is lowered for that one call and then
    // put back as it was found.
    const bool locked = atlas.Locked;
    atlas.Locked = false;
    atlas.Clear();
    atlas.Locked = locked;
    loadFonts();
    if (renderer_) renderer_->uploadFontAtlas(atlas);
}

// Runs from dependents to what they depend on: ids while the renderer can still remove them, the
// layout while the ImGui context still holds it, and the images at the end. The null tests and the
// emptied map make a second call, such as the destructor's after an explicit shutdown, find
// nothing left to do.
void UIContext::shutdown() {
    releaseTextureIds();
    if (renderer_) renderer_->shutdown();
    renderer_.reset();
    if (imgui_) {
        // Another context may have installed its own fonts since; those stay current.
        if (UiFonts::current() == &fonts_) UiFonts::setCurrent(nullptr);
        fonts_.clear();
        saveLayoutFile();
        ImGui::DestroyContext(imgui_);
        imgui_ = nullptr;
    }
    destroyImages();
}

void UIContext::beginFrame() {
    if (!imgui_) return;
    ImGuiIO& io = ImGui::GetIO();
    // Has to come before NewFrame, which locks the atlas and picks the frame's font from it.
    rebuildFontsIfScaleChanged();
    // Input handed over before NewFrame counts for this frame; later it would wait for the next
    // one.
    input_.drain(io);
    if (vulkan_) {
        const VkExtent2D extent = vulkan_->presentExtent();
        io.DisplaySize = ImVec2(static_cast<float>(extent.width), static_cast<float>(extent.height));
    }
    const double now = secondsNow();
    // The first frame has no predecessor and counts as 1/60 second. Later ones last at least
    // 0.0001 second, because ImGui asserts on a step that is not positive: times 2.000 and 2.016
    // give 0.016, two equal times give 0.0001.
    io.DeltaTime = lastFrameTime_ > 0.0 ? static_cast<float>(std::max(now - lastFrameTime_, 1e-4)) : 1.0f / 60.0f;
    lastFrameTime_ = now;
    // Still last frame's answers: this frame has not started yet.
    wantCaptureMouse_ = io.WantCaptureMouse;
    wantCaptureKeyboard_ = io.WantCaptureKeyboard;
    ImGui::NewFrame();
    // With IniFilename null, ImGui writes nothing itself and only raises this flag when the layout
    // has changed.
    if (io.WantSaveIniSettings) saveLayoutFile();
    layerStack_.drawFrame();
    layerStack_.tiledLayout.finishHostBackground();
    notifications_.draw();
    // After the panels and notifications, since drawing them is what chooses this frame's cursor.
    updateMouseCursor();
    if (afterPanels_) afterPanels_();
}

void UIContext::saveLayoutFile() {
    if (!imgui_ || !layoutLoaded_ || iniPath_.empty()) return;
    // ImGui leaves this flag to the application to clear. It is cleared before the write, so a
    // failed write is not repeated every frame; the next attempt comes with the next layout change
    // or at shutdown.
    ImGui::GetIO().WantSaveIniSettings = false;
    std::size_t size = 0;
    // The text belongs to the ImGui context and is used up here, before another save could replace
    // it.
    const char* text = ImGui::SaveIniSettingsToMemory(&size);
    std::string error;
    if (!Platform::writeFileSafely(pathFromUtf8(iniPath_), std::string_view(text ? text : "", text ? size : 0), error))
        qCWarning(logCategoryUi(), "The layout file '%s' could not be written: %s", iniPath_.c_str(), error.c_str());
}

void UIContext::updateMouseCursor() {
    VulkanWindow* window = vulkan_ ? vulkan_->window() : nullptr;
    if (!window) return;
    const ImGuiIO& io = ImGui::GetIO();
    // With this flag set, the window's cursor belongs to someone else and is left alone.
    if (io.ConfigFlags & ImGuiConfigFlags_NoMouseCursorChange) return;
    window->setCursorShape(cursorShapeForImGuiCursor(ImGui::GetMouseCursor(), io.MouseDrawCursor), true);
}

// Ends the ImGui frame and produces what GetDrawData returns. When the worker runs it,
// waitForRenderWorker has to come before the draw data is planned or recorded.
void UIContext::renderOnThisThread() {
    if (imgui_) ImGui::Render();
    // The buttons the tools handed back were ImGui's again for this frame only.
    if (inputManager_) inputManager_->releasedButtons.clear();
}

// Reads the finished draw data, so it belongs after the render step of the same frame. Without a
// renderer or ImGui context the list is empty.
std::vector<VkRect2D> UIContext::interfaceRedrawRects(const InterfaceTarget& target) {
    if (!renderer_ || !imgui_) return {};
    return renderer_->planRedraw(ImGui::GetDrawData(), target);
}

void UIContext::recordLeadingCopies(VkCommandBuffer commandBuffer, const InterfaceTarget& target) {
    if (renderer_ && imgui_) renderer_->recordLeadingCopies(commandBuffer, target);
}

void UIContext::recordDrawData(VkCommandBuffer commandBuffer, const InterfaceTarget& target) {
    if (!renderer_ || !imgui_) return;
    const ImDrawData* drawData = ImGui::GetDrawData();
    renderer_->record(commandBuffer, drawData, frameSlot_, target);
    if (!drawData) return;
    // Moves on only after a frame with draw data, and wraps: with 3 slots the frames use 0, 1, 2,
    // then 0 again.
    frameSlot_ = (frameSlot_ + 1) % renderer_->frameSlots();
    // A picture unlike the last one may still be settling (a window that measures itself,
    // a tab strip that learns its tabs): the next frame is drawn too.
    const std::size_t fingerprint = drawDataFingerprint(*drawData);
    // Goes back to false only when two recorded pictures in a row hash the same, so each change
    // costs at least one further frame.
    drawDataChanged_ = fingerprint != lastFingerprint_;
    lastFingerprint_ = fingerprint;
}

// Compared only with the previous frame's value in the same process, because std::hash promises no
// stable result between programs. A texture counts by its id: new contents behind the same id,
// such as a redrawn view, do not change the hash.
std::size_t drawDataFingerprint(const ImDrawData& drawData) {
    std::size_t hash = std::hash<int>{}(drawData.CmdListsCount);
    const auto mix = [&hash](const void* data, std::size_t bytes) {
        const std::size_t h = std::hash<std::string_view>{}(std::string_view(static_cast<const char*>(data), bytes));
        // Shifting the running hash into each step makes the order count, so the same lists drawn
        // in another order normally give another value.
        hash ^= h + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2);
    };
    for (int i = 0; i < drawData.CmdListsCount; ++i) {
        const ImDrawList* list = drawData.CmdLists[i];
        mix(list->VtxBuffer.Data, static_cast<std::size_t>(list->VtxBuffer.Size) * sizeof(ImDrawVert));
        mix(list->IdxBuffer.Data, static_cast<std::size_t>(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            // Field by field, since hashing the whole command would take in padding and members
            // that say nothing about the picture.
            mix(&cmd.ClipRect, sizeof cmd.ClipRect);
            mix(&cmd.TextureId, sizeof cmd.TextureId);
            mix(&cmd.ElemCount, sizeof cmd.ElemCount);
        }
    }
    return hash;
}

// Fills in only ids that are still null, so it can be called again whenever viewports are added. A
// viewport whose image was replaced keeps its old id until that has been released.
void UIContext::createViewportTextureIds() {
    std::lock_guard lock(mutex_);
    if (!renderer_ || !vulkan_) return;
    ViewportRegistry& registry = vulkan_->viewports();
    // Goes by index and checks the size anew on every pass, since the list may change while its
    // lock is free. The shared pointer copied under the lock keeps the viewport alive for the rest
    // of the pass.
    for (std::size_t i = 0;; ++i) {
        std::shared_ptr<Viewport> viewport;
        {
            // Never held while an id is made.
            std::lock_guard liveLock(registry.liveMutex);
            if (i >= registry.live.size()) break;
            viewport = registry.live[i];
        }
        if (!viewport) continue;
        // Writes the new id straight into the viewport through the reference. An image that is
        // gone or has no view yet leaves the id null for a later call.
        auto make = [this](const std::weak_ptr<GpuImage>& weak, void*& id, TextureImage source) {
            std::shared_ptr<GpuImage> image = weak.lock();
            if (id || !image || !image->view) return;
            // The image details are filled in only for a source with an opacity test; the preview
            // is passed without one and stays a plain texture.
            if (source.opaque) {
                source.image = image->image;
                source.format = image->imageInfo.format;
                source.extent = {image->imageInfo.extent.width, image->imageInfo.extent.height};
            }
            id = renderer_->addTexture(image->view, image->sampler, TextureContent::Changing, std::move(source));
        };
        // The view's image, shown 1:1, may be copied to the screen while it is opaque.
        TextureImage colour;
        // Holds the viewport weakly, so that the callback kept with the texture does not prolong
        // its life. It is answered at the time of asking, and a viewport that has gone counts as
        // not opaque.
        colour.opaque = [weak = std::weak_ptr<Viewport>(viewport)] {
            const std::shared_ptr<Viewport> shown = weak.lock();
            return shown && shown->opaqueImage.load() != 0;
        };
        make(viewport->colourImage, viewport->colourTextureId, std::move(colour));
        make(viewport->previewImage, viewport->previewTextureId, TextureImage{});
    }
}

// Ignores null, but does not clear the caller's copy of the id; whoever stores it has to do so, as
// releaseTextureIds does.
void UIContext::removeTexture(void* textureId) {
    std::lock_guard lock(mutex_);
    if (renderer_ && textureId) renderer_->removeTexture(textureId);
}

// Takes mutex_ before the registry's lock, the same order as createViewportTextureIds; the reverse
// order in one of them could deadlock. removeTexture locks mutex_ once more, which only a
// recursive mutex allows.
void UIContext::releaseTextureIds() {
    std::lock_guard lock(mutex_);
    // Without a device the viewports are left untouched, while the built-in images below still
    // lose their ids.
    if (vulkan_ && vulkan_->hasDevice()) {
        ViewportRegistry& registry = vulkan_->viewports();
        std::lock_guard liveLock(registry.liveMutex);
        for (const std::shared_ptr<Viewport>& viewport : registry.live) {
            if (!viewport) continue;
            removeTexture(viewport->colourTextureId);
            removeTexture(viewport->previewTextureId);
            viewport->colourTextureId = nullptr;
            viewport->previewTextureId = nullptr;
        }
    }
    // Only the ids go. The textures stay on the GPU, so recreateTextureIds needs no new upload.
    for (auto& [id, image] : images_) {
        removeTexture(image.textureId);
        image.textureId = nullptr;
    }
}

// The mutex is held throughout, so imageTextureId on another thread never sees the moment between
// release and creation. Without a renderer the ids simply stay null.
void UIContext::recreateTextureIds() {
    std::lock_guard lock(mutex_);
    releaseTextureIds();
    if (!renderer_) return;
    for (const BuiltInImageRow& row : kBuiltInImages) {
        const auto it = images_.find(row.id);
        if (it == images_.end() || !it->second.texture) continue;
        GpuTexture& texture = *it->second.texture;
        // Uploaded once: the picture behind the id never changes.
        it->second.textureId = renderer_->addTexture(texture.view, texture.sampler, TextureContent::Fixed);
        if (!it->second.textureId) {
            qCWarning(logCategoryVulkan(), "Failed to create image descriptors.");
            // Ends the loop for the remaining images too, whose ids stay null; the viewports still
            // get their turn.
            break;
        }
    }
    createViewportTextureIds();
}

// Each id is dropped before the texture whose view it refers to. Emptying the map lets a later
// loadBuiltInImages start with new textures.
void UIContext::destroyImages() {
    std::lock_guard lock(mutex_);
    for (auto& [id, image] : images_) {
        removeTexture(image.textureId);
        image.textureId = nullptr;
        if (image.texture) image.texture->destroy();
    }
    images_.clear();
}

// Also null for an image that is loaded but has no id at the moment, so callers have to test the
// result.
void* UIContext::imageTextureId(std::uint8_t imageId) const {
    std::lock_guard lock(mutex_);
    const auto it = images_.find(imageId);
    return it == images_.end() ? nullptr : it->second.textureId;
}

// Measured on the loaded picture, so it does not depend on a texture id: 512 by 256 gives 2.
float UIContext::imageAspectRatio(std::uint8_t imageId) const {
    std::lock_guard lock(mutex_);
    const auto it = images_.find(imageId);
    if (it == images_.end() || !it->second.texture) return 1.0f;
    const QImage& picture = it->second.texture->picture();
    if (picture.height() <= 0) return 1.0f;
    return static_cast<float>(picture.width()) / static_cast<float>(picture.height());
}
