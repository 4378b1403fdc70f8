/*
 * Lets the user set up one image export for a structure and sends it off as an event. On the first
 * drawn frame initializeSettings picks the starting values; after that drawForm edits settings and
 * puts the size through the size rule, and drawButtons starts the export, or stores the settings
 * and closes. Starting only arms a countdown, which tickRender runs down once per frame before it
 * queues the event from makeRequest. The window closes itself when the structure has no viewport.
 * setOutputPath and onImageWritten reach in from outside and share a mutex with the drawing.
 */
#include "ui/export/RenderImageWindow.h"

#include "commands/Events.h"
#include "commands/MainWindowServices.h"
#include "environment/PathRegistry.h"
#include "environment/RendererSettings.h"
#include "environment/SettingsStore.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "ui/export/ExportRules.h"
#include "ui/shell/EnqueueEvent.h"
#include "ui/shell/ImGuiCompat.h"
#include "ui/shell/ItemTooltip.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/PersistentLayers.h"
#include "ui/shell/PropertyRows.h"
#include "ui/shell/UiContext.h"
#include "ui/viewport/ViewportToolbar.h"
#include "vulkan/Viewport.h"
#include "vulkan/ViewportManager.h"
#include "vulkan/VulkanContext.h"
#include "vulkan/renderer/SceneRenderer.h"
#include "ui/shell/NumberInputs.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <shared_mutex>
#include <string_view>
#include <utility>

