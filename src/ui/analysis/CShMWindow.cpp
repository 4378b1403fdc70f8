/*
 * Compares the coordination sphere of one atom with reference shapes and lists a shape measure and
 * RMSD for each. On every frame drawContent rebuilds the sphere and checks it against the atom and
 * coordination number of the last computation. On a difference startComputation copies positions
 * and elements out of the registry and hands them to a background job running compute, whose
 * output a later poll moves into the window. Setting resultsAtom to the null entity is the common
 * way to ask for a new run. A result row can be turned into a polyhedron in the scene, with an
 * undo snapshot.
 */
#include "ui/analysis/CShMWindow.h"

#include "ui/analysis/AnalysisWindowSupport.h"

#include "appcore/AppContext.h"
#include "commands/Events.h"
#include "environment/SettingsStore.h"
#include "scene/Composition.h"
#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "scene/analysis/PointGroupDetector.h"
#include "scene/analysis/ShapeCatalogue.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/operations/Coordination.h"
#include "scene/reference/ElementTables.h"
#include "scene/undo/HistorySnapshot.h"
#include "ui/shell/IconButtons.h"
#include "ui/shell/PropertyRows.h"
#include "ui/shell/UiFonts.h"
#include "ui/shell/TableFit.h"

#include <QVariant>
#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <mutex>
#include <shared_mutex>

using namespace Scene;

namespace {

constexpr std::uint32_t kNoEntity = 0xFFFFFFFFu;
constexpr const char* kGroup = "CShM";

// Bonds of these two types are left out of the sphere unless weakInteractions is on.
bool isWeakInteraction(std::uint8_t type) { return type == 10 || type == 13; }

// The top bit is masked off before the lookup, so 0x86 gives the symbol of element 6. Numbers
// outside 1 to 118 become "Q", which keeps the element table from being read out of range.
std::string_view symbolOrQ(std::uint8_t z) {
    const std::uint8_t n = z & 0x7F;
    return n >= 1 && n <= 118 ? elementSymbol(n) : std::string_view("Q");
}

} // namespace

std::unique_ptr<ImGuiLayerCShM> makeCShMLayer(LayerStack& stack) {
    auto layer = std::make_unique<ImGuiLayerCShM>(&stack);
    layer->loadSettings(SettingsStore::instance());
    return layer;
}

ImGuiLayerCShM::ImGuiLayerCShM(LayerStack* owner) : PersistentLayer(owner, LayerTypeId::CShM, 211, kWindowName) {}

// Covers the two switches; symmetryThreshold is not among the stored values.
void ImGuiLayerCShM::loadSettings(SettingsStore& store) {
    showSymmetry = store.readBool(kGroup, "ShowSymmetry", true);
    weakInteractions = store.readBool(kGroup, "WeakInteractions", false);
}

void ImGuiLayerCShM::saveSettings(SettingsStore& store) const {
    store.writeValue(kGroup, "ShowSymmetry", QVariant(showSymmetry));
    store.writeValue(kGroup, "WeakInteractions", QVariant(weakInteractions));
}

// Forgets the results and the running job but keeps atom, so the next drawContent starts again for
// the same atom. pending_ has to fall together with the superseded job, or the window would go on
// waiting for its output.
void ImGuiLayerCShM::clearResults() {
    resultsAtom = kNoEntity;
    results.clear();
    sphereBonds.clear();
    shapeIds.clear();
    resultsCN = 0;
    atomLabel = "(No atom selected)";
    job_.supersede();
    pending_ = false;
}

// A polyhedron is accepted too; drawContent replaces it by its parent atom.
void ImGuiLayerCShM::inspect(const std::weak_ptr<Structure>& target, std::uint32_t entity) {
    structure = target;
    atom = isNullEntity(entity) ? kNoEntity : entity;
    clearResults();
}

