#include "ui/analysis/ChnWindow.h"

#include "ui/analysis/AnalysisWindowSupport.h"
#include "ui/analysis/ChnRules.h"

#include "appcore/AppContext.h"
#include "io/native/Clipboard.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/AtomComponents.h"
#include "scene/reference/ElementTables.h"
#include "ui/shell/IconButtons.h"
#include "ui/shell/TableFit.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/NotificationCenter.h"
#include "ui/shell/PropertyRows.h"
#include "ui/shell/UiContext.h"
#include "ui/shell/UiFonts.h"

#include <fmt/format.h>
#include <imgui.h>

#include <cmath>
#include <shared_mutex>

namespace {

const EntityList EntityListCache::* sourceOf(std::int32_t mode) {
    switch (mode) {
    case 1: return &EntityListCache::selectedAtoms;
    case 2: return &EntityListCache::asymmetricUnitAtoms;
    case 3: return &EntityListCache::unitCellAtoms;
    default: return &EntityListCache::atoms;
    }
}

void notify(LayerStack& stack, Notification note) {
    MainWindowServices* window = stack.owner();
    if (UIContext* ui = window ? window->uiContext() : nullptr) ui->notifications().push(std::move(note));
}

} // namespace

ImGuiLayerCHN::ImGuiLayerCHN(LayerStack* owner) : PersistentLayer(owner, LayerTypeId::CHN, 212, kWindowName) {}

void ImGuiLayerCHN::refresh(Structure& s) {
    const std::vector<std::uint32_t> atoms = s.entityLists.copy(sourceOf(mode));
    std::shared_lock lock(s.registryMutex);
    double mass = 0.0;
    for (std::uint32_t atom : atoms) {
        const ecs::Entity e = toEntity(atom);
        const auto* data = s.registry.tryGet<Scene::AtomDataComponent>(e);
        if (data == nullptr || data->atomicNumber == 0) continue;
        mass += double(AtomHandle(&s, atom).massTimesOccupancy());
    }
    if (std::abs(mass - totalMass) >= 1e-8) dirty = true;
    if (!dirty) return;
    totalMass = mass;
    elementRows = elementStatistics(atoms, s, true, false);
    sumFormula = chemicalFormulaText(elementCountTable(atoms, s, false), " ");
    dirty = false;
}

void ImGuiLayerCHN::copyAnalysis() {
    const std::string text = ChnRules::analysisText(elementRows, sumFormula, totalMass, filter);
    if (text.empty() || !setClipboardText(text)) {
        Notification note;
        note.text = "Failed to copy CHN analysis to clipboard.";
        note.kind = kNotificationError;
        note.flags = kNotificationSticky;
        notify(*stack, std::move(note));
        return;
    }
    Notification note;
    note.text = "CHN analysis successfully copied to clipboard.";
    note.kind = kNotificationSuccess;
    note.displayTimeMs = 2000;
    notify(*stack, std::move(note));
}

void ImGuiLayerCHN::onImGuiRender() {
    if (focusRequested) {
        ImGui::SetNextWindowFocus();
        focusRequested = false;
    }
    bool open = true;
    TiledLayout& layout = stack->tiledLayout;
    if (layout.beginTiledWindow(windowName().c_str(), &open)) {
        AppContext* app = currentAppContext();
        if (app) {
            const std::weak_ptr<Structure> current = app->structures.currentStructure();
            if (structure.expired()) {
                if (std::shared_ptr<Structure> s = current.lock()) mode = hasValidUnitCell(*s) ? 3 : 0;
                structure = current;
                dirty = true;
            } else if (current.owner_before(structure) || structure.owner_before(current)) {
                structure = current;
                dirty = true;
                if (std::shared_ptr<Structure> s = current.lock(); s && (mode == 2 || mode == 3) && !hasValidUnitCell(*s))
                    mode = 0;
            }
        }
        const std::shared_ptr<Structure> s = structure.lock();
        if (!app || app->structures.fileInfos().empty() || !s) drawEmptyStateMessage("No structure active", "");
        else drawContent(*s);
    }
    layout.endTiledWindow();
    if (!open) closed = true;
    firstFrame = false;
}

void ImGuiLayerCHN::drawContent(Structure& s) {
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
    if (ImGui::Combo("##CHNModeIdx", &mode, ChnRules::kModeLabels, 4)) dirty = true;
    analysisTooltip("Selected Mode");
    ImGui::Dummy(ImVec2(0.0f, 2.0f));
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
    if (ImGui::Combo("##CHNFilterIdx", &filter, ChnRules::kFilterLabels, 3)) dirty = true;
    analysisTooltip("Filtered Elements");
    ImGui::Dummy(ImVec2(0.0f, 2.0f));
    refresh(s);

    const float button = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemSpacing.x;
    ImGui::SetNextItemWidth(std::max(40.0f, ImGui::GetContentRegionAvail().x - button));
    ImGui::BeginDisabled();
    std::string shown = sumFormula;
    ImGui::InputText("##CHNSumFormula", shown.data(), shown.size() + 1, ImGuiInputTextFlags_ReadOnly);
    ImGui::EndDisabled();
    analysisTooltip("Sum Formula");
    ImGui::SameLine();
    copyButton([this] { copyAnalysis(); }, "copySumFormula", totalMass > 0.0,
               "Copies the CHN analysis as text to the clipboard.");
    ImGui::Dummy(ImVec2(0.0f, 2.0f));

    pushUiFont(UiFontKey::Monospace);
    constexpr ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_Reorderable | ImGuiTableFlags_Hideable |
                                      ImGuiTableFlags_RowBg | ImGuiTableFlags_Borders | ImGuiTableFlags_ScrollY;
    if (beginFittedTable("CHNResults", 4, flags, ImGui::GetContentRegionAvail())) {
        for (const char* header : {"Element##CHNType", "Count##CHNCount", "m (%)##CHNMassRel", "m (g/mol)##CHNMassAbs"})
            ImGui::TableSetupColumn(header, ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableHeadersRow();
        if (totalMass > 0.0) {
            std::uint64_t count = 0;
            double mass = 0.0;
            for (const ElementStatistic& row : elementRows) {
                mass += row.mass;
                if (!ChnRules::filterAdmits(filter, row.element)) continue;
                count += row.count;
                ImGui::TableNextRow();
                ImGui::TableSetColumnIndex(0);
                const std::string_view symbol = elementSymbol(row.element);
                ImGui::TextUnformatted(symbol.data(), symbol.data() + symbol.size());
                ImGui::TableSetColumnIndex(1);
                textRightAligned(fmt::format("{:d}", row.count));
                ImGui::TableSetColumnIndex(2);
                textRightAligned(fmt::format("{:.2f}", row.mass / totalMass * 100.0));
                ImGui::TableSetColumnIndex(3);
                textRightAligned(fmt::format("{:.3f}", row.mass));
            }
            if (elementRows.size() >= 2) {
                ImGui::TableNextRow();
                ImGui::TableSetColumnIndex(0);
                ImGui::TextUnformatted("Sum");
                ImGui::TableSetColumnIndex(1);
                textRightAligned(fmt::format("{:d}", count));
                ImGui::TableSetColumnIndex(2);
                textRightAligned(fmt::format("{:.2f}", mass / totalMass * 100.0));
                ImGui::TableSetColumnIndex(3);
                textRightAligned(fmt::format("{:.3f}", totalMass));
            }
        }
        ImGui::EndTable();
    }
    popUiFont();
}