namespace {

constexpr const char* kIconImage = "\uf1c5";
constexpr const char* kIconClose = "\uf057";

// The position of an item in these lists is the value kept in the settings, so the order must not
// change. For embedding and cropping, 0 means yes.
constexpr const char* kEmbedItems[] = {"Yes (PNG only)", "No"};
constexpr const char* kCropItems[] = {"Yes (Single-Color Background Only)", "No"};
constexpr const char* kBackgroundItems[] = {"Current Background (Default)", "Black", "Transparent (PNG only)",
                                            "White"};
constexpr const char* kAxesItems[] = {"Current Setting (Default)", "Hide Reference Axes"};
constexpr const char* kDepthItems[] = {"8-Bit per Channel (Default)", "16-Bit per Channel"};

SceneRenderer* sceneRenderer() {
    MainWindowServices* services = currentMainWindowServices();
    VulkanContext* vulkan = services ? services->vulkanContext() : nullptr;
    return vulkan ? dynamic_cast<SceneRenderer*>(vulkan->renderer()) : nullptr;
}

// The CVar when it is positive and within the renderer's limit, else the limit.
std::int32_t exportLimit(const char* cvar, std::uint32_t limit) {
    const CVarResult<std::int32_t> value = SettingsStore::instance().getInt(cvar);
    // 16384 caps the renderer's limit too. With a limit of 8192, a CVar of 4096 gives 4096, while
    // 0 or 20000 gives 8192.
    const std::int32_t cap = static_cast<std::int32_t>(std::min<std::uint32_t>(limit, 16384));
    if (!value || value.value <= 0 || value.value > cap) return cap;
    return value.value;
}

// Draws a combo box over a fixed list and returns true when an item was clicked, also when it was
// the one already selected. N comes from the array, so the valid range follows the list by itself.
template <std::size_t N>
bool comboOf(const char* id, std::int32_t& value, const char* const (&items)[N]) {
    bool changed = false;
    // Brought into range before it is used as an index, even while the list is closed: with four
    // items, a 4 becomes 3 and -1 becomes 0.
    value = std::clamp<std::int32_t>(value, 0, static_cast<std::int32_t>(N) - 1);
    if (ImGui::BeginCombo(id, items[value])) {
        for (std::size_t i = 0; i < N; ++i) {
            const bool selected = static_cast<std::int32_t>(i) == value;
            if (ImGui::Selectable(items[i], selected)) {
                value = static_cast<std::int32_t>(i);
                changed = true;
            }
            if (selected) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    return changed;
}

// How many other render-image windows are open or waiting to open.
std::int32_t otherRenderImageWindows(LayerStack* stack) {
    if (!stack) return 0;
    std::int32_t count = stack->findPendingByType(LayerTypeId::RenderImage) != nullptr ? 1 : 0;
    for (const std::shared_ptr<ImGuiLayer>& layer : stack->layers())
        if (layer->typeId == LayerTypeId::RenderImage && !layer->closed) ++count;
    return count;
}

// The first name while no other render-image window is open; another window at the same
// time gets an ImGui window of its own.
std::string renderImageWindowName(LayerStack* stack, std::int32_t sequence) {
    const std::string first = ImGuiLayerRenderImage::kWindowName;
    // A waiting window counts as holding the first name whatever its own name is. A closed one no
    // longer does, so the name is free again even while the layer is still in the stack.
    bool taken = stack && stack->findPendingByType(LayerTypeId::RenderImage) != nullptr;
    if (stack)
        for (const std::shared_ptr<ImGuiLayer>& layer : stack->layers())
            if (const auto* other = dynamic_cast<const ImGuiLayerRenderImage*>(layer.get()))
                taken = taken || (!other->closed && other->windowName == first);
    return taken ? fmt::format("{}{:d}", first, sequence) : first;
}

// The window keeps the keyboard focus as a modal one would, but leaves it to an open menu
// or popup (so that the menus stay usable, and open another such window) and to another
// render-image window (so that each can be typed into).
bool leavesFocusAlone() {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    // The lists of this window's own combo boxes and its presets are popups too, so they also keep
    // the focus while open.
    if (g.OpenPopupStack.Size > 0) return true;
    const ImGuiWindow* focused = g.NavWindow ? g.NavWindow->RootWindow : nullptr;
    // Matched by the start of the name, since renderImageWindowName appends the number to the same
    // first name.
    return focused && focused != ImGui::GetCurrentWindow()->RootWindow &&
           std::string_view(focused->Name).starts_with(ImGuiLayerRenderImage::kWindowName);
}

void label(const char* text, float labelWidth) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(text);
    ImGui::SameLine(ImGui::GetStyle().ItemSpacing.x + labelWidth);
}

} // namespace

bool hasImageExportSettings(Structure& structure) {
    std::shared_lock lock(structure.registryMutex);
    return structure.registry.ctx().find<ImGuiLayerRenderImage::ImageExportSettings>() != nullptr;
}

ImGuiLayerRenderImage::ImageExportSettings loadImageExportSettings(Structure& structure) {
    std::shared_lock lock(structure.registryMutex);
    const auto* stored = structure.registry.ctx().find<ImGuiLayerRenderImage::ImageExportSettings>();
    return stored ? *stored : ImGuiLayerRenderImage::ImageExportSettings{};
}

// windowName is built from sequence, and members are initialised in the order of their
// declaration, so sequence has to be declared before it. The name and the cascade step are settled
// here, by the windows that are open or waiting at this moment. Without a scene renderer both
// limits start from 16384 before the CVars are applied.
ImGuiLayerRenderImage::ImGuiLayerRenderImage(LayerStack* owner, std::weak_ptr<Structure> target,
                                             std::string initialName, bool closeFile)
    : ImGuiLayer(owner, LayerTypeId::RenderImage), windowName(renderImageWindowName(owner, sequence)),
      cascade(otherRenderImageWindows(owner)),
      structure(std::move(target)), initialFileName(std::move(initialName)), closeFileAfterExport(closeFile) {
    ExportSize limit{16384, 16384};
    if (SceneRenderer* renderer = sceneRenderer()) limit = renderer->offscreen().maxExportSize();
    maxWidth = exportLimit("Vulkan.MaxExportWidth", limit.width);
    maxHeight = exportLimit("Vulkan.MaxExportHeight", limit.height);
    widthRangeText = fmt::format("Valid width range: {:d}–{:d} px", ExportRules::kMinExportSide, maxWidth);
    heightRangeText = fmt::format("Valid height range: {:d}–{:d} px", ExportRules::kMinExportSide, maxHeight);
    visible = true;
}

void ImGuiLayerRenderImage::onImageWritten(const std::string& path) {
    std::lock_guard lock(mutex);
    // If another file was chosen while the image was being written, the paths differ and the
    // window stays open.
    if (path == settings.outputPath) closed = true;
}

void ImGuiLayerRenderImage::setOutputPath(std::string path) {
    std::lock_guard lock(mutex);
    settings.outputPath = std::move(path);
}

// Picks the starting values from the first source that has them: the record stored with the
// structure, then the image values of the scene, then the size of the view. A stored record is
// taken whole, and initialFileName is not looked at then. The registry lock is taken inside in
// short sections, so the caller must not hold it.
void ImGuiLayerRenderImage::initializeSettings(Structure& s, std::uint32_t viewWidth, std::uint32_t viewHeight) {
    const std::uint32_t camera = s.cameraManager.activeCamera();
    const bool isView = s.viewManager.isView(camera);
    settings = ImageExportSettings{};
    if (hasImageExportSettings(s)) {
        settings = loadImageExportSettings(s);
        return;
    }
    Scene::SceneContext scene;
    {
        std::shared_lock lock(s.registryMutex);
        scene = *s.sceneContext();
    }
    // Both sides must be set; a zero in either means that the scene has no image size, and its
    // other image values are not used either.
    if (scene.imageWidth != 0 && scene.imageHeight != 0) {
        settings.width = static_cast<std::int32_t>(std::min<std::uint32_t>(scene.imageWidth, 16384));
        settings.height = static_cast<std::int32_t>(std::min<std::uint32_t>(scene.imageHeight, 16384));
        settings.background = static_cast<std::int32_t>(std::min<std::uint32_t>(scene.imageBackgroundType, 4));
        settings.axes = scene.imageAxes != 0 ? 1 : 0;
        settings.colorDepth = scene.imageColorDepth != 0 ? 1 : 0;
        settings.fixedAspect = scene.imageAspect == 1;
    } else {
        settings.width = static_cast<std::int32_t>(viewWidth);
        settings.height = static_cast<std::int32_t>(viewHeight);
        if (isView) settings.fixedAspect = CameraHandle(&s, camera).hasFixedAspectRatio();
    }
    // 1 is the "No" entry of both lists. A given file name switches embedding to 0, the "Yes"
    // entry, further down.
    settings.embedChoice = 1;
    settings.cropChoice = 1;
    // Worked out after both branches, from the size finally chosen: 1920 by 1080 gives about 1.78.
    // A height of 0 divides by 1 instead.
    settings.aspect = static_cast<float>(settings.width) / static_cast<float>(std::max(settings.height, 1));
    if (!initialFileName.empty()) {
        settings.outputPath = initialFileName;
        settings.embedChoice = 0;
    }
}

// Turns list positions into export options. embedChoice keeps the sense of its list, where 0 is
// yes, while crop turns it round, so a cropChoice of 0 becomes a crop of 1. It reads settings
// without locking and relies on the mutex that onImGuiRender holds when tickRender calls it.
WriteImageFileEvent ImGuiLayerRenderImage::makeRequest() const {
    WriteImageFileEvent event;
    event.structure = structure;
    event.filePath = settings.outputPath;
    ImageWriteOptions& o = event.options;
    // A background outside the list's positions 1 to 3 falls back to 0, the current background.
    o.background = settings.background >= 1 && settings.background <= 3 ? settings.background : 0;
    o.hideReferenceAxes = settings.axes > 0 ? 1 : 0;
    o.colorDepth16 = settings.colorDepth > 0 ? 1 : 0;
    o.embedChoice = settings.embedChoice != 0 ? 1 : 0;
    o.crop = settings.cropChoice == 0 ? 1 : 0;
    o.width = settings.width;
    o.height = settings.height;
    o.keepAspectRatio = settings.fixedAspect ? 1 : 0;
    o.hasFilePath = settings.outputPath.empty() ? 0 : 1;
    o.closeFileAfterWrite = closeFileAfterExport ? 1 : 0;
    o.notifyRenderWindow = 1;
    return event;
}

// Counts down once per drawn frame and sends the request when it reaches 0. From 5, the call in
// the frame of the click leaves 4, the next three leave 3, 2 and 1, and the fifth sends. In
// between, the window is drawn with its button disabled and the rendering text on it. The counter
// is then reset and the button released, without waiting for the image to be written.
bool ImGuiLayerRenderImage::tickRender() {
    if (--settings.renderDelay > 0) return false;
    if (MainWindowServices* services = currentMainWindowServices()) enqueueEvent(*services, makeRequest());
    settings.renderDelay = 5;
    settings.rendering = false;
    return true;
}

// Replaces the record that initializeSettings looks for when a window is next opened on this
// structure. It needs the exclusive lock, since it changes the registry's context.
void ImGuiLayerRenderImage::storeSettings() {
    const std::shared_ptr<Structure> alive = structure.lock();
    if (!alive) return;
    std::unique_lock lock(alive->registryMutex);
    alive->registry.ctx().insertOrAssign<ImageExportSettings>(ImageExportSettings(settings));
}

void ImGuiLayerRenderImage::onImGuiRender() {
    // Held for the whole frame, so setOutputPath cannot change the path while the text field
    // points into it, and the form, the buttons and the countdown see one state.
    std::lock_guard lock(mutex);
    const std::shared_ptr<Structure> alive = structure.lock();
    MainWindowServices* services = currentMainWindowServices();
    ViewportManager* views = services ? services->viewportManager() : nullptr;
    const std::shared_ptr<ViewBinding> binding = alive && views ? views->findByStructure(alive).lock() : nullptr;
    const std::shared_ptr<Viewport> viewport = binding ? binding->viewport.lock() : nullptr;
    if (!viewport) {
        closed = true;
        return;
    }
    const float uiScale = currentUiScale();
    const ImGuiStyle& style = ImGui::GetStyle();
    if (firstFrame) {
        const float rowHeight = ImGui::GetFontSize() + 2.0f * style.FramePadding.y + 2.0f * style.ItemSpacing.y + 2.0f;
        ImGui::SetNextWindowSize(ImVec2(575.0f * uiScale, 15.0f * rowHeight), ImGuiCond_Appearing);
        const ImGuiViewport* main = ImGui::GetMainViewport();
        // A window opened beside others comes up a little further down and right, in sight.
        const float step = static_cast<float>(cascade % 8) * 2.0f * ImGui::GetFrameHeight();
        // The pivot puts the window's centre at this point. With a frame height of 20, a cascade
        // of 3 moves it by 120 pixels; a cascade of 8 starts over at 0.
        ImGui::SetNextWindowPos(ImVec2(main->Pos.x + main->Size.x * 0.5f + step, main->Pos.y + main->Size.y * 0.5f + step),
                                ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
        if (alive->viewManager.isView(alive->cameraManager.activeCamera())) {
            // The lock ends with this block, before initializeSettings takes it itself.
            std::unique_lock registryLock(alive->registryMutex);
            stopRotation(*alive->sceneRotation());
        }
        initializeSettings(*alive, viewport->extent.width, viewport->extent.height);
        firstFrame = false;
    }
    bool open = true;
    if (ImGui::Begin(windowName.c_str(), &open, 0x80120)) {
        const float labelWidth = (ImGui::GetContentRegionAvail().x - 2.0f * style.ItemSpacing.x) / 3.0f;
        drawForm(labelWidth, *viewport, uiScale);
        drawButtons(uiScale);
    }
    ImGui::End();
    if (!open) closed = true;
    // Done after the buttons, so closing the window during the countdown drops the request.
    if (!closed && settings.rendering) tickRender();
}

void ImGuiLayerRenderImage::drawButtons(float) {
    const float width = ImGui::GetContentRegionAvail().x / 4.0f;
    ImGui::Separator();
    if (settings.rendering) {
        ImGui::BeginDisabled();
        ImGui::Button(fmt::format("{} Rendering…", kIconImage).c_str(), ImVec2(width, 0.0f));
        ImGui::EndDisabled();
        showDelayedItemTooltip("Rendering of image is active…");
    } else {
        const bool noFile = settings.outputPath.empty();
        ImGui::BeginDisabled(noFile);
        if (ImGui::Button(fmt::format("{} Render Image", kIconImage).c_str(), ImVec2(width, 0.0f))) {
            settings.renderDelay = 5;
            settings.rendering = true;
        }
        ImGui::EndDisabled();
        if (noFile) showDelayedItemTooltip("No output file selected.");
    }
    ImGui::SameLine();
    const bool escape = ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) &&
                        isNamedKeyReleased(ImGuiKey_Escape);
    if (ImGui::Button(fmt::format("{} Close", kIconClose).c_str(), ImVec2(width, 0.0f)) || escape) {
        storeSettings();
        closed = true;
    }
    if (!leavesFocusAlone()) focusCurrentWindow(true);
}

// Draws the fields in rows and collects in edit what was changed, for one call of the size rule at
// the end. The label takes about a third and the field the rest: with 616 available and a spacing
// of 8, labelWidth is 200 and fieldWidth 408, which with the gap makes 616 again.
void ImGuiLayerRenderImage::drawForm(float labelWidth, Viewport& viewport, float uiScale) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float fieldWidth = 2.0f * labelWidth + style.ItemSpacing.x;
    ExportRules::SizeEdit edit;

