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
    return upper;
}

EntityTab::EntityTab(std::string title, std::int32_t kind, std::string identifier)
    : title(std::move(title)), identifier(std::move(identifier)), kind(kind) {}

EntityTab& EntityTab::addSection(std::string_view name, std::int32_t flags) {
    sections.push_back({upperCasedSectionName(name), flags});
    sectionRows.emplace_back();
    return *this;
}

void EntityTab::setEntity(Structure& structure, std::uint32_t id) {
    entity = id;
    for (auto& rows : sectionRows)
        for (auto& row : rows) row->load(structure, id);
}

bool EntityTab::commitAll(Structure& structure, std::uint32_t id) {
    bool committed = false;
    std::uint16_t kind = 0;
    for (auto& rows : sectionRows)
        for (auto& row : rows) {
            if (!row->commit(structure, id)) continue;
            kind = committed && kind != row->undoKind ? 0 : row->undoKind;
            committed = true;
        }
    committedKind = kind;
    return committed;
}

void EntityTab::draw(Structure& structure, std::uint32_t id) {
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::Indent();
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
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].entity != entityIds[i]) return false;
    return true;
}

void EntityTab::rebuildEntries(Structure& structure, const std::vector<std::uint32_t>& entityIds) {
    entries.clear();
    entries.reserve(entityIds.size());
    std::uint32_t n = 0;
    for (std::uint32_t id : entityIds) {
        std::string label = fmt::format("{:s}##Entry{:d}", EntityHandle(&structure, id).name(), ++n);
        if (id == entity) selectedEntryLabel = label;
        entries.push_back({std::move(label), id});
    }
}

void EntityTab::drawEntityList(Structure& structure, const std::vector<std::uint32_t>& entityIds,
                               const std::function<void(std::uint32_t)>& onChoose) {
    if (!showEntityList || listTitle.empty()) return;
    separatorText(listTitle.c_str());
    ImGui::Indent();
    ImGui::PushItemWidth(ImGui::GetContentRegionAvail().x);
    if (!entriesMatch(entityIds)) rebuildEntries(structure, entityIds);
    if (ImGui::BeginCombo(fmt::format("##{:s}List", listTitle).c_str(), selectedEntryLabel.c_str())) {
        bool chosen = false;
        // A list of 10^5 atoms opens at once: only the visible items are submitted.
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(entries.size()));
        while (clipper.Step())
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                const Entry& e = entries[static_cast<std::size_t>(i)];
                if (ImGui::Selectable(e.label.c_str(), false)) {
                    onChoose(e.entity);
                    chosen = true;
                }
                if (e.label == selectedEntryLabel) ImGui::SetItemDefaultFocus();
            }
        if (chosen) entries.clear();
        ImGui::EndCombo();
    }
    ImGui::PopItemWidth();
    ImGui::Unindent();
}
