/*
 * Builds the rows of the display menu, from view alignment and projection to atom styles,
 * backgrounds and visibility toggles. displayMenuEntries reads the current state, condenses it
 * into a DisplaySnapshot and uses that to enable and check rows; the actions that change the scene
 * queue events on the main window. Submenu builders are handed over as callbacks that run later,
 * so they capture their data by value, and whatever needs the structure itself locks it again
 * through a weak pointer. Lists of entity ids are copied under updateMutex before they are walked.
 */
#include "ui/shell/MainMenu.h"
#include "ui/shell/MainMenuSupport.h"

#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "scene/camera/ViewAlignment.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/CommonComponents.h"
#include "ui/shell/BackgroundMenus.h"
#include "ui/shell/PersistentLayers.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace {

// Lies outside the style indices 0 to 5 that atomStyleEntries compares it with, so no row is
// checked when the atoms differ or none count. A seventh style at index 6 would still fit, but an
// eighth would take index 7 and collide with this value.
constexpr std::int32_t kNoCommonStyle = 7;

// Read once before the rows are built; without a lockable structure every kind reads as
// shown and nothing as present.
struct DisplaySnapshot {
    bool anyStructure = false;
    // Stays null unless the camera also resolves to data. It goes into the projection event and
    // decides which saved view is checked.
    std::uint32_t activeCamera = kNullEntity;
    bool cameraValid = false;
    bool perspective = false;
    std::uint32_t visibility = 0xFFFFFFFFu;
    bool hasAtoms = false;
    bool hasBonds = false;
    bool hasCell = false;
};

// Two exits leave defaults in place: no structure at all, and a weak pointer whose structure is
// gone. The shared pointer keeps the structure alive until the return, and only plain values leave
// the function, so the menu itself does not prolong the structure's life.
DisplaySnapshot takeSnapshot(const CurrentState& state) {
    DisplaySnapshot snapshot;
    snapshot.anyStructure = state.anyStructure;
    if (!state.anyStructure) return snapshot;
    const std::shared_ptr<Structure> structure = state.structure.lock();
    if (!structure) return snapshot;
    const std::uint32_t camera = structure->cameraManager.activeCamera();
    const CameraHandle handle(structure.get(), camera);
    // A non-null id is not enough: the handle must also yield data, otherwise the camera rows stay
    // disabled. The null test comes first, so data() is not asked about a null id.
    if (!isNullEntity(camera) && handle.data() != nullptr) {
        snapshot.activeCamera = camera;
        snapshot.cameraValid = true;
        // Projection type 1 is perspective; any other value leaves the row unchecked.
        snapshot.perspective = handle.projectionType() == 1;
    }
    snapshot.visibility = structure->sceneContext()->visibility;
    // Taken and released once, so that a running rebuild of the lists has finished.
    { std::lock_guard lock(structure->entityLists.updateMutex); }
    snapshot.hasAtoms = !structure->entityLists.atoms.empty();
    snapshot.hasBonds = !structure->entityLists.bonds.empty();
    snapshot.hasCell = hasValidUnitCell(*structure);
    return snapshot;
}

// The style every non-hydrogen atom shares, or 7.
std::int32_t commonAtomStyle(const std::weak_ptr<Structure>& target) {
    const std::shared_ptr<Structure> structure = target.lock();
    if (!structure) return kNoCommonStyle;
    std::vector<std::uint32_t> atoms;
    {
        // The list is copied and this mutex released before the registry lock is taken, so the two
        // are not held together here. An id may be outdated by the time it is looked up, which is
        // why the components are fetched with tryGet and tested.
        std::lock_guard lock(structure->entityLists.updateMutex);
        atoms = structure->entityLists.atoms;
    }
    std::shared_lock lock(structure->registryMutex);
    std::int32_t common = kNoCommonStyle;
    bool found = false;
    for (std::uint32_t id : atoms) {
        const ecs::Entity e = toEntity(id);
        const auto* data = structure->registry.tryGet<Scene::AtomDataComponent>(e);
        // An atom without a data component is not skipped; its element is unknown, so it counts
        // like a non-hydrogen atom.
        if (data && data->atomicNumber == 1) continue;
        const auto* style = structure->registry.tryGet<Scene::UnionStyleComponent>(e);
        // A missing style component counts as style 0, the "Spheres" row, so atoms with no
        // component and atoms with an explicit 0 still share a style.
        const std::int32_t value = style ? style->value : 0;
        // The flag marks the first counted atom. Comparing with the initial 7 instead would make
        // that first atom look like a mismatch.
        if (!found) {
            common = value;
            found = true;
        } else if (value != common) {
            return kNoCommonStyle;
        }
    }
    return common;
}