    separatorText("Image");
    label("Filename:", labelWidth);
    ImGui::SetNextItemWidth(fieldWidth - 35.0f * uiScale - style.ItemSpacing.x);
    ImGui::InputTextWithHint("##InputFilename", "No image file selected.", settings.outputPath.data(),
                             settings.outputPath.size() + 1, ImGuiInputTextFlags_ReadOnly);
    ImGui::SameLine();
    if (ImGui::Button(" ... ", ImVec2(35.0f * uiScale, 0.0f)))
        if (MainWindowServices* services = currentMainWindowServices())
            enqueueEvent(*services, ShowSaveRenderedImageDialogEvent{settings.outputPath, 0, sequence});
    showDelayedItemTooltip("Select image file…");

    label("Width (px):", labelWidth);
    ImGui::SetNextItemWidth(fieldWidth - 35.0f * uiScale - style.ItemSpacing.x);
    edit.width = inputInt("###Width", &settings.width, 1, 100);
    showDelayedItemTooltip(widthRangeText);
    ImGui::SameLine();
    if (ImGui::Button(" ... ##openPresets", ImVec2(35.0f * uiScale, 0.0f))) ImGui::OpenPopup("ImagePresets");
    showDelayedItemTooltip("Presets");
    if (ImGui::BeginPopup("ImagePresets")) {
        for (const ExportRules::ImageSizePreset& preset : ExportRules::kImageSizePresets) {
            if (preset.width == 0) {
                separatorText(preset.label);
            } else if (ImGui::Selectable(preset.label)) {
                settings.width = preset.width;
                settings.height = preset.height;
                // The ratio is set together with the size, so a fixed ratio is already that of the
                // preset when the size rule runs.
                settings.aspect = static_cast<float>(preset.width) / static_cast<float>(preset.height);
                edit.any = true;
            }
        }
        ImGui::EndPopup();
    }
    label("Height (px):", labelWidth);
    ImGui::SetNextItemWidth(fieldWidth);
    edit.height = inputInt("###Height", &settings.height, 1, 100);
    showDelayedItemTooltip(heightRangeText);

