/*
 * Lets the user pick an atom and shows how much of the space around it the other atoms leave open,
 * as a total and per cluster of rays. Each frame, drawContent first reconciles the selection with
 * the structure, then starts a background job if the selection changed or stale_ is set, polls for
 * its result and draws the table and buttons. Changes to the inputs only raise stale_ and leave
 * the restart to that one check. The job works on copied obstacles and settings, and its result
 * replaces calculator, which the table, the text export and the created lines all read.
 */
#include "ui/analysis/VsaWindow.h"

#include "ui/analysis/AnalysisWindowSupport.h"

#include "appcore/AppContext.h"
#include "commands/Events.h"
#include "environment/SettingsStore.h"
#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/undo/HistorySnapshot.h"
#include "ui/shell/IconButtons.h"
#include "ui/shell/TableFit.h"
#include "ui/shell/PropertyRows.h"
#include "ui/shell/UiFonts.h"
#include "ui/shell/NumberInputs.h"

#include <QVariant>
#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <shared_mutex>

using namespace Scene;

namespace {

// The same value that selectedAtom and lastComputedAtom start with, so a new window counts as
// having no atom selected.
constexpr std::uint32_t kNoEntity = 0xFFFFFFFFu;
constexpr const char* kGroup = "VSA";

// Indexed by cluster number modulo 12 when rays are added to the scene, so the array length and
// that divisor must change together.
constexpr Color kRayColors[12] = {{0.957f, 0.263f, 0.212f, 1.0f}, {0.0f, 0.749f, 0.749f, 1.0f},  {1.0f, 0.596f, 0.0f, 1.0f},
                                  {0.196f, 0.804f, 0.196f, 1.0f}, {0.627f, 0.322f, 1.0f, 1.0f},  {1.0f, 0.843f, 0.0f, 1.0f},
                                  {0.255f, 0.412f, 1.0f, 1.0f},   {1.0f, 0.078f, 0.576f, 1.0f},  {0.804f, 0.361f, 0.361f, 1.0f},
                                  {0.678f, 0.847f, 0.902f, 1.0f}, {0.596f, 0.984f, 0.596f, 1.0f}, {0.941f, 0.502f, 0.502f, 1.0f}};

// The table's ray count of a cluster: its share of every ray, rounded.
std::int64_t clusterRays(const VsaCalculator& c, std::size_t n) {
    // Adding 0.5 before the truncating cast rounds to the nearest count: 1000 rays at a ratio of
    // 0.1236 give 124.1, hence 124. Each cluster is rounded by itself, so the rows need not add up
    // exactly to the Total row, which counts visibleRays.
    return std::int64_t(double(c.totalRays) * c.clusters[n].ratio + 0.5);
}

} // namespace

std::unique_ptr<ImGuiLayerVSA> makeVsaLayer(LayerStack& stack) {
    auto layer = std::make_unique<ImGuiLayerVSA>(&stack);
    // Stored settings are applied here and not in the constructor; a layer constructed directly
    // starts with the defaults of Settings.
    layer->settings = ImGuiLayerVSA::loadSettings(SettingsStore::instance());
    return layer;
}

ImGuiLayerVSA::ImGuiLayerVSA(LayerStack* owner) : PersistentLayer(owner, LayerTypeId::VSA, 213, kWindowName) {}

ImGuiLayerVSA::Settings ImGuiLayerVSA::loadSettings(SettingsStore& store) {
    Settings s;
    // The cast comes before the limit, so a stored negative number wraps to a large unsigned value
    // and ends up as 15, not 0.
    s.gridSize = std::min<std::uint32_t>(static_cast<std::uint32_t>(store.readInt(kGroup, "GridSize", 12)), 15u);
    const float distance = store.readFloat(kGroup, "MaxDistance", 5.0f);
    // NaN needs its own test because its comparisons are false and std::clamp would hand it back
    // unchanged.
    s.maxDistance = std::isnan(distance) ? 5.0f : std::clamp(distance, 1.0f, 100.0f);
    s.covalentRadii = store.readBool(kGroup, "CovalentRadii", false);
    return s;
}