// The rows of a view rotation, as the event carries it.
std::array<float, 9> rotationRows(const Scene::Mat3f& m) {
    return {m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]};
}

// The rotation is worked out at the click, not when the row is built, so it follows the unit cell
// as it is at that moment. The weak pointer lets the structure be destroyed while the menu is
// open; the click then does nothing.
std::function<void()> alignAlongCellAction(const MainMenuContext& context, std::weak_ptr<Structure> target,
                                           Scene::Vec3f uvw) {
    MainWindowServices* mainWindow = context.mainWindow;
    return [mainWindow, target = std::move(target), uvw] {
        const std::shared_ptr<Structure> structure = target.lock();
        if (!structure || !mainWindow) return;
        SetViewDirectionEvent event = about<SetViewDirectionEvent>(target);
        event.rotation = rotationRows(Scene::alignmentRotation(*structure->unitCellContext(), uvw));
        enqueueEvent(*mainWindow, std::move(event));
    };
}

// Gives twelve direction rows in four groups of three: positive and negative cell axes, then
// positive and negative Cartesian axes. Cell rows are disabled without a valid cell, while
// Cartesian rows need none and stay enabled.
std::vector<MenuEntry> alignViewEntries(const MainMenuContext& context, const CurrentState& state, bool hasCell) {
    struct Direction {
        const char* label;
        Scene::Vec3f vector;
    };
    constexpr Direction kCell[] = {{"… along a", {1, 0, 0}},  {"… along b", {0, 1, 0}},  {"… along c", {0, 0, 1}},
                                   {"… along −a", {-1, 0, 0}}, {"… along −b", {0, -1, 0}}, {"… along −c", {0, 0, -1}}};
    constexpr Direction kCartesian[] = {{"… along x", {1, 0, 0}},  {"… along y", {0, 1, 0}},  {"… along z", {0, 0, 1}},
                                        {"… along −x", {-1, 0, 0}}, {"… along −y", {0, -1, 0}}, {"… along −z", {0, 0, -1}}};
    std::vector<MenuEntry> entries;
    for (std::size_t i = 0; i < 6; ++i) {
        if (i == 3) entries.push_back(menuSeparator());
        entries.push_back(menuItem(kCell[i].label, nullptr, nullptr, hasCell,
                                   alignAlongCellAction(context, state.structure, kCell[i].vector)));
    }
    for (std::size_t i = 0; i < 6; ++i) {
        // Separators fall before x and before −x. The one at index 0 divides the Cartesian rows
        // from the cell rows above, which is why the first loop needs a separator only at 3.
        if (i == 0 || i == 3) entries.push_back(menuSeparator());
        // These rotations depend on the fixed direction alone, so they can be computed now and
        // stored in the event, unlike the cell rotations.
        SetViewDirectionEvent event = about<SetViewDirectionEvent>(state.structure);
        event.rotation = rotationRows(Scene::viewRotationFromDirection(kCartesian[i].vector));
        entries.push_back(menuItem(kCartesian[i].label, nullptr, nullptr, true, enqueueAction(context, event)));
    }
    return entries;
}

// Reads the list of cameras when the callback runs, so a view created since the menu was built is
// included, while activeCamera is still the one from the snapshot. A structure that is gone gives
// an empty list.
std::vector<MenuEntry> savedViewEntries(const MainMenuContext& context, const CurrentState& state,
                                        std::uint32_t activeCamera) {
    std::vector<MenuEntry> entries;
    const std::shared_ptr<Structure> structure = state.structure.lock();
    if (!structure) return entries;
    std::vector<std::uint32_t> views;
    {
        std::lock_guard lock(structure->entityLists.updateMutex);
        views = structure->entityLists.cameras;
    }
    for (std::size_t i = 0; i < views.size(); ++i) {
        ActivateViewEvent event = about<ActivateViewEvent>(state.structure);
        event.camera = views[i];
        event.showMessage = 1;
        const std::string name = EntityHandle(structure.get(), views[i]).name();
        // The suffix carries the one-based position, so two views with the same name still get
        // different labels: "Top##view1" and "Top##view2".
        entries.push_back(checkedItem(fmt::format("{:s}##view{:d}", name, i + 1), nullptr, nullptr,
                                      views[i] == activeCamera, enqueueAction(context, std::move(event))));
    }
    return entries;
}

