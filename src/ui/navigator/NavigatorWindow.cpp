/*
 * Draws the scene tree window: a structure combo, a filter box with a settings popup, and one
 * table whose rows come from the sections. A frame runs from onImGuiRender, which settles which
 * structure is shown, into drawTree, which sets the shared dimmed colour and counter and then lets
 * the sections draw in order. Sections reach back through their navigator pointer to inspect
 * entities and record undo steps. They also keep a record of the header and rows drawn, refilled
 * as the table is drawn.
 */
#include "ui/navigator/NavigatorWindow.h"

#include "appcore/AppContext.h"
#include "appcore/StructureList.h"
#include "commands/Events.h"
#include "scene/Structure.h"
#include "ui/shell/ActiveStructure.h"
#include "ui/shell/DocumentEdits.h"
#include "ui/shell/EnqueueEvent.h"
#include "ui/shell/IconButtons.h"
#include "ui/shell/ItemTooltip.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/PropertyRows.h"
#include "ui/shell/StructureSelector.h"

#include "ui/navigator/SceneTreeRows.h"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <mutex>

// Built from a live structure, a stamp never equals a default-constructed one, whose structure
// pointer is null, so a section that starts with a default stamp derives its data on first use.
DocumentStamp documentStamp(Structure& structure, const std::string& filter) {
    DocumentStamp stamp;
    stamp.structure = &structure;
    {
        // Guards the generation alone; the lock is released before the undo history is read.
        std::lock_guard lock(structure.entityLists.updateMutex);
        stamp.generation = structure.entityLists.generation;
    }
    stamp.pushes = structure.undoHistory.pushesSoFar();
    stamp.position = structure.undoHistory.currentPosition();
    stamp.filter = filter;
    return stamp;
}

// Sections are made last, once mainWindow and structures are set, because they receive this
// navigator while it is still being constructed. The list may still be null here when there is no
// application context; rendering then shows the empty state.
ImGuiLayerNavigator::ImGuiLayerNavigator(LayerStack* owner, StructureList* list)
    : PersistentLayer(owner, LayerTypeId::Navigator, 97, kWindowName), structures(list) {
    mainWindow = owner ? owner->owner() : nullptr;
    if (!structures)
        if (AppContext* app = currentAppContext()) structures = &app->structures;
    sections = makeSceneTreeSections(this);
}

// Destroys the sections from last to first while the navigator's other members still exist; a
// vector's own destructor does not promise that order.
ImGuiLayerNavigator::~ImGuiLayerNavigator() {
    while (!sections.empty()) sections.pop_back();
}

std::unique_ptr<ImGuiLayerNavigator> makeNavigatorLayer(LayerStack& stack) {
    return std::make_unique<ImGuiLayerNavigator>(&stack);
}

// Without a main window there is no queue to post to, so the request is dropped.
void ImGuiLayerNavigator::inspect(std::uint32_t entity, std::uint32_t target) const {
    if (!mainWindow) return;
    InspectEntityEvent event;
    event.structure = structure;
    event.entity = entity;
    event.kind = target;
    enqueueEvent(*mainWindow, std::move(event));
}

void ImGuiLayerNavigator::pushUndo(std::uint16_t kind) const {
    if (kind == static_cast<std::uint16_t>(SnapshotKind::Selection))
        recordSelectionChange(mainWindow, structure);
    else
        recordDocumentEdit(mainWindow, structure, static_cast<SnapshotKind>(kind));
}

// The returned callable holds this navigator by raw pointer and must not outlive it. The change
// runs first, so the undo step is recorded after the new state is in place. An empty change throws
// when called, as it is not tested.
std::function<void()> ImGuiLayerNavigator::recorded(std::function<void()> change, SnapshotKind kind) const {
    return [this, change = std::move(change), kind] {
        change();
        pushUndo(static_cast<std::uint16_t>(kind));
    };
}

