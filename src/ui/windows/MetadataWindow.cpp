/*
 * Draws a filterable two-column table of the current structure's metadata and connects it to the
 * rest of the program. While visible, the window asks its services for the loaded files and the
 * current structure, copies that structure's entries under a shared lock when the count or the
 * structure differs, and draws from the copy with no lock held. The rows are views into that copy,
 * so a new copy has to clear them before anything draws again. Links, exports and structure picks
 * leave through the service callbacks, which programMetadataServices turns into queued events or a
 * change of the active structure.
 */
#include "ui/windows/MetadataWindow.h"

#include "appcore/AppContext.h"
#include "commands/Events.h"
#include "commands/MainWindowServices.h"
#include "environment/SettingsStore.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "ui/settings/SettingsWidgets.h"
#include "ui/shell/ActiveStructure.h"
#include "ui/shell/EnqueueEvent.h"
#include "ui/shell/IconButtons.h"
#include "ui/shell/ImGuiCompat.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/PropertyRows.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <shared_mutex>
#include <utility>

namespace {

// A private-use code point, so it shows as an icon only with a font that supplies that glyph.
constexpr const char* kSearchIcon = "\uf002";

// Takes the lock just long enough to read the size, which lets the window check for changes
// without copying the entries.
std::size_t metadataCount(Structure& shown) {
    Scene::MetadataContext* metadata = shown.metadataContext();
    std::shared_lock lock(*metadata->mutex);
    return metadata->entries.size();
}

// Attaches to the item submitted last, so it has to follow the cell's text directly. The id is
// passed in because plain text has no ImGui id of its own. The std::string temporaries supply the
// terminating null that SetClipboardText needs and a view may lack.
void copyMenu(const char* id, const MetadataRules::Row& row) {
    if (!ImGui::BeginPopupContextItem(id)) return;
    if (ImGui::MenuItem("Copy Key")) ImGui::SetClipboardText(std::string(row.first).c_str());
    if (ImGui::MenuItem("Copy Value")) ImGui::SetClipboardText(std::string(row.second).c_str());
    if (ImGui::MenuItem("Copy Both")) ImGui::SetClipboardText(MetadataRules::copyBothText(row.first, row.second).c_str());
    ImGui::EndPopup();
}

// Passes both ends of the view, so no terminating null is needed, and a '%' in the metadata prints
// as it is.
void text(std::string_view line) { ImGui::TextUnformatted(line.data(), line.data() + line.size()); }

} // namespace

// The callbacks look up the application or main window at each call instead of keeping a pointer,
// so with none present they return empty results or drop the request. The two web bases are read
// once here; a layer already built keeps the values it was given.
MetadataWindowServices programMetadataServices() {
    MetadataWindowServices services;
    services.files = []() -> std::vector<StructureList::FileInfo> {
        AppContext* app = currentAppContext();
        return app ? app->structures.fileInfos() : std::vector<StructureList::FileInfo>{};
    };
    services.currentStructure = []() -> std::weak_ptr<Structure> {
        AppContext* app = currentAppContext();
        return app ? app->structures.currentStructure() : std::weak_ptr<Structure>{};
    };
    services.activate = [](const StructureChoice& choice) { setActiveStructure(choice.file, choice.structure, true); };
    services.openUrl = [](const std::string& url) {
        if (MainWindowServices* window = currentMainWindowServices()) enqueueEvent(*window, OpenUrlEvent{url});
    };
    services.requestSaveFile = [](ShowSaveFileDialogEvent event) {
        if (MainWindowServices* window = currentMainWindowServices()) enqueueEvent(*window, std::move(event));
    };
    SettingsStore& store = SettingsStore::instance();
    services.doiResolver = store.readString("Metadata", "DoiResolver", MetadataRules::kDefaultDoiResolver);
    services.codHost = store.readString("Metadata", "CodHost", MetadataRules::kDefaultCodHost);
    return services;
}

std::unique_ptr<ImGuiLayerMetadata> makeMetadataLayer(LayerStack& stack) {
    return std::make_unique<ImGuiLayerMetadata>(&stack, programMetadataServices());
}

ImGuiLayerMetadata::ImGuiLayerMetadata(LayerStack* owner, MetadataWindowServices services)
    : PersistentLayer(owner, LayerTypeId::Metadata, 151, kWindowName), services_(std::move(services)) {}

// Replaces the snapshot while holding the shared lock. The old rows point into the strings just
// replaced, so they are cleared at once, and dirty makes drawTable build new ones. copiedFrom_
// records the source, which the entry count alone cannot identify.
void ImGuiLayerMetadata::copyEntries(const std::shared_ptr<Structure>& shown) {
    Scene::MetadataContext* metadata = shown->metadataContext();
    std::shared_lock lock(*metadata->mutex);
    entries = MetadataRules::sortedEntries(metadata->entries);
    rows.clear();
    dirty = true;
    copiedFrom_ = shown;
}

