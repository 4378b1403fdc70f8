/*
 * Gives the list and analysis windows their common frame-by-frame drawing and their way of writing
 * to a document. A tool window runs its content through drawTiledToolWindow, and
 * drawStructureToolWindow adds a structure locked for the length of that call. A list window gets
 * its structure from listWindowStructure, draws its rows, and passes the resulting requests to
 * applyListSelection, which changes the registry under its mutex. The windows hold structures by
 * weak reference, so each helper locks that reference before using it and shows an empty state
 * when nothing is left. Text leaves through the clipboard or through a save event queued on the
 * main window.
 */
#include "ui/analysis/AnalysisWindowSupport.h"

#include "ui/analysis/BackgroundJob.h"

#include "ui/analysis/MultiSelect.h"
#include "ui/settings/SettingsWidgets.h"
#include "appcore/AppContext.h"
#include "commands/Events.h"
#include "io/native/Clipboard.h"
#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/Tags.h"
#include "ui/shell/ActiveStructure.h"
#include "ui/shell/PersistentLayers.h"
#include "ui/shell/PropertyRows.h"
#include "ui/shell/StructureSelector.h"
#include "ui/shell/ImGuiCompat.h"
#include "ui/shell/ItemTooltip.h"
#include "ui/shell/NotificationCenter.h"
#include "ui/shell/UiContext.h"
#include "ui/shell/TableFit.h"

#include <QString>
#include <imgui.h>

#include <algorithm>
#include <mutex>
#include <shared_mutex>

void analysisTooltip(std::string_view text) { showDelayedItemTooltip(text); }

bool analysisHoverDelayPassed() { return isItemHoveredDelayed(ImGuiHoveredFlags_AllowWhenDisabled); }

bool drawFilterInput(const char* id, std::string& filter) {
    return SettingsWidgets::inputText(id, filter, "\xef\x80\x82 Search Filter");
}

bool listEscapePressed() {
    return ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) && !ImGui::GetIO().WantTextInput &&
           isNamedKeyPressed(ImGuiKey_Escape, false);
}

void textRightAligned(std::string_view text) {
    const float width = ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
    // The width is noted before the room is checked, so text too wide for its cell is reported as
    // well.
    noteCellTextWidth(width);
    const float room = ImGui::GetContentRegionAvail().x;
    // With 100 pixels of room and a text 60 wide, the cursor moves 40 to the right. Text wider
    // than the room starts at the left edge instead of moving back into the previous cell.
    if (room > width) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + room - width);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
}

std::vector<AtomListRules::SortColumn> sortColumnsOf(const ImGuiTableSortSpecs& sorting) {
    std::vector<AtomListRules::SortColumn> out;
    for (int n = 0; n < sorting.SpecsCount; ++n) {
        const ImGuiTableColumnSortSpecs& c = sorting.Specs[n];
        // Unsorted columns are left out, so the result can be empty; rowBefore then orders rows by
        // their tie-break alone.
        if (c.SortDirection == ImGuiSortDirection_None) continue;
        out.push_back({static_cast<std::int32_t>(c.ColumnUserID), c.SortDirection == ImGuiSortDirection_Ascending});
    }
    return out;
}

void copyToClipboard(LayerStack& stack, const std::string& text, const char* message) {
    // The clipboard is set before the window is looked up, so the text is copied even when no UI
    // context exists to show the notice.
    if (text.empty() || !setClipboardText(text)) return;
    MainWindowServices* window = stack.owner();
    UIContext* ui = window ? window->uiContext() : nullptr;
    if (ui == nullptr) return;
    Notification note;
    note.text = message;
    note.displayTimeMs = 2000;
    note.kind = kNotificationSuccess;
    ui->notifications().push(std::move(note));
}

void saveTextFile(LayerStack& stack, const char* title, const std::string& text) {
    ShowSaveFileDialogEvent event;
    event.title = title;
    event.bytes.assign(text.begin(), text.end());
    event.nameFilters = {QStringLiteral("Text File (*.txt)"), QStringLiteral("All Files (*.*)")};
    event.notify = 1;
    raiseAnalysisEvent(stack, std::move(event));
}

void drawJobProgress(float progress, const char* text) {
    // A height of 0 makes ImGui use its default frame height; the width fills what is left of the
    // row.
    ImGui::ProgressBar(progress, ImVec2(ImGui::GetContentRegionAvail().x, 0.0f), text);
}

