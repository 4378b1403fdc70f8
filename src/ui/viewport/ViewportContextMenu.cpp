/*
 * Builds and draws the right-click menu of a viewport, for the entity under the mouse or for the
 * background. While the popup is open, drawViewportContextMenu assembles a target each frame from
 * the entity and mouse position frozen at opening, and the entry builders turn a fresh reading of
 * the scene into rows with actions. Actions capture the target by value, so its shared pointer
 * keeps the structure alive for them. Edits of a single component are written under the exclusive
 * registry lock, which is released before any follow-up starts; larger operations are mostly
 * queued as events on the main window.
 */
#include "ui/viewport/ViewportContextMenu.h"

#include "appcore/AppContext.h"
#include "appcore/StructureList.h"
#include "commands/EntityDeletion.h"
#include "commands/Events.h"
#include "commands/MainWindowServices.h"
#include "scene/RegistryIds.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/reference/ElementTables.h"
#include "scene/reference/OxidationStates.h"
#include "scene/undo/HistorySnapshot.h"
#include "ui/shell/BackgroundMenus.h"
#include "ui/shell/EnqueueEvent.h"
#include "ui/shell/ImGuiCompat.h"
#include "ui/shell/ItemTooltip.h"
#include "ui/shell/LayerFactory.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/SelectionMenus.h"
#include "ui/shell/UiContext.h"
#include "ui/viewport/InputManager.h"
#include "ui/viewport/MouseActions.h"
#include "ui/viewport/SceneViewportWindow.h"
#include "ui/viewport/ToolTarget.h"
#include "ui/viewport/ViewportTool.h"
#include "vulkan/ViewportManager.h"
#include "ui/shell/NumberInputs.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <utility>

