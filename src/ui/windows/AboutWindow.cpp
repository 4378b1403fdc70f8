/*
 * Shows the About window and connects it to the running program. The constructor prepares all
 * texts once, and each frame then lays them out in a two-column table with the icon on the left.
 * Links and the icon come in through the services struct, so the layer itself never looks up the
 * main window. Closing just sets a flag on the layer.
 */
#include "ui/windows/AboutWindow.h"
#include "ui/shell/ImGuiCompat.h"

#include "appcore/UpdateChecker.h"
#include "commands/Events.h"
#include "commands/MainWindowServices.h"
#include "environment/ProgramVersion.h"
#include "ui/settings/SettingsWidgets.h"
#include "ui/shell/EnqueueEvent.h"
#include "ui/shell/PersistentLayers.h"
#include "ui/shell/UiContext.h"
#include "ui/shell/UiFonts.h"
#include "ui/windows/AboutRules.h"

#include <QSysInfo>
#include <QtGlobal>
#include <fmt/format.h>
#include <imgui.h>

#include <utility>

namespace {


void text(const std::string& line) { ImGui::TextUnformatted(line.c_str()); }

} // namespace

AboutWindowServices programAboutServices() {
    AboutWindowServices services;
    MainWindowServices* window = currentMainWindowServices();
    // Captures the bare pointer, so the main window has to outlive every copy of this function.
    // Without a window a click does nothing.
    services.openUrl = [window](const std::string& url) {
        if (window) enqueueEvent(*window, OpenUrlEvent{url});
    };
    // Without a window or a UI context the texture stays null, and the render code then leaves the
    // icon cell empty.
    if (UIContext* ui = window ? window->uiContext() : nullptr) {
        services.iconTexture = ui->imageTextureId(BuiltInImageId::Icon);
        services.iconAspectRatio = ui->imageAspectRatio(BuiltInImageId::Icon);
    }
    return services;
}

ImGuiLayerAbout::ImGuiLayerAbout(LayerStack* owner, AboutWindowServices services)
    : ImGuiLayer(owner, LayerTypeId::About), services_(std::move(services)) {
    drawOrderKey = 990;
    visible = true;
    firstTextLines.reserve(8);
    secondTextLines.reserve(8);
    titleText = "Vexoral Tesk";
    subtitleText = fmt::format("Version {} ({} channel)", kProgramReleaseVersion, kUpdateChannel);
    linkCaption = "Website:";
    linkTarget = kVexoralWebsite;
    firstTextLines.push_back("A program for viewing and editing crystal and molecular structures.");
    firstTextLines.push_back(fmt::format("Build {} for {} ({}).", ProgramVersion::text,
                                         QSysInfo::prettyProductName().toStdString(),
                                         QSysInfo::buildCpuArchitecture().toStdString()));
    secondTextLines.push_back(fmt::format("Made with Qt {}, Dear ImGui {} and Vulkan.", qVersion(), IMGUI_VERSION));
    closeLabel = "\uf00d Close";
}