// Clears the rows of the previous draw, so noteRow calls belong after it.
bool SceneTreeSection::header(const std::string& label, bool dimmed) {
    headerLabel = label;
    rowTexts.clear();
    rowPoints.clear();
    const bool open = sceneTreeSectionHeader(label.c_str(), dimmed, false, navigator->dimmedTextColor);
    // GetItemID refers to the last submitted item, so this has to follow the header node before
    // anything else is drawn.
    headerId = ImGui::GetItemID();
    headerWindow = ImGui::GetCurrentWindow();
    return open;
}

// Reads the cursor, so it has to run before the row's node moves it on. With a 13 pixel font and a
// 19 pixel frame height, the point lies 26 pixels right of the cursor and 9.5 below it.
void SceneTreeSection::noteRow(std::string_view text) {
    rowTexts.emplace_back(text);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    rowPoints.push_back(ImVec2(at.x + 2.0f * ImGui::GetFontSize(), at.y + 0.5f * ImGui::GetFrameHeight()));
}

namespace {

// Widths are rounded up before the maximum is taken. Glyphs of 12.3 and 14.1 pixels with a padding
// of 4 and a spacing of 8 give 15 + 8 + 8 = 31.
float glyphColumnWidth(const char* a, const char* b = nullptr) {
    const ImGuiStyle& style = ImGui::GetStyle();
    float w = std::ceil(ImGui::CalcTextSize(a).x);
    if (b) w = std::max(w, std::ceil(ImGui::CalcTextSize(b).x));
    return w + 2.0f * style.FramePadding.x + style.ItemSpacing.x;
}

} // namespace

void ImGuiLayerNavigator::onImGuiRender() {
    firstFrame = false;
    if (focusRequested) {
        // Applies to the next window begun, so it must come before beginTiledWindow; clearing the
        // flag makes the request act once.
        ImGui::SetNextWindowFocus();
        focusRequested = false;
    }
    bool open = true;
    TiledLayout& layout = stack->tiledLayout;
    if (layout.beginTiledWindow(kWindowName, &open, 0)) {
        const std::vector<StructureList::FileInfo> files =
            structures ? structures->fileInfos() : std::vector<StructureList::FileInfo>{};
        if (files.empty()) {
            drawEmptyStateMessage("No structure active", "");
        } else {
            // A non-empty file list implies that structures is not null, so it is used unchecked
            // from here on.
            structure = structures->currentStructure();
            const StructureChoice choice = structureListCombo(files, structure, ImGui::GetContentRegionAvail().x);
            showDelayedItemTooltip("Structure selection");
            // An expired choice, or the structure already shown, changes nothing and leaves the
            // filter text alone.
            if (const std::shared_ptr<Structure> chosen = choice.structure.lock();
                chosen && chosen != structure.lock()) {
                setActiveStructure(*structures, mainWindow, choice.file, chosen, true);
                // Updated at once so that the rest of this frame already draws the chosen
                // structure, with an empty filter.
                structure = chosen;
                filterText.clear();
            }
            // The shared pointer keeps the structure alive until drawTree returns, since the
            // member itself is only a weak reference.
            if (const std::shared_ptr<Structure> shown = structure.lock())
                drawTree(*shown);
            else
                drawEmptyStateMessage("No structure active", "");
        }
    }
    // Runs whether or not the window's content was drawn.
    layout.endTiledWindow();
    if (!open) closed = true;
}