namespace {

constexpr std::uint32_t kNoEntity = 0xFFFFFFFFu;
// Serves as mask and as value: an entity whose low 24 bits are all ones counts as null whatever
// its top byte holds, which includes kNoEntity.
constexpr std::uint32_t kNullIndex = 0x00FFFFFFu;
constexpr float kFillRadiusLimit = 20.0f;
constexpr const char* kFillSphereLabel = "\xef\x86\x92 Fill Sphere"; // U+F192

// The values have gaps, so each row carries its own and its place in the table means nothing.
struct Hybridization {
    const char* label;
    std::uint8_t value;
};
constexpr Hybridization kHybridizations[] = {{"s", 1},     {"sp", 2},      {"sp\xc2\xb2", 3}, {"sp\xc2\xb3", 5},
                                             {"dsp\xc2\xb3", 7}, {"d\xc2\xb2sp\xc2\xb3", 8}, {"Other", 10}};

struct NamedStyle {
    const char* label;
    std::int32_t value;
};
// Vector styles are written to UnionStyleComponent, the same component that readFacts reads as an
// atom's style. A number therefore means something only together with the entity's type: 1 is
// Single-Headed here but Ellipsoid in kAtomStyles.
constexpr NamedStyle kVectorStyles[] = {{"Single-Headed", 1}, {"Single-Headed, Centered", 3},
                                        {"Double-Headed", 2}, {"Double-Headed, Centered", 4},
                                        {"No Arrowhead", 0},  {"No Arrowhead, Centered", 5}};
// Ellipsoids (1 and 2) need displacement data.
constexpr NamedStyle kAtomStyles[] = {{"Sphere", 0},         {"Ellipsoid", 1}, {"Ellipsoid with Lines", 2},
                                      {"Space Filling", 3}, {"Covalent", 4},  {"Normalized", 5}};

// What the menu reads of the hovered entity, once per frame.
struct EntityFacts {
    // The defaults double as the answer for absent components: hybridization 0 shows as
    // Unspecified, and site serial 0 is treated as an atom that is not periodic. The oxidation
    // state needs a flag of its own, because 0 is a state that can be shown.
    bool alive = false;
    bool atom = false, bond = false, line = false, surface = false, box = false, vector = false;
    bool hasCell = false;
    std::size_t selectedAtoms = 0;
    std::uint8_t element = 0;
    std::int32_t siteSerial = 0;
    std::uint8_t hybridization = 0;
    bool hasOxidationState = false;
    std::int8_t oxidationState = 0;
    std::int32_t style = 0;
    bool hasDisplacement = false;
};

// Takes updateMutex and registryMutex one after the other, never nested, so the caller must hold
// neither. Plain values are copied out, and they may be out of date by the time a row's action
// runs. Components are read for atoms only; for the null entity just the cell flag and the number
// of selected atoms are filled in.
EntityFacts readFacts(const ContextMenuTarget& target) {
    EntityFacts facts;
    Structure* s = target.structure.get();
    if (!s) return facts;
    const std::uint32_t e = target.entity;
    facts.hasCell = hasValidUnitCell(*s);
    {
        // Waits for a running list rebuild.
        std::lock_guard lock(s->entityLists.updateMutex);
        facts.selectedAtoms = s->entityLists.selectedAtoms.size();
    }
    if (e == kNoEntity) return facts;
    facts.alive = s->entityPool.isAlive(e);
    facts.atom = s->atomManager.isAtom(e);
    facts.bond = s->bondManager.isBond(e);
    facts.line = s->lineManager.isLine(e);
    facts.surface = s->surfaceManager.isSurface(e);
    facts.box = s->boxManager.isBox(e);
    facts.vector = s->vectorManager.isVector(e);
    if (facts.atom) {
        std::shared_lock lock(s->registryMutex);
        const ecs::Registry& r = s->registry;
        const ecs::Entity id = toEntity(e);
        if (const auto* data = r.tryGet<Scene::AtomDataComponent>(id)) facts.element = data->atomicNumber;
        if (const auto* ids = r.tryGet<Scene::AtomIDComponent>(id)) facts.siteSerial = ids->serial;
        if (const auto* h = r.tryGet<Scene::AtomHybridizationComponent>(id)) facts.hybridization = h->value;
        if (const auto* o = r.tryGet<Scene::OxidationStateComponent>(id)) {
            facts.hasOxidationState = true;
            facts.oxidationState = o->value;
        }
        if (const auto* style = r.tryGet<Scene::UnionStyleComponent>(id)) facts.style = style->value;
        facts.hasDisplacement = r.contains<Scene::AtomDisplacementComponent>(id);
    }
    return facts;
}

template <class E>
void enqueue(const ContextMenuTarget& target, E event) {
    // Without a main window the event is dropped and the row has no effect.
    if (target.mainWindow) enqueueEvent(*target.mainWindow, std::move(event));
}

template <class E>
E about(const std::shared_ptr<Structure>& structure) {
    E event;
    event.structure = structure;
    return event;
}

// A direct edit of the document: something to save, and one step to undo.
void markEdited(const ContextMenuTarget& target) {
    {
        // Callers must have released registryMutex by now, since it is taken again here. The block
        // lets go of it before the snapshot is queued.
        std::unique_lock lock(target.structure->registryMutex);
        target.structure->sceneContext()->modified = 1;
    }
    PushUndoSnapshotEvent snapshot = about<PushUndoSnapshotEvent>(target.structure);
    snapshot.kind = static_cast<std::uint16_t>(SnapshotKind::WholeScene);
    enqueue(target, std::move(snapshot));
}

MenuEntry withTooltip(MenuEntry entry, std::string tooltip) {
    entry.tooltip = std::move(tooltip);
    return entry;
}

// The tick shows a value read while the row was being built, and the action does not update it. It
// follows a change because drawViewportContextMenu gathers its entries anew in each frame the
// popup is open.
MenuEntry checkedItem(std::string label, bool checked, std::function<void()> action) {
    MenuEntry entry = menuItem(std::move(label), nullptr, nullptr, true, std::move(action));
    entry.checked = checked;
    return entry;
}

MenuEntry createLabelEntry(const ContextMenuTarget& target) {
    return menuItem("Create Label", nullptr, nullptr, true, [target] {
        AddLabelsToSelectionEvent event = about<AddLabelsToSelectionEvent>(target.structure);
        event.entity = target.entity;
        enqueue(target, std::move(event));
    });
}

std::string objectHeading(const ContextMenuTarget& target, const EntityFacts& facts) {
    if (!facts.alive) return {};
    const EntityHandle handle(target.structure.get(), target.entity);
    // The facts had to be gathered before this lock, as readFacts takes the same mutex. A dead or
    // unnamed entity gives an empty heading, which drawViewportContextMenu leaves out; an atom
    // named C1 gives "Atom C1".
    std::shared_lock lock(target.structure->registryMutex);
    if (!handle.hasName()) return {};
    const char* prefix = facts.atom ? "Atom " : facts.bond ? "Bond " : facts.line ? "Line " : facts.surface ? "Surface "
                         : facts.box ? "UnitCell " : facts.vector ? "Vector " : "";
    return std::string(prefix) + handle.name();
}

std::vector<MenuEntry> hybridizationEntries(const ContextMenuTarget& target, std::uint8_t current) {
    // Makes one action per value: write(2) returns the action of the sp row, which stores 2 for
    // the captured entity. Unspecified takes the same path with 0, so the component stays and
    // holds 0, which readFacts reports just as it reports a missing one.
    auto write = [target](std::uint8_t value) {
        return [target, value] {
            {
                std::unique_lock lock(target.structure->registryMutex);
                target.structure->registry.emplaceOrReplace<Scene::AtomHybridizationComponent>(toEntity(target.entity),
                                                                                               value);
            }
            markEdited(target);
        };
    };
    std::vector<MenuEntry> entries;
    for (const Hybridization& h : kHybridizations) entries.push_back(checkedItem(h.label, current == h.value, write(h.value)));
    entries.push_back(menuSeparator());
    entries.push_back(checkedItem("Unspecified", current == 0, write(0)));
    return entries;
}

std::string oxidationStateLabel(std::int8_t state) {
    // Anything beyond nine in either direction is shown as 0. Within the range, -3 is printed with
    // a true minus sign and 2 as +2; the negation is done in int, so it cannot overflow the 8-bit
    // type.
    if (state < -9 || state > 9) return "0";
    if (state < 0) return fmt::format("\xe2\x88\x92{:d}", -state); // U+2212
    return state == 0 ? std::string("0") : fmt::format("+{:d}", state);
}

std::vector<MenuEntry> oxidationStateEntries(const ContextMenuTarget& target, const EntityFacts& facts) {
    // Each choice also points the bond-valence window at the atom.
    auto inspectInBvs = [](const ContextMenuTarget& t) {
        InspectEntityInBvsWindowEvent event;
        event.structure = t.current;
        event.entity = t.entity;
        enqueue(t, std::move(event));
    };
    std::vector<MenuEntry> entries;
    // The tick needs both tests: an atom without the component also has oxidationState 0 in its
    // facts, and the row for state 0 would otherwise look chosen.
    for (const std::int8_t state : Scene::offeredOxidationStates(facts.element))
        entries.push_back(checkedItem(oxidationStateLabel(state), facts.hasOxidationState && facts.oxidationState == state,
                                      [target, state, inspectInBvs] {
                                          {
                                              // The component is written and the lock released
                                              // before the events are queued, so whatever handles
                                              // them reads the new state.
                                              std::unique_lock lock(target.structure->registryMutex);
                                              target.structure->registry.emplaceOrReplace<Scene::OxidationStateComponent>(
                                                  toEntity(target.entity), state);
                                          }
                                          markEdited(target);
                                          inspectInBvs(target);
                                      }));
    entries.push_back(menuSeparator());
    // Clearing removes the component, because storing 0 would mean the state 0. Hybridization
    // differs here: its 0 is itself the unspecified value.
    entries.push_back(checkedItem("Unspecified", !facts.hasOxidationState, [target, inspectInBvs] {
        {
            std::unique_lock lock(target.structure->registryMutex);
            AtomHandle(target.structure.get(), target.entity).removeOxidationState();
        }
        markEdited(target);
        inspectInBvs(target);
    }));
    return entries;
}

std::vector<MenuEntry> styleEntries(const ContextMenuTarget& target, const EntityFacts& facts) {
    std::vector<MenuEntry> entries;
    for (const NamedStyle& style : kAtomStyles) {
        // These rows are left out, not greyed, so the list has six entries with displacement data
        // and four without.
        if ((style.value == 1 || style.value == 2) && !facts.hasDisplacement) continue;
        entries.push_back(checkedItem(style.label, facts.style == style.value, [target, value = style.value] {
            {
                // The lock ends with this block, so updateStructure runs without this action still
                // holding the registry.
                std::unique_lock lock(target.structure->registryMutex);
                AtomHandle(target.structure.get(), target.entity).setAtomStyle(value);
            }
            updateStructure(*target.structure);
        }));
    }
    return entries;
}

std::vector<MenuEntry> polyhedronEntries(const ContextMenuTarget& target, const EntityFacts& facts) {
    const std::shared_ptr<Structure>& s = target.structure;
    const std::uint32_t e = target.entity;
    // A non-zero site serial is taken as the sign of a periodic atom; without it the two symmetry
    // rows below are greyed out and their tooltips say why.
    const bool periodicAtom = facts.siteSerial != 0;
    // The mode picks which atoms receive polyhedra: 1 the selected ones, 2 those of the given
    // atom's element, 3 the copies of its site and 4 its symmetry equivalents. Mode 1 passes 0 as
    // the atom, since its set comes from the selection. growAction numbers similar choices
    // differently, so the values cannot be shared between the two events.
    auto polyhedra = [target](std::uint32_t mode, std::uint32_t atom) {
        return [target, mode, atom] {
            AddPolyhedraEvent event = about<AddPolyhedraEvent>(target.structure);
            event.mode = mode;
            event.atom = atom;
            enqueue(target, std::move(event));
        };
    };
    // One event serves two rows: fromSelection decides whether the vertices are the nearest
    // neighbours (0) or the selected atoms (1). The clicked atom is the centre in both cases.
    auto fromCentre = [target, s, e](std::uint8_t fromSelection) {
        return [target, s, e, fromSelection] {
            AddPolyhedronEvent event = about<AddPolyhedronEvent>(s);
            event.centre = e;
            event.fromSelection = fromSelection;
            enqueue(target, std::move(event));
        };
    };
    std::vector<MenuEntry> entries;
    entries.push_back(withTooltip(menuItem("from Coordination Sphere", nullptr, nullptr, true, fromCentre(0)),
                                  "Builds a polyhedron using the nearest neighbor atoms as vertices."));
    // Four points are the fewest that can enclose a volume. With three atoms selected the row is
    // greyed and its tooltip names the requirement.
    const bool fourSelected = facts.selectedAtoms >= 4;
    entries.push_back(withTooltip(menuItem("from Selected Atoms", nullptr, nullptr, fourSelected, fromCentre(1)),
                                  fourSelected ? "Builds a polyhedron using the currently selected atoms as vertices."
                                               : "Requires at least 4 atoms to be selected."));
    entries.push_back(withTooltip(menuItem("from Voronoi Cell", nullptr, nullptr, true,
                                           [target] {
                                               AddVoronoiCellEvent event = about<AddVoronoiCellEvent>(target.structure);
                                               event.atom = target.entity;
                                               enqueue(target, std::move(event));
                                           }),
                                  "Builds a polyhedron representing the Voronoi cell around this atom."));
    entries.push_back(menuSeparator());
    const bool anySelected = facts.selectedAtoms >= 1;
    entries.push_back(withTooltip(menuItem("to Selected Atoms", nullptr, nullptr, anySelected, polyhedra(1, 0)),
                                  anySelected ? "Generates coordination polyhedra around every currently selected atom."
                                              : "No atoms selected."));
    entries.push_back(withTooltip(menuItem(fmt::format("to Same Element ({:s})", elementSymbol(facts.element)), nullptr,
                                           nullptr, true, polyhedra(2, e)),
                                  "Generates coordination polyhedra around all atoms of this specific element."));
    entries.push_back(withTooltip(
        menuItem("to All Symmetry-Equivalent Copies", nullptr, nullptr, periodicAtom, polyhedra(4, e)),
        periodicAtom ? "Adds polyhedra to this atom and all its symmetry-generated equivalents throughout the generated "
                       "structure."
                     : "Requires a periodic atom."));
    entries.push_back(withTooltip(
        menuItem("to All Symmetry-Identical Copies", nullptr, nullptr, periodicAtom, polyhedra(3, e)),
        periodicAtom ? "Adds polyhedra to all copies of this exact crystallographic site throughout the generated structure."
                     : "Requires a periodic atom."));
    return entries;
}

// The title is held as a view until the action runs, so it must refer to text that outlives the
// menu, like the string literals passed in this file; a temporary string would dangle. Mode 0
// grows around the clicked atom alone, 1 around its symmetry equivalents, 2 around the copies of
// its site and 3 around the atoms of its element.
std::function<void()> growAction(const ContextMenuTarget& target, std::string_view title, std::int32_t mode) {
    return [target, title, mode] {
        GrowStructureEvent event = about<GrowStructureEvent>(target.structure);
        event.atoms = {target.entity};
        event.title = title;
        event.mode = mode;
        enqueue(target, std::move(event));
    };
}

void drawFillSphere(SceneViewportWindow& window, const ContextMenuTarget& target) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // ImGui 1.86 cannot size a child to its content: use the height it took last time.
    if (window.fillChildHeight <= 0.0f) window.fillChildHeight = 4.0f * ImGui::GetFrameHeightWithSpacing();
    // EndChild is called even when BeginChild returns false for a clipped child, as ImGui demands.
    // In that case the measurement at the end is skipped and the last known height is kept.
    if (ImGui::BeginChild("##childFillSphere", ImVec2(400.0f + 2.0f * style.FramePadding.x, window.fillChildHeight))) {
        // Splits the row into two equal columns: with 400 available, 8 of item spacing and 4 of
        // frame padding, each is (400 - 8 - 4) / 2 = 194 wide and the second starts at 202.
        const float w = (ImGui::GetContentRegionAvail().x - style.ItemSpacing.x - style.FramePadding.x) * 0.5f;
        const float second = w + style.ItemSpacing.x;
        const float top = ImGui::GetCursorPosY();
        ImGui::TextUnformatted("Min. Radius:");
        ImGui::SameLine(second);
        ImGui::TextUnformatted("Max. Radius:");
        ImGui::SetNextItemWidth(w);
        inputFloat("##minRadius", &window.fillMinRadius, 0.1f, 0.01f, "%.2f \xc3\x85");
        ImGui::SameLine(second);
        ImGui::SetNextItemWidth(w);
        inputFloat("##maxRadius", &window.fillMaxRadius, 0.1f, 0.01f, "%.2f \xc3\x85");
        // Runs in each frame ahead of the button, so a typed 25 becomes 20 and a typed -1 becomes
        // 0 before they can be sent.
        clampFillRadii(window.fillMinRadius, window.fillMaxRadius);
        // Checkbox needs a bool to write to, while the window keeps these flags as numbers; hence
        // the local copies and the write-back when one changes.
        bool adjust = window.fillAdjustView != 0;
        bool bonds = window.fillAddBonds != 0;
        if (ImGui::Checkbox("Adjust View", &adjust)) window.fillAdjustView = adjust ? 1 : 0;
        ImGui::SameLine(second);
        if (ImGui::Checkbox("Add Bonds", &bonds)) window.fillAddBonds = bonds ? 1 : 0;
        if (ImGui::Button(kFillSphereLabel, ImVec2(-FLT_MIN, 0.0f))) {
            // The sphere is centred on the atom's position at the click, not at the opening of the
            // menu. It is copied under the shared lock, which is released before the event is
            // queued.
            Scene::Vec3d centre{};
            {
                std::shared_lock lock(target.structure->registryMutex);
                centre = AtomHandle(target.structure.get(), target.entity).coordinate();
            }
            FillSphericalRangeEvent event = about<FillSphericalRangeEvent>(target.structure);
            event.centre = {static_cast<float>(centre[0]), static_cast<float>(centre[1]), static_cast<float>(centre[2])};
            event.innerRadius = window.fillMinRadius;
            event.outerRadius = window.fillMaxRadius;
            event.addBonds = window.fillAddBonds;
            event.resetView = window.fillAdjustView;
            enqueue(target, std::move(event));
            // Needed because an ImGui button, unlike a menu item, does not close the popup it sits
            // in.
            ImGui::CloseCurrentPopup();
        }
        // Measured from the first row to the cursor below the button and used by the next
        // BeginChild, so the child fits its content one frame late. The estimate of four rows
        // serves only until the first measurement.
        window.fillChildHeight = ImGui::GetCursorPosY() - top + style.WindowPadding.y;
    }
    ImGui::EndChild();
}

