/*
 * Shows read-only facts about one element, picked in a combo of the elements present in the
 * structure. The constructor turns a static row table into text rows whose draw callbacks ask for
 * their text again on each draw, so nothing is cached per row. The element in atomicNumber links
 * the two halves: the combo writes it, and the row texts read it for table lookups and atom
 * counts. Counts come from the structure's entity lists and registry, read under a shared lock.
 */
#include "ui/inspector/AtomTypeTab.h"

#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/AtomComponents.h"
#include "scene/reference/ElementTables.h"
#include "ui/shell/ImGuiCompat.h"
#include "ui/shell/ItemTooltip.h"

#include <fmt/format.h>
#include <imgui.h>

#include <memory>
#include <shared_mutex>

namespace {

// The id selects the text in valueText, while widgetId is the ImGui label; its leading ## hides
// the label and leaves only an ID.
struct RowField {
    const char* section;
    const char* label;
    const char* id;
    const char* tooltip;
    const char* inputId;
    const char* widgetId;
};

// Rows of one section must stay adjacent, because the constructor opens a section whenever the
// name differs from the previous row's.
const RowField kRows[] = {
    {"General", "Element", "objEl", "The symbol, name, and atomic number (Z) of this element", "inputEl", "##oZ"},
    {"General", "Atomic Mass", "objMass", "The default atomic mass of this element.", "inputMass", "##oMass"},
    {"General", "Cov. Radius", "objCovRad", "The default covalent radius of this element.", "inputCovRad",
     "##oCovRad"},
    {"General", "VdW Radius", "objVdWRad", "The default Van der Waals radius of this element.", "inputVdWRad",
     "##oVdWRad"},
    {"Statistics", "Instances (AU)", "objInstAU", "The number of instances of this element in the asymmetric unit.",
     "inputAUInst", "##oInstAU"},
    {"Statistics", "Instances (UC)", "objInstUC", "The number of instances of this element in the unit cell.",
     "inputUCInst", "##oInstUC"},
    {"Statistics", "Instances", "objInst", "The number of generated instances of this element in the structure.",
     "inputInst", "##oInst"},
};

// Walks a copy of the list, taken before the registry lock. Ids without atom data are skipped, and
// the result is 0 when the component reader is not available.
std::size_t countOf(Structure& s, const EntityList EntityListCache::* list, std::uint8_t element) {
    const EntityList ids = s.entityLists.copy(list);
    std::shared_lock lock(s.registryMutex);
    const ecs::SharedReader<Scene::AtomDataComponent> data(s.registry);
    if (!data) return 0;
    std::size_t n = 0;
    for (std::uint32_t id : ids)
        if (const auto* d = data.tryGet(toEntity(id)); d && d->atomicNumber == element) ++n;
    return n;
}

void doNothing(TextPropertyRow&, Structure&, std::uint32_t) {}

} // namespace

AtomTypeEntityTab::AtomTypeEntityTab() : EntityTab("Properties", EntityTabKind::AtomType, "AtomTypeEntityTab") {
    listTitle = "List of Atom Types";
    showEntityList = true;
    std::string section;
    for (const RowField& field : kRows) {
        if (section != field.section) {
            section = field.section;
            addSection(section, 32);
        }
        const std::string rowId = field.id;
        const char* widgetId = field.widgetId;
        const char* tooltip = field.tooltip;
        // The draw callback captures this, so the row must not outlive the tab. The captured char
        // pointers refer to string literals and stay valid.
        addRow(std::make_unique<TextPropertyRow>(
            field.label, field.id, doNothing,
            [this, rowId, widgetId, tooltip](TextPropertyRow&, Structure& s, std::uint32_t) {
                std::string text = valueText(s, rowId);
                ImGui::InputText(widgetId, text.data(), text.size() + 1, ImGuiInputTextFlags_ReadOnly);
                showDelayedItemTooltip(tooltip);
            },
            doNothing, doNothing, doNothing, field.tooltip, field.inputId,
            TextRowFlags::Visible | TextRowFlags::Loaded | TextRowFlags::ReadOnly));
    }
}

std::string AtomTypeEntityTab::valueText(Structure& s, const std::string& rowId) const {
    // The mask keeps the table index within 0 to 127.
    const std::uint8_t z = atomicNumber & 0x7F;
    if (rowId == "objEl")
        return fmt::format("{:s} ({:s}, Z = {:d})", ElementSymbols[z], ElementNames[z], atomicNumber);
    // Five significant digits: 238.02891 would print as 238.03 u.
    if (rowId == "objMass") return fmt::format("{:.5g} u", static_cast<double>(ElementMasses[z]));
    if (rowId == "objCovRad") return fmt::format("{:.2f} \u00c5", ElementCovalentRadii[z]);
    if (rowId == "objVdWRad") return fmt::format("{:.2f} \u00c5", ElementVdwRadii[z]);
    if (rowId == "objInstAU") return fmt::format("{:d}", countOf(s, &EntityListCache::asymmetricUnitAtoms, atomicNumber));
    if (rowId == "objInstUC") return fmt::format("{:d}", countOf(s, &EntityListCache::unitCellAtoms, atomicNumber));
    if (rowId == "objInst") return fmt::format("{:d}", countOf(s, &EntityListCache::atoms, atomicNumber));
    return {};
}

void AtomTypeEntityTab::drawEntityList(Structure& structure) {
    if (!showEntityList || listTitle.empty()) return;
    separatorText(listTitle.c_str());
    ImGui::Indent();
    ImGui::PushItemWidth(ImGui::GetContentRegionAvail().x);
    ElementList present;
    {
        // Held only for the copy, so the widgets below are drawn without this lock.
        std::lock_guard lock(structure.entityLists.updateMutex);
        present = structure.entityLists.presentElements;
    }
    // Order counts as well as content; the size test comes first so that entries[i] stays in
    // range.
    bool same = entries.size() == present.size();
    for (std::size_t i = 0; same && i < present.size(); ++i) same = entries[i].entity == present[i];
    if (!same) {
        entries.clear();
        entries.reserve(present.size());
        std::uint32_t n = 0;
        for (std::uint8_t e : present) {
            // The running number keeps ImGui IDs unique: carbon in third place becomes C##Entry3
            // and displays as C.
            std::string label = fmt::format("{:s}##Entry{:d}", ElementSymbols[e & 0x7F], ++n);
            if (e == atomicNumber) selectedEntryLabel = label;
            // Here the entity field holds an atomic number, not a registry entity.
            entries.push_back({std::move(label), e});
        }
    }
    if (ImGui::BeginCombo(fmt::format("##{:s}List", listTitle).c_str(), selectedEntryLabel.c_str())) {
        bool chosen = false;
        for (const Entry& entry : entries) {
            if (ImGui::Selectable(entry.label.c_str(), false)) {
                atomicNumber = static_cast<std::uint8_t>(entry.entity & 0x7F);
                chosen = true;
            }
            if (entry.label == selectedEntryLabel) ImGui::SetItemDefaultFocus();
            showDelayedItemTooltip(ElementNames[entry.entity & 0x7F]);
        }
        // Emptying the list makes the next draw rebuild it, which updates selectedEntryLabel to
        // the new element. It waits until after the loop, which is still iterating over entries.
        if (chosen) entries.clear();
        ImGui::EndCombo();
    }
    ImGui::PopItemWidth();
    ImGui::Unindent();
}