// Works on the copied input alone, touching neither the window nor the structure, so it can run
// beside the frame loop. Point 0 is the centre and the others are the vertices. control may be
// null, in which case the run cannot be stopped.
ImGuiLayerCShM::Output ImGuiLayerCShM::compute(const Input& input, JobControl* control) {
    Output out;
    // Without the test an empty list would wrap around to a huge vertex count.
    const std::size_t n = input.points.size() >= 1 ? input.points.size() - 1 : 0;
    // Shapes are compared for 2 to 12 vertices, the same range drawContent uses to fill shapeIds.
    if (n < 2 || n > 12) return out;
    out.rows = computeShapeMeasures(input.points);
    // A stopped run returns before the formula and symmetry are worked out, and with empty output.
    if (control && control->stopRequested()) return {};
    // Indexed by atomic number, with slot 0 unused. The loop starts at 1 to leave the centre out:
    // for six oxygen neighbours, slot 8 ends with a count of 6 and is the one entry that survives
    // the erase.
    std::vector<ElementCount> counts(119);
    for (std::size_t i = 1; i < input.elements.size(); ++i) {
        const std::uint8_t z = input.elements[i];
        if (z == 0 || z > 118) continue;
        counts[z].element = z;
        ++counts[z].count;
    }
    counts.erase(std::remove_if(counts.begin(), counts.end(), [](const ElementCount& c) { return c.count == 0; }), counts.end());
    out.donorSetText = fmt::format("{:s}: ", symbolOrQ(input.elements.empty() ? 0 : input.elements[0])) +
                       chemicalFormulaText(counts, " ");
    if (input.showSymmetry) {
        PointGroupDetector detector;
        // The centre takes part in the symmetry search as well. points and elements must be
        // equally long, which startComputation ensures by filling them in pairs.
        for (std::size_t i = 0; i < input.points.size(); ++i) detector.points.push_back({input.points[i], input.elements[i]});
        PointGroupResult group;
        // If no group is found, the text stays without the part in parentheses.
        if (detector.detect(group, double(input.symmetryThreshold)))
            out.donorSetText += fmt::format(" ({:s})", pointGroupSymbol(group.groupIndex));
    }
    return out;
}

// Expects sphereBonds and shapeIds to be up to date for atom, as drawContent leaves them. Must be
// called without registryMutex held, since it takes the lock itself.
void ImGuiLayerCShM::startComputation(Structure& s) {
    results.clear();
    donorSetText.clear();
    if (atom == kNoEntity) return;
    Input input;
    input.symmetryThreshold = symmetryThreshold;
    input.showSymmetry = showSymmetry;
    {
        // Exclusive because the stale flag is written. Clearing it under the same lock as the copy
        // ties it to the coordinates just read, so a change flagged afterwards triggers another
        // run.
        std::unique_lock lock(s.registryMutex);
        s.sceneContext()->shapeMeasureStale = 0;
        const auto position = [&](std::uint32_t e) {
            const auto* c = s.registry.tryGet<CoordinateComponent>(toEntity(e));
            return c ? ShapeMeasure::Point{c->value[0], c->value[1], c->value[2]} : ShapeMeasure::Point{};
        };
        const auto element = [&](std::uint32_t e) {
            const auto* d = s.registry.tryGet<AtomDataComponent>(toEntity(e));
            return d ? d->atomicNumber : std::uint8_t(0);
        };
        // The centre goes in first; compute relies on this order.
        input.points.push_back(position(atom));
        input.elements.push_back(element(atom));
        for (std::uint32_t bond : sphereBonds) {
            const auto* link = s.registry.tryGet<BondRecordComponent>(toEntity(bond));
            // Skipped before either list is extended, so points and elements stay in step.
            if (link == nullptr) continue;
            const std::uint32_t other = link->first == atom ? link->second : link->first;
            input.points.push_back(position(other));
            input.elements.push_back(element(other));
        }
    }
    // These three mark what the results belong to. resultsCN is the size of sphereBonds because
    // drawContent compares it with that size.
    resultsStructure = structure;
    resultsAtom = atom;
    resultsCN = static_cast<std::int32_t>(sphereBonds.size());
    // pending_ stays false and results empty here, so drawContent calls again on the next frame
    // for such an atom.
    if (shapeIds.empty()) return;  // nothing to compare: the frame shows the message at once
    pending_ = true;
    // The input is moved into the job, which therefore holds its own copy however the window
    // changes meanwhile.
    job_.start([input = std::move(input)](JobControl& control) { return compute(input, &control); });
}

