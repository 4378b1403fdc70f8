/*
 * Builds the entries of the Build menu from the current state of the program. Each build reads the
 * state once and reduces the structure to a set of yes/no flags, which decide which entries are
 * enabled and which tooltips some of them show. Nothing is edited while the entries are built: an
 * entry carries an action that, when chosen, queues an event about the structure, opens a layer or
 * toggles a renderer option. The actions hold weak references to the structure, so a menu entry
 * does not keep it alive. The "Remove All…" submenu gets its own copies of the context, reference
 * and flags.
 */
#include "ui/shell/MainMenu.h"
#include "ui/shell/MainMenuSupport.h"

#include "environment/RendererSettings.h"
#include "scene/Structure.h"
#include "ui/shell/PersistentLayers.h"

#include <memory>
#include <mutex>
#include <utility>

namespace {

constexpr const char* kIconGrow = "\uf055";
constexpr const char* kIconReduce = "\uf056";
// Shared by both centroid entries, which show it in place of their description while fewer than
// two atoms are selected.
constexpr const char* kNeedsTwoForCentroid = "Select 2 or more atoms to calculate a centroid.";

// Plain values with no reference into the structure, so a copy can be kept by a menu action. The
// defaults describe the case without a structure: every flag false, and each entry that depends on
// one disabled.
struct BuildSnapshot {
    bool anyStructure = false;
    bool hasCell = false;
    bool hasAtoms = false;
    bool hasBonds = false;
    bool hasBoxes = false;
    bool hasLabels = false;
    bool hasLines = false;
    bool hasPolyhedra = false;
    bool hasAxes = false;
    bool hasSurfaces = false;
    bool hasVectors = false;
    bool selectedAtomsNonEmpty = false;
    bool twoAtomsSelected = false;
    bool twoOrMoreSelected = false;
};

// Reduces the structure's lists to flags. If the state reports no structure, or the weak reference
// has expired, the result keeps its all-false defaults, so callers need no separate null check.
BuildSnapshot takeSnapshot(const CurrentState& state) {
    BuildSnapshot snapshot;
    // The shared pointer keeps the structure alive until the function returns; the list reference
    // taken below depends on that.
    const std::shared_ptr<Structure> structure = state.anyStructure ? state.structure.lock() : nullptr;
    if (!structure) return snapshot;
    snapshot.anyStructure = true;
    snapshot.hasCell = hasValidUnitCell(*structure);
    // Taken and released once, so that a running rebuild of the lists has finished.
    { std::lock_guard lock(structure->entityLists.updateMutex); }
    const EntityListCache& lists = structure->entityLists;
    snapshot.hasAtoms = !lists.atoms.empty();
    snapshot.hasBonds = !lists.bonds.empty();
    snapshot.hasBoxes = !lists.boxes.empty();
    snapshot.hasLabels = !lists.labels.empty();
    snapshot.hasLines = !lists.lines.empty();
    snapshot.hasPolyhedra = !lists.polyhedra.empty();
    snapshot.hasAxes = !lists.axes.empty();
    snapshot.hasSurfaces = !lists.surfaces.empty();
    snapshot.hasVectors = !lists.vectors.empty();
    snapshot.selectedAtomsNonEmpty = !lists.selectedAtoms.empty();
    // This flag needs exactly two atoms, while the next accepts more. With 1 atom selected only
    // selectedAtomsNonEmpty is true; with 2 all three selection flags are true; with 3 this one
    // turns false again, which disables the bond and line entries but leaves the centroid entry
    // enabled.
    snapshot.twoAtomsSelected = lists.selectedAtoms.size() == 2;
    snapshot.twoOrMoreSelected = lists.selectedAtoms.size() >= 2;
    return snapshot;
}

// Makes an entry that queues a single event of type E about the structure. E appears in no
// parameter, so each call must name it. Event fields beyond the structure stay as about() leaves
// them; an event that needs other values is prepared in buildMenuEntries instead.
template <class E>
MenuEntry structureItem(const MainMenuContext& context, const std::weak_ptr<Structure>& structure, const char* label,
                        bool enabled) {
    return menuItem(label, nullptr, nullptr, enabled, enqueueAction(context, about<E>(structure)));
}

// Contents of the "Remove All…" submenu, each entry enabled by the flag of its own list. Weak
// interactions have no flag of their own and follow the bond list, so that entry is enabled
// whenever there are bonds of whatever kind.
std::vector<MenuEntry> removeAllEntries(const MainMenuContext& context, const std::weak_ptr<Structure>& s,
                                        const BuildSnapshot& snap) {
    return {
        structureItem<RemoveAllAtomsEvent>(context, s, "… Atoms", snap.hasAtoms),
        structureItem<RemoveAllBondsEvent>(context, s, "… Bonds", snap.hasBonds),
        structureItem<RemoveAllBoxesEvent>(context, s, "… Boxes", snap.hasBoxes),
        structureItem<RemoveAllLabelsEvent>(context, s, "… Labels", snap.hasLabels),
        structureItem<RemoveAllLinesEvent>(context, s, "… Lines", snap.hasLines),
        structureItem<RemoveAllPolyhedraEvent>(context, s, "… Polyhedra", snap.hasPolyhedra),
        structureItem<RemoveAllReferenceAxesEvent>(context, s, "… Reference Axes", snap.hasAxes),
        structureItem<RemoveAllSurfacesEvent>(context, s, "… Surfaces", snap.hasSurfaces),
        structureItem<RemoveAllVectorsEvent>(context, s, "… Vectors", snap.hasVectors),
        withTooltip(structureItem<RemoveAllWeakInteractionsEvent>(context, s, "… Weak Interactions", snap.hasBonds),
                    "Deletes all weak interactions, e.g. hydrogen bonds, van der Waals, and metallophilic interactions."),
    };
}

} // namespace