void drawTiledToolWindow(PersistentLayer& layer, const std::function<void()>& content) {
    // ImGui applies this focus to the next window begun, so it has to come before
    // beginTiledWindow. Clearing the flag makes one request take the focus once, not on every
    // frame.
    if (layer.focusRequested) {
        ImGui::SetNextWindowFocus();
        layer.focusRequested = false;
    }
    bool open = true;
    TiledLayout& layout = layer.stack->tiledLayout;
    if (layout.beginTiledWindow(layer.windowName().c_str(), &open)) content();
    // The end call runs even when the begin call returned false and the content was skipped; keep
    // the two paired.
    layout.endTiledWindow();
    // The close box just flags the layer, which is still in use by this call and its caller.
    if (!open) layer.closed = true;
    layer.firstFrame = false;
}

void drawStructureToolWindow(PersistentLayer& layer, std::weak_ptr<Structure>& structure,
                             const std::function<void(Structure&)>& content) {
    AppContext* app = currentAppContext();
    // This writes to the caller's reference, so the window stays with the replacement from then
    // on. A structure that is still alive is kept even when another one becomes current.
    if (structure.expired() && app) structure = app->structures.currentStructure();
    // The shared pointer outlives the content callback, so the structure cannot be destroyed while
    // it is being drawn.
    const std::shared_ptr<Structure> s = structure.lock();
    drawTiledToolWindow(layer, [&] {
        if (!s) drawEmptyStateMessage("No structure active", "");
        else content(*s);
    });
}

std::shared_ptr<Structure> listWindowStructure(std::weak_ptr<Structure>& structure, bool& rowsDirty,
                                               const std::function<void()>& reset) {
    AppContext* app = currentAppContext();
    const std::vector<StructureList::FileInfo> files = app ? app->structures.fileInfos() : std::vector<StructureList::FileInfo>{};
    if (files.empty()) {
        drawEmptyStateMessage("No structure active", "");
        rowsDirty = true;
        return nullptr;
    }
    const std::weak_ptr<Structure> current = app->structures.currentStructure();
    // Two weak pointers share an owner when neither orders before the other. Unlike a comparison
    // of locked pointers, this also tells an expired reference from an empty one. The reset runs
    // before the reference changes here but after it in the combo branch below, so a callback must
    // not depend on which structure the reference names.
    if (current.owner_before(structure) || structure.owner_before(current)) {
        reset();
        structure = current;
    }
    const StructureChoice choice = structureListCombo(files, structure, ImGui::GetContentRegionAvail().x);
    analysisTooltip("Structure selection");
    if (std::shared_ptr<Structure> chosen = choice.structure.lock(); chosen && chosen != structure.lock()) {
        // The choice has to become the current structure, or the comparison above would switch the
        // window back on the next frame.
        setActiveStructure(choice.file, choice.structure, true);
        structure = choice.structure;
        reset();
    }
    std::shared_ptr<Structure> s = structure.lock();
    if (!s) {
        drawEmptyStateMessage("No structure active", "");
        // Rows built for the lost structure must not be reused once another one appears.
        rowsDirty = true;
    }
    return s;
}

void applyListSelection(Structure& s, const std::vector<std::uint32_t>& rows, const std::vector<SelectionRequest>& requests) {
    if (requests.empty()) return;
    bool changed = false;
    {
        std::unique_lock lock(s.registryMutex);
        // Requests are applied in order, so a later one overrides an earlier one: clearing all
        // rows and then selecting row 5 leaves just row 5 selected.
        for (const SelectionRequest& q : requests) {
            const std::int64_t first = q.all ? 0 : q.first;
            // Both ends are inclusive and cut to the rows: with 10 rows, a request for 8 to 14
            // touches rows 8 and 9. The signed arithmetic makes the last index -1 for an empty
            // list, so the loop does not run, where an unsigned size would wrap around.
            const std::int64_t last = std::min<std::int64_t>(q.all ? std::int64_t(rows.size()) - 1 : q.last, std::int64_t(rows.size()) - 1);
            for (std::int64_t n = std::max<std::int64_t>(first, 0); n <= last; ++n) {
                const std::uint32_t id = rows[std::size_t(n)];
                const ecs::Entity e = toEntity(id);
                // The rows may be older than the registry, so ids whose entity has gone are
                // skipped, and validity is tested before any component is looked up.
                if (isNullEntity(id) || !s.registry.valid(e) || !s.registry.contains<Scene::SelectableComponent>(e)) continue;
                const bool selected = s.registry.contains<Scene::SelectedComponent>(e);
                if (selected == q.selected) continue;
                if (selected) s.registry.remove<Scene::SelectedComponent>(e);
                else s.registry.emplace<Scene::SelectedComponent>(e);
                changed = true;
            }
        }
    }
    // The block above has released registryMutex by now, as the lock order demands before the
    // lists' own mutex is taken. Requests that change nothing leave the lists unmarked.
    if (changed) s.entityLists.markSelectionChanged();
}