void ImGuiLayerVSA::saveSettings(SettingsStore& store, const Settings& s) {
    store.writeValue(kGroup, "GridSize", QVariant::fromValue(static_cast<unsigned int>(s.gridSize)));
    store.writeValue(kGroup, "MaxDistance", QVariant(s.maxDistance));
    store.writeValue(kGroup, "CovalentRadii", QVariant(s.covalentRadii));
}

// Static and free of window state, so it can run in the background job. The centre is not a
// parameter: obstacle positions must already be relative to it.
VsaCalculator ImGuiLayerVSA::compute(const std::vector<VsaObstacle>& obstacles, const Settings& s) {
    VsaCalculator c;
    c.maxDistance = double(s.maxDistance);
    c.gridSize = s.gridSize;
    c.compute(obstacles.data(), obstacles.size());
    return c;
}

std::string ImGuiLayerVSA::resultText(const VsaCalculator& c, float percent, std::string_view atomName, const Settings& s) {
    if (c.clusters.empty()) return {};
    std::string text = fmt::format("VSA of {:s} (max. ray distance {:.2f} \u00C5, {:d} rays, {:s} radii)\n", atomName,
                                   s.maxDistance, c.totalRays, s.covalentRadii ? "covalent" : "van der Waals");
    text += fmt::format("{:<12} {:>9} {:>9}\n", "Cluster", "VSA", "Rays");
    // The number and its percent sign are joined first and then padded as one string, which keeps
    // the sign inside the nine-character column.
    text += fmt::format("{:<12} {:>9} {:>9}\n", "Total", fmt::format("{:.2f}%", percent), c.visibleRays.size());
    for (std::size_t n = 0; n < c.clusters.size(); ++n) {
        const std::string share = fmt::format("{:.2f}%", 100.0 * c.clusters[n].ratio);
        text += fmt::format("{:<12} {:>9} {:>9}\n", fmt::format("Cluster {:d}", n + 1), share, clusterRays(c, n));
    }
    return text;
}

// Nothing is computed here. Raising stale_ makes the next drawn frame validate the entity and
// start the job, so an entity that is not an atom may be passed in.
void ImGuiLayerVSA::inspect(const std::weak_ptr<Structure>& target, std::uint32_t entity) {
    structure = target;
    selectedAtom = isNullEntity(entity) ? kNoEntity : entity;
    lastComputedAtom = kNoEntity;
    neighbours.clear();
    statusText = "(No atom selected)";
    stale_ = true;
}

void ImGuiLayerVSA::startComputation(Structure& s) {
    // The flag and lastComputedAtom are settled before any early return; otherwise drawContent
    // would call this again every frame while no atom is selected.
    stale_ = false;
    calculator = VsaCalculator{};
    vsaPercent = 100.0f;
    computedFor = structure;
    lastComputedAtom = selectedAtom;
    // Superseding comes before the check for an empty selection, so a job still running for the
    // previous atom is also superseded when nothing is selected now.
    job_.supersede();
    if (selectedAtom == kNoEntity) return;
    // The id list is copied before the registry lock is taken, so the loop below runs over a list
    // of its own.
    const std::vector<std::uint32_t> atoms = s.entityLists.copy(&EntityListCache::atoms);
    std::vector<VsaObstacle> obstacles;
    {
        // The shared lock covers the component reads only and ends with this block, before the job
        // is started.
        std::shared_lock lock(s.registryMutex);
        const auto* c = s.registry.tryGet<CoordinateComponent>(toEntity(selectedAtom));
        const Vec3d centre = c ? c->value : Vec3d{};
        neighbours.clear();
        for (std::uint32_t atom : atoms) {
            if (atom == selectedAtom) continue;
            neighbours.push_back(atom);
            const auto* p = s.registry.tryGet<CoordinateComponent>(toEntity(atom));
            const auto* d = s.registry.tryGet<AtomDataComponent>(toEntity(atom));
            // The mask keeps the number passed to the radius functions within 0 to 127; for
            // example 134 becomes 6. An atom without AtomDataComponent uses 0.
            const std::uint8_t z = d ? std::uint8_t(d->atomicNumber & 0x7F) : 0;
            const Vec3d q = p ? p->value : Vec3d{};
            // Positions are shifted so that the selected atom is the origin: with the centre at
            // (1, 2, 3), an atom at (4, 6, 3) becomes the obstacle (3, 4, 0).
            obstacles.push_back({q[0] - centre[0], q[1] - centre[1], q[2] - centre[2],
                                 double(settings.covalentRadii ? vsaCovalentRadius(z) : vsaVanDerWaalsRadius(z))});
        }
    }
    // Obstacles and settings are captured by value and this is not captured, so later edits in the
    // window cannot reach a running computation.
    job_.start([obstacles = std::move(obstacles), settings = settings](JobControl&) { return compute(obstacles, settings); });
}