void ImGuiLayerCShM::onImGuiRender() {
    drawStructureToolWindow(*this, structure, [this](Structure& s) { drawContent(s); });
}

// Brings atom and sphere up to date, starts or collects a computation, then draws. A choice made
// in the controls further down takes effect on the next frame, since the update part has already
// run.
void ImGuiLayerCShM::drawContent(Structure& s) {
    const std::shared_ptr<Structure> shown = resultsStructure.lock();
    if (!shown || shown.get() != &s) clearResults();
    if (atom != kNoEntity && s.polyhedronManager.isPolyhedron(atom)) {
        // The parent differs from resultsAtom unless it was the atom shown before, so a new centre
        // starts a computation below.
        const std::uint32_t parent = EntityHandle(&s, atom).parent();
        if (!isNullEntity(parent)) atom = parent;
    }
    if (atom != kNoEntity && !s.atomManager.isAtom(atom)) atom = kNoEntity;
    if (atom != kNoEntity) {
        std::vector<std::uint32_t> bonds = s.bondManager.bondsOfAtom(atom);
        {
            std::shared_lock lock(s.registryMutex);
            if (!weakInteractions) {
                // Weak bonds go before coordinationBonds sees the list, so they have no part in
                // its choice. A bond without a record is kept at this step.
                bonds.erase(std::remove_if(bonds.begin(), bonds.end(),
                                           [&](std::uint32_t b) {
                                               const auto* t = s.registry.tryGet<BondRecordComponent>(toEntity(b));
                                               return t && isWeakInteraction(t->type);
                                           }),
                            bonds.end());
            }
            bonds = coordinationBonds(s.registry, atom, bonds);
        }
        sphereBonds = std::move(bonds);
        const std::size_t n = sphereBonds.size();
        // Other coordination numbers have no shapes to compare; the empty shapeIds stops
        // startComputation before a job is made.
        if (n >= 2 && n <= 12) {
            shapeIds = shapesForVertexCount(n);
        } else {
            shapeIds.clear();
            donorSetText.clear();
        }
        bool stale = false;
        {
            std::shared_lock lock(s.registryMutex);
            stale = s.sceneContext()->shapeMeasureStale != 0;
        }
        // When a sphere shrinks from 6 to 5, n no longer matches resultsCN and resultsAtom is
        // dropped, which makes the test below start anew. Moved atoms can leave the number as it
        // was, so the stale flag is needed as well.
        if (std::int32_t(n) != resultsCN || stale) {
            resultsAtom = kNoEntity;
            resultsCN = 0;
        }
    } else {
        donorSetText.clear();
        sphereBonds.clear();
        resultsAtom = kNoEntity;
        resultsCN = 0;
    }
    // Starts for a changed atom, or when there are no results and none are on the way. Without the
    // pending_ test a running job would be superseded on every frame and never finish.
    if (atom != resultsAtom || (results.empty() && !pending_)) {
        job_.supersede();
        pending_ = false;
        startComputation(s);
    }
    // Does not wait: until the job delivers, the table stays as it is and the progress line is
    // shown.
    if (std::optional<Output> done = job_.poll()) {
        results = std::move(done->rows);
        donorSetText = std::move(done->donorSetText);
        pending_ = false;
    }

    const std::vector<std::uint32_t> atoms = s.entityLists.copy(&EntityListCache::atoms);
    if (atom != kNoEntity && std::find(atoms.begin(), atoms.end(), atom) != atoms.end()) {
        std::shared_lock lock(s.registryMutex);
        if (const auto* tag = s.registry.tryGet<TagComponent>(toEntity(atom))) atomLabel = tag->value;
    }
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
    ImGui::BeginDisabled(atoms.empty());
    if (ImGui::BeginCombo("##CShMAtomList", atomLabel.c_str())) {
        // Copied while the list is open so that the registry lock is not held during drawing.
        std::vector<std::string> names(atoms.size());
        {
            std::shared_lock lock(s.registryMutex);
            for (std::size_t n = 0; n < atoms.size(); ++n)
                if (const auto* tag = s.registry.tryGet<TagComponent>(toEntity(atoms[n]))) names[n] = tag->value;
        }
        for (std::size_t n = 0; n < atoms.size(); ++n) {
            const bool current = names[n] == atomLabel;
            if (ImGui::Selectable(fmt::format("{:s}##{:d}", names[n], n).c_str(), current)) {
                atom = atoms[n];
                // Dropping these makes the next frame compute again, even if the same atom is
                // picked.
                resultsCN = 0;
                resultsAtom = kNoEntity;
            }
            if (current) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();

    if (pending_) drawJobProgress(job_.progress(), "Computing shape measures…");

    // Must equal the number of columns set up below, where the symmetry column is optional.
    const int columns = showSymmetry ? 4 : 3;
    const ImVec2 size(ImGui::GetContentRegionAvail().x,
                      ImGui::GetContentRegionAvail().y - ImGui::GetFrameHeight() - ImGui::GetStyle().ItemSpacing.y);
    constexpr ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_Reorderable | ImGuiTableFlags_Hideable |
                                      ImGuiTableFlags_RowBg | ImGuiTableFlags_Borders | ImGuiTableFlags_SizingFixedFit |
                                      ImGuiTableFlags_ScrollY;
    pushUiFont(UiFontKey::Monospace);
    // Counted from 1, with -1 for none. The message row counts as row 1, so its menu opens even
    // without results.
    int hoveredRow = -1;
    if (beginFittedTable("CShMResults", columns, flags, size)) {
        const ImGuiTableColumnFlags stretch = ImGuiTableColumnFlags_WidthStretch;
        ImGui::TableSetupScrollFreeze(0, 1);
        ImGui::TableSetupColumn("Polyhedron##CShMPolyhedron", stretch | ImGuiTableColumnFlags_NoHide, 1.5f);
        if (showSymmetry) ImGui::TableSetupColumn("Symmetry##CShMSymmetry", stretch, 1.0f);
        ImGui::TableSetupColumn("CShM##CShMValue", stretch | ImGuiTableColumnFlags_NoHide, 1.0f);
        ImGui::TableSetupColumn("RMSD / Å##RMSD", stretch | ImGuiTableColumnFlags_NoHide, 1.0f);
        tableHeadersRowRightAligned(columns, 20.0f);
        // Reached with a coordination number such as 1 or 13. Not shown while a job runs, as the
        // results are also empty then.
        if (results.empty() && resultsCN != 0 && !pending_) {
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            ImGui::PushClipRect(ImGui::GetWindowPos(), ImVec2(ImGui::GetWindowPos().x + ImGui::GetWindowWidth(), 1e9f), false);
            // Over more lines when the column is narrower than the message.
            ImGui::PushTextWrapPos(0.0f);
            ImGui::Text("No reference data for CN = %d.", resultsCN);
            ImGui::PopTextWrapPos();
            ImGui::PopClipRect();
            if (ImGui::IsItemHovered()) hoveredRow = 1;
        }
        for (std::size_t n = 0; n < results.size(); ++n) {
            const CShMResult& row = results[n];
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            const std::string_view label = shapeLabel(row.shape);
            // The row number keeps the ids apart if two shapes share a label.
            ImGui::PushID(int(n));
            noteCellText(std::string(label).c_str());
            ImGui::Selectable(std::string(label).c_str(), false, ImGuiSelectableFlags_SpanAllColumns);
            if (ImGui::IsItemHovered()) hoveredRow = int(n) + 1;
            ImGui::PopID();
            if (const std::string_view name = shapeName(row.shape); !name.empty()) analysisTooltip(name);
            // Counted up instead of fixed, because the measure is in column 2 with the symmetry
            // column and in column 1 without it.
            int column = 1;
            if (showSymmetry) {
                ImGui::TableSetColumnIndex(column++);
                textRightAligned(shapePointGroup(row.shape));
            }
            ImGui::TableSetColumnIndex(column++);
            textRightAligned(fmt::format("{:.3f}", row.measure));
            ImGui::TableSetColumnIndex(column);
            textRightAligned(fmt::format("{:.3f}", row.rmsd));
        }
        ImGui::EndTable();
    }
    popUiFont();
    // Opened after EndTable because a scrolling table is a child window with its own id stack;
    // opened inside it, the popup would not be found by the BeginPopup below.
    if (hoveredRow > 0 && ImGui::IsMouseClicked(ImGuiMouseButton_Right)) {
        popupRow = hoveredRow;
        ImGui::OpenPopup("##CShMPopup");
    }
    if (ImGui::BeginPopup("##CShMPopup")) {
        // Results can change while the menu is open, so the row is tested again. The limit is size
        // + 1 to admit the message row: without results, row 1 is still allowed.
        if (atom == kNoEntity || popupRow < 1 || popupRow > int(results.size()) + 1) ImGui::CloseCurrentPopup();
        if (ImGui::MenuItem("Add Polyhedron…")) {
            AddPolyhedronEvent event;
            event.structure = structure;
            event.centre = atom;
            event.fromSelection = 0;
            raiseAnalysisEvent(*stack, std::move(event));
        }
        // The tighter range protects the index: the message row has no fitted points to build
        // from, although it offers this menu.
        if (ImGui::MenuItem("Add Idealized Polyhedron…") && popupRow >= 1 && popupRow <= int(results.size()))
            addIdealizedPolyhedron(s, results[std::size_t(popupRow - 1)]);
        analysisTooltip("Adds an idealized coordination polyhedron of that symmetry.");
        ImGui::EndPopup();
    }

    // The bottom line: the donor set, the copy button and the settings.
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(donorSetText.c_str());
    analysisTooltip("Donor Set (Local Symmetry)");
    const float width = ImGui::GetWindowContentRegionMax().x;
    const float button = ImGui::GetFrameHeight();
    // Leaves room for three square buttons and two gaps at the right edge, but never starts left
    // of the middle. With width 400, button 20 and spacing 8 they start at 324; with width 120 at
    // 60 instead of 44.
    ImGui::SameLine(std::max(width * 0.5f, width - 3.0f * button - 2.0f * ImGui::GetStyle().ItemSpacing.x));
    // Captures by reference, so it must not be kept beyond this frame. The heading uses the same
    // field widths as the rows to keep the columns aligned.
    const auto resultText = [&] {
        std::string text = fmt::format("{:<12} {:>9} {:>10} {:>9}\n", "Polyhedron", "Symmetry", "CShM", "RMSD / Å");
        for (const CShMResult& row : results)
            text += fmt::format("{:<12} {:>9} {:>10.3f} {:>9.3f}\n", shapeLabel(row.shape), shapePointGroup(row.shape),
                                row.measure, row.rmsd);
        if (!donorSetText.empty()) text += donorSetText + "\n";
        return text;
    };
    copyButton([&] { copyToClipboard(*stack, resultText(), "Shape measures successfully copied to clipboard."); }, "copyCShM",
               !results.empty(), "Copies the shape measures as text to the clipboard.");
    ImGui::SameLine();
    downloadButton([&] { saveTextFile(*stack, "Save Shape Measures...", resultText()); }, "saveCShM", !results.empty(),
                   "Saves the shape measures as a text file.");
    ImGui::SameLine();
    settingsButton([] { ImGui::OpenPopup("##CShMSettings"); }, "settingsStructureButton", true, "Shows the settings");
    if (ImGui::BeginPopup("##CShMSettings")) {
        bool clicked = false;
        if (ImGui::MenuItem("Include Weak Interactions", nullptr, weakInteractions)) weakInteractions = !weakInteractions, clicked = true;
        ImGui::Separator();
        if (ImGui::MenuItem("Show Symmetry", nullptr, showSymmetry)) showSymmetry = !showSymmetry, clicked = true;
        ImGui::Separator();
        ImGui::TextDisabled("Symmetry Threshold (Å)");
        const std::pair<const char*, float> thresholds[] = {
            {"Coarse (1.0E-01)", 0.1f}, {"Low (1.0E-02)", 0.01f}, {"Medium (1.0E-03)", 0.001f}, {"High (1.0E-04)", 0.0001f}};
        // An entry is ticked when the threshold holds exactly its float; picking one assigns that
        // same value, so exact comparison suffices.
        for (const auto& [label, value] : thresholds)
            if (ImGui::MenuItem(label, nullptr, symmetryThreshold == value)) symmetryThreshold = value, clicked = true;
        // All the choices here feed the computation, so the results are disowned and the next
        // frame starts a new run.
        if (clicked) {
            saveSettings(SettingsStore::instance());
            resultsCN = 0;
            resultsAtom = kNoEntity;
        }
        ImGui::EndPopup();
    }
}

// Adds the fitted shape of one row as a polyhedron under the centre atom. Must be called without
// registryMutex held. The checks come first so that nothing is created for an entity that is no
// longer an atom.
void ImGuiLayerCShM::addIdealizedPolyhedron(Structure& s, const CShMResult& row) {
    if (!s.atomManager.isAtom(atom)) return;
    AtomHandle centre(&s, atom);
    PolyhedronHandle polyhedron = s.polyhedronManager.create();
    if (polyhedron.isNull()) return;
    centre.addChild(polyhedron);
    std::string name;
    {
        // Position, colour, hull and the redraw flag change under one exclusive lock, so a reader
        // taking the lock sees them all or none.
        std::unique_lock lock(s.registryMutex);
        const Vec3d position = centre.coordinate();
        polyhedron.setCoordinate(position);
        Color color = centre.rawColor();
        // Takes the centre's colour but sets the fourth component to 0.5.
        color[3] = 0.5f;
        polyhedron.setColor(color);
        std::vector<Vec3f> hull;
        hull.reserve(row.fitted.size());
        // The fitted points are doubles and the hull stores floats.
        for (const ShapeMeasure::Point& p : row.fitted) hull.push_back({float(p[0]), float(p[1]), float(p[2])});
        polyhedron.setPolyhedronHull(hull);
        const auto* tag = s.registry.tryGet<TagComponent>(toEntity(atom));
        // Built while the lock is held because it reads the atom's tag; without a tag the label
        // part is empty.
        name = fmt::format("Polyhedron {:s} (idealized {:s})", tag ? tag->value : std::string(), shapeLabel(row.shape));
        s.sceneContext()->redrawRequested = 1;
    }
    polyhedron.setName(name);
    s.entityLists.markStructureChanged();
    // Raised last, when the hull, the name and the lists are in place, so the undo step covers the
    // finished polyhedron.
    PushUndoSnapshotEvent snapshot;
    snapshot.structure = structure;
    snapshot.advance = 1;
    snapshot.kind = static_cast<std::uint16_t>(SnapshotKind::WholeScene);
    raiseAnalysisEvent(*stack, std::move(snapshot));
}
