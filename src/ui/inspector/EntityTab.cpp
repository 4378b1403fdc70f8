/*
 * Runs an inspector page: it loads, draws and commits the property rows section by section, and
 * offers a combo to switch to another entity. Sections and their rows sit in two parallel vectors
 * that addSection grows together. Combo entries are cached and listed again when the ids differ,
 * either with labels made at once by rebuildEntries or left empty by listEntries until they are
 * needed. A flag records which of the two filled the list, and drawEntityList follows it when it
 * looks for the selected label.
 */
#include "ui/inspector/EntityTab.h"

#include "scene/EntityHandle.h"
#include "ui/shell/ImGuiCompat.h"
#include "ui/shell/ItemTooltip.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <utility>

std::string upperCasedSectionName(std::string_view name) {
    std::string upper(name);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // Plain byte arithmetic, independent of the locale: 'b' is 98, and 98 - 97 + 65 gives 66, 'B'.
    // Bytes of multi-byte UTF-8 characters lie outside a to z and pass through.
    return upper;
}

EntityTab::EntityTab(std::string title, std::int32_t kind, std::string identifier)
    : title(std::move(title)), identifier(std::move(identifier)), kind(kind) {}

EntityTab& EntityTab::addSection(std::string_view name, std::int32_t flags) {
    sections.push_back({upperCasedSectionName(name), flags});
    // An empty row list is added with each section, so that index i means the same section in both
    // vectors and addRow has a back() to append to.
    sectionRows.emplace_back();
    return *this;
}

void EntityTab::setEntity(Structure& structure, std::uint32_t id) {
    // Stored before the rows load, and read later by rebuildEntries and drawEntityList to find the
    // selected entry. Hidden rows are loaded as well.
    entity = id;
    for (auto& rows : sectionRows)
        for (auto& row : rows) row->load(structure, id);
}

bool EntityTab::commitAll(Structure& structure, std::uint32_t id) {
    bool committed = false;
    std::uint16_t kind = 0;
    for (auto& rows : sectionRows)
        for (auto& row : rows) {
            // The loop doesn't stop at the first success, since every row must get its chance to
            // commit.
            if (!row->commit(structure, id)) continue;
            // Once two kinds differ the result stays 0: kinds 3, 3 give 3, while 3, 5, 5 give 3,
            // then 0, then 0 again, because 0 never equals the next non-zero kind. The committed
            // test lets the first row set the kind.
            kind = committed && kind != row->undoKind ? 0 : row->undoKind;
            committed = true;
        }
    committedKind = kind;
    return committed;
}

void EntityTab::draw(Structure& structure, std::uint32_t id) {
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::Indent();
    // The open tree node already indents by IndentSpacing, so that amount is subtracted here. With
    // a font size of 13, frame padding 4, indent spacing 21 and window padding 8 this gives 13 +
    // 12 - 21 + 4 = 8.
    const float rowIndent = ImGui::GetFontSize() + 3.0f * style.FramePadding.x - style.IndentSpacing +
                            0.5f * style.WindowPadding.x;
    for (std::size_t i = 0; i < sections.size() && i < sectionRows.size(); ++i) {
        ImGuiWindow* window = ImGui::GetCurrentWindow();
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + window->DC.Indent.x - 0.5f * style.WindowPadding.x);
        if (window->SkipItems) continue;
        const Section& section = sections[i];
        const ImGuiTreeNodeFlags flags = section.flags | ImGuiTreeNodeFlags_Selected | ImGuiTreeNodeFlags_Framed |
                                         ImGuiTreeNodeFlags_FramePadding | ImGuiTreeNodeFlags_SpanAvailWidth;
        const bool open = ImGui::TreeNodeEx(section.name.c_str(), flags);
        // The title starts after the arrow: a header narrower than it gives it in a tooltip.
        showWholeTextWhenCut(section.name, ImGui::GetItemRectSize().x - ImGui::GetFontSize() - 4.0f * style.FramePadding.x);
        // A closed node pushes nothing, so TreePop and the matching Unindent are reached only for
        // an open one.
        if (!open) continue;
        ImGui::Indent(rowIndent);
        ImGui::Dummy(ImVec2(0.0f, 2.0f));
        for (auto& row : sectionRows[i])
            if (row->visible || row->alwaysDraw) row->draw(structure, id);
        ImGui::Unindent(rowIndent);
        ImGui::TreePop();
    }
    ImGui::Unindent();
}

