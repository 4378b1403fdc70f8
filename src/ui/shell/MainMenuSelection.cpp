/*
 * Builds the rows of the selection menu. One SelectionSnapshot records which kinds of object exist
 * and which are selected, and it decides which rows are enabled: select rows follow what is
 * present, deselect rows mostly what is selected. The select and deselect rows queue typed events
 * for the structure, so no selection is changed here. The submenus receive a copy of the snapshot
 * and thus agree with the main rows, even if the selection changes before they are built.
 */
#include "ui/shell/MainMenu.h"
#include "ui/shell/MainMenuSupport.h"

#include "scene/Structure.h"
#include "ui/shell/PersistentLayers.h"
#include "ui/shell/SelectionMenus.h"

#include <memory>
#include <mutex>

namespace {

constexpr std::uint8_t kHydrogen = 1;
constexpr std::uint8_t kCarbon = 6;

// Everything starts false, so without a structure each row that depends on the snapshot is
// disabled. The has fields describe what exists, the selected fields what is currently selected,
// with anySelected covering all renderables.
struct SelectionSnapshot {
    bool hasRenderables = false;
    bool hasAtoms = false;
    bool hasBonds = false;
    bool hasBoxes = false;
    bool hasPolyhedra = false;
    bool hasVectors = false;
    bool hasCell = false;
    bool anySelected = false;
    bool selectedAtoms = false;
    bool selectedBonds = false;
    bool selectedBoxes = false;
    bool selectedPolyhedra = false;
    bool selectedVectors = false;
};

// A flag that is not set and a weak pointer that no longer locks both end in a null structure and
// the default snapshot. The local shared pointer keeps the lists alive while they are read.
SelectionSnapshot takeSnapshot(const CurrentState& state) {
    SelectionSnapshot snapshot;
    const std::shared_ptr<Structure> structure = state.anyStructure ? state.structure.lock() : nullptr;
    if (!structure) return snapshot;
    snapshot.hasCell = hasValidUnitCell(*structure);
    // Taken and released once, so that a running rebuild of the lists has finished.
    { std::lock_guard lock(structure->entityLists.updateMutex); }
    // Only emptiness is kept, not counts or ids, so the snapshot is cheap to copy into the submenu
    // callbacks and holds nothing that refers back to the structure.
    const EntityListCache& lists = structure->entityLists;
    snapshot.hasRenderables = !lists.renderables.empty();
    snapshot.hasAtoms = !lists.atoms.empty();
    snapshot.hasBonds = !lists.bonds.empty();
    snapshot.hasBoxes = !lists.boxes.empty();
    snapshot.hasPolyhedra = !lists.polyhedra.empty();
    snapshot.hasVectors = !lists.vectors.empty();
    snapshot.anySelected = !lists.selectedRenderables.empty();
    snapshot.selectedAtoms = !lists.selectedAtoms.empty();
    snapshot.selectedBonds = !lists.selectedBonds.empty();
    snapshot.selectedBoxes = !lists.selectedBoxes.empty();
    snapshot.selectedPolyhedra = !lists.selectedPolyhedra.empty();
    snapshot.selectedVectors = !lists.selectedVectors.empty();
    return snapshot;
}

// For events that need nothing beyond their target structure. The event is built together with the
// row and stored in its action, so the click queues it for the structure that was current then.
template <class E>
MenuEntry structureItem(const MainMenuContext& context, const std::weak_ptr<Structure>& structure, const char* label,
                        const char* shortcut, bool enabled) {
    return menuItem(label, nullptr, shortcut, enabled, enqueueAction(context, about<E>(structure)));
}

// For events that also name an element: E must have an element field that accepts the atomic
// number. One event type thereby serves hydrogen with 1 and carbon with 6.
template <class E>
MenuEntry elementItem(const MainMenuContext& context, const std::weak_ptr<Structure>& structure, const char* label,
                      std::uint8_t element, bool enabled) {
    E event = about<E>(structure);
    event.element = element;
    return menuItem(label, nullptr, nullptr, enabled, enqueueAction(context, std::move(event)));
}

MenuEntry neverEnabled(const char* label) { return menuItem(label, nullptr, nullptr, false, {}); }

// Element and metal rows are enabled as soon as there are atoms of any kind. In a structure made
// only of carbon, "Select Hydrogen Atoms" can still be clicked, because the snapshot does not tell
// elements apart.
std::vector<MenuEntry> selectEntries(const MainMenuContext& context, const std::weak_ptr<Structure>& s,
                                     const SelectionSnapshot& snap) {
    return {
        elementItem<SelectElementEvent>(context, s, "Select Hydrogen Atoms", kHydrogen, snap.hasAtoms),
        elementItem<SelectElementEvent>(context, s, "Select Carbon Atoms", kCarbon, snap.hasAtoms),
        menuSeparator(),
        structureItem<SelectMetalAtomsEvent>(context, s, "Select Metal Atoms", nullptr, snap.hasAtoms),
        structureItem<SelectNonMetalAtomsEvent>(context, s, "Select Non-Metal Atoms", nullptr, snap.hasAtoms),
        menuSeparator(),
        neverEnabled("Select Element Type(s)…"),
        menuSeparator(),
        structureItem<SelectAtomsEvent>(context, s, "Select Atoms", nullptr, snap.hasAtoms),
        structureItem<SelectAtomsInUnitCellEvent>(context, s, "Select Atoms in Unit Cell", nullptr, snap.hasCell),
        structureItem<SelectBondsEvent>(context, s, "Select Bonds", nullptr, snap.hasBonds),
        structureItem<SelectBoxesEvent>(context, s, "Select Boxes", nullptr, snap.hasBoxes),
        structureItem<SelectPolyhedraEvent>(context, s, "Select Polyhedra", nullptr, snap.hasPolyhedra),
        structureItem<SelectVectorsEvent>(context, s, "Select Vectors", nullptr, snap.hasVectors),
    };
}

// Mirrors selectEntries row by row, with the selected fields in place of the has fields. With only
// bonds selected, the bond row is enabled while the element, metal and atom rows are disabled. As
// in the select list, elements are not told apart: a selected carbon atom also enables the
// hydrogen row.
std::vector<MenuEntry> deselectEntries(const MainMenuContext& context, const std::weak_ptr<Structure>& s,
                                       const SelectionSnapshot& snap) {
    return {
        elementItem<DeselectElementEvent>(context, s, "Deselect Hydrogen Atoms", kHydrogen, snap.selectedAtoms),
        elementItem<DeselectElementEvent>(context, s, "Deselect Carbon Atoms", kCarbon, snap.selectedAtoms),
        menuSeparator(),
        structureItem<DeselectMetalAtomsEvent>(context, s, "Deselect Metal Atoms", nullptr, snap.selectedAtoms),
        structureItem<DeselectNonMetalAtomsEvent>(context, s, "Deselect Non-Metal Atoms", nullptr, snap.selectedAtoms),
        menuSeparator(),
        neverEnabled("Deselect Element Type(s)…"),
        menuSeparator(),
        structureItem<DeselectAtomsEvent>(context, s, "Deselect Atoms", nullptr, snap.selectedAtoms),
        // Follows the cell, not the atom selection.
        structureItem<DeselectAtomsInUnitCellEvent>(context, s, "Deselect Atoms in Unit Cell", nullptr, snap.hasCell),
        structureItem<DeselectBondsEvent>(context, s, "Deselect Bonds", nullptr, snap.selectedBonds),
        structureItem<DeselectBoxesEvent>(context, s, "Deselect Boxes", nullptr, snap.selectedBoxes),
        structureItem<DeselectPolyhedraEvent>(context, s, "Deselect Polyhedra", nullptr, snap.selectedPolyhedra),
        structureItem<DeselectVectorsEvent>(context, s, "Deselect Vectors", nullptr, snap.selectedVectors),
    };
}

} // namespace