// The position in kStyles is the value sent in the event and compared with the atoms' stored
// style, so reordering the labels would change what each row applies.
std::vector<MenuEntry> atomStyleEntries(const MainMenuContext& context, const CurrentState& state, bool hasAtoms) {
    constexpr const char* kStyles[] = {"Spheres", "Ellipsoids", "Ellipsoids with Lines",
                                       "Space Filling", "Covalent", "Normalized"};
    // Fetched once before the loop, because each call copies the atom list and may walk every
    // atom.
    const std::int32_t common = commonAtomStyle(state.structure);
    std::vector<MenuEntry> entries;
    for (std::int32_t style = 0; style < 6; ++style) {
        SetAtomStyleEvent event = about<SetAtomStyleEvent>(state.structure);
        event.style = style;
        MenuEntry entry = menuItem(kStyles[style], nullptr, nullptr, hasAtoms, enqueueAction(context, std::move(event)));
        entry.checked = common == style;
        entries.push_back(std::move(entry));
    }
    return entries;
}

// A design-rule event, then the render data that shows its result.
template <class E>
std::function<void()> withRefresh(const MainMenuContext& context, const std::weak_ptr<Structure>& target) {
    MainWindowServices* mainWindow = context.mainWindow;
    return [mainWindow, target] {
        if (!mainWindow) return;
        enqueueEvent(*mainWindow, about<E>(target));
        enqueueEvent(*mainWindow, about<RefreshRenderDataEvent>(target));
    };
}

// E and flag are paired by the caller and nothing here ties them together: a wrong pair compiles,
// but the check mark then follows one kind while the click toggles another. The mark is a plain
// bit test, so visibility 5 with flag 4 is checked and with flag 2 is not.
template <class E>
MenuEntry visibilityItem(const MainMenuContext& context, const CurrentState& state, const DisplaySnapshot& snapshot,
                         const char* label, const char* shortcut, std::uint32_t flag) {
    MenuEntry entry = menuItem(label, nullptr, shortcut, state.anyStructure, enqueueAction(context, about<E>(state.structure)));
    entry.checked = (snapshot.visibility & flag) != 0;
    return entry;
}

// The check mark shows the current projection, while the event passed in already holds the
// opposite one to switch to.
MenuEntry perspectiveItem(const MainMenuContext& context, const DisplaySnapshot& snapshot, SetProjectionEvent event) {
    MenuEntry entry = menuItem("Perspective", nullptr, "F3", snapshot.cameraValid, enqueueAction(context, std::move(event)));
    entry.checked = snapshot.perspective;
    return entry;
}

} // namespace