void drawBackgroundSection(const ContextMenuTarget& target) {
    separatorText("Background");
    // The preset, type and selection menus take the main window by reference, so they are left out
    // when there is none. The label and mouse-action rows stay, since they cope with a null main
    // window.
    if (target.mainWindow) {
        if (ImGui::BeginMenu("Presets\xe2\x80\xa6")) {
            backgroundPresetMenu(*target.mainWindow, target.structure);
            ImGui::EndMenu();
        }
        if (ImGui::BeginMenu("Type\xe2\x80\xa6")) {
            backgroundStyleMenu(*target.mainWindow, target.structure);
            ImGui::EndMenu();
        }
    }
    drawMenuEntries({addOnScreenLabelEntry(target)});
    separatorText("Selections");
    if (target.mainWindow) {
        selectionModeMenu(*target.mainWindow, target.structure);
        selectionFilterMenu(*target.mainWindow, target.structure);
    }
    separatorText("Mouse Action");
    drawMenuEntries(mouseActionEntries(target));
}

ToolSlot* leftToolSlot(MainWindowServices* mainWindow) {
    UIContext* ui = mainWindow ? mainWindow->uiContext() : nullptr;
    InputManager* input = ui ? ui->inputManager() : nullptr;
    return input ? input->toolSlots[0] : nullptr;
}

