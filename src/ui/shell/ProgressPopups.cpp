/*
 * Shows a modal busy bar for as long as a count of running jobs is above zero. Jobs change the
 * count, directly or through a ProgressPopupCount, and the next drawn frame opens or closes the
 * popup to suit. The modal turns shared through the stack decide whether it may be open at that
 * moment. One mutex guards the count against jobs on other threads.
 */
#include "ui/shell/ProgressPopups.h"

#include "commands/MainWindowServices.h"
#include "ui/shell/ImGuiCompat.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/UiContext.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <utility>

ImGuiLayerProgressPopup::ImGuiLayerProgressPopup(LayerStack* owner, std::string title, std::string popupName,
                                                 std::int32_t type)
    : ImGuiLayer(owner, type), popupName_(std::move(popupName)), title_(std::move(title)) {
    drawOrderKey = 995;
    visible = true;
}

void ImGuiLayerProgressPopup::adjustCount(std::int32_t delta) {
    std::lock_guard lock(mutex_);
    activeCount_ += delta;
}

std::int32_t ImGuiLayerProgressPopup::activeCount() {
    std::lock_guard lock(mutex_);
    return activeCount_;
}

double ImGuiLayerProgressPopup::secondsUntilRedraw() const {
    std::lock_guard lock(mutex_);
    // An open popup whose count has reached zero still wants a frame, because it can only close
    // while it draws.
    return activeCount_ > 0 || popupOpen_ ? 0.0 : kNoRedrawWanted;
}

void ImGuiLayerProgressPopup::onImGuiRender() {
    std::lock_guard lock(mutex_);
    if (activeCount_ <= 0 && !popupOpen_) {
        if (stack) stack->modalTurns.release(this);
        return;
    }
    // A question, or another busy popup that showed first, has the top level meanwhile.
    if (stack && !stack->modalTurns.request(this, ModalTurns::Busy, ImGui::GetFrameCount())) {
        // CloseCurrentPopup acts on the popup being drawn, so the popup is begun once more just to
        // close it. With popupOpen_ then false, a turn granted later opens it again if jobs still
        // run.
        if (popupOpen_ && ImGui::BeginPopupModal(popupName_.c_str())) {
            ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
        popupOpen_ = false;
        return;
    }
    if (!popupOpen_) {
        ImGui::OpenPopup(popupName_.c_str());
        popupOpen_ = true;
    }
    const float scale = currentUiScale();
    const ImVec2 text = ImGui::CalcTextSize(title_.c_str());
    const float textWidth = std::ceil(text.x);
    if (const ImGuiViewport* viewport = ImGui::GetMainViewport()) {
        // The size follows the title: 200 pixels of text at scale 1 make a window 360 wide.
        const ImVec2 size(textWidth + 160.0f * scale, text.y + 50.0f * scale);
        ImGui::SetNextWindowSize(size, ImGuiCond_Always);
        ImGui::SetNextWindowPos(ImVec2((viewport->WorkSize.x - size.x) * 0.5f, (viewport->WorkSize.y - size.y) * 0.5f),
                                ImGuiCond_Always);
    }
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::BeginPopupModal(popupName_.c_str(), nullptr, flags)) {
        const float barWidth = 0.75f * ImGui::GetContentRegionAvail().x;
        const ImVec2 windowSize = ImGui::GetWindowSize();
        ImGui::SetCursorPos(ImVec2((windowSize.x - barWidth) * 0.5f, (windowSize.y - text.y) * 0.5f));
        progressBarIndeterminate(ImVec2(barWidth, 0.0f), title_.c_str());
        // The last job may have ended since the popup opened; it is still drawn in this frame and
        // closes here.
        if (activeCount_ <= 0) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    // ImGui can close a popup by itself, so the flag is read back from ImGui after EndPopup
    // instead of being assumed.
    popupOpen_ = ImGui::IsPopupOpen(popupName_.c_str());
    ImGui::PopStyleVar();
    // Closed by something else while jobs run (a window taking the focus closes ImGui's
    // popups): it opens again next frame and keeps its turn meanwhile.
    if (!popupOpen_ && activeCount_ <= 0 && stack) stack->modalTurns.release(this);
}

bool adjustProgressCount(LayerStack& stack, std::int32_t popupTypeId, std::int32_t delta, bool onGuiThread) {
    // The shared pointer keeps the popup alive through adjustCount even if the stack drops the
    // layer meanwhile.
    std::shared_ptr<ImGuiLayer> found =
        onGuiThread ? stack.findByType(popupTypeId) : stack.findByTypeFromWorker(popupTypeId);
    // A missing layer and one of another class both give null here, so both return false.
    auto* popup = dynamic_cast<ImGuiLayerProgressPopup*>(found.get());
    if (!popup) return false;
    popup->adjustCount(delta);
    return true;
}

ProgressPopupCount::ProgressPopupCount(MainWindowServices* mainWindow, std::int32_t popupTypeId) {
    UIContext* ui = mainWindow ? mainWindow->uiContext() : nullptr;
    if (!ui) return;
    LayerStack& stack = ui->layerStack();
    std::shared_ptr<ImGuiLayer> found =
        mainWindow->onGuiThread() ? stack.findByType(popupTypeId) : stack.findByTypeFromWorker(popupTypeId);
    auto* popup = dynamic_cast<ImGuiLayerProgressPopup*>(found.get());
    if (!popup) return;
    popup->adjustCount(+1);
    // Stored only after the count went up, so a destructor that finds popup_ empty has nothing to
    // take back.
    popup_ = found;
}

ProgressPopupCount::~ProgressPopupCount() {
    // The static_cast holds because the constructor stores only a layer that passed its
    // dynamic_cast. If the popup is already gone, the lock gives null and there is no count left
    // to lower.
    if (const std::shared_ptr<ImGuiLayer> held = popup_.lock())
        static_cast<ImGuiLayerProgressPopup*>(held.get())->adjustCount(-1);
}