void ImGuiLayerMetadata::onImGuiRender() {
    // The focus request has to be made before the window begins, and it is used up so that later
    // frames don't take the focus again.
    if (focusRequested) {
        ImGui::SetNextWindowFocus();
        focusRequested = false;
    }
    firstFrame = false;
    bool open = true;
    TiledLayout& layout = stack->tiledLayout;
    const bool shownWindow = layout.beginTiledWindow(windowName().c_str(), &open);
    if (shownWindow) {
        const std::vector<StructureList::FileInfo> files = services_.files ? services_.files() : decltype(files){};
        // The early exits end the tiled window themselves, as the begin call needs its end on
        // every path. They also set dirty, so the rows are filtered afresh once there is a
        // structure to show.
        if (files.empty()) {
            drawEmptyStateMessage("No structure active", "");
            layout.endTiledWindow();
            dirty = true;
            return;
        }
        if (services_.currentStructure) structure = services_.currentStructure();
        const StructureChoice choice = structureListCombo(files, structure, ImGui::GetContentRegionAvail().x);
        // An empty choice means nothing was picked. If the previous structure is gone, its lock
        // gives null, and any valid pick counts as a change.
        if (std::shared_ptr<Structure> picked = choice.structure.lock(); picked && picked != structure.lock()) {
            if (services_.activate) services_.activate(choice);
            // Set here as well as through activate, so this frame already draws the picked
            // structure. The filter typed for the former one is dropped with it.
            structure = picked;
            filter.clear();
            appliedFilter = kNothingApplied;
            copyEntries(picked);
        }
        ImGui::Dummy(ImVec2(0.0f, 2.0f));
        const std::shared_ptr<Structure> shown = structure.lock();
        if (!shown) {
            drawEmptyStateMessage("No structure active", "");
            layout.endTiledWindow();
            dirty = true;
            return;
        }
        // Another structure's entries may be as many as the shown one's.
        const std::size_t count = metadataCount(*shown);
        // With 12 entries in both the old and the new structure the counts agree, and only the
        // second test triggers the copy. An expired source locks to null, which also differs from
        // shown.
        if (count != entries.size() || copiedFrom_.lock() != shown) copyEntries(shown);
        if (count == 0) {
            ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
            ImGui::TextUnformatted("No metadata available for this structure.");
            ImGui::PopStyleColor();
        } else {
            drawTable();
        }
    }
    // Runs even when beginTiledWindow returned false and nothing was drawn.
    layout.endTiledWindow();
    if (!open) closed = true;
}

// Draws the filter line first and filters afterwards, so a keystroke or a click on the clear
// button affects the table in the same frame.
void ImGuiLayerMetadata::drawTable() {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float clearWidth = std::ceil(ImGui::CalcTextSize("\uf00d").x) + 2.0f * style.FramePadding.x;
    // Leaves room for the clear button beside the input. With 300 pixels available, a 24 pixel
    // button and 8 of spacing, the input gets 268; in a very narrow window it keeps 40.
    ImGui::SetNextItemWidth(std::max(40.0f, ImGui::GetContentRegionAvail().x - clearWidth - style.ItemSpacing.x));
    const std::string hint = std::string(kSearchIcon) + " Search Filter";
    SettingsWidgets::inputText("##InputFilter", filter, hint.c_str());
    ImGui::SameLine();
    deleteButton([this] { filter.clear(); }, "clearFilter", !filter.empty(), "Clears the filter");
    ImGui::Dummy(ImVec2(0.0f, 2.0f));

    // Filtering is skipped while neither entries nor filter changed. appliedFilter starts as a
    // marker text, not an empty string, so even an empty filter counts as not yet applied.
    if (dirty || filter != appliedFilter) {
        rows = MetadataRules::filterRows(entries, filter);
        appliedFilter = filter;
        dirty = false;
    }
    constexpr ImGuiTableFlags kFlags = ImGuiTableFlags_Resizable | ImGuiTableFlags_NoSavedSettings |
                                       ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersOuterH |
                                       ImGuiTableFlags_BordersInnerV | ImGuiTableFlags_BordersOuterV |
                                       ImGuiTableFlags_NoBordersInBody | ImGuiTableFlags_ScrollY;
    // EndTable may be called only when BeginTable returned true, hence the plain return.
    if (!ImGui::BeginTable("##metadataTable", 2, kFlags)) return;
    ImGui::TableSetupColumn("Key", ImGuiTableColumnFlags_WidthStretch, 0.5f);
    ImGui::TableSetupColumn("Value", ImGuiTableColumnFlags_WidthStretch, 0.5f);
    // Keeps the header row in place while the body scrolls, which works only together with the
    // ScrollY flag.
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableHeadersRow();
    // Submits just the visible rows, which keeps long metadata cheap. The clipper reckons with
    // rows of equal height, one reason for drawPlainCell to show a single line.
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(rows.size()));
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            ImGui::TableNextRow();
            // The cells use the same id strings in each row; the row index keeps their popups and
            // buttons apart.
            ImGui::PushID(i);
            ImGui::TableNextColumn();
            drawKeyCell(rows[static_cast<std::size_t>(i)]);
            ImGui::TableNextColumn();
            drawValueCell(rows[static_cast<std::size_t>(i)]);
            ImGui::PopID();
        }
    }
    ImGui::EndTable();
}