// The local state ends with this function, but the rows live on. The lambdas therefore copy
// context, state and the weak pointer; capturing s by value copies the pointer it refers to, not
// the reference.
std::vector<MenuEntry> displayMenuEntries(const MainMenuContext& context) {
    const CurrentState state = readCurrentState(context);
    const DisplaySnapshot snap = takeSnapshot(state);
    const std::weak_ptr<Structure>& s = state.structure;
    const bool any = state.anyStructure;
    MainWindowServices* mainWindow = context.mainWindow;

    SetProjectionEvent projection = about<SetProjectionEvent>(s);
    projection.camera = snap.activeCamera;
    // Asks for the other projection: a perspective camera gets 0, any other gets 1. With no valid
    // camera this also yields 1, but the row is then disabled.
    projection.orthographic = snap.perspective ? 0u : 1u; // the projection type to set: 1 perspective
    CycleAlignmentEvent cycleAlignment = about<CycleAlignmentEvent>(s);
    ResetViewEvent resetView = about<ResetViewEvent>(s);
    CreateViewEvent createView = about<CreateViewEvent>(s);
    CycleViewEvent cycleView = about<CycleViewEvent>(s);
    const std::uint32_t activeCamera = snap.activeCamera;

    return {
        subMenu("Align View…", nullptr, any,
                [context, state, hasCell = snap.hasCell] { return alignViewEntries(context, state, hasCell); }),
        menuItem("Cycle Alignment", nullptr, "V", snap.cameraValid, enqueueAction(context, cycleAlignment)),
        withTooltip(perspectiveItem(context, snap, std::move(projection)),
                    "Simulates depth by scaling objects with distance and converging lines toward vanishing points."),
        menuItem("Reset View", nullptr, nullptr, snap.cameraValid, enqueueAction(context, resetView)),
        menuSeparator(),
        menuItem("Create View…", nullptr, nullptr, any, enqueueAction(context, createView)),
        menuItem("Cycle View", nullptr, nullptr, snap.cameraValid, enqueueAction(context, cycleView)),
        subMenu("Set View…", nullptr, snap.cameraValid,
                [context, state, activeCamera] { return savedViewEntries(context, state, activeCamera); }),
        menuSeparator(),
        menuItem("Set View Direction…", nullptr, nullptr, any, showOrCreateAction(context, LayerTypeId::SetViewDirection)),
        menuItem("Set Center of Rotation…", nullptr, nullptr, any,
                 showOrCreateAction(context, LayerTypeId::CenterOfRotation)),
        menuSeparator(),
        subMenu("Set Atom Style…", nullptr, snap.hasAtoms,
                [context, state, hasAtoms = snap.hasAtoms] { return atomStyleEntries(context, state, hasAtoms); }),
        menuSeparator(),
        withTooltip(menuItem("Reset to Default Styles", nullptr, nullptr, true,
                             enqueueAction(context, about<ResetStylesEvent>(s))),
                    "Resets atom styles to default spheres or thermal ellipsoids based on displacement data."),
        menuItem("Apply Atom Design Rules", nullptr, nullptr, snap.hasAtoms,
                 withRefresh<ApplyAtomDesignRulesEvent>(context, s)),
        menuItem("Apply Bond Design Rules", nullptr, nullptr, snap.hasBonds,
                 withRefresh<ApplyBondDesignRulesEvent>(context, s)),
        menuSeparator(),
        subMenu("Background Presets…", nullptr, any,
                [mainWindow, s] {
                    // The submenu consists of a single custom row, whose inner lambda draws the
                    // content. It needs its own copies, since the outer callback may be finished
                    // by the time it runs.
                    return std::vector<MenuEntry>{customRow("##backgroundPresets", [mainWindow, s] {
                        if (mainWindow) backgroundPresetMenu(*mainWindow, s);
                    })};
                }),
        subMenu("Background Gradient…", nullptr, any,
                [mainWindow, s] {
                    return std::vector<MenuEntry>{customRow("##backgroundGradient", [mainWindow, s] {
                        if (mainWindow) backgroundStyleMenu(*mainWindow, s);
                    })};
                }),
        menuSeparator(),
        visibilityItem<ToggleHydrogenAtomsVisibilityEvent>(context, state, snap, "Show Hydrogen Atoms", "F2", Scene::ShowHydrogen),
        visibilityItem<ToggleAtomsVisibilityEvent>(context, state, snap, "Show Atoms", nullptr, Scene::ShowAtoms),
        visibilityItem<ToggleBondsVisibilityEvent>(context, state, snap, "Show Bonds", nullptr, Scene::ShowBonds),
        visibilityItem<ToggleBoxesVisibilityEvent>(context, state, snap, "Show Boxes", nullptr, Scene::ShowBoxes),
        visibilityItem<ToggleLabelsVisibilityEvent>(context, state, snap, "Show Labels", "Shift+F2", Scene::ShowLabels),
        visibilityItem<ToggleLinesVisibilityEvent>(context, state, snap, "Show Lines", nullptr, Scene::ShowLines),
        visibilityItem<ToggleMultipleBondsVisibilityEvent>(context, state, snap, "Show Multiple Bonds", nullptr,
                                                           Scene::ShowMultipleBonds),
        visibilityItem<ToggleOnScreenDrawingsVisibilityEvent>(context, state, snap, "Show On-Screen Drawings", nullptr,
                                                              Scene::ShowDrawing),
        visibilityItem<TogglePolyhedraVisibilityEvent>(context, state, snap, "Show Polyhedra", nullptr, Scene::ShowPolyhedra),
        visibilityItem<ToggleReferenceAxesVisibilityEvent>(context, state, snap, "Show Reference Axes", nullptr, Scene::ShowAxes),
        visibilityItem<ToggleSurfacesVisibilityEvent>(context, state, snap, "Show Surfaces", nullptr, Scene::ShowSurfaces),
        visibilityItem<ToggleVectorsVisibilityEvent>(context, state, snap, "Show Vectors", nullptr, Scene::ShowVectors),
    };
}
