/*
 * Shows the details of a found release in a dialog with a single Close button. The constructor
 * turns the release into display strings once, and drawContent only reads them each frame. A click
 * on the link goes through the callback given at construction; createUpdateNotice supplies one
 * that queues an event for the main window.
 */
#include "ui/dialogs/UpdateNotice.h"

#include "commands/Events.h"
#include "commands/MainWindowServices.h"
#include "ui/settings/SettingsWidgets.h"
#include "ui/shell/EnqueueEvent.h"
#include "ui/shell/ImGuiCompat.h"
#include "ui/shell/PersistentLayers.h"
#include "ui/shell/UiFonts.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <utility>

namespace {


void text(const std::string& line) { ImGui::TextUnformatted(line.c_str()); }

} // namespace

ImGuiLayerUpdateAvailable::ImGuiLayerUpdateAvailable(LayerStack* owner, UpdateRelease release,
                                                     std::function<void(const std::string& url)> openUrl)
    : ImGuiLayerDialog(owner, LayerTypeId::UpdateAvailable), openUrl_(std::move(openUrl)) {
    currentVersionText = fmt::format("v{:s}", kProgramReleaseVersion);
    // The release is held by value, so its strings are moved out; each is used just once.
    latestVersion = std::move(release.version);
    releaseDateText = fmt::format("({:s})", release.releaseDate);
    releaseNotes = std::move(release.releaseNotes);
    downloadUrl = std::move(release.downloadUrl);
    // With a font size of 16, d is 24 and the height 200 + 464 + 36 + 91 = 791 pixels.
    const float d = ImGui::GetFontSize() + 8.0f;
    setFixedSize(ImVec2(650.0f * dialogUiScale(),
                        200.0f + (12.0f * d + 176.0f) + (d + 12.0f) + (2.25f * (d + 16.0f) + 1.0f)));
    showCancel = false;
    acceptLabel = "\uf00d Close";
    setTitle(kTitle, kIdSuffix);
    contentCallback = [this] { drawContent(); };
}

void ImGuiLayerUpdateAvailable::drawContent() {
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::Dummy(ImVec2(0.0f, 2.0f));
    ImGui::Indent();
    // One third of the width left after a gap, plus that gap: 638 wide with a spacing of 8 gives
    // 218.
    const float valueColumn = (availableSize.x - style.ItemSpacing.x) / 3.0f + style.ItemSpacing.x;
    auto label = [&](const char* caption) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(caption);
        ImGui::SameLine(valueColumn);
    };
    label("Current Version:");
    pushUiFont(UiFontKey::Bold);
    text(currentVersionText);
    popUiFont();
    ImGui::SameLine();
    SettingsWidgets::dimmedText(kUpdateChannel);
    label("Latest Version:");
    pushUiFont(UiFontKey::Bold);
    text(latestVersion);
    popUiFont();
    // A missing date leaves just "()", which is two characters long and is not drawn.
    if (releaseDateText.size() > 2) {
        ImGui::SameLine();
        SettingsWidgets::dimmedText(releaseDateText);
    }
    label("Download Page:");
    SettingsWidgets::textLink(downloadUrl, downloadUrl, openUrl_);
    ImGui::Unindent();
    separatorText("Release Notes:");
    ImGui::Indent();
    // The dialog's button row below, with its separator and gaps.
    const float buttonRow = ImGui::GetFontSize() + 8.0f + 16.0f + 1.0f + 4.0f + 2.0f * style.ItemSpacing.y;
    // The floor of one frame height keeps the size positive in a tight window; ImGui reads a zero
    // or negative child size as relative to the space left.
    const float height = std::max(ImGui::GetContentRegionAvail().y - buttonRow, ImGui::GetFrameHeight());
    if (ImGui::BeginChild("###SynopsisChild", ImVec2(0.0f, height), true, ImGuiWindowFlags_HorizontalScrollbar)) {
        ImGui::PushTextWrapPos(ImGui::GetContentRegionAvail().x);
        // Service text: shown as it is, never read as a format.
        ImGui::TextUnformatted(releaseNotes.c_str(), releaseNotes.c_str() + releaseNotes.size());
        ImGui::PopTextWrapPos();
        // The current window here is the notes child, so these keys count only while it has the
        // focus.
        if (ImGui::IsWindowFocused() &&
            (isNamedKeyReleased(ImGuiKey_Enter) || isNamedKeyReleased(ImGuiKey_KeyPadEnter) || isNamedKeyReleased(ImGuiKey_Escape)))
            acceptRequested = true;
    }
    // Called whatever BeginChild returned, as ImGui requires for child windows.
    ImGui::EndChild();
    ImGui::Unindent();
}

std::unique_ptr<ImGuiLayerUpdateAvailable> createUpdateNotice(LayerStack& stack, UpdateRelease release) {
    // The window is looked up once, at creation, and captured as a plain pointer, so it has to
    // outlive the notice. If there was none, clicking the link does nothing.
    MainWindowServices* window = currentMainWindowServices();
    return std::make_unique<ImGuiLayerUpdateAvailable>(&stack, std::move(release), [window](const std::string& url) {
        if (window) enqueueEvent(*window, OpenUrlEvent{url});
    });
}
