#include "ui/analysis/DistancesWindow.h"

#include "ui/analysis/AnalysisWindowSupport.h"

#include "appcore/AppContext.h"
#include "scene/Structure.h"
#include "scene/operations/BondStatistics.h"
#include "ui/shell/IconButtons.h"
#include "ui/shell/TableFit.h"
#include "ui/shell/PropertyRows.h"
#include "ui/shell/StructureSelector.h"
#include "ui/shell/UiFonts.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <shared_mutex>

ImGuiLayerDistances::ImGuiLayerDistances(LayerStack* owner)
    : PersistentLayer(owner, LayerTypeId::Distances, kDefaultDrawOrderKey, kWindowName) {
    plot_.showGrid = true;
    plot_.showLegend = true;
}

void ImGuiLayerDistances::onImGuiRender() {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    if (firstFrame) {
        ImGui::SetNextWindowSize(ImVec2(viewport->Size.x * 0.5f, viewport->Size.y * 0.5f), ImGuiCond_FirstUseEver);
        ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    }
    if (focusRequested) {
        ImGui::SetNextWindowFocus();
        focusRequested = false;
    }
    firstFrame = false;
    ImGui::SetNextWindowSizeConstraints(ImVec2(400, 300), ImVec2(FLT_MAX, FLT_MAX));
    bool open = true;
    if (!ImGui::Begin(kWindowName, &open)) {
        ImGui::End();
        if (!open) closed = true;
        return;
    }
    AppContext* app = currentAppContext();
    if (structure.expired() && app) {
        structure = app->structures.currentStructure();
        structureChanged = true;
    }
    if (app) {
        const StructureChoice choice = structureListCombo(app->structures.fileInfos(), structure, ImGui::GetContentRegionAvail().x);
        if (std::shared_ptr<Structure> chosen = choice.structure.lock(); chosen && chosen != structure.lock()) {
            structure = choice.structure;
            structureChanged = true;
        }
    }
    ImGui::Dummy(ImVec2(0.0f, 2.0f));
    const std::shared_ptr<Structure> s = structure.lock();
    std::vector<BondTypeDistances> records;
    bool missing = false;
    if (s) {
        std::shared_lock lock(s->registryMutex);
        if (const auto* stats = s->registry.ctx().find<Scene::BondStatistics>()) records = stats->entries;
        else missing = true;
    }
    if (!s) {
        drawEmptyStateMessage("No structure active", "");
    } else if (missing || records.empty()) {
        if (missing) computeBondStatistics(*s);
        drawEmptyStateMessage("No data found.", "");
    } else {
        if (structureChanged) {
            selectedType = 0;
            structureChanged = false;
            refitY = resetZoom = true;
        }
        const bool valid = selectedType >= 0 && selectedType < std::int32_t(records.size());
        const std::string preview = valid ? records[std::size_t(selectedType)].label : std::string();
        ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - ImGui::GetFrameHeight() - ImGui::GetStyle().ItemSpacing.x);
        if (ImGui::BeginCombo("##BondTypeSelector", preview.c_str())) {
            for (std::size_t n = 0; n < records.size(); ++n)
                if (ImGui::Selectable(fmt::format("{}##{}", records[n].label, n).c_str(), records[n].label == preview)) {
                    selectedType = std::int32_t(n);
                    refitY = resetZoom = true;
                }
            ImGui::EndCombo();
        }
        ImGui::SameLine();
        settingsButton([] { ImGui::OpenPopup("###DistanceSettings"); }, "settingsDistanceButton", true, "Shows the settings");
        if (ImGui::BeginPopup("###DistanceSettings")) {
            ImGui::MenuItem("Show Grid", nullptr, &plot_.showGrid);
            ImGui::MenuItem("Show Legend", nullptr, &plot_.showLegend);
            ImGui::MenuItem("Show Minimum/Maximum Bond Distances", nullptr, &showBondLimits);
            ImGui::Separator();
            if (ImGui::MenuItem("Reset Zoom")) resetZoom = true;
            ImGui::EndPopup();
        }
        ImGui::Dummy(ImVec2(0.0f, 2.0f));
        const float plotHeight = ImGui::GetContentRegionAvail().y * 0.62f;
        if (valid) {
            const BondTypeDistances& r = records[std::size_t(selectedType)];
            if (refitY && !r.counts.empty()) {
                yMax = 1.1f * std::max(1.0f, *std::max_element(r.counts.begin(), r.counts.end()));
                plot_.yMin = 0.0;
                plot_.yMax = yMax;
                refitY = false;
            }
            if (resetZoom || plot_.fitRequested) {
                plot_.xMin = r.histogramStart;
                plot_.xMax = r.histogramEnd;
                plot_.yMin = 0.0;
                plot_.yMax = yMax;
                resetZoom = false;
            }
            PlotData data;
            data.barX = &r.binCentres;
            data.barY = &r.counts;
            data.barWidth = r.binWidth;
            data.barName = "Data";
            data.markerName = "Highlight";
            if (showBondLimits) {
                data.verticalLines = {r.bondMinDistance, r.bondMaxDistance};
                data.verticalLineNames = {"Bond Distance (min)", "Bond Distance (max)"};
            }
            data.markerX = highlightX;
            data.markerY = highlightY;
            data.xLabel = "Distance / Å";
            data.yLabel = "Count";
            plot_.draw("##DistPlot", ImGui::GetContentRegionAvail().x, plotHeight, data);
            plot_.xMin = std::max(plot_.xMin, double(r.histogramStart));
            plot_.xMax = std::min(plot_.xMax, double(r.histogramEnd));
            plot_.yMin = std::max(plot_.yMin, 0.0);
            plot_.yMax = std::min(plot_.yMax, double(yMax));
        } else {
            ImGui::Dummy(ImVec2(0.0f, plotHeight));
        }
        highlightX.clear();
        highlightY.clear();
        pushUiFont(UiFontKey::Monospace);
        constexpr ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersOuterH |
                                          ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_BordersInnerV |
                                          ImGuiTableFlags_NoBordersInBody | ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_ScrollY;
        if (beginFittedTable("###HKLTable", 4, flags, ImGui::GetContentRegionAvail())) {
            ImGui::TableSetupScrollFreeze(0, 1);
            for (const char* h : {"#", "Type", "d / Å", "Count"}) ImGui::TableSetupColumn(h);
            tableHeadersRowRightAligned(4, 4.0f);
            if (valid && records[std::size_t(selectedType)].binCentres.size() == records[std::size_t(selectedType)].counts.size()) {
                const BondTypeDistances& r = records[std::size_t(selectedType)];
                int k = 0;
                for (std::size_t i = 0; i < r.counts.size(); ++i) {
                    if (r.counts[i] == 0.0f) continue;
                    ++k;
                    ImGui::TableNextRow();
                    ImGui::TableSetColumnIndex(0);
                    ImGui::Selectable(fmt::format("##bin{}", i).c_str(), false,
                                      ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap);
                    if (ImGui::IsItemHovered()) {
                        highlightX.push_back(r.binCentres[i]);
                        highlightY.push_back(r.counts[i]);
                    }
                    ImGui::SameLine();
                    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
                    textRightAligned(fmt::format("{:d}", k));
                    ImGui::PopStyleColor();
                    ImGui::TableSetColumnIndex(1);
                    textRightAligned(r.label);
                    ImGui::TableSetColumnIndex(2);
                    textRightAligned(fmt::format("{:.2f}", r.binCentres[i]));
                    ImGui::TableSetColumnIndex(3);
                    textRightAligned(fmt::format("{:.0f}", r.counts[i]));
                }
            }
            ImGui::EndTable();
        }
        popUiFont();
    }
    ImGui::End();
    if (!open) closed = true;
}
