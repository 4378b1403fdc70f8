/*
 * Drives one image-sequence run from a layer that takes a step each time it is drawn.
 * onImGuiRender first queues an event for the next frame and then draws the progress popup, until
 * requestNextFrame has nothing left to ask for and finish closes the layer. settings is the state
 * of the run: the constructor fills in the frame count and the camera's start pose, each event
 * carries a copy, and restore uses it to put the scene back. Cancelling goes through abort, which
 * shares restore with finish.
 */
#include "ui/export/ImageSequenceRun.h"
#include "ui/shell/ImGuiCompat.h"

#include "appcore/AppContext.h"
#include "commands/Events.h"
#include "commands/MainWindowServices.h"
#include "scene/EntityHandle.h"
#include "scene/Structure.h"
#include "ui/export/ExportRules.h"
#include "ui/export/ImageSequenceDialog.h"
#include "ui/export/SequenceFrameWriter.h"
#include "ui/shell/EnqueueEvent.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/PersistentLayers.h"
#include "ui/shell/UiContext.h"
#include "vulkan/VulkanContext.h"
#include "vulkan/renderer/SceneRenderer.h"

#include <fmt/format.h>
#include <imgui.h>

#include <cmath>
#include <utility>

namespace {

constexpr const char* kPopupName = "Export Image Sequence###ExportImageSequence";
constexpr const char* kTitle = "Export Image Sequence";

void notify(const char* text, std::uint32_t kind) {
    MainWindowServices* services = currentMainWindowServices();
    UIContext* ui = services ? services->uiContext() : nullptr;
    if (!ui) return;
    Notification n;
    n.title = kTitle;
    n.text = text;
    n.kind = kind;
    ui->notifications().push(std::move(n));
}

} // namespace

ImGuiLayerExportImageSequence::ImGuiLayerExportImageSequence(LayerStack* owner, std::weak_ptr<Structure> target,
                                                             Settings initial, bool write)
    : ImGuiLayer(owner, LayerTypeId::ExportImageSequence), structure(std::move(target)), settings(std::move(initial)),
      writeFiles(write) {
    drawOrderKey = 996;
    visible = true;
    // The count is worked out from the settings here and replaces the one passed in.
    settings.frameCount = ExportRules::sequenceFrameCount(settings);
    // -1 means that no frame was requested yet; requestNextFrame counts up before it sends, so the
    // first event carries index 0.
    settings.frameIndex = -1;
    // The start pose is kept because the run moves the camera, and restore hands it on at the end.
    // When the active camera is not a view, the pose stays as the caller passed it.
    if (const std::shared_ptr<Structure> alive = structure.lock()) {
        const std::uint32_t camera = alive->cameraManager.activeCamera();
        if (alive->viewManager.isView(camera)) {
            CameraHandle handle(alive.get(), camera);
            settings.startTransform = handle.rotationMatrix();
            settings.startPosition = handle.position();
            settings.startLookAt = handle.lookAt();
        }
    }
}

void ImGuiLayerExportImageSequence::restore() {
    settings.frameIndex = -1;
    // No frame of this run may still be written once it has ended.
    if (writeFiles) sequenceFrameWriter().finish();
    if (const std::shared_ptr<Structure> alive = structure.lock()) restoreSequenceStartState(*alive, settings);
    // A run that ends before its last frame still holds the enlarged transparency buffer.
    MainWindowServices* services = currentMainWindowServices();
    VulkanContext* vulkan = services ? services->vulkanContext() : nullptr;
    if (auto* renderer = vulkan ? dynamic_cast<SceneRenderer*>(vulkan->renderer()) : nullptr)
        if (renderer->offscreen().alphaBufferEnlarged()) renderer->offscreen().resizeAlphaBuffer();
}

void ImGuiLayerExportImageSequence::abort(bool silent) {
    if (!silent) {
        if (writeFiles) notify("The export of the image sequence was aborted by the user.", kNotificationError);
        // The queued events go before restore runs, or a frame still waiting could move the camera
        // again after it was put back.
        if (MainWindowServices* services = currentMainWindowServices()) {
            std::lock_guard lock(services->eventBusMutex());
            services->eventBus().clear<RenderImageSequenceEvent>();
        }
    }
    restore();
    if (!silent && stack)
        stack->pushDeferred(std::make_unique<ImGuiLayerRenderImageSequence>(
            stack, structure, settings, ImGuiLayerRenderImageSequence::kModeAfterCancel));
    closed = true;
}

bool ImGuiLayerExportImageSequence::requestNextFrame() {
    // Both ends count: with a frameCount of 3 the indices 0, 1, 2 and 3 are sent, four events, and
    // the fifth call returns false.
    if (settings.frameIndex >= settings.frameCount) return false;
    settings.frameIndex += 1;
    settings.lastFrameTime = secondsSinceProgramStart();
    if (MainWindowServices* services = currentMainWindowServices()) {
        RenderImageSequenceEvent event;
        event.structure = structure;
        event.settings = settings;
        event.exportImages = writeFiles ? 1 : 0;
        enqueueEvent(*services, std::move(event));
    }
    return true;
}