bool rightButtonHeldByTool(MainWindowServices* mainWindow) {
    UIContext* ui = mainWindow ? mainWindow->uiContext() : nullptr;
    InputManager* input = ui ? ui->inputManager() : nullptr;
    // ImGui opens a context popup when the button is released, so a button that was just let go
    // has to count as well as one still captured; otherwise the end of a drag would bring up the
    // menu.
    return input && (input->capturedButtons.count(InputButton::Right) || input->releasedButtons.count(InputButton::Right));
}

} // namespace

void clampFillRadii(float& minRadius, float& maxRadius) {
    // Each radius is limited to 0 to 20 on its own, in place, so the input fields show the
    // corrected number.
    minRadius = std::clamp(minRadius, 0.0f, kFillRadiusLimit);
    maxRadius = std::clamp(maxRadius, 0.0f, kFillRadiusLimit);
}

std::string contextObjectHeading(const ContextMenuTarget& target) {
    if (!target.structure || target.entity == kNoEntity) return {};
    return objectHeading(target, readFacts(target));
}

std::vector<MenuEntry> contextObjectEntries(const ContextMenuTarget& target) {
    std::vector<MenuEntry> entries;
    if (!target.structure || target.entity == kNoEntity) return entries;
    const EntityFacts facts = readFacts(target);
    // The entity was fixed when the menu opened and may have died since. Because the facts are
    // read again in each frame, these rows then disappear from the open menu.
    if (facts.alive) {
        entries.push_back(menuItem("Inspect\xe2\x80\xa6", nullptr, nullptr, true, [target] {
            InspectEntityEvent event = about<InspectEntityEvent>(target.structure);
            event.entity = target.entity;
            enqueue(target, std::move(event));
        }));
        entries.push_back(menuItem("Delete", nullptr, nullptr, true, [target] {
            deleteEntities(*target.structure, {target.entity},
                           JobFollowUps(StructureEvent{target.structure}, target.mainWindow));
        }));
        EntityHandle handle(target.structure.get(), target.entity);
        if (handle.isSelectable())
            entries.push_back(checkedItem("Selected", handle.isSelected(), [handle]() mutable { handle.toggleSelected(); }));
        const bool visible = handle.isVisible();
        // Sets the opposite of what the tick showed, so the click does what the user saw even if
        // the visibility changed in between; the Selected row instead toggles the state it finds
        // at the click. A null handle is left alone.
        entries.push_back(checkedItem("Visible", visible, [handle, visible]() mutable {
            if ((handle.entity & kNullIndex) != kNullIndex) handle.setVisible(!visible);
        }));
    }
    // Atoms get their label row from contextAtomEntries, which drawViewportContextMenu draws
    // directly after this list, so adding it here as well would show it twice.
    if (!facts.atom) {
        entries.push_back(menuSeparator());
        entries.push_back(createLabelEntry(target));
    }
    return entries;
}