void ImGuiLayerNavigator::drawTree(Structure& shown) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float buttons = glyphColumnWidth("\uf014") + glyphColumnWidth("\uf013");
    // Leaves room for the two buttons but never goes below 40 pixels: 300 available less 62 gives
    // 238, while 80 less 62 would give 18 and becomes 40.
    ImGui::PushItemWidth(std::max(40.0f, ImGui::GetContentRegionAvail().x - buttons));
    ImGui::InputTextWithHint("##InputFilter", "\uf002 Search Filter", &filterText);
    ImGui::PopItemWidth();
    ImGui::SameLine();
    deleteButton([this] { filterText.clear(); }, "clearFilter", !filterText.empty(), "Clears the filter");
    ImGui::SameLine();
    // Popup ids depend on the ID stack, so OpenPopup and BeginPopup must run at the same level of
    // it.
    settingsButton([] { ImGui::OpenPopup("##NavigatorSettings"); }, "settingsStructureButton", true,
                   "Shows the settings");
    if (ImGui::BeginPopup("##NavigatorSettings", ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                                     ImGuiWindowFlags_NoSavedSettings)) {
        if (ImGui::MenuItem("Colored Items", nullptr, coloredItems)) coloredItems = !coloredItems;
        if (ImGui::MenuItem("Hovering Indicator", nullptr, hoveringIndicator)) hoveringIndicator = !hoveringIndicator;
        if (ImGui::MenuItem("Show Empty Groups", nullptr, showEmptyGroups)) showEmptyGroups = !showEmptyGroups;
        ImGui::EndPopup();
    }
    // Pushed before the table begins, because BeginTable reads the cell padding; popped after the
    // child window ends.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(2.0f, 4.0f));
    if (ImGui::BeginChild("##sceneHierarchyFrame", ImVec2(0.0f, 0.0f), false, ImGuiWindowFlags_NoScrollbar)) {
        const ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_NoSavedSettings |
                                      ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersOuterH |
                                      ImGuiTableFlags_BordersInnerV | ImGuiTableFlags_BordersOuterV |
                                      ImGuiTableFlags_NoBordersInBody | ImGuiTableFlags_SizingStretchProp |
                                      ImGuiTableFlags_ScrollY;
        if (ImGui::BeginTable("##sceneHierarchyTable", 4, flags, ImGui::GetContentRegionAvail())) {
            // Keeps the header row in place while the body scrolls; it must be set before the
            // first row is submitted.
            ImGui::TableSetupScrollFreeze(0, 1);
            ImGui::TableSetupColumn("Category", ImGuiTableColumnFlags_WidthStretch | ImGuiTableColumnFlags_NoHide);
            ImGui::TableSetupColumn("##F", ImGuiTableColumnFlags_WidthFixed,
                                    glyphColumnWidth("\uf05b"));
            // Measured for both glyphs of the toggle, so either state fits the same fixed width.
            ImGui::TableSetupColumn("S##S", ImGuiTableColumnFlags_WidthFixed, glyphColumnWidth("\uf05d", "\uf10c"));
            ImGui::TableSetupColumn("V##V", ImGuiTableColumnFlags_WidthFixed, glyphColumnWidth("\uf06e", "\uf2a8"));
            tableHeadersRowRightAligned(4, 0.0f);
            ImVec4 dimmed = style.Colors[ImGuiCol_Text];
            // Half the text colour's opacity, so 1.0 becomes 0.5. It is computed before the
            // sections draw because their headers read it.
            dimmed.w = std::clamp(dimmed.w * 0.5f, 0.0f, 1.0f);
            dimmedTextColor = ImGui::ColorConvertFloat4ToU32(dimmed);
            sectionIdCounter = 0;
            // With no indentation, opened nodes leave their child rows starting at the same left
            // edge.
            ImGui::PushStyleVar(ImGuiStyleVar_IndentSpacing, 0.0f);
            for (const auto& section : sections) {
                // Cleared here as well as in header(), since a section that draws no header this
                // frame would otherwise keep its old label and rows.
                section->headerLabel.clear();
                section->rowTexts.clear();
                section->rowPoints.clear();
                section->draw(shown);
            }
            ImGui::PopStyleVar();
            // EndTable belongs only to a BeginTable that returned true, whereas EndChild below is
            // required in either case.
            ImGui::EndTable();
        }
    }
    ImGui::EndChild();
    ImGui::PopStyleVar();
}