void ImGuiLayerExportImageSequence::finish() {
    // The result is taken before restore, which ends the writer as well and drops what it returns.
    // A simulation counts as written without the writer being touched.
    const bool written = !writeFiles || sequenceFrameWriter().finish();
    restore();
    if (!written) notify("The image file could not be written.", kNotificationError);
    else if (writeFiles) notify("The export of the image sequence was successful.", kNotificationSuccess);
    else if (stack)
        stack->pushDeferred(std::make_unique<ImGuiLayerRenderImageSequence>(
            stack, structure, settings, ImGuiLayerRenderImageSequence::kModeNormal));
    closed = true;
}

void ImGuiLayerExportImageSequence::onImGuiRender() {
    if (closed) return;
    if (settings.frameCount == 0) {
        restore();
        closed = true;
        return;
    }
    // Requesting comes before drawing, so the popup shows the index just sent. Once the last frame
    // was requested, the run ends in the next drawn frame without a popup.
    if (!requestNextFrame()) {
        finish();
        return;
    }
    drawPopup();
}

void ImGuiLayerExportImageSequence::drawPopup() {
    const char* label = writeFiles ? "Exporting Image Sequence…" : "Simulating Image Sequence…";
    const float uiScale = currentUiScale();
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 labelSize = ImGui::CalcTextSize(label);
    ImVec2 size(175.0f * uiScale + std::ceil(labelSize.x), 100.0f * uiScale + labelSize.y);
    // Room for the line with the count and the time, which only the export shows.
    if (writeFiles) size.y += ImGui::GetFontSize() + 2.0f * style.FramePadding.y + style.ItemSpacing.y;
    const ImGuiViewport* main = ImGui::GetMainViewport();
    ImGui::SetNextWindowSize(size);
    ImGui::SetNextWindowPos(ImVec2(main->Pos.x + main->Size.x * 0.5f, main->Pos.y + main->Size.y * 0.5f),
                            ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // The export goes on while a question has the top popup level; its popup shows again
    // after the answer.
    if (writeFiles && stack && !stack->modalTurns.request(this, ModalTurns::Busy, ImGui::GetFrameCount())) {
        popupOpened = false;
        return;
    }
    // OpenPopup is called once per opening, not in each frame. The export clears the flag when its
    // popup has gone, so that a later frame opens it again.
    if (!popupOpened) {
        ImGui::OpenPopup(kPopupName);
        popupOpened = true;
    }
    const ImGuiWindowFlags flags = 0x16F;
    const bool open = writeFiles ? ImGui::BeginPopupModal(kPopupName, nullptr, flags)
                                 : ImGui::BeginPopup(kPopupName, flags);
    if (!open) {
        // The simulation ends when its popup is dismissed; the export's modal was closed
        // by something else (a window taking the focus) and opens again.
        if (!writeFiles) abort(false);
        else popupOpened = false;
        return;
    }
    const float width = ImGui::GetContentRegionAvail().x;
    auto centred = [width](const std::string& text) {
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (width - ImGui::CalcTextSize(text.c_str()).x) / 2.0f);
        ImGui::TextUnformatted(text.c_str());
    };
    centred(label);
    const float fraction = settings.frameCount > 0 ? static_cast<float>(settings.frameIndex) /
                                                         static_cast<float>(settings.frameCount)
                                                   : 1.0f;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + width * 0.125f);
    ImGui::ProgressBar(fraction, ImVec2(width * 0.75f, 0.0f));
    if (writeFiles) {
        if (settings.frameIndex <= 0) {
            centred(fmt::format("{:d}/{:d}", settings.frameIndex, settings.frameCount));
        } else {
            // The mean time since startTime gives the estimate. With startTime 10, lastFrameTime
            // 16 and index 3 an image takes 2 s; of 63 frames 60 remain, which makes 120 s, shown
            // as 2 min 0 s. Index 0 is handled above because it would divide by zero.
            const double perImage = (settings.lastFrameTime - settings.startTime) / settings.frameIndex;
            const auto remaining = static_cast<std::int64_t>(std::llround((settings.frameCount - settings.frameIndex) * perImage));
            centred(fmt::format("{:d}/{:d}, {:.3f} s/image, {:d} min {:d} s", settings.frameIndex, settings.frameCount,
                                perImage, remaining / 60, remaining % 60));
        }
    }
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + width * 0.25f);
    const bool escape = ImGui::IsWindowFocused() && isNamedKeyReleased(ImGuiKey_Escape);
    // The button stands left of the ||, so it is drawn also in the frame in which Escape is
    // released.
    const bool cancel = ImGui::Button("\uf057 Cancel (Esc)", ImVec2(width * 0.5f, 0.0f)) || escape;
    ImGui::EndPopup();
    // abort waits until the popup is ended, so that begin and end stay paired.
    if (cancel) abort(false);
}
