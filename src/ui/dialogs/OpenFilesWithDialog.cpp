/*
 * Lets the user choose which file formats open with the program and writes the choice to the
 * desktop's associations. The first frame fills the flags from what is registered now, the
 * checkboxes and the two buttons edit them, and accept hands them to OpenFilesWithRules::apply.
 * Folders, program path, cache refresh and notices come in through OpenFilesWithServices, so the
 * dialog itself does not look them up. programOpenFilesWithServices fills these in for the running
 * program.
 */
#include "ui/dialogs/OpenFilesWithDialog.h"

#include "appcore/AppContext.h"
#include "commands/MainWindowServices.h"
#include "ui/settings/SettingsServices.h"
#include "ui/shell/NotificationCenter.h"
#include "ui/shell/PersistentLayers.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <imgui.h>

#include <utility>

namespace {

void gap() { ImGui::Dummy(ImVec2(0.0f, 2.0f)); }

// Both tools are optional: without them the files are still right, the caches catch up
// at the next login.
void refreshDesktopCaches(const XdgAssociations::Folders& folders) {
    // findExecutable returns an empty string when the tool is not on the search path, and the step
    // is then skipped. The tools are started detached, so the GUI thread does not wait for them to
    // finish.
    const QString mime = QStandardPaths::findExecutable(QStringLiteral("update-mime-database"));
    if (!mime.isEmpty())
        QProcess::startDetached(mime, {QString::fromStdString((folders.dataHome / "mime").string())});
    const QString desktop = QStandardPaths::findExecutable(QStringLiteral("update-desktop-database"));
    if (!desktop.isEmpty())
        QProcess::startDetached(desktop, {QString::fromStdString((folders.dataHome / "applications").string())});
}

} // namespace

OpenFilesWithServices programOpenFilesWithServices() {
    OpenFilesWithServices services;
    // Without an application context the program path stays empty.
    if (AppContext* app = currentAppContext()) services.programPath = app->executablePath;
    services.refreshDesktop = refreshDesktopCaches;
    // As the Settings window tells: errors stay until read, the rest go by themselves.
    services.notify = [](std::uint32_t kind, const std::string& text) {
        // The window is looked up when a notice is sent, not when the services are made, so no
        // pointer to it is kept. With no window the notice is dropped.
        if (MainWindowServices* window = currentMainWindowServices()) programSettingsServices(*window).notifyOf(kind, text);
    };
    return services;
}

ImGuiLayerOpenFilesWith::ImGuiLayerOpenFilesWith(LayerStack* owner, OpenFilesWithServices services)
    : ImGuiLayerDialog(owner, LayerTypeId::OpenFilesWith), services_(std::move(services)) {
    setTitle("Open Files with Vexoral", "###OpenFilesWithVexoral");
    acceptLabel = "\uf058 OK";
    cancelLabel = "\uf057 Cancel";
    // The height follows the font so that all rows fit. With a font size of 16, d is 24 and the
    // sum is 91 + 424 + 36 = 551; the width depends on the UI scale alone. Reading the font size
    // needs a live ImGui context when the dialog is constructed.
    const float d = ImGui::GetFontSize() + 8.0f;
    setFixedSize(ImVec2(400.0f * dialogUiScale(), (2.25f * (d + 16.0f) + 1.0f) + (11.0f * d + 160.0f) + (d + 12.0f)));
    firstFrameCallback = [this] {
        // This replaces the whole flag array, so flags set between construction and the first
        // frame are lost.
        flags = OpenFilesWithRules::probe(
            [this](std::string_view mimeType) { return XdgAssociations::isRegistered(services_.folders, mimeType); });
    };
    contentCallback = [this] { drawContent(); };
    acceptCallback = [this] { accept(); };
}

void ImGuiLayerOpenFilesWith::drawContent() {
    gap();
    ImGui::TextWrapped("Select which file formats should automatically open with Vexoral when double-clicked in your "
                       "file explorer:");
    gap();
    ImGui::Indent();
    if (ImGui::BeginTable("##formatTable", 2)) {
        const ImGuiStyle& style = ImGui::GetStyle();
        ImGui::TableSetupColumn("Label", ImGuiTableColumnFlags_WidthStretch);
        // The fixed width is the font size plus the vertical padding on both sides, which is the
        // side of ImGui's square checkbox.
        ImGui::TableSetupColumn("Checkbox", ImGuiTableColumnFlags_WidthFixed,
                                ImGui::GetFontSize() + 2.0f * style.FramePadding.y);
        for (std::size_t g = 0; g < OpenFilesWithRules::kGroupCount; ++g) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(OpenFilesWithRules::kGroups[g].label);
            ImGui::TableNextColumn();
            ImGui::Checkbox(OpenFilesWithRules::kGroups[g].checkboxId, &flags[g]);
        }
        ImGui::EndTable();
    }
    ImGui::Unindent();
    ImGui::Separator();
    // Two equal buttons and the spacing between them fill the row: 308 wide with a spacing of 8
    // gives 150 each.
    const float half = 0.5f * (ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ItemSpacing.x);
    if (ImGui::Button("Register All", ImVec2(half, 0.0f))) flags = OpenFilesWithRules::registerAll(flags);
    ImGui::SameLine();
    if (ImGui::Button("Vexoral only", ImVec2(half, 0.0f))) flags = OpenFilesWithRules::vexoralOnly();
}

void ImGuiLayerOpenFilesWith::accept() {
    const bool written = OpenFilesWithRules::apply(services_.folders, flags, services_.programPath);
    // The caches are refreshed even when apply reports failure, since false says only that
    // something could not be written and other entries may have changed. Both callbacks are tested
    // first because calling an empty std::function throws.
    if (services_.refreshDesktop) services_.refreshDesktop(services_.folders);
    if (!services_.notify) return;
    if (written) services_.notify(kNotificationSuccess, "File formats have been updated.");
    else services_.notify(kNotificationError, "The file formats could not be registered with the desktop.");
}