void ImGuiLayerMetadata::drawKeyCell(const MetadataRules::Row& row) {
    text(row.first);
    copyMenu("##ctxMenuA", row);
    // The tooltip repeats the whole key, which a narrow column may cut off.
    if (!row.first.empty() && isItemHoveredDelayed(ImGuiHoveredFlags_AllowWhenDisabled)) {
        ImGui::BeginTooltip();
        text(row.first);
        ImGui::EndTooltip();
    }
}

// Shows the first line only; the full value is in the tooltip and in the copy menu, which both
// work from the whole row.
void ImGuiLayerMetadata::drawPlainCell(const MetadataRules::Row& row) {
    text(MetadataRules::firstLine(row.second));
    copyMenu("##ctxMenuB", row);
    if (ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        // Wraps long values at 35 font heights, for example 560 pixels with a 16 pixel font.
        ImGui::PushTextWrapPos(35.0f * ImGui::GetFontSize());
        text(row.second);
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
}

// Lets classifyValueCell choose the presentation, then draws the row as a button, link, coloured
// figure or text.
void ImGuiLayerMetadata::drawValueCell(const MetadataRules::Row& row) {
    using MetadataRules::ValueCell;
    const auto exportButton = [&](const char* label, const char* title, QStringList filters) {
        // The button is drawn before the service is tested, so without a save service it is still
        // visible but a click does nothing.
        if (!ImGui::Button(label) || !services_.requestSaveFile) return;
        ShowSaveFileDialogEvent event;
        event.title = title;
        // The event gets its own copy of the bytes, because row is only a view and the entries may
        // be replaced before the event is handled.
        event.bytes.assign(row.second.begin(), row.second.end());
        event.nameFilters = std::move(filters);
        event.notify = 1;
        services_.requestSaveFile(std::move(event));
    };
    const ValueCell cell = MetadataRules::classifyValueCell(row.first, row.second);
    switch (cell) {
    case ValueCell::ExportHkl:
        exportButton("Export HKL…", "Export Embedded HKL Data...",
                     {QStringLiteral("HKL File (*.hkl)"), QStringLiteral("All Files (*.*)")});
        return;
    case ValueCell::ExportRes:
        exportButton("Export SHELX RES…", "Export Embedded SHELX RES...",
                     {QStringLiteral("SHELX File (*.res, *.ins)"), QStringLiteral("All Files (*.*)")});
        return;
    case ValueCell::SeveralLines:
        // Drawn before the marker, so the tooltip and copy menu belong to the text and not to the
        // "[…]".
        drawPlainCell(row);
        ImGui::SameLine();
        ImGui::TextDisabled("[…]");
        return;
    case ValueCell::DoiLink:
    case ValueCell::CodLink: {
        const std::optional<std::string> url =
            cell == ValueCell::DoiLink ? MetadataRules::doiAddress(row.second, services_.doiResolver)
                                       : MetadataRules::codAddress(row.second, services_.codHost);
        // A value that is no DOI or code (or a base that is no web address) stays text.
        if (url) SettingsWidgets::textLink(row.second, *url, services_.openUrl);
        else drawPlainCell(row);
        return;
    }
    case ValueCell::Quality: {
        // Dereferenced without a test: this relies on classifyValueCell returning Quality only for
        // rows where qualityBadness yields a number.
        const float w = *MetadataRules::qualityBadness(row.first, row.second);
        ImGui::PushStyleColor(ImGuiCol_Text,
                              MetadataRules::qualityColor(w, ImGui::GetStyleColorVec4(ImGuiCol_WindowBg)));
        text(row.second);
        ImGui::PopStyleColor();
        return;
    }
    // Plain text without the copy menu and tooltip that drawPlainCell adds.
    case ValueCell::Unparsed:
        text(row.second);
        return;
    case ValueCell::Plain:
        drawPlainCell(row);
        return;
    }
}
