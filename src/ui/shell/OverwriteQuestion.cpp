/*
 * Compares the disk stamp recorded for a file with the one found there now, and turns a difference
 * into a question shown as a modal layer. The buttons and Escape set flags while the popup draws,
 * and the callback gets its yes or no afterwards. A layer destroyed unanswered reports no.
 */
#include "ui/shell/OverwriteQuestion.h"

#include "appcore/StructureList.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/PersistentLayers.h"
#include "ui/shell/QuestionPopup.h"

#include <fmt/format.h>
#include <imgui.h>

#include <utility>

std::string diskChangeQuestion(const StructureFile& file) {
    // With no recorded stamp or no path there is nothing to compare, so no question comes back.
    if (!file.diskStamp.taken || file.pathText.empty()) return {};
    const Platform::FileStamp now = Platform::fileStamp(file.path);
    if (now.sameAs(file.diskStamp)) return {};
    const std::string name = file.fileName.empty() ? file.pathText : file.fileName;
    // Only a file recorded as existing and now gone gets this wording. A file that was absent and
    // has since appeared falls through to the overwrite question.
    if (file.diskStamp.exists && !now.exists)
        return fmt::format("The file '{:s}' was deleted or moved by another program since it was opened or last "
                           "saved. Do you want to save it there again?",
                           name);
    return fmt::format("The file '{:s}' was changed by another program since it was opened or last saved. Do you "
                       "want to overwrite it?",
                       name);
}

ImGuiLayerOverwriteFile::ImGuiLayerOverwriteFile(LayerStack* owner, std::string question,
                                                 std::function<void(bool)> answered)
    : ImGuiLayer(owner, LayerTypeId::OverwriteFile), question_(std::move(question)), answered_(std::move(answered)) {
    drawOrderKey = kDrawOrderKey;
    visible = true;
}

ImGuiLayerOverwriteFile::~ImGuiLayerOverwriteFile() { answer(false); }

void ImGuiLayerOverwriteFile::answer(bool overwrite) {
    if (!answered_) return;
    // Moving the callback out and clearing the member first makes a second call, also one from
    // inside the callback, return early. The local copy stays alive even if the callback destroys
    // this layer, and no member is touched after it.
    const std::function<void(bool)> answered = std::move(answered_);
    answered_ = nullptr;
    answered(overwrite);
}

void ImGuiLayerOverwriteFile::onImGuiRender() {
    firstFrame = false;
    if (focusRequested) {
        focusRequested = false;
        ImGui::SetNextWindowFocus();
    }
    bool yes = false;
    bool no = false;
    runQuestionLayer(*this, opened_, kPopupName, [&] {
        const QuestionButtonMetrics& metrics = questionButtonMetrics();
        drawQuestionHeader(question_.c_str(), 2.0f * metrics.width + metrics.gap, true);
        if (ImGui::Button("Yes", ImVec2(metrics.width, 0.0f))) {
            yes = true;
            ImGui::CloseCurrentPopup();
        }
        ImGui::SameLine(0.0f, metrics.gap);
        // The safe answer has the keyboard: Enter keeps the other program's file.
        if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
        if (ImGui::Button("No", ImVec2(metrics.width, 0.0f)) ||
            questionKeyReleased(ImGui::GetKeyIndex(ImGuiKey_Escape))) {
            no = true;
            ImGui::CloseCurrentPopup();
        }
    });
    // Runs once the drawing lambda is done, so the callback does not act in the middle of the
    // popup's contents.
    if (yes || no) answer(yes);
}
