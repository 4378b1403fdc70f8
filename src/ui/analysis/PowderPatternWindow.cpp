/*
 * Simulates the powder diffraction pattern of a structure with a unit cell and shows it as a plot,
 * a reflection table and a settings page. Menus and settings edit the parameters and raise
 * needsUpdate, which the render method answers by copying parameters, cell and atoms into a job.
 * The job works on that copy alone, and its result is polled on later frames and moved into the
 * pattern that the plot, the table and the clipboard export read. fitX and fitY stay raised until
 * that result is there, so the axes are fitted to the new pattern.
 */
#include "ui/analysis/PowderPatternWindow.h"

#include "ui/analysis/AnalysisWindowSupport.h"

#include "appcore/AppContext.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "scene/reference/UnitCell.h"
#include "ui/shell/PropertyRows.h"
#include "ui/shell/StructureSelector.h"
#include "ui/shell/UiFonts.h"
#include "ui/shell/NumberInputs.h"
#include "ui/shell/TableFit.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <shared_mutex>

namespace {

// Reflection angles are held in radians, while the limits, the grid and the axes are in degrees.
double degrees(double radians) { return radians * 180.0 / std::numbers::pi; }

} // namespace

// Without an app context the structure stays empty. An empty weak_ptr counts as expired, so the
// render method looks for the current structure again.
ImGuiLayerPXRD::ImGuiLayerPXRD(LayerStack* owner) : PersistentLayer(owner, LayerTypeId::PXRD, kDefaultDrawOrderKey, kWindowName) {
    focusRequested = true;
    if (AppContext* app = currentAppContext()) structure = app->structures.currentStructure();
}

// Brings the parameters into the ranges the simulation works with. Non-finite limits are replaced
// before the clamp, because std::clamp hands a NaN back unchanged. A minimum at or above the
// maximum falls back to 0, so 90..60 becomes 0..60.
void ImGuiLayerPXRD::validate(Parameters& p) {
    if (!std::isfinite(p.twoThetaMin)) p.twoThetaMin = 0.0;
    if (!std::isfinite(p.twoThetaMax)) p.twoThetaMax = 180.0;
    p.twoThetaMin = std::clamp(p.twoThetaMin, 0.0, 180.0);
    p.twoThetaMax = std::clamp(p.twoThetaMax, 0.0, 180.0);
    if (p.twoThetaMin >= p.twoThetaMax) p.twoThetaMin = 0.0;
    if (!std::isfinite(p.wavelength)) p.wavelength = 1.5405929;
    if (p.wavelength < 0.3) p.wavelength = 0.3;
    // Only NaN needs replacing here, as the clamp brings an infinity to the nearer end.
    p.fwhm = std::isnan(p.fwhm) ? 0.1f : std::clamp(p.fwhm, 0.001f, 10.0f);
    p.twoThetaStep = std::isnan(p.twoThetaStep) ? 0.05 : std::clamp(p.twoThetaStep, 0.001, 1.0);
}

