#include "ui/shell/TableFit.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace {

struct Measured {
    int frame = -1;
    std::vector<float> last;     // of the frame before
    std::vector<float> current;  // of this frame, as the cells report
};

// Per ImGui context, so that tables of one test's context never size another's.
struct Store {
    ImGuiContext* context = nullptr;
    std::unordered_map<ImGuiID, Measured> tables;
};

Store& store() {
    static Store s;
    ImGuiContext* context = ImGui::GetCurrentContext();
    if (s.context != context) {
        s.context = context;
        s.tables.clear();
    }
    return s;
}

Measured& measuredFor(ImGuiID id, int columns) {
    Measured& m = store().tables[id];
    const int frame = ImGui::GetFrameCount();
    if (m.frame != frame) {
        m.last = std::move(m.current);
        m.current.assign(static_cast<std::size_t>(std::max(columns, 0)), 0.0f);
        m.frame = frame;
    }
    m.last.resize(static_cast<std::size_t>(std::max(columns, 0)), 0.0f);
    return m;
}

} // namespace

float fittedInnerWidth(const std::vector<float>& needs, const std::vector<float>& weights, float spacing,
                       float available) {
    float fixed = 0.0f, weightSum = 0.0f;
    for (std::size_t c = 0; c < needs.size(); ++c) {
        const float w = c < weights.size() ? weights[c] : 0.0f;
        if (w > 0.0f) weightSum += w;
        else fixed += needs[c];
        fixed += spacing;
    }
    // The stretch part must give each stretch column its need at its share.
    float stretch = 0.0f;
    for (std::size_t c = 0; c < needs.size(); ++c) {
        const float w = c < weights.size() ? weights[c] : 0.0f;
        if (w > 0.0f && weightSum > 0.0f) stretch = std::max(stretch, needs[c] * weightSum / w);
    }
    return std::max(available, std::ceil(fixed + stretch));
}

bool beginFittedTable(const char* id, int columns, ImGuiTableFlags flags, ImVec2 outerSize) {
    const ImGuiID tableId = ImGui::GetID(id);
    Measured& m = measuredFor(tableId, columns);
    float available = outerSize.x > 0.0f ? outerSize.x : ImGui::GetContentRegionAvail().x + std::min(outerSize.x, 0.0f);
    std::vector<float> weights(static_cast<std::size_t>(std::max(columns, 0)), 1.0f);
    if (const ImGuiTable* table = ImGui::TableFindByID(tableId); table != nullptr && table->ColumnsCount == columns) {
        for (int c = 0; c < columns; ++c) {
            const ImGuiTableColumn& column = table->Columns[c];
            weights[std::size_t(c)] = (column.Flags & ImGuiTableColumnFlags_WidthStretch) ? column.StretchWeight : 0.0f;
        }
        // Room the table itself takes beside its columns: its scroll bar.
        if (table->InnerWindow != nullptr && table->InnerWindow->ScrollbarY) available -= ImGui::GetStyle().ScrollbarSize;
    }
    const ImGuiStyle& style = ImGui::GetStyle();
    const float spacing = 2.0f * style.CellPadding.x + 1.0f;
    const float inner = fittedInnerWidth(m.last, weights, spacing, std::max(available, 1.0f));
    // No scrolling while everything fits: the table then looks as a plain one does.
    const bool scroll = inner > available + 0.5f;
    if (scroll) flags |= ImGuiTableFlags_ScrollX;
    return ImGui::BeginTable(id, columns, flags, outerSize, scroll ? inner : 0.0f);
}

void noteCellTextWidth(float width) {
    const ImGuiTable* table = ImGui::GetCurrentTable();
    if (table == nullptr) return;
    auto& tables = store().tables;
    const auto found = tables.find(table->ID);
    if (found == tables.end()) return;
    Measured& m = found->second;
    const int column = table->CurrentColumn;
    if (column < 0 || static_cast<std::size_t>(column) >= m.current.size() || m.frame != ImGui::GetFrameCount()) return;
    m.current[std::size_t(column)] = std::max(m.current[std::size_t(column)], std::ceil(width));
}

void noteCellText(const char* text) {
    if (ImGui::GetCurrentTable() != nullptr) noteCellTextWidth(ImGui::CalcTextSize(text, nullptr, true).x);
}

std::vector<float> fittedColumnNeeds(ImGuiID tableId) {
    auto& tables = store().tables;
    const auto found = tables.find(tableId);
    return found == tables.end() ? std::vector<float>{} : found->second.last;
}
