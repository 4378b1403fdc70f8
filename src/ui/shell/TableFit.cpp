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
        // A column that reported nothing (scrolled out of sight, so not drawn) keeps what
        // it needed before: a zero would shrink it and keep it out of sight.
        for (std::size_t c = 0; c < m.current.size() && c < m.last.size(); ++c)
            if (m.current[c] <= 0.0f) m.current[c] = m.last[c];
        m.last = std::move(m.current);
        m.current.assign(static_cast<std::size_t>(std::max(columns, 0)), 0.0f);
        m.frame = frame;
    }
    m.last.resize(static_cast<std::size_t>(std::max(columns, 0)), 0.0f);
    return m;
}

} // namespace

ColumnFit fitColumns(const std::vector<float>& needs, const std::vector<float>& weights, float spacing,
                     float available) {
    ColumnFit fit{weights, available};
    const std::size_t n = needs.size();
    if (n == 0 || weights.size() != n) return fit;
    float weightSum = 0.0f, needSum = 0.0f;
    for (std::size_t c = 0; c < n; ++c) {
        if (!(weights[c] > 0.0f)) return fit;  // only tables of stretch columns are fitted
        weightSum += weights[c];
        needSum += needs[c];
    }
    const float content = available - float(n) * spacing;
    bool allFit = true;
    for (std::size_t c = 0; c < n; ++c) allFit = allFit && content * weights[c] / weightSum >= needs[c];
    if (allFit) return fit;
    if (needSum <= content) {
        // Each column its need, and what is left shared by the weights it had.
        for (std::size_t c = 0; c < n; ++c) fit.weights[c] = needs[c] + (content - needSum) * weights[c] / weightSum;
        return fit;
    }
    for (std::size_t c = 0; c < n; ++c) fit.weights[c] = std::max(needs[c], 1.0f);
    fit.innerWidth = std::ceil(needSum + float(n) * spacing);
    return fit;
}

bool beginFittedTable(const char* id, int columns, ImGuiTableFlags flags, ImVec2 outerSize) {
    const ImGuiID tableId = ImGui::GetID(id);
    Measured& m = measuredFor(tableId, columns);
    float available = outerSize.x > 0.0f ? outerSize.x : ImGui::GetContentRegionAvail().x + std::min(outerSize.x, 0.0f);
    ImGuiTable* table = ImGui::TableFindByID(tableId);
    if (table == nullptr || table->ColumnsCount != columns) return ImGui::BeginTable(id, columns, flags, outerSize);
    std::vector<float> weights(static_cast<std::size_t>(columns), 0.0f);
    for (int c = 0; c < columns; ++c) {
        const ImGuiTableColumn& column = table->Columns[c];
        weights[std::size_t(c)] = (column.Flags & ImGuiTableColumnFlags_WidthStretch) ? column.StretchWeight : 0.0f;
    }
    // Room the table itself takes beside its columns: its scroll bar.
    if (table->InnerWindow != nullptr && table->InnerWindow->ScrollbarY) available -= ImGui::GetStyle().ScrollbarSize;
    const ImGuiStyle& style = ImGui::GetStyle();
    // Beside its padding each column takes its border and up to a pixel lost as ImGui
    // rounds the stretched widths down.
    const ColumnFit fit = fitColumns(m.last, weights, 2.0f * style.CellPadding.x + 2.0f, std::max(available, 1.0f));
    for (int c = 0; c < columns; ++c)
        if (weights[std::size_t(c)] > 0.0f) table->Columns[c].StretchWeight = fit.weights[std::size_t(c)];
    // Sideways scrolling only when the needs alone are wider than the table.
    const bool scroll = fit.innerWidth > available + 0.5f;
    if (scroll) flags |= ImGuiTableFlags_ScrollX;
    return ImGui::BeginTable(id, columns, flags, outerSize, scroll ? fit.innerWidth : 0.0f);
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