// Runs the simulation step by step, each step building on what the earlier ones left in the
// pattern. ok stays false on a missing cell, a failed step or a requested stop, so the caller
// can't tell these apart. A null control runs the same steps without progress or stopping.
ImGuiLayerPXRD::Output ImGuiLayerPXRD::compute(const Input& input, JobControl* control) {
    Output out;
    PowderPattern& p = out.pattern;
    const Parameters& q = input.parameters;
    // The pattern carries the settings it was made with. The plot is fitted to these limits, not
    // to parameters, which may have been edited since.
    p.wavelength = q.wavelength;
    p.twoThetaMin = q.twoThetaMin;
    p.twoThetaMax = q.twoThetaMax;
    p.twoThetaStep = q.twoThetaStep;
    p.fwhm = q.fwhm;
    p.profileKind = q.profileKind;
    p.lorentzPolarization = q.lorentzPolarization;
    p.normalize = q.normalize;
    if (!input.cell) return out;
    const Scene::UnitCellContext& cell = *input.cell;
    p.settingCode = cell.settingCode;
    p.dSpacing = cellDSpacing(cell);
    if (q.wavelength > 0.0 && cell.dimensions[0] >= 1.0 && cell.dimensions[1] >= 1.0 && cell.dimensions[2] >= 1.0)
        fitPowderIndexBox(p, cell);
    // Reports progress and then asks whether to stop. It stands to the right of || below, so a
    // step that fails returns before its progress is reported.
    const auto stopped = [&](float progress) {
        if (control) control->setProgress(progress);
        return control && control->stopRequested();
    };
    if (!p.generateReflections() || stopped(0.3f)) return out;
    if (!p.applyMultiplicities() || stopped(0.4f)) return out;
    computeStructureFactors(p, input.atoms, input.coefficients);
    if (stopped(0.8f)) return out;
    if (!p.computePeaks() || stopped(0.9f)) return out;
    out.ok = p.computeProfile();
    if (control) control->setProgress(1.0f);
    return out;
}

// Writes a header line and one row per grid point, stopping at the shorter of the two lists. A
// tab-separated row for 10.05 and 42.5 reads 10.0500, a tab, then 42.5.
std::string ImGuiLayerPXRD::profileText(const PowderPattern& pattern, bool csv) {
    const char sep = csv ? ',' : '\t';
    std::string out = fmt::format("2theta{}intensity\n", sep);
    const std::size_t n = std::min(pattern.gridTwoTheta.size(), pattern.profile.size());
    // About 20 characters per row, to spare repeated growth; longer rows still fit, as the string
    // grows on demand.
    out.reserve(out.size() + n * 20);
    for (std::size_t i = 0; i < n; ++i) out += fmt::format("{:.4f}{}{:.6g}\n", pattern.gridTwoTheta[i], sep, pattern.profile[i]);
    return out;
}

// Restores the parameters and hides the grid, but leaves the choice of reflection marks as it is.
// The old pattern stays on screen until the new one is ready.
void ImGuiLayerPXRD::reset() {
    parameters = Parameters{};
    needsUpdate = fitX = fitY = true;
    plot_.showGrid = false;
}

// Gathers everything the job needs, so that it never reads the live structure. The structure must
// have a unit cell, which the render method checks, and the caller must not hold registryMutex,
// since it is locked here.
void ImGuiLayerPXRD::startComputation(Structure& s) {
    Input input;
    input.parameters = parameters;
    input.cell = std::make_shared<Scene::UnitCellContext>();
    {
        std::shared_lock lock(s.registryMutex);
        *input.cell = *s.unitCellContext();
    }
    collectScatteringAtoms(s, input.atoms, input.coefficients);
    {
        // An exclusive lock, because the mark is written. Left set, it would start another
        // computation on the next frame.
        std::unique_lock lock(s.registryMutex);
        s.sceneContext()->powderPatternStale = 0;
    }
    needsUpdate = false;
    // The lambda owns its input and doesn't capture the window, so edits to parameters during the
    // run can't reach it.
    job_.start([input = std::move(input)](JobControl& control) { return compute(input, &control); });
}