std::vector<MenuEntry> contextAtomEntries(const ContextMenuTarget& target) {
    std::vector<MenuEntry> entries;
    if (!target.structure || target.entity == kNoEntity) return entries;
    const EntityFacts facts = readFacts(target);
    if (!facts.atom) return entries;
    const std::uint32_t e = target.entity;
    entries.push_back(menuSeparator());
    entries.push_back(createLabelEntry(target));
    // The submenu's builder owns copies of the target and the facts, so it does not depend on the
    // locals of this function, which are gone when it is called.
    entries.push_back(subMenu("Create Polyhedron\xe2\x80\xa6", nullptr, true,
                              [target, facts] { return polyhedronEntries(target, facts); }));
    // The dialog is opened straight on the layer stack and not through an event, so this row
    // depends on the stack instead of the main window and does nothing without one.
    entries.push_back(menuItem("Add Vector\xe2\x80\xa6", nullptr, nullptr, true, [target, e] {
        if (target.stack) openAddVectorDialog(*target.stack, target.structure, e);
    }));
    entries.push_back(menuSeparator());
    entries.push_back(subMenu("Set Hybridization\xe2\x80\xa6", nullptr, true,
                              [target, h = facts.hybridization] { return hybridizationEntries(target, h); }));
    entries.push_back(subMenu("Set Oxidation State\xe2\x80\xa6", nullptr, true,
                              [target, facts] { return oxidationStateEntries(target, facts); }));
    entries.push_back(menuSeparator());
    entries.push_back(subMenu("Set Style\xe2\x80\xa6", nullptr, true, [target, facts] { return styleEntries(target, facts); }));
    entries.push_back(menuSeparator());
    entries.push_back(menuItem("Complete Fragment", nullptr, nullptr, facts.hasCell, [target, e] {
        CompleteFragmentsEvent event = about<CompleteFragmentsEvent>(target.structure);
        event.atoms = {e};
        enqueue(target, std::move(event));
    }));
    // Completing and expanding both need a unit cell. Expand All asks for a non-zero site serial
    // as well, so an atom with a cell but serial 0 can only be expanded by itself.
    entries.push_back(withTooltip(
        menuItem("Expand Coordination Sphere", nullptr, nullptr, facts.hasCell,
                 growAction(target, "Expand Coordination Sphere", 0)),
        "Adds missing neighboring atoms to complete the local coordination environment of this specific atom."));
    entries.push_back(subMenu("Expand All\xe2\x80\xa6", nullptr, facts.hasCell && facts.siteSerial != 0, [target, facts] {
        std::vector<MenuEntry> rows;
        rows.push_back(withTooltip(menuItem("Symmetry-Equivalent Copies", nullptr, nullptr, true,
                                            growAction(target, "Expand All Symmetry-Equivalent Atoms", 1)),
                                   "Expands the coordination sphere for this atom and all its symmetry-generated "
                                   "equivalents."));
        rows.push_back(withTooltip(menuItem("Symmetry-Identical Copies", nullptr, nullptr, true,
                                            growAction(target, "Expand All Symmetry-Identical Atoms", 2)),
                                   "Expands the coordination sphere for all copies of this exact crystallographic site."));
        rows.push_back(menuSeparator());
        // Growth needs the cell: a molecule has nothing to expand into.
        rows.push_back(withTooltip(menuItem(fmt::format("of the Same Element ({:s})", elementSymbol(facts.element)), nullptr,
                                            nullptr, facts.hasCell, growAction(target, "Expand Atoms of the Same Element", 3)),
                                   "Expands the coordination sphere for all atoms of this specific element."));
        return rows;
    }));
    return entries;
}