bool EntityTab::entriesMatch(const std::vector<std::uint32_t>& entityIds) const {
    if (entries.size() != entityIds.size()) return false;
    // Order counts too: ids 4, 7 don't match entries 7, 4, which keeps the numbers in the labels
    // in step with the list.
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].entity != entityIds[i]) return false;
    return true;
}

namespace {

std::string entryLabelOf(Structure& structure, std::uint32_t id, std::size_t number) {
    // ImGui hides what follows ## but uses it for the item's id, so two entities both named C1
    // stay distinct as C1##Entry1 and C1##Entry2.
    return fmt::format("{:s}##Entry{:d}", EntityHandle(&structure, id).name(), number);
}

} // namespace

void EntityTab::rebuildEntries(Structure& structure, const std::vector<std::uint32_t>& entityIds) {
    entries.clear();
    entries.reserve(entityIds.size());
    entriesNamedLater_ = false;
    std::size_t n = 0;
    for (std::uint32_t id : entityIds) {
        std::string label = entryLabelOf(structure, id, ++n);
        // The label has to be copied before the next line moves it into the entry.
        if (id == entity) selectedEntryLabel = label;
        entries.push_back({std::move(label), id});
    }
}

void EntityTab::listEntries(const std::vector<std::uint32_t>& entityIds) {
    entries.clear();
    entries.reserve(entityIds.size());
    for (std::uint32_t id : entityIds) entries.push_back({std::string(), id});
    entriesNamedLater_ = true;
}

const std::string& EntityTab::entryLabel(Structure& structure, std::size_t index) {
    Entry& e = entries[index];
    // Empty means not named yet. A finished label always contains ##Entry, so even a nameless
    // entity is named just once. The index must lie within entries, and the returned reference
    // lasts only until entries changes.
    if (e.label.empty()) e.label = entryLabelOf(structure, e.entity, index + 1);
    return e.label;
}

void EntityTab::drawEntityList(Structure& structure, const std::vector<std::uint32_t>& entityIds,
                               const std::function<void(std::uint32_t)>& onChoose) {
    if (!showEntityList || listTitle.empty()) return;
    separatorText(listTitle.c_str());
    ImGui::Indent();
    ImGui::PushItemWidth(ImGui::GetContentRegionAvail().x);
    if (!entriesMatch(entityIds)) listEntries(entityIds);
    if (entriesNamedLater_) {
        // The entity's entry is looked for where it stood last, else along the list.
        if (selectedIndex_ >= entries.size() || entries[selectedIndex_].entity != entity) {
            // The size serves as the mark for not found. If the search fails, the test below
            // clears the preview text instead of indexing past the end.
            selectedIndex_ = entries.size();
            for (std::size_t i = 0; i < entries.size(); ++i)
                if (entries[i].entity == entity) {
                    selectedIndex_ = i;
                    break;
                }
        }
        if (selectedIndex_ < entries.size())
            selectedEntryLabel = entryLabel(structure, selectedIndex_);
        else
            selectedEntryLabel.clear();
    }
    if (ImGui::BeginCombo(fmt::format("##{:s}List", listTitle).c_str(), selectedEntryLabel.c_str())) {
        bool chosen = false;
        // A list of 10^5 atoms opens at once: only the visible items are submitted, and
        // named when they first show.
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(entries.size()));
        while (clipper.Step())
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                const std::size_t at = static_cast<std::size_t>(i);
                const std::string& label = entriesNamedLater_ ? entryLabel(structure, at) : entries[at].label;
                if (ImGui::Selectable(label.c_str(), false)) {
                    onChoose(entries[at].entity);
                    chosen = true;
                }
                if (label == selectedEntryLabel) ImGui::SetItemDefaultFocus();
            }
        // Clearing waits until the loop is over, because label refers into entries and the clipper
        // still counts on their number. The emptied cache no longer matches the ids, so the next
        // draw lists them again.
        if (chosen) entries.clear();
        ImGui::EndCombo();
    }
    ImGui::PopItemWidth();
    ImGui::Unindent();
}