// Draws one frame in a fixed order: settle on a structure, start a computation if one is due,
// collect a finished one, then draw. Menus and the structure list come before the computation, so
// a change made there takes effect in the same frame.
void ImGuiLayerPXRD::onImGuiRender() {
    // These calls apply to the next window and so must precede Begin. The position is set whenever
    // the window appears, the size only if ImGui has none stored for it.
    if (focusRequested) {
        const ImGuiViewport* viewport = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
        ImGui::SetNextWindowSize(ImVec2(viewport->Size.x * 0.75f, viewport->Size.y * 0.75f), ImGuiCond_FirstUseEver);
        ImGui::SetNextWindowFocus();
        focusRequested = false;
    }
    ImGui::SetNextWindowSizeConstraints(ImVec2(400, 300), ImVec2(FLT_MAX, FLT_MAX));
    // A collapsed window neither starts nor collects a computation. End is due even when Begin
    // returns false.
    if (!ImGui::Begin(kWindowName, &open, ImGuiWindowFlags_MenuBar)) {
        ImGui::End();
        if (!open) closed = true;
        return;
    }
    AppContext* app = currentAppContext();
    // The structure was closed, or there was none yet, so the window moves to the current one.
    if (structure.expired() && app) {
        structure = app->structures.currentStructure();
        needsUpdate = true;
    }
    // The shared pointer keeps the structure alive until the end of this frame.
    std::shared_ptr<Structure> s = structure.lock();
    drawMenus(s != nullptr);
    if (app) {
        const StructureChoice choice = structureListCombo(app->structures.fileInfos(), structure, ImGui::GetContentRegionAvail().x);
        if (std::shared_ptr<Structure> chosen = choice.structure.lock(); chosen && chosen != s) {
            structure = choice.structure;
            s = chosen;
            needsUpdate = fitX = fitY = true;
            // Disables the copy commands, so the profile of the previous structure can't be
            // exported under the new one.
            haveResult = false;
            job_.supersede();
        }
    }
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 4));
    if (!s) {
        drawEmptyStateMessage("No structure active", "");
    } else if (!hasValidUnitCell(*s)) {
        drawEmptyStateMessage("This structure is non-periodic.", "");
    } else {
        bool stale = false;
        {
            // Held only for the read: startComputation locks the same mutex exclusively and would
            // otherwise wait for this lock.
            std::shared_lock lock(s->registryMutex);
            stale = s->sceneContext()->powderPatternStale != 0;
        }
        if (needsUpdate || stale) startComputation(*s);
        if (std::optional<Output> done = job_.poll()) {
            failed = !done->ok;
            // Only a successful result replaces the pattern, so the plot and table keep the last
            // good one during a computation.
            if (done->ok) {
                pattern = std::move(done->pattern);
                haveResult = true;
            } else {
                needsUpdate = true;  // try again on a later frame
            }
        }
        if (job_.running()) drawJobProgress(job_.progress(), "Computing the powder pattern…");
        if (failed && !job_.running()) {
            drawEmptyStateMessage(powderPatternErrorText, "");
        } else {
            drawPlot();
            if (ImGui::BeginChild("##HKLList")) {
                if (ImGui::BeginTabBar("##HKLData")) {
                    if (ImGui::BeginTabItem("Reflection Data")) {
                        drawTable();
                        ImGui::EndTabItem();
                    }
                    if (ImGui::BeginTabItem("Profile Settings")) {
                        drawSettings();
                        ImGui::EndTabItem();
                    }
                    ImGui::EndTabBar();
                }
            }
            // A child window is ended whatever BeginChild returned, whereas tab bars and tab items
            // are ended only if they were opened.
            ImGui::EndChild();
        }
    }
    ImGui::PopStyleVar();
    ImGui::End();
    if (!open) closed = true;
}