std::vector<MenuEntry> contextCentroidEntries(const ContextMenuTarget& target) {
    std::vector<MenuEntry> entries;
    if (!target.structure || target.entity == kNoEntity) return entries;
    const EntityFacts facts = readFacts(target);
    if (!facts.atom) return entries;
    // With two atoms selected and no unit cell, the plain centroid row is enabled and the periodic
    // one stays grey; with a single atom selected both are grey.
    const bool two = facts.selectedAtoms >= 2;
    // Both rows send the same event. The flag 0 asks for one centroid of the selection, and 1 for
    // centroids at the symmetry-equivalent positions too.
    auto centroid = [target](std::int32_t periodic) {
        return [target, periodic] {
            AddCentroidEvent event = about<AddCentroidEvent>(target.structure);
            event.periodic = periodic;
            enqueue(target, std::move(event));
        };
    };
    const char* tooFew = "Select 2 or more atoms to calculate a centroid.";
    entries.push_back(withTooltip(menuItem("Add Centroid to Selection", nullptr, nullptr, two, centroid(0)),
                                  two ? "Places a dummy atom at the geometric center of\nthe selected atoms (e.g., for "
                                        "ring centers)."
                                      : tooFew));
    entries.push_back(withTooltip(menuItem("Add Centroid to Selection (Periodic)", nullptr, nullptr, two && facts.hasCell,
                                           centroid(1)),
                                  two ? "Places a dummy atom at the geometric center of\nthe selected atoms for all "
                                        "symmetry-equivalent positions."
                                      : tooFew));
    return entries;
}

