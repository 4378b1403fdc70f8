/*
 * Shows the bond valences of one atom and keeps them current while the structure changes. Each
 * frame drawContent first checks the structure, the atom, its oxidation state and the stale flag,
 * then draws the controls; whatever has changed calls invalidate. Only after that does it call
 * recompute if needed, so a new atom, method or B already shows in the table of the same frame.
 * recompute gathers the bonds under a shared registry lock, hands them to BvsRules::compute and
 * clears the stale flag under an exclusive one.
 */
#include "ui/analysis/BvsWindow.h"

#include "ui/analysis/AnalysisWindowSupport.h"

#include "appcore/AppContext.h"
#include "environment/SettingsStore.h"
#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/operations/Coordination.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/PropertyRows.h"
#include "ui/shell/UiFonts.h"
#include "ui/shell/NumberInputs.h"
#include "ui/shell/TableFit.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <shared_mutex>

using namespace Scene;

namespace {

constexpr std::uint32_t kNoEntity = 0xFFFFFFFFu;

// Reads the registry without locking, so the caller must hold registryMutex. An atom without an
// oxidation state component keeps state 0 with hasState false, which the rules treat differently
// from an assigned state of 0.
BvsRules::Ion ionOf(const Structure& s, ecs::Entity e) {
    BvsRules::Ion ion;
    if (const auto* data = s.registry.tryGet<AtomDataComponent>(e)) ion.element = data->atomicNumber;
    if (const auto* state = s.registry.tryGet<OxidationStateComponent>(e)) {
        ion.state = state->value;
        ion.hasState = true;
    }
    return ion;
}

} // namespace

// The stored method and B are read here and not in the constructor, so a layer built in another
// way starts with the defaults of BvsRules::Settings.
std::unique_ptr<ImGuiLayerBVS> makeBvsLayer(LayerStack& stack) {
    auto layer = std::make_unique<ImGuiLayerBVS>(&stack);
    layer->loadSettings(SettingsStore::instance());
    return layer;
}

ImGuiLayerBVS::ImGuiLayerBVS(LayerStack* owner) : PersistentLayer(owner, LayerTypeId::BVS, 210, kWindowName) {}

// The remembered oxidation state goes back to 0, and drawContent reads the real one on the next
// frame. Neither the kind of entity nor its existence is tested here; drawContent does that before
// the atom is used.
void ImGuiLayerBVS::inspect(const std::weak_ptr<Structure>& target, std::uint32_t entity) {
    structure = target;
    atom = isNullEntity(entity) ? kNoEntity : entity;
    atomOxidationState = 0;
    invalidate();
}

// Fills result from the atom and its coordination sphere. Call it without holding registryMutex,
// which it takes twice, first shared and then exclusive. With no valid atom the result stays
// empty.
void ImGuiLayerBVS::recompute(Structure& s) {
    result = {};
    computed = true;
    if (atom == kNoEntity || !s.atomManager.isAtom(atom)) return;
    atomBonds = s.bondManager.bondsOfAtom(atom);
    std::vector<BvsRules::BondInput> bonds;
    BvsRules::Ion centre;
    {
        // The block ends this shared lock before the exclusive one below is taken; a thread that
        // asked for the exclusive lock while still holding the shared one would block itself.
        std::shared_lock lock(s.registryMutex);
        centre = ionOf(s, toEntity(atom));
        // Only the bonds of the atom's coordination sphere add to its sum.
        for (std::uint32_t bond : coordinationBonds(s.registry, atom, atomBonds)) {
            const ecs::Entity e = toEntity(bond);
            BvsRules::BondInput input;
            // A bond without a record keeps length 0 and a neighbour of element 0.
            if (s.registry.contains<BondRecordComponent>(e)) input.length = BondHandle(&s, bond).bondLength();
            if (const auto* link = s.registry.tryGet<BondRecordComponent>(e)) {
                // The atom may be stored at either end of the bond, so the neighbour is the end
                // that is not the atom.
                const std::uint32_t other = link->first == atom ? link->second : link->first;
                if (s.registry.valid(toEntity(other))) input.neighbour = ionOf(s, toEntity(other));
            }
            if (const auto* tag = s.registry.tryGet<TagComponent>(e)) input.label = tag->value;
            bonds.push_back(std::move(input));
        }
    }
    const BvsParameterTable& table = BvsParameterTable::instance();
    result = BvsRules::compute(centre, bonds, settings, [&table](std::uint8_t a, std::int8_t sa, std::uint8_t b, std::int8_t sb) {
        return table.find(a, sa, b, sb);
    });
    // drawContent invalidates while this flag is set, so leaving it set would bring a
    // recomputation on every frame. Writing it needs the exclusive lock.
    std::unique_lock lock(s.registryMutex);
    s.sceneContext()->bondValenceStale = 0;
}