// The commands only change parameters and flags; the render method acts on them later in the same
// frame. valid is false without a structure and greys out the menus that need one.
void ImGuiLayerPXRD::drawMenus(bool valid) {
    if (!ImGui::BeginMenuBar()) return;
    if (ImGui::BeginMenu("File")) {
        if (ImGui::MenuItem("Copy Profile to Clipboard (TSV)", nullptr, false, haveResult))
            copyToClipboard(*stack, profileText(pattern, false), "Profile successfully copied to clipboard.");
        analysisTooltip("Copies the 2θ grid and the profile intensities, tab-separated.");
        if (ImGui::MenuItem("Copy Profile to Clipboard (CSV)", nullptr, false, haveResult))
            copyToClipboard(*stack, profileText(pattern, true), "Profile successfully copied to clipboard.");
        analysisTooltip("Copies the 2θ grid and the profile intensities, comma-separated.");
        ImGui::Separator();
        // Clearing open is enough, as the render method turns it into closed at the end of the
        // frame.
        if (ImGui::MenuItem("Close")) open = false;
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Display", valid)) {
        ImGui::MenuItem("Show Grid", nullptr, &plot_.showGrid);
        analysisTooltip("Toggles the background grid lines in the diffractogram.");
        ImGui::MenuItem("Show Reflection Positions", nullptr, &showReflectionPositions);
        analysisTooltip("Toggles tick marks indicating the exact 2-Theta positions of calculated Bragg reflections.");
        ImGui::MenuItem("Show Selected Reflection", nullptr, &showSelectedReflection);
        analysisTooltip("Highlights the currently selected Bragg reflection in the diffractogram.");
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Simulation", valid)) {
        if (ImGui::MenuItem("Lorentz–polarization correction", nullptr, &parameters.lorentzPolarization)) {
            validate(parameters);
            needsUpdate = fitX = true;
        }
        analysisTooltip("Applies the Lorentz-Polarization (Lp) factor to the calculated intensities,\naccounting for instrumental geometry and beam polarization.");
        if (ImGui::MenuItem("Normalize", nullptr, &parameters.normalize)) {
            validate(parameters);
            // Normalizing changes the scale of the intensities, so the y-axis has to be fitted
            // again as well.
            needsUpdate = fitX = fitY = true;
        }
        analysisTooltip("Scales the diffractogram so the most intense peak\nis set to exactly 100 (relative intensity).");
        ImGui::Separator();
        const struct {
            const char* label;
            ProfileKind kind;
            const char* tooltip;
        } kinds[] = {
            {"No Profile", ProfileKind::None, "Displays intensities as a discrete stick pattern without any line broadening."},
            {"Pseudo-Voigt Profile", ProfileKind::PseudoVoigt,
             "Applies a Pseudo-Voigt function (mixture of Gaussian and Lorentzian curves)\nto simulate realistic peak broadening."},
            {"Lorentzian Profile", ProfileKind::Lorentzian, "Applies a Lorentzian function to simulate peak broadening."},
            {"Gaussian Profile", ProfileKind::Gaussian, "Applies a Gaussian function to simulate peak broadening."},
        };
        for (const auto& k : kinds) {
            if (ImGui::MenuItem(k.label, nullptr, parameters.profileKind == std::int32_t(k.kind), valid)) {
                parameters.profileKind = std::int32_t(k.kind);
                // No fit is requested, so a zoomed view survives a change of the profile shape.
                needsUpdate = true;
            }
            analysisTooltip(k.tooltip);
        }
        ImGui::Separator();
        if (ImGui::MenuItem("Reset Settings")) reset();
        analysisTooltip("Restores all simulation parameters to their default values.");
        ImGui::EndMenu();
    }
    ImGui::EndMenuBar();
}