std::vector<MenuEntry> contextVectorEntries(const ContextMenuTarget& target) {
    std::vector<MenuEntry> entries;
    if (!target.structure || target.entity == kNoEntity || !target.structure->vectorManager.isVector(target.entity))
        return entries;
    std::int32_t current = 0;
    {
        // Read under the lock and captured as a plain number, so the submenu can tick the current
        // style without locking again.
        std::shared_lock lock(target.structure->registryMutex);
        current = VectorHandle(target.structure.get(), target.entity).vectorStyle();
    }
    entries.push_back(menuSeparator());
    entries.push_back(subMenu("Set Vector Style\xe2\x80\xa6", nullptr, true, [target, current] {
        std::vector<MenuEntry> rows;
        for (const NamedStyle& style : kVectorStyles)
            rows.push_back(checkedItem(style.label, current == style.value, [target, value = style.value] {
                {
                    std::unique_lock lock(target.structure->registryMutex);
                    target.structure->registry.emplaceOrReplace<Scene::UnionStyleComponent>(toEntity(target.entity),
                                                                                            value);
                }
                // The snapshot and then the render refresh are queued after the style is stored
                // and the lock released, so neither is handled with the old style still in place.
                markEdited(target);
                enqueue(target, about<RefreshRenderDataEvent>(target.structure));
            }));
        return rows;
    }));
    return entries;
}