void ImGuiLayerVSA::onImGuiRender() {
    drawStructureToolWindow(*this, structure, [this](Structure& s) { drawContent(s); });
}

void ImGuiLayerVSA::drawContent(Structure& s) {
    // True before the first computation, after the computed structure has expired, and when
    // another structure is shown. The old result then no longer applies, so a recomputation is
    // forced; selectedAtom is kept and tested against the new structure below.
    const std::shared_ptr<Structure> shown = computedFor.lock();
    if (!shown || shown.get() != &s) {
        lastComputedAtom = kNoEntity;
        neighbours.clear();
        statusText = "(No atom selected)";
        stale_ = true;
    }
    // A selected polyhedron stands for its parent entity. This must precede the atom check below,
    // which would otherwise discard the selection.
    if (selectedAtom != kNoEntity && s.polyhedronManager.isPolyhedron(selectedAtom)) {
        const std::uint32_t parent = EntityHandle(&s, selectedAtom).parent();
        if (!isNullEntity(parent)) selectedAtom = parent;
    }
    // Catches atoms deleted since the last frame and entities of another kind. With the selection
    // empty, startComputation just clears the old result.
    if (selectedAtom != kNoEntity && !s.atomManager.isAtom(selectedAtom)) {
        selectedAtom = kNoEntity;
        neighbours.clear();
        stale_ = true;
    }
    const std::vector<std::uint32_t> atoms = s.entityLists.copy(&EntityListCache::atoms);
    // Runs parallel to atoms, index by index; an atom without a tag keeps an empty name.
    std::vector<std::string> names(atoms.size());
    {
        std::shared_lock lock(s.registryMutex);
        for (std::size_t n = 0; n < atoms.size(); ++n) {
            if (const auto* tag = s.registry.tryGet<TagComponent>(toEntity(atoms[n]))) names[n] = tag->value;
            // Refreshed each frame, so a renamed atom shows its new name in the combo box and in
            // the exported text.
            if (atoms[n] == selectedAtom) statusText = names[n];
        }
    }
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
    ImGui::BeginDisabled(atoms.empty());
    if (ImGui::BeginCombo("##VSAAtomList", statusText.c_str())) {
        // The index after ## keeps the ImGui ids distinct when atoms share a name; ImGui does not
        // display that part of the label.
        for (std::size_t n = 0; n < atoms.size(); ++n)
            if (ImGui::Selectable(fmt::format("{:s}##{:d}", names[n], n).c_str(), atoms[n] == selectedAtom)) {
                selectedAtom = atoms[n];
                neighbours.clear();
                stale_ = true;
            }
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Max. Ray Distance:");
    ImGui::SameLine(ImGui::GetContentRegionAvail().x * 0.5f);
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
    if (inputFloat("###VSAMaxDist", &settings.maxDistance, 1.0f, 0.1f, "%.2f Å")) {
        settings.maxDistance = std::isnan(settings.maxDistance) ? 5.0f : std::clamp(settings.maxDistance, 1.0f, 100.0f);
        neighbours.clear();
        stale_ = true;
    }
    analysisTooltip("The maximum ray distance for the VSA calculation (in Å).");

    // A lone atom has no neighbours; its result stays until something changes.
    if (stale_ || selectedAtom != lastComputedAtom) startComputation(s);
    if (std::optional<VsaCalculator> done = job_.poll()) {
        calculator = std::move(*done);
        // For example, 250 visible rays out of 1000 give 25 %. Without any rays the atom counts as
        // fully visible, which also avoids a division by zero.
        vsaPercent = float(100.0 * (calculator.totalRays > 0 ? double(calculator.visibleRays.size()) / calculator.totalRays : 1.0));
    }
    if (job_.running()) drawJobProgress(job_.progress(), "Computing the visible solid angle…");

    // One row of frame height is held back for the buttons below the table.
    const ImVec2 size(ImGui::GetContentRegionAvail().x, ImGui::GetContentRegionAvail().y - ImGui::GetFrameHeightWithSpacing());
    pushUiFont(UiFontKey::Monospace);
    constexpr ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_Borders | ImGuiTableFlags_ScrollY;
    if (beginFittedTable("VSAResults", 3, flags, size)) {
        const ImGuiTableColumnFlags keep = ImGuiTableColumnFlags_WidthStretch | ImGuiTableColumnFlags_NoHide;
        ImGui::TableSetupScrollFreeze(0, 1);
        ImGui::TableSetupColumn("Cluster##VSACluster", keep, 1.0f);
        ImGui::TableSetupColumn("VSA##VSASA", keep, 1.0f);
        ImGui::TableSetupColumn("Rays##VSARays", keep, 1.0f);
        tableHeadersRowRightAligned(3, 20.0f);
        if (!job_.running() && !calculator.clusters.empty()) {
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            ImGui::TextUnformatted("Total");
            ImGui::TableSetColumnIndex(1);
            textRightAligned(fmt::format("{:.2f}%", vsaPercent));
            analysisTooltip("The ratio of visible (unblocked) solid angle for the given atom.");
            ImGui::TableSetColumnIndex(2);
            textRightAligned(fmt::format("{:d}", calculator.visibleRays.size()));
            analysisTooltip("The number of visible (unblocked) rays for the given atom.");
            for (std::size_t n = 0; n < calculator.clusters.size(); ++n) {
                const VsaCluster& c = calculator.clusters[n];
                ImGui::TableNextRow();
                ImGui::TableSetColumnIndex(0);
                ImGui::Text("Cluster %d", int(n) + 1);
                ImGui::TableSetColumnIndex(1);
                textRightAligned(fmt::format("{:.2f}%", 100.0 * c.ratio));
                analysisTooltip("The ratio of visible (unblocked) solid angle for the given cluster of rays.");
                ImGui::TableSetColumnIndex(2);
                textRightAligned(fmt::format("{:d}", clusterRays(calculator, n)));
                analysisTooltip("The number of visible (unblocked) rays for the given cluster of rays.");
            }
        }
        ImGui::EndTable();
    }
    popUiFont();
    // The same condition as for the table rows, so the buttons are enabled only when there are
    // results on display.
    const bool haveClusters = !job_.running() && !calculator.clusters.empty();
    ImGui::BeginDisabled(!haveClusters);
    if (ImGui::Button("Add Unblocked Rays")) addUnblockedRays(s);
    ImGui::EndDisabled();
    // Built inside the button callbacks, so the text is not formatted anew in each frame.
    const auto text = [&] { return resultText(calculator, vsaPercent, statusText, settings); };
    ImGui::SameLine();
    copyButton([&] { copyToClipboard(*stack, text(), "Visible solid angles successfully copied to clipboard."); }, "copyVSA",
               haveClusters, "Copies the visible solid angles as text to the clipboard.");
    ImGui::SameLine();
    downloadButton([&] { saveTextFile(*stack, "Save Visible Solid Angles...", text()); }, "saveVSA", haveClusters,
                   "Saves the visible solid angles as a text file.");
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - ImGui::GetFrameHeight());
    settingsButton([] { ImGui::OpenPopup("##VSASettings"); }, "settingsVSAButton", true, "Shows the settings");
    if (ImGui::BeginPopup("##VSASettings")) {
        bool changed = false;
        if (ImGui::MenuItem("Use VdW Radii", nullptr, !settings.covalentRadii)) settings.covalentRadii = !settings.covalentRadii, changed = true;
        if (ImGui::MenuItem("Use Covalent Radii", nullptr, settings.covalentRadii)) settings.covalentRadii = !settings.covalentRadii, changed = true;
        if (ImGui::BeginMenu("Set ZCW Grid Size…")) {
            // The range matches the upper limit of 15 that loadSettings enforces, so any loaded
            // grid size has a checked entry here.
            for (std::uint32_t g = 0; g <= 15; ++g)
                if (ImGui::MenuItem(fmt::format("{:d} ({:d} Rays)", g, vsaRayCount(g)).c_str(), nullptr, settings.gridSize == g)) {
                    settings.gridSize = g;
                    changed = true;
                }
            ImGui::EndMenu();
        }
        if (changed) {
            saveSettings(SettingsStore::instance(), settings);
            neighbours.clear();
            stale_ = true;
        }
        ImGui::EndPopup();
    }
}