void ImGuiLayerPXRD::drawPlot() {
    const float available = ImGui::GetContentRegionAvail().y;
    // A negative height means none has been chosen yet. The plot then starts with all the space,
    // and the clamp below leaves 120 pixels for the tabs: 500 available gives 380.
    if (plotHeight < 0.0f) plotHeight = available;
    // The inner max keeps the upper bound from dropping below the lower one in a small window,
    // which std::clamp doesn't allow.
    plotHeight = std::clamp(plotHeight, 120.0f, std::max(available - 120.0f, 120.0f));
    // A fit asked for by a change of the settings waits for the pattern of those settings:
    // fitted to the one still shown, the axes would keep the old range.
    const bool awaitingResult = needsUpdate || job_.running();
    if (fitX && !awaitingResult) {
        plot_.xMin = pattern.twoThetaMin;
        plot_.xMax = pattern.twoThetaMax;
        // A pattern whose limits span nothing would leave the plot without an x range, so the
        // settings stand in for it.
        if (!(plot_.xMax > plot_.xMin)) plot_.xMin = parameters.twoThetaMin, plot_.xMax = parameters.twoThetaMax;
        fitX = false;
    }
    // fitRequested still holds the double click of the previous frame, because draw clears it.
    // Such a fit doesn't wait for a running job, as it is meant for the pattern on screen. The
    // test for an empty profile protects the dereference of max_element.
    if (((fitY && !awaitingResult) || plot_.fitRequested) && !pattern.profile.empty()) {
        // The floor keeps the y range from collapsing when the whole profile is zero.
        const float m = std::max(*std::max_element(pattern.profile.begin(), pattern.profile.end()), 1e-6f);
        // The room below zero holds the reflection marks. A highest value of 100 gives -15..110, a
        // span of 125, with the marks from -8.75 to -2.5 and the highlight at -5.625.
        plot_.yMin = -0.15 * m;
        plot_.yMax = 1.1 * m;
        fitY = false;
    }
    if (plot_.fitRequested) {
        plot_.xMin = pattern.twoThetaMin;
        plot_.xMax = pattern.twoThetaMax;
    }
    const double span = plot_.yMax - plot_.yMin;
    PlotSticks sticks;
    if (showReflectionPositions) {
        sticks.x.reserve(pattern.reflections.size());
        for (const Reflection& r : pattern.reflections) sticks.x.push_back(float(degrees(r.twoTheta)));
        // Set as shares of the visible height, so the marks keep to the lower edge however far the
        // y-axis is panned.
        sticks.y0 = float(plot_.yMin + 0.05 * span);
        sticks.y1 = float(plot_.yMin + 0.1 * span);
    }
    PlotData data;
    // The plot borrows these vectors, so the pattern must not change before draw returns.
    data.lineX = &pattern.gridTwoTheta;
    data.lineY = &pattern.profile;
    data.sticks = std::move(sticks);
    if (showSelectedReflection) {
        // The table fills this list after the plot is drawn, so the marker follows the mouse one
        // frame later.
        data.markerX = highlightTwoTheta;
        data.markerY = {float(plot_.yMin + 0.075 * span)};
    }
    data.xLabel = "Bragg angle 2θ / °";
    data.yLabel = "Intensity / arb. units";
    plot_.draw("##Diffractogram", ImGui::GetContentRegionAvail().x, plotHeight, data);
    // The lower edge of the plot drags to resize it.
    ImGui::InvisibleButton("##PlotSplitter", ImVec2(ImGui::GetContentRegionAvail().x, 6.0f));
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
    // Applied after drawing; the clamp at the start of the next frame keeps the new height in
    // bounds.
    if (ImGui::IsItemActive()) plotHeight += ImGui::GetIO().MouseDelta.y;
}

// Lists the merged reflections and notes which one the mouse is over, for the plot's marker. The
// font is pushed and popped outside the table test, so the two stay paired when the table isn't
// drawn.
void ImGuiLayerPXRD::drawTable() {
    pushUiFont(UiFontKey::Monospace);
    constexpr ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInner |
                                      ImGuiTableFlags_BordersOuter | ImGuiTableFlags_SizingStretchSame | ImGuiTableFlags_ScrollY;
    highlightTwoTheta.clear();
    if (beginFittedTable("###HKLTable", 9, flags, ImGui::GetContentRegionAvail())) {
        ImGui::TableSetupScrollFreeze(0, 1);
        for (const char* h : {"#", "h", "k", "l", "2θ / °", "d / Å", "I / a. u.", "|F(hkl)|", "mult."}) ImGui::TableSetupColumn(h);
        tableHeadersRowRightAligned(9, 4.0f);
        // Only rows in view are formatted, which keeps long reflection lists cheap to draw.
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(pattern.mergedReflections.size()));
        while (clipper.Step())
            for (int n = clipper.DisplayStart; n < clipper.DisplayEnd; ++n) {
                const MergedReflection& m = pattern.mergedReflections[std::size_t(n)];
                ImGui::TableNextRow();
                ImGui::TableSetColumnIndex(0);
                // An invisible item across the whole row, so that hovering over any column counts.
                // The row number makes its ID unique, and SameLine lets the first cell's text
                // share its line.
                ImGui::Selectable(fmt::format(" ##dummy{:d}", n).c_str(), false,
                                  ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap);
                if (ImGui::IsItemHovered()) highlightTwoTheta.push_back(float(degrees(m.twoTheta)));
                ImGui::SameLine();
                textRightAligned(fmt::format("{:d}", n + 1));
                const std::string cells[] = {fmt::format("{:d}", m.h), fmt::format("{:d}", m.k), fmt::format("{:d}", m.l),
                                             fmt::format("{:.2f}", degrees(m.twoTheta)), fmt::format("{:.3f}", m.d),
                                             fmt::format("{:.2f}", m.intensity), fmt::format("{:.2f}", std::sqrt(m.fSquared)),
                                             fmt::format("{:d}", m.multiplicity)};
                for (int c = 0; c < 8; ++c) {
                    // Column 0 already holds the running number, so the cells start one column
                    // further on.
                    ImGui::TableSetColumnIndex(c + 1);
                    textRightAligned(cells[c]);
                }
            }
        ImGui::EndTable();
    }
    popUiFont();
}