// The rows outlive the local state, so the callbacks copy the weak pointer through s along with
// the snapshot and the main window pointer. "Invert Selection" depends on state.anyStructure and
// not on the snapshot, since inverting makes sense even when nothing is selected.
std::vector<MenuEntry> selectionMenuEntries(const MainMenuContext& context) {
    const CurrentState state = readCurrentState(context);
    const SelectionSnapshot snap = takeSnapshot(state);
    const std::weak_ptr<Structure>& s = state.structure;
    MainWindowServices* mainWindow = context.mainWindow;
    return {
        withTooltip(structureItem<SelectMoleculesEvent>(context, s, "Select Molecule(s)", "Ctrl+M", snap.hasAtoms),
                    "Expands selection to full molecules."),
        structureItem<SelectAllEvent>(context, s, "Select All", "Ctrl+A", snap.hasRenderables),
        subMenu("Select…", nullptr, snap.hasRenderables, [context, s, snap] { return selectEntries(context, s, snap); }),
        menuSeparator(),
        menuItem("Select by SOF…", nullptr, nullptr, snap.hasAtoms, showOrCreateAction(context, LayerTypeId::SelectBySOF)),
        menuSeparator(),
        structureItem<DeselectAllEvent>(context, s, "Deselect All", "Ctrl+D", snap.anySelected),
        subMenu("Deselect…", nullptr, snap.anySelected, [context, s, snap] { return deselectEntries(context, s, snap); }),
        menuSeparator(),
        customRow("Selection Mode…",
                  [mainWindow, s] {
                      // The mode row draws its own content rather than queuing an event, and it
                      // needs the main window as a reference, so without one it draws nothing.
                      if (mainWindow) selectionModeMenu(*mainWindow, s);
                  }),
        customRow("Selection Filter…",
                  [mainWindow, s] {
                      if (mainWindow) selectionFilterMenu(*mainWindow, s);
                  }),
        menuSeparator(),
        withTooltip(structureItem<InvertSelectionEvent>(context, s, "Invert Selection", "Ctrl+I", state.anyStructure),
                    "Flips the selection state of all objects."),
        menuSeparator(),
        withTooltip(structureItem<GrowSelectionEvent>(context, s, "Grow Selection", "Ctrl+Shift+G", snap.anySelected),
                    "Adds adjacent atoms and bonds to the selection."),
        withTooltip(structureItem<ReduceSelectionEvent>(context, s, "Reduce Selection", "Ctrl+Shift+R", snap.anySelected),
                    "Shrinks selection by removing boundary items."),
    };
}