// Turns the current result into scene lines, one per visible ray from the atom's present position,
// each as long as the maximum ray distance times its direction vector.
void ImGuiLayerVSA::addUnblockedRays(Structure& s) {
    if (selectedAtom == kNoEntity || !s.atomManager.isAtom(selectedAtom)) return;
    Vec3d centre{};
    std::string name;
    {
        // Position and name are copied out so that the lock is released before lineManager starts
        // creating lines.
        std::shared_lock lock(s.registryMutex);
        if (const auto* c = s.registry.tryGet<CoordinateComponent>(toEntity(selectedAtom))) centre = c->value;
        if (const auto* tag = s.registry.tryGet<TagComponent>(toEntity(selectedAtom))) name = tag->value;
    }
    const double length = double(settings.maxDistance);
    for (std::size_t n = 0; n < calculator.visibleRays.size(); ++n) {
        const auto& d = calculator.visibleRays[n];
        // A ray without an entry in rayCluster is treated as part of the first cluster.
        const std::uint32_t cluster = n < calculator.rayCluster.size() ? calculator.rayCluster[n] : 0;
        const Vec3d end{centre[0] + length * d[0], centre[1] + length * d[1], centre[2] + length * d[2]};
        // Colours repeat after twelve clusters: index 12, shown as cluster 13, gets the first
        // colour again.
        LineHandle line = s.lineManager.create(centre, end, kRayColors[cluster % 12], 0.05f);
        if (line.isNull()) continue;
        if (!line.hasLighting()) line.setLighting(true);
        // The number starts at 1 to agree with the cluster names in the table and the exported
        // text.
        line.setNote(fmt::format("Ray Cluster {:d} ({:s})", cluster + 1, name));
    }
    // Marking the structure and requesting the snapshot happen once after the loop, so the whole
    // batch of rays is covered by one snapshot request instead of one per line.
    s.entityLists.markStructureChanged();
    PushUndoSnapshotEvent snapshot;
    snapshot.structure = structure;
    snapshot.advance = 1;
    snapshot.kind = static_cast<std::uint16_t>(SnapshotKind::WholeScene);
    snapshot.storeAsBase = 0;
    raiseAnalysisEvent(*stack, std::move(snapshot));
}