std::vector<MenuEntry> buildMenuEntries(const MainMenuContext& context) {
    const CurrentState state = readCurrentState(context);
    const BuildSnapshot snap = takeSnapshot(state);
    const std::weak_ptr<Structure>& s = state.structure;
    // Comes straight from the state, unlike the flags in snap, which also need the weak reference
    // to lock.
    const bool any = state.anyStructure;
    RendererSettings* renderer = context.renderer;
    MainWindowServices* mainWindow = context.mainWindow;
    // Read once per build and used twice: for the value sent with Complete Fragments and for the
    // check mark of Adjust View. A null renderer counts as off.
    const bool adjustCamera = renderer && renderer->hasOption(RendererOption::AdjustCameraOnGrow);

    // Events with extra fields are filled in here, before they are handed to enqueueAction in the
    // list below.
    GrowStructureEvent grow = about<GrowStructureEvent>(s);
    grow.title = "Grow Structure";
    grow.adjustCamera = 1;
    CompleteFragmentsEvent complete = about<CompleteFragmentsEvent>(s);
    complete.flag = adjustCamera ? 1 : 0;
    FillAsymmetricUnitEvent fillAsymmetricUnit = about<FillAsymmetricUnitEvent>(s);
    fillAsymmetricUnit.addBonds = 1;
    fillAsymmetricUnit.resetView = 0;
    FillUnitCellEvent fillUnitCell = about<FillUnitCellEvent>(s);
    fillUnitCell.addBonds = 1;
    fillUnitCell.resetView = 0;
    // Both polyhedra entries send the same event type and differ in mode: 0 goes with the metal
    // centers entry, which needs just a structure, and 1 with the selected atoms entry, which
    // needs a selection.
    AddPolyhedraEvent metalPolyhedra = about<AddPolyhedraEvent>(s);
    metalPolyhedra.mode = 0;
    AddPolyhedraEvent selectedPolyhedra = about<AddPolyhedraEvent>(s);
    selectedPolyhedra.mode = 1;
    AddCentroidEvent centroid = about<AddCentroidEvent>(s);
    AddCentroidEvent periodicCentroid = about<AddCentroidEvent>(s);
    periodicCentroid.periodic = 1;

    // Queues two events, the bond first and the refresh after it, which is why enqueueAction is
    // not used. Although s is a reference to a local, capturing it by value copies the weak
    // pointer, so the action stays valid after this function returns. The window pointer is
    // captured raw and must outlive the entry.
    MenuEntry addBond = menuItem("Add Bond", nullptr, "Ctrl+B", snap.twoAtomsSelected, [mainWindow, s] {
        if (!mainWindow) return;
        enqueueEvent(*mainWindow, about<AddBondEvent>(s));
        enqueueEvent(*mainWindow, about<RefreshRenderDataEvent>(s));
    });
    if (!snap.twoAtomsSelected) addBond.tooltip = "Select exactly two atoms to add a bond.";
    // Toggles the option directly rather than through an event. The renderer pointer is captured
    // raw, so it must still be valid when the entry is chosen.
    MenuEntry adjustView = menuItem("Adjust View", nullptr, nullptr, snap.hasCell, [renderer] {
        if (renderer) renderer->toggleOption(RendererOption::AdjustCameraOnGrow);
    });
    // Must be set before adjustView is moved into the list below.
    adjustView.checked = adjustCamera;

    // addBond and adjustView are moved from here and must not be used afterwards. The periodic
    // centroid entry needs both a cell and two selected atoms, but its tooltip looks at the
    // selection alone: with 3 atoms selected and no cell it is disabled and still shows the
    // description.
    return {
        std::move(addBond),
        menuItem("Determine Bonds…", nullptr, nullptr, snap.hasAtoms, showOrCreateAction(context, LayerTypeId::DetermineBonds)),
        menuSeparator(),
        withTooltip(menuItem("Grow Structure", kIconGrow, "Ctrl+G", snap.hasCell, enqueueAction(context, grow)),
                    "Grows a periodic structure"),
        withTooltip(menuItem("Reduce Structure", kIconReduce, "Ctrl+R", snap.hasCell,
                             enqueueAction(context, about<ReduceStructureEvent>(s))),
                    "Reduces a periodic structure"),
        withTooltip(std::move(adjustView), "Adjusts the view as the structure grows or reduces"),
        menuSeparator(),
        withTooltip(menuItem("Complete Fragments", nullptr, "C", snap.hasCell, enqueueAction(context, complete)),
                    snap.selectedAtomsNonEmpty ? "Completes all selected molecules by adding any missing atoms and bonds."
                                               : "Completes all molecules by adding any missing atoms and bonds."),
        menuSeparator(),
        menuItem("Fill Asymmetric Unit", nullptr, nullptr, snap.hasCell, enqueueAction(context, fillAsymmetricUnit)),
        menuItem("Fill Unit Cell", nullptr, nullptr, snap.hasCell, enqueueAction(context, fillUnitCell)),
        menuItem("Fill Cell Range…", nullptr, nullptr, snap.hasCell, showOrCreateAction(context, LayerTypeId::FillCellRange)),
        menuSeparator(),
        menuItem("Add Polyhedra to Metal Centers", nullptr, nullptr, any, enqueueAction(context, metalPolyhedra)),
        menuItem("Add Polyhedra to Selected Atoms", nullptr, nullptr, snap.selectedAtomsNonEmpty,
                 enqueueAction(context, selectedPolyhedra)),
        withTooltip(menuItem("Add Centroid to Selection", nullptr, nullptr, snap.twoOrMoreSelected,
                             enqueueAction(context, centroid)),
                    snap.twoOrMoreSelected
                        ? "Places a dummy atom at the geometric center of\nthe selected atoms (e.g., for ring centers)."
                        : kNeedsTwoForCentroid),
        withTooltip(menuItem("Add Centroid to Selection (Periodic)", nullptr, nullptr,
                             snap.hasCell && snap.twoOrMoreSelected, enqueueAction(context, periodicCentroid)),
                    snap.twoOrMoreSelected ? "Places a dummy atom at the geometric center of\nthe selected atoms for all "
                                             "symmetry-equivalent positions."
                                           : kNeedsTwoForCentroid),
        menuSeparator(),
        menuItem("Create Box…", nullptr, nullptr, any, showOrCreateAction(context, LayerTypeId::CreateBox)),
        structureItem<CreateUnitCellBoxEvent>(context, s, "Create Box (Unit Cell)", snap.hasCell),
        menuSeparator(),
        structureItem<CreateLineThroughAtomsEvent>(context, s, "Create Line through Atoms", snap.twoAtomsSelected),
        menuSeparator(),
        structureItem<AddReferenceAxesEvent>(context, s, "Add Reference Axes", any),
        menuSeparator(),
        subMenu("Remove All…", nullptr, any, [context, s, snap] { return removeAllEntries(context, s, snap); }),
        structureItem<RemoveLooseAtomsEvent>(context, s, "Remove Loose Atoms", snap.hasAtoms),
        structureItem<RemovePeriodicityEvent>(context, s, "Remove Periodicity", snap.hasCell),
    };
}