MenuEntry addOnScreenLabelEntry(const ContextMenuTarget& target) {
    return menuItem("Add On-Screen Label\xe2\x80\xa6", nullptr, nullptr, true, [target] {
        // The entry can be built for a target without a structure, so the check is made here, at
        // the click.
        if (!target.structure) return;
        LabelHandle label = target.structure->labelManager.create();
        {
            // The label is created before the lock is taken, and only its placement happens under
            // it. The anchor counts y downwards, so a menu opened at 0.25 from the top places the
            // label at y = 0.75.
            std::unique_lock lock(target.structure->registryMutex);
            // On-screen labels count y upwards.
            label.setCoordinate(Scene::Vec3d{target.anchor[0], 1.0 - target.anchor[1], 0.0});
        }
        markEdited(target);
        enqueue(target, about<RefreshRenderDataEvent>(target.structure));
    });
}

std::vector<MenuEntry> mouseActionEntries(const ContextMenuTarget& target) {
    std::vector<MenuEntry> entries;
    // Decides which tools are offered; without a structure the list is the one for a scene that
    // has no cell.
    const bool hasCell = target.structure && hasValidUnitCell(*target.structure);
    const ToolId current = target.toolSlot ? target.toolSlot->current() : ToolId::None;
    for (const MouseAction& action : offeredMouseActions(hasCell)) {
        MenuEntry entry = menuItem(std::string(action.name), action.icon, nullptr, true, [slot = target.toolSlot, id = action.id] {
            if (!slot) return;
            // The slot's mutex is held while the tool is swapped, as in the action bar's
            // selectTool. Both places change the same left slot, so the choice made here is also
            // the one highlighted there.
            std::lock_guard lock(slot->mutex());
            slot->setTool(id);
        });
        entry.checked = current == action.id;
        entry.tooltip = std::string(action.tooltip);
        entries.push_back(std::move(entry));
    }
    return entries;
}

void drawViewportContextMenu(SceneViewportWindow& window, const ViewBinding& binding, const std::string& popupId) {
    MainWindowServices* mainWindow = window.stack ? window.stack->owner() : nullptr;
    // A right-button drag of a mouse tool never ends in the menu.
    if (rightButtonHeldByTool(mainWindow)) return;
    // Must directly follow the viewport's own item, because ImGui tests the last submitted item
    // for the right-click. The second flag keeps a click from replacing a popup that is already
    // open at this level.
    if (!ImGui::BeginPopupContextItem(popupId.c_str(),
                                      ImGuiPopupFlags_MouseButtonRight | ImGuiPopupFlags_NoOpenOverExistingPopup))
        return;
    // Mouse position and hovered entity are taken in the popup's first frame and then kept on the
    // window. Later the mouse travels over the menu rows, so reading them again would make the
    // menu change its subject while it is in use.
    const bool appearing = ImGui::IsWindowAppearing();
    if (appearing) window.menuAnchor = window.lastMousePosition;
    ContextMenuTarget target;
    target.mainWindow = mainWindow;
    target.stack = window.stack;
    // Locked once and held while the menu is drawn, so closing the structure elsewhere cannot
    // destroy it under the code below. Once the structure is gone, the popup has no rows.
    target.structure = binding.structure.lock();
    target.toolSlot = leftToolSlot(mainWindow);
    target.anchor = window.menuAnchor;
    // Kept apart from target.structure, which belongs to the viewport that was clicked; the
    // bond-valence inspection is addressed to this one.
    if (StructureList* list = window.structureList()) target.current = list->currentStructure();
    if (target.structure) {
        if (appearing) window.menuEntity = hoveredEntityOf(*target.structure);
        target.entity = window.menuEntity;
        if (const std::string heading = contextObjectHeading(target); !heading.empty()) separatorText(heading.c_str());
        drawMenuEntries(contextObjectEntries(target));
        drawMenuEntries(contextAtomEntries(target));
        if (target.entity != kNoEntity && target.structure->atomManager.isAtom(target.entity)) {
            const bool hasCell = hasValidUnitCell(*target.structure);
            // The result is stored because the tooltip call has to come right after BeginMenu,
            // while the menu row is still the last item, and before the submenu's own widgets are
            // submitted. It also lets the tooltip appear when the row is greyed or closed.
            const bool open = ImGui::BeginMenu("Fill Sphere\xe2\x80\xa6", hasCell);
            showDelayedItemTooltip("Generates and displays all missing atoms within a given radius around the picked atom.");
            if (open) {
                drawFillSphere(window, target);
                ImGui::EndMenu();
            }
            drawMenuEntries(contextCentroidEntries(target));
        }
        drawMenuEntries(contextVectorEntries(target));
        // The heading and the entry builders above all return nothing for the null entity, so a
        // click on empty space shows this section alone.
        if (target.entity == kNoEntity) drawBackgroundSection(target);
    }
    // Reached only after BeginPopupContextItem returned true, as ImGui requires; both early
    // returns lie before that point.
    ImGui::EndPopup();
}