void ImGuiLayerPXRD::drawSettings() {
    if (!ImGui::BeginChild("##Settings")) {
        ImGui::EndChild();
        return;
    }
    const float s = ImGui::GetStyle().ItemSpacing.y;
    // Spreads spare height between the rows, up to 1.5 times the spacing. With frames of 19 and a
    // spacing of 4, a height of 219 leaves 16, so each gap gets 2; a height of 300 would give 12
    // and is held at 6.
    const float gap = std::clamp((ImGui::GetContentRegionAvail().y - 9.0f * ImGui::GetFrameHeight() - 8.0f * s) / 8.0f, 0.0f, 1.5f * s);
    bool committed = false;
    const auto row = [&](const char* label, const char* id, auto* value, const char* format, const char* tooltip) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(label);
        ImGui::SameLine(ImGui::GetContentRegionAvail().x * 0.5f);
        ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
        // The pointer's type picks the input at compile time, so the float width and the double
        // settings share one row layout.
        if constexpr (std::is_same_v<std::remove_pointer_t<decltype(value)>, double>)
            inputDouble(id, value, 0.0, 0.0, format);
        else
            inputFloat(id, value, 0.0f, 0.0f, format);
        // Asks about the last item, so it must directly follow the input. An edit counts once the
        // field is left, which spares a computation at every key.
        committed = committed || ImGui::IsItemDeactivatedAfterEdit();
        analysisTooltip(tooltip);
        ImGui::Dummy(ImVec2(0.0f, gap));
    };
    row("Wavelength λ:", "###SimWL", &parameters.wavelength, "%g Å", "Simulated radiation wavelength in angstrom (Å)");
    row("FWHM:", "###FWHM", &parameters.fwhm, "%g°", "Simulated full width at half maximum (°)");
    row("2θ min:", "###2ThetaMin", &parameters.twoThetaMin, "%g°", "Lower Bragg angle 2θ limit in degrees");
    row("2θ max:", "###2ThetaMax", &parameters.twoThetaMax, "%g°", "Upper Bragg angle 2θ limit in degrees");
    row("2θ res:", "###2ThetaRes", &parameters.twoThetaStep, "%g°", "Bragg angle 2θ resolution in degrees");
    // Checked once after all rows, because the two limits are validated against each other.
    if (committed) {
        validate(parameters);
        needsUpdate = fitX = true;
    }
    ImGui::NewLine();
    const float width = ImGui::GetContentRegionAvail().x * 0.5f;
    // Centres the button: with 400 pixels available it is 200 wide and shifted by 100.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + width * 0.5f);
    if (ImGui::Button("Reset", ImVec2(width, 0.0f))) reset();
    analysisTooltip("Resets the settings to the default values");
    ImGui::EndChild();
}