void ImGuiLayerBVS::onImGuiRender() {
    drawStructureToolWindow(*this, structure, [this](Structure& s) { drawContent(s); });
}

// The order matters: the checks may replace or drop the atom, the controls may change the input,
// and the table reads result last.
void ImGuiLayerBVS::drawContent(Structure& s) {
    const std::shared_ptr<Structure> shown = shownStructure.lock();
    // An expired structure counts as a change as well, so rows of a closed structure are not
    // carried over to the next one.
    if (!shown || shown.get() != &s) invalidate();
    shownStructure = structure;
    if (atom != kNoEntity) {
        // A polyhedron is replaced by its parent, the centre atom. If it has no parent, the atom
        // test below drops it.
        if (s.polyhedronManager.isPolyhedron(atom)) {
            const std::uint32_t parent = EntityHandle(&s, atom).parent();
            if (!isNullEntity(parent)) {
                atom = parent;
                invalidate();
            }
        }
        if (!s.atomManager.isAtom(atom)) {
            atom = kNoEntity;
            invalidate();
        } else {
            // Both values are copied out under the lock and compared after it is released. A
            // missing oxidation state reads as 0, the value inspect sets.
            std::int8_t state = 0;
            bool stale = false;
            {
                std::shared_lock lock(s.registryMutex);
                if (const auto* o = s.registry.tryGet<OxidationStateComponent>(toEntity(atom))) state = o->value;
                stale = s.sceneContext()->bondValenceStale != 0;
            }
            if (state != atomOxidationState) {
                atomOxidationState = state;
                invalidate();
            } else if (stale) {
                invalidate();
            }
        }
    }

    // Working on a copy keeps the indices steady for the whole frame, even if the list of atoms
    // changes meanwhile.
    const std::vector<std::uint32_t> atoms = s.entityLists.copy(&EntityListCache::atoms);
    // The fields start at the middle, or after the longer label where the pane is too
    // narrow for it.
    const float labels = std::max(ImGui::CalcTextSize("Reference for R0:").x, ImGui::CalcTextSize("Parameter B:").x);
    const float half = std::max(ImGui::GetContentRegionAvail().x * 0.5f,
                                ImGui::GetCursorPosX() + std::ceil(labels) + ImGui::GetStyle().ItemSpacing.x);
    {
        std::shared_lock lock(s.registryMutex);
        if (atom != kNoEntity && std::find(atoms.begin(), atoms.end(), atom) != atoms.end())
            if (const auto* tag = s.registry.tryGet<TagComponent>(toEntity(atom))) atomLabel = tag->value;
    }
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
    ImGui::BeginDisabled(atoms.empty());
    if (ImGui::BeginCombo("##BVSAtomList", atomLabel.c_str())) {
        // The labels are gathered in one go while the list is open, so the registry is not locked
        // while the entries are drawn. An atom without a tag gets an empty name.
        std::vector<std::string> names(atoms.size());
        {
            std::shared_lock lock(s.registryMutex);
            for (std::size_t n = 0; n < atoms.size(); ++n)
                if (const auto* tag = s.registry.tryGet<TagComponent>(toEntity(atoms[n]))) names[n] = tag->value;
        }
        // Large structures have many atoms; the clipper submits just the entries in view.
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(atoms.size()));
        while (clipper.Step())
            for (int n = clipper.DisplayStart; n < clipper.DisplayEnd; ++n) {
                const bool current = names[std::size_t(n)] == atomLabel;
                // The index after ## is not displayed but gives atoms with equal labels separate
                // ImGui ids.
                if (ImGui::Selectable(fmt::format("{:s}##{:d}", names[std::size_t(n)], n).c_str(), current)) {
                    atom = atoms[std::size_t(n)];
                    invalidate();
                }
                if (current) ImGui::SetItemDefaultFocus();
            }
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Reference for R0:");
    analysisTooltip("The used method for the reference bond length R0.");
    ImGui::SameLine(half);
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
    // The method indexes a table of three labels and must stay within 0 to 2; loadSettings clamps
    // the stored value and the loop below offers no other.
    if (ImGui::BeginCombo("##BVSRef", BvsRules::kMethodLabels[settings.method])) {
        for (std::uint32_t m = 0; m < 3; ++m) {
            const bool current = m == settings.method;
            if (ImGui::Selectable(BvsRules::kMethodLabels[m], current)) {
                settings.method = m;
                saveSettings(SettingsStore::instance());
                invalidate();
            }
            if (current) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    analysisTooltip("The used method for the reference bond length R0.");

    // Method 2 takes B from the reference table, so the field has no effect there.
    ImGui::BeginDisabled(settings.method == 2);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Parameter B:");
    ImGui::SameLine(half);
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
    if (inputDouble("###BVSParamB", &settings.b, 0.01, 0.1, "%.3f")) {
        // Clamped before it is saved and used, so typing 0 gives 0.01 and the exponent never
        // divides by zero.
        settings.b = BvsRules::clampB(settings.b);
        saveSettings(SettingsStore::instance());
        invalidate();
    }
    analysisTooltip("The used parameter B in the bond valence calculation (default = 0.370).");
    ImGui::EndDisabled();

    // An atom without bonds keeps no bond list and is looked at again every frame.
    if (atomBonds.empty() || !computed) recompute(s);

    pushUiFont(UiFontKey::Monospace);
    // One line is left free below the table for the warning icons.
    const ImVec2 size(ImGui::GetContentRegionAvail().x, ImGui::GetContentRegionAvail().y - ImGui::GetFrameHeightWithSpacing());
    constexpr ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_Reorderable | ImGuiTableFlags_Hideable |
                                      ImGuiTableFlags_RowBg | ImGuiTableFlags_Borders | ImGuiTableFlags_ScrollY;
    if (beginFittedTable("BVSResults", 4, flags, size)) {
        // The weights add up to 1: a third each for the bond and the lengths, a sixth each for B
        // and S.
        const ImGuiTableColumnFlags keep = ImGuiTableColumnFlags_WidthStretch | ImGuiTableColumnFlags_NoHide;
        ImGui::TableSetupScrollFreeze(0, 1);
        ImGui::TableSetupColumn("Bond##bvsBond", keep, 1.0f / 3.0f);
        ImGui::TableSetupColumn("R (R0) / Å##bvsR", keep, 1.0f / 3.0f);
        ImGui::TableSetupColumn("B##bvsB", keep, 1.0f / 6.0f);
        ImGui::TableSetupColumn("S##bvsS", keep, 1.0f / 6.0f);
        tableHeadersRowRightAligned(4, 20.0f);
        // The sum row exists even without bonds, so a single row means there is nothing to list
        // and the table stays empty.
        if (result.rows.size() > 1)
            for (const BvsRules::ResultRow& row : result.rows) {
                ImGui::TableNextRow();
                ImGui::TableSetColumnIndex(0);
                noteCellText(row.label.c_str());
                ImGui::TextUnformatted(row.label.c_str());
                ImGui::TableSetColumnIndex(1);
                // Zero stands for no value and leaves the cell blank. The sum row has r and b at 0
                // and so shows its label and total alone.
                if (row.r != 0.0f) {
                    textRightAligned(fmt::format("{:.3f} ({:.3f})", row.r, row.r0));
                    analysisTooltip("The bond length and reference length (in Å) for the given bond.");
                }
                ImGui::TableSetColumnIndex(2);
                if (row.b != 0.0f) {
                    textRightAligned(fmt::format("{:.3f}", row.b));
                    analysisTooltip("The used B parameter for the bond valence.");
                }
                ImGui::TableSetColumnIndex(3);
                if (row.s != 0.0f) {
                    textRightAligned(fmt::format("{:.2f}", row.s));
                    analysisTooltip("The calculated bond valence for the given bond.");
                }
            }
        ImGui::EndTable();
    }
    popUiFont();

    // Tested apart from the two warnings below, and SameLine lets one of them follow this icon on
    // the same line.
    if (settings.method == 2 && BvsParameterTable::instance().size() == 0) {
        ImGui::TextUnformatted("\xef\x81\x97");  // U+F057
        analysisTooltip("Error: No reference parameters loaded.\nPlease go to Settings to import a BVS parameter file.");
        ImGui::SameLine();
    }
    // Missing oxidation states come first because they can also be why the table lookup found
    // nothing; the parameter warning shows once the states are there.
    if (result.missingOxidationStates) {
        ImGui::TextUnformatted("\xef\x81\xb1");  // U+F071
        analysisTooltip("Warning: Missing oxidation states.\nThe selected BVS method requires an assigned oxidation state for all atoms.");
    } else if (result.missingParameters) {
        ImGui::TextUnformatted("\xef\x81\xb1");
        analysisTooltip("Warning: Missing bond parameters.\nThe reference dataset lacks parameters for some bond types.");
    }
}
