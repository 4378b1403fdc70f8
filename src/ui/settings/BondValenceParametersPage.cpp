/*
 * Shows the state of the shared bond valence table and changes it through an import or a clear,
 * writing the table to its file after either. The drawing code reads the table afresh in every
 * frame, so a change shows without any notification. An import runs in two steps: the button asks
 * the services for a file dialog, and the dialog's callback later hands the chosen path back to
 * the page.
 */
#include "ui/settings/BondValenceParametersPage.h"

#include "environment/Logging.h"
#include "environment/SettingsStore.h"
#include "scene/reference/BvsParameterTable.h"
#include "ui/settings/SettingsWidgets.h"
#include "ui/shell/ImGuiCompat.h"
#include "ui/shell/ItemTooltip.h"
#include "ui/shell/NotificationCenter.h"

#include <QString>
#include <QStringList>

#include <fmt/format.h>
#include <imgui.h>

namespace {

// Private-use code points, so the glyphs appear only with a font that defines them.
constexpr const char* kIconImport = "\uf093";
constexpr const char* kIconClear = "\uf014";
// Where the parameter file can be downloaded; a setting, so that a moved page can be
// followed without a new build.
constexpr const char* kLinkGroup = "BondValence";
constexpr const char* kDefaultLinkLabel = "Download page of the bond valence parameters";
constexpr const char* kDefaultLinkUrl = "https://www.iucr.org/resources/data/datasets/bond-valence-parameters";

} // namespace

// Keeps a reference to the services, which must therefore outlive the page. The link's text and
// address are read here and nowhere else, so a changed setting shows once the page is constructed
// again.
BondValenceParametersSettingsPage::BondValenceParametersSettingsPage(const SettingsServices& services)
    : services_(services) {
    SettingsStore& store = SettingsStore::instance();
    linkLabel_ = store.readString(kLinkGroup, "DownloadLinkText", kDefaultLinkLabel);
    linkUrl_ = store.readString(kLinkGroup, "DownloadLink", kDefaultLinkUrl);
}

std::string BondValenceParametersSettingsPage::statusText() {
    const std::size_t count = BvsParameterTable::instance().size();
    return count > 0 ? fmt::format("{:d} BVS parameters found", count) : std::string("No reference data loaded");
}

// A failed write is only reported: the table in memory keeps the import or the clearing, and
// differs from the file until a later write succeeds.
void BondValenceParametersSettingsPage::save() {
    if (!BvsParameterTable::instance().save())
        services_.notifyOf(kNotificationError, fmt::format("The BVS parameters could not be saved to \"{:s}\".",
                                                           BvsParameterTable::filePath()));
}

void BondValenceParametersSettingsPage::importParameters(const std::string& path) {
    // An empty path names no file and ends without a message.
    if (path.empty()) return;
    if (BvsParameterTable::instance().importCif(path)) {
        // Written only after a successful import, so a failed one leaves the file as it was.
        save();
        return;
    }
    const std::string problem = fmt::format("Failed to import BVS parameters from file '{:s}'.", path);
    // The message goes in as an argument, not as the format, so a percent sign in the path is
    // printed as it stands.
    qCWarning(logCategoryApp(), "%s", problem.c_str());
    services_.notifyOf(kNotificationWarning, problem);
}

void BondValenceParametersSettingsPage::clearParameters() {
    BvsParameterTable::instance().clear();
    save();
}

void BondValenceParametersSettingsPage::requestImport() {
    // The service is an optional callback; without it the button does nothing.
    if (!services_.requestLoadFile) return;
    ShowLoadFileDialogEvent event;
    event.title = QStringLiteral("Import BVS Parameters...");
    event.nameFilters = {QStringLiteral("CIF Files (bvparm*.cif)"), QStringLiteral("All files (*.*)")};
    // The answer may come after the page is gone. The callback holds only a weak pointer to self_,
    // which dies with the page, so lock() then fails and the path is dropped; a captured this
    // would dangle.
    event.onPath = [page = std::weak_ptr<BondValenceParametersSettingsPage*>(self_)](const std::string& path) {
        if (const auto alive = page.lock()) (*alive)->importParameters(path);
    };
    event.notify = 1;
    services_.requestLoadFile(std::move(event));
}

void BondValenceParametersSettingsPage::draw() {
    SettingsWidgets::dimmedText("Manage bond valence sum (BVS) reference parameters.");
    ImGui::Spacing();
    separatorText("Description");
    ImGui::Indent();
    ImGui::TextWrapped("%s", "Bond Valence Sum (BVS) calculations require reference parameters to correlate bond lengths "
                             "and oxidation states. The reference parameters cannot be distributed directly with Vexoral "
                             "due to copyright restrictions. You can easily download the parameter file using the link "
                             "below and import it here.");
    ImGui::Spacing();
    SettingsWidgets::textLink(linkLabel_, linkUrl_, services_.openUrl);
    ImGui::Spacing();
    ImGui::Unindent();
    separatorText("Status & Import");
    ImGui::Indent();
    // Half the width left after the indent, measured once so that all rows share one column.
    const float column = 0.5f * ImGui::GetContentRegionAvail().x;

    SettingsWidgets::rowLabel("Status", column);
    const std::string status = statusText();
    if (BvsParameterTable::instance().size() > 0) ImGui::TextUnformatted(status.c_str());
    else SettingsWidgets::dimmedText(status);

    SettingsWidgets::rowLabel("Source File", column);
    const std::string source = BvsParameterTable::instance().source();
    // The comparison is with the literal text "None", so a change of that word in the table must
    // be made here too.
    if (source == "None") SettingsWidgets::dimmedText(source);
    else ImGui::TextUnformatted(source.c_str());

    SettingsWidgets::rowLabel("Parameters", column);
    // In ImGui a width of -FLT_MIN stretches the button to the right edge.
    if (ImGui::Button(fmt::format("{} Import 'bvparm20XX.cif'...", kIconImport).c_str(), ImVec2(-FLT_MIN, 0.0f)))
        requestImport();
    showDelayedItemTooltip("Imports bond valence parameters from a .cif file, e.g. 'bvparm2020.cif'.");
    // This button has no row label, so the cursor is moved by hand to stand below the import
    // button.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + column);
    if (ImGui::Button(fmt::format("{} Clear Parameters", kIconClear).c_str(), ImVec2(-FLT_MIN, 0.0f))) clearParameters();
    showDelayedItemTooltip("Deletes all imported BVS parameters.");
    ImGui::Unindent();
}