void ImGuiLayerAbout::onImGuiRender() {
    const float s = currentUiScale();
    const ImGuiStyle& style = ImGui::GetStyle();
    const float fontSize = ImGui::GetFontSize();
    // The height grows with the number of text lines, so adding a line in the constructor needs no
    // change here. Each string has to stay on one line, because it is counted as one.
    const ImVec2 size = AboutRules::windowSize(s, fontSize, style.ItemSpacing.y, style.WindowPadding.y,
                                               firstTextLines.size() + secondTextLines.size());
    lastSize = size;
    // Position and focus requests apply to the next Begin, so they have to be made before it. The
    // flag lets the user move the window afterwards without it jumping back to the centre.
    if (firstFrame) {
        const ImGuiViewport* viewport = ImGui::GetMainViewport();
        const ImVec2 centre = viewport->GetCenter();
        ImGui::SetNextWindowPos(ImVec2(centre.x - 0.5f * size.x, centre.y - 0.5f * size.y), ImGuiCond_Appearing);
        firstFrame = false;
    }
    if (focusRequested) {
        ImGui::SetNextWindowFocus();
        focusRequested = false;
    }
    // Set again in each frame, so the window follows a change of scale or font; equal minimum and
    // maximum constraints hold it at exactly this size.
    ImGui::SetNextWindowSize(size);
    ImGui::SetNextWindowSizeConstraints(size, size);
    // Begin clears this from the title bar's close button; the button below and the keys clear the
    // same variable, so all ways of closing meet at the end.
    bool open = true;
    constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar |
                                        ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::Begin(kWindowName, &open, kFlags)) {
        if (ImGui::BeginTable("##aT", 2)) {
            const float column = AboutRules::iconColumnWidth(s);
            ImGui::TableSetupColumn("##aTC1", ImGuiTableColumnFlags_WidthFixed, column);
            ImGui::TableSetupColumn("##aTC2", ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            if (services_.iconTexture) {
                const float w = AboutRules::iconWidth(s);
                // A ratio of zero or less would make the division below fail or give a negative
                // height, so the icon is then drawn square.
                const float ratio = services_.iconAspectRatio > 0.0f ? services_.iconAspectRatio : 1.0f;
                // Centres the icon in its column: at s = 1 the column is 133.3 wide and the icon
                // 73.3, which leaves 30 on each side.
                ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + 0.5f * (column - w),
                                           ImGui::GetCursorPosY() + 0.5f * fontSize));
                ImGui::Image(services_.iconTexture, ImVec2(w, w / ratio));
            }
            ImGui::TableNextColumn();
            ImGui::Dummy(ImVec2(0.0f, 4.0f * s));
            pushUiFont(UiFontKey::Bold);
            text(titleText);
            popUiFont();
            text(subtitleText);
            ImGui::NewLine();
            text(linkCaption);
            ImGui::SameLine();
            SettingsWidgets::textLink(linkTarget, linkTarget, services_.openUrl);
            ImGui::NewLine();
            for (const std::string& line : firstTextLines) text(line);
            ImGui::NewLine();
            for (const std::string& line : secondTextLines) text(line);

            // Pushed before the button's position is computed, because closeButtonX needs the same
            // frame padding that the button is drawn with.
            ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8.0f * s, 5.0f * s));
            const ImVec4 highlight = ImGui::GetStyleColorVec4(ImGuiCol_NavHighlight);
            ImGui::PushStyleColor(ImGuiCol_Button, highlight);
            ImGui::PushStyleColor(ImGuiCol_ButtonHovered, highlight);
            // The window padding added here is taken off again in closeButtonX, so the button ends
            // at the column's right edge. With cursor 150, available width 440, both paddings 8
            // and a label 50.2 wide, lineRight is 598 and the button starts at 598 - (51 + 16 + 8)
            // = 523, ending at 589.2, just inside 590.
            const float lineRight = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x + style.WindowPadding.x;
            ImGui::SetCursorPosX(AboutRules::closeButtonX(lineRight, ImGui::CalcTextSize(closeLabel.c_str()).x,
                                                          ImGui::GetStyle().FramePadding.x, style.WindowPadding.x));
            if (ImGui::Button(closeLabel.c_str())) open = false;
            // Has to match the two colours pushed above; an uneven count would leak the highlight
            // into later widgets.
            ImGui::PopStyleColor(2);
            ImGui::PopStyleVar();
            // Allowed only when BeginTable returned true, hence inside its branch.
            ImGui::EndTable();
        }
        // Whichever window has the focus, unless a field is using the key.
        if (!ImGui::IsAnyItemActive() &&
            (isNamedKeyReleased(ImGuiKey_Escape) || isNamedKeyReleased(ImGuiKey_Enter) || isNamedKeyReleased(ImGuiKey_KeyPadEnter)))
            open = false;
    }
    // ImGui wants End after every Begin, even when Begin returned false for a collapsed window.
    ImGui::End();
    // Set after End, so the frame is complete before the layer counts as closed.
    if (!open) closed = true;
}