    label("Aspect Ratio:", labelWidth);
    std::string aspect = ExportRules::aspectText(settings.aspect);
    ImGui::BeginDisabled();
    ImGui::SetNextItemWidth(fieldWidth * 0.7f);
    ImGui::InputText("##aspect", aspect.data(), aspect.size() + 1, ImGuiInputTextFlags_ReadOnly);
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::Checkbox(" Fix###Aspect", &settings.fixedAspect);

    label("Uncompressed Size:", labelWidth);
    ImGui::TextUnformatted(ExportRules::uncompressedSizeText(settings.width, settings.height, settings.colorDepth).c_str());
    showDelayedItemTooltip("Estimated memory footprint of the uncompressed pixel data.\nThe final file size will vary "
                           "based on the chosen format and compression.");

    label("Required VRAM:", labelWidth);
    std::uint32_t samples = 1;
    if (MainWindowServices* services = currentMainWindowServices())
        if (VulkanContext* vulkan = services->vulkanContext())
            if (auto* renderer = dynamic_cast<SceneRenderer*>(vulkan->renderer())) samples = renderer->sampleCount();
    ExportRules::TransparencyFigures figures;
    if (const std::shared_ptr<Structure> alive = structure.lock()) {
        // Only the four counters are read under the lock; the estimate works on the copy.
        std::shared_lock lock(alive->registryMutex);
        const auto& info = alive->sceneContext()->frameInfo;
        figures = {info[0], info[1], info[2], info[3]};
    }
    const ExportRules::GpuMemoryEstimate vram = ExportRules::estimateGpuMemory(
        settings.width, settings.height, samples,
        RendererSettings::instance().hasOption(RendererOption::AmbientOcclusion), figures);
    ImGui::TextUnformatted(formatByteSize(vram.total).c_str());
    if (isItemHoveredDelayed()) {
        ImGui::BeginTooltip();
        ImGui::TextUnformatted("Estimated GPU Memory Usage");
        if (ImGui::BeginTable("##VRAMTooltip", 2)) {
            auto row = [](const std::string& name, std::uint64_t bytes) {
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(name.c_str());
                ImGui::TableNextColumn();
                const std::string text = formatByteSize(bytes);
                ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x -
                                     ImGui::CalcTextSize(text.c_str()).x);
                ImGui::TextUnformatted(text.c_str());
            };
            row("Framebuffers:", vram.framebuffers);
            // Parts of 0 bytes get no row; the framebuffers and the total are listed in either
            // case.
            if (vram.msaa) row(fmt::format("MSAA ({:d}x):", samples), vram.msaa);
            if (vram.ssao) row("SSAO:", vram.ssao);
            if (vram.transparency) row("Transparency:", vram.transparency);
            row("Total:", vram.total);
            ImGui::EndTable();
        }
        ImGui::EndTooltip();
    }

    separatorText("Advanced Settings");
    label("Background:", labelWidth);
    ImGui::SetNextItemWidth(fieldWidth);
    // The |= evaluates its right side in either case, so the box is drawn even when an earlier
    // change has set the flag; a || would skip it.
    edit.any |= comboOf("###BackgroundMode", settings.background, kBackgroundItems);
    label("Reference Axes:", labelWidth);
    ImGui::SetNextItemWidth(fieldWidth);
    edit.any |= comboOf("###AxesMode", settings.axes, kAxesItems);
    label("Color Depth:", labelWidth);
    ImGui::SetNextItemWidth(fieldWidth);
    edit.any |= comboOf("###ColorMode", settings.colorDepth, kDepthItems);
    label("Embed Structural Data:", labelWidth);
    ImGui::SetNextItemWidth(fieldWidth);
    edit.any |= comboOf("###EmbedStructure", settings.embedChoice, kEmbedItems);
    label("Crop Image:", labelWidth);
    ImGui::SetNextItemWidth(fieldWidth);
    edit.any |= comboOf("###CropImage", settings.cropChoice, kCropItems);

    // The view's picture, fitted to its aspect inside the thumbnail box.
    const float box = std::min(1.5f, uiScale);
    // The scale of the box stops at 1.5, so a UI scale of 2 does not enlarge it further.
    ImVec2 size(settings.previewWidth * box, settings.previewHeight * box);
    const float viewAspect = viewport.extent.height > 0
                                 ? static_cast<float>(viewport.extent.width) / static_cast<float>(viewport.extent.height)
                                 : 1.0f;
    // One side keeps its length and the other follows: a box 200 wide gets a height of 100 at an
    // aspect of 2, and one 200 high gets a width of 100 at 0.5.
    if (viewAspect >= 1.0f) size.y = size.x / viewAspect;
    else size.x = size.y * viewAspect;
    if (viewport.colourTextureId) {
        // Only the top-left part of the render target holds the view's last image.
        MainWindowServices* services = currentMainWindowServices();
        VulkanContext* vulkan = services ? services->vulkanContext() : nullptr;
        const VkExtent2D target = vulkan ? vulkan->renderExtent() : VkExtent2D{0, 0};
        VkExtent2D presented{};
        {
            std::lock_guard lock(viewport.mutex);
            presented = viewport.presentedExtent;
        }
        // An image of 960 by 540 in a target of 1920 by 1080 ends at 0.5, 0.5. Without a known
        // target the whole texture is shown.
        const ImVec2 uv1(target.width ? static_cast<float>(presented.width) / static_cast<float>(target.width) : 1.0f,
                         target.height ? static_cast<float>(presented.height) / static_cast<float>(target.height) : 1.0f);
        ImGui::Image(viewport.colourTextureId, size, ImVec2(0.0f, 0.0f), uv1);
    } else {
        ImGui::Dummy(size);
        ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                            ImGui::GetColorU32(ImGuiCol_Border));
    }
    showDelayedItemTooltip("Preview");

    edit.any |= edit.width || edit.height;
    // Runs last, when the fields have reported their changes, so a size typed in this frame goes
    // through the rule before drawButtons can store it.
    ExportRules::applyImageSizeRule(settings.width, settings.height, settings.aspect, settings.fixedAspect, edit,
                                    maxWidth, maxHeight);
}
