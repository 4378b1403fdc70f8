/*
 * Asks what to do with unsaved changes before a file is closed. "Yes" saves and closes only after
 * a successful write, "No" closes with the force flag set, and "Cancel" leaves the file open. Each
 * answer also closes the popup.
 */
#include "ui/dialogs/SaveFilePopup.h"

#include "appcore/StructureList.h"
#include "commands/Events.h"
#include "ui/shell/EnqueueEvent.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/PersistentLayers.h"
#include "ui/shell/QuestionPopup.h"
#include "ui/shell/UiKeys.h"

#include <fmt/format.h>
#include <imgui.h>

#include <utility>

std::string saveFileQuestion(const StructureFile* file) {
    // The general wording serves a file that is already gone as well as one without a name.
    if (file && !file->fileName.empty())
        return fmt::format("You have unsaved changes in '{:s}'. Do you want to save the file before closing?",
                           file->fileName);
    return "You have unsaved changes. Do you want to save the file before closing?";
}

ImGuiLayerSaveFile::ImGuiLayerSaveFile(LayerStack* owner, std::weak_ptr<StructureFile> target)
    : ImGuiLayer(owner, LayerTypeId::SaveFile), file(std::move(target)) {
    drawOrderKey = kDrawOrderKey;
    visible = true;
}

void ImGuiLayerSaveFile::onImGuiRender() {
    firstFrame = false;
    if (focusRequested) {
        // Cleared at once so that a request takes the focus only one time. The focus call applies
        // to the next window begun, so it must come before the popup is drawn.
        focusRequested = false;
        ImGui::SetNextWindowFocus();
    }
    runQuestionLayer(*this, opened_, kPopupName, [this] { drawBody(); });
}

void ImGuiLayerSaveFile::drawBody() {
    const std::shared_ptr<StructureFile> target = file.lock();
    // The named string has to outlive the header call, which gets only its character pointer.
    const std::string question = saveFileQuestion(target.get());
    const QuestionButtonMetrics& metrics = questionButtonMetrics();
    // Three buttons and two gaps: a width of 80 and a gap of 8 would give 256.
    drawQuestionHeader(question.c_str(), 3.0f * metrics.width + 2.0f * metrics.gap, true);
    if (ImGui::Button("Yes", ImVec2(metrics.width, 0.0f))) {
        saveAndClose();
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine(0.0f, metrics.gap);
    if (ImGui::Button("No", ImVec2(metrics.width, 0.0f)) || questionKeyReleased(static_cast<int>(UiKey::N))) {
        closeWithoutSaving();
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine(0.0f, metrics.gap);
    if (ImGui::Button("Cancel", ImVec2(metrics.width, 0.0f)) ||
        questionKeyReleased(ImGui::GetKeyIndex(ImGuiKey_Escape)))
        ImGui::CloseCurrentPopup();
}

void ImGuiLayerSaveFile::saveAndClose() {
    // The callback captures copies of the window pointer and the file, not this, because the popup
    // closes right after the call and the layer may be gone when the write ends. The file is held
    // weakly there too. If the write fails, no close event is sent and the file stays open.
    MainWindowServices* mainWindow = stack ? stack->owner() : nullptr;
    const std::weak_ptr<StructureFile> target = file;
    // Closed without the force once written: a change made while the file was written
    // brings the question back instead of being dropped.
    saveFileLater(
        mainWindow, target, false,
        [mainWindow, target](bool written) {
            if (written && mainWindow) triggerEvent(*mainWindow, CloseFileEvent{target, 0});
        },
        askPath);
}

void ImGuiLayerSaveFile::closeWithoutSaving() {
    if (MainWindowServices* mainWindow = stack ? stack->owner() : nullptr)
        triggerEvent(*mainWindow, CloseFileEvent{file, 1});
}
