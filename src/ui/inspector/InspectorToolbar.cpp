/*
 * Draws the row of icon buttons above an inspected entity and carries out what they do. A table
 * picks the buttons for each kind. Toggles check that the entity still exists, change it, tell the
 * renderer or the views what to redo, and return a ToolbarChange naming the kind of snapshot that
 * fits. Focus and go-to buttons change no scene data and instead queue events on the main window.
 * Helpers that touch the registry directly lock it themselves, so they are called with the lock
 * released.
 */
#include "scene/entities/BondGeometry.h"
#include "ui/inspector/InspectorToolbar.h"

#include "commands/Events.h"
#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"
#include "scene/components/SurfaceComponents.h"
#include "ui/inspector/InspectorContext.h"
#include "ui/shell/EnqueueEvent.h"
#include "ui/shell/IconButtons.h"
#include "ui/shell/ItemTooltip.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <mutex>
#include <span>
#include <shared_mutex>
#include <string>

namespace {

// What one kind's toolbar holds. The prefix starts the widget ids, for example bond gives
// bondFocus and bondSelected; the flags switch the optional buttons on.
struct Buttons {
    const char* prefix;
    bool focus;
    bool lighting;
    bool parent;
};

Buttons buttonsOf(ToolbarKind kind) {
    // The values follow the field order prefix, focus, lighting, parent. Light has all three off
    // because its toolbar is a single enable toggle, and atoms have no parent button but get the
    // AU and UC links instead.
    switch (kind) {
    case ToolbarKind::Atom: return {"atom", true, true, false};
    case ToolbarKind::Axes: return {"axes", false, true, true};
    case ToolbarKind::Bond: return {"bond", true, true, true};
    case ToolbarKind::Box: return {"box", true, true, true};
    case ToolbarKind::Label: return {"label", true, false, true};
    case ToolbarKind::Light: return {"light", false, false, false};
    case ToolbarKind::Line: return {"line", true, true, true};
    case ToolbarKind::Polyhedron: return {"polyhedron", true, true, true};
    case ToolbarKind::Surface: return {"surface", true, true, true};
    case ToolbarKind::Vector: return {"vector", true, true, true};
    }
    // Reached only for a value outside the enumerators; it leaves the optional buttons out.
    return {"", false, false, false};
}

// Axes and surfaces are drawn from their own buffers, which follow this request.
bool marksForRenderer(ToolbarKind kind) { return kind == ToolbarKind::Axes || kind == ToolbarKind::Surface; }

// Leaves an update request on the entity. With orInto the bits join a pending request, so 1 and 2
// make 3; without it the new value replaces the old, so a pending 2 becomes 1. A dead entity is
// ignored. The registry is locked exclusively because a component may be added.
void requestUpdate(Structure& s, std::uint32_t entity, std::int32_t value, bool orInto) {
    std::unique_lock lock(s.registryMutex);
    const ecs::Entity e = toEntity(entity);
    if (!s.registry.valid(e)) return;
    const auto* old = s.registry.tryGet<Scene::UpdateRequestComponent>(e);
    s.registry.emplaceOrReplace<Scene::UpdateRequestComponent>(e, orInto && old ? (old->value | value) : value);
}

// A toggle's change of one entity, for the views to redo only what reads it.
SceneChange changeOf(ToolbarKind kind, std::uint8_t aspect, std::uint32_t entity) {
    // Stays Other when the kind matches no case below, so the change is still reported under some
    // bit.
    std::uint16_t bit = ChangedKind::Other;
    switch (kind) {
        case ToolbarKind::Atom: bit = ChangedKind::Atoms; break;
        case ToolbarKind::Axes: bit = ChangedKind::Axes; break;
        case ToolbarKind::Bond: bit = ChangedKind::Bonds; break;
        case ToolbarKind::Box: bit = ChangedKind::Boxes; break;
        case ToolbarKind::Label: bit = ChangedKind::Labels; break;
        case ToolbarKind::Light: bit = ChangedKind::Lights; break;
        case ToolbarKind::Line: bit = ChangedKind::Lines; break;
        case ToolbarKind::Polyhedron: bit = ChangedKind::Polyhedra; break;
        case ToolbarKind::Surface: bit = ChangedKind::Surfaces; break;
        case ToolbarKind::Vector: bit = ChangedKind::Vectors; break;
    }
    SceneChange what;
    what.add(bit, aspect, std::span<const std::uint32_t>(&entity, 1));
    return what;
}

bool alive(Structure& s, std::uint32_t entity) {
    // The null id is turned away before the lock is taken. The lock ends with this call, so the
    // toggles can lock again for their own writes.
    if (isNullEntity(entity)) return false;
    std::shared_lock lock(s.registryMutex);
    return s.registry.valid(toEntity(entity));
}

// Finds the point to centre the view on. Boxes and surfaces have a centre computed from their
// extent, and the remaining kinds use their entity coordinate. The lock is held through the whole
// computation, so the components can't change halfway.
std::optional<Scene::Vec3d> focusCentre(ToolbarKind kind, Structure& s, std::uint32_t entity) {
    std::shared_lock lock(s.registryMutex);
    if (!s.registry.valid(toEntity(entity))) return std::nullopt;
    if (kind == ToolbarKind::Box) return boxCentre(BoxHandle(&s, entity));
    if (kind == ToolbarKind::Surface) {
        // The surface centre is asked for only when grid size, grid vectors and origin are all
        // present; lacking one of them, there is no point to focus on.
        if (!s.registry.contains<Scene::SurfaceGridSizeComponent, Scene::SurfaceGridVectorsComponent,
                                 Scene::OriginComponent>(toEntity(entity)))
            return std::nullopt;
        return SurfaceHandle(&s, entity).surfaceCenter();
    }
    return Scene::entityCoordinate(s.registry, entity);
}

void focusOn(ToolbarKind kind, Structure& s, std::uint32_t entity, const InspectorContext& context) {
    const std::optional<Scene::Vec3d> centre = focusCentre(kind, s, entity);
    // Without a centre or a main window the click does nothing. The centre is worked out in
    // doubles and narrowed to float below for the event.
    if (!centre || !context.mainWindow) return;
    CenterViewOnEntityEvent event;
    event.structure = context.currentStructure();
    event.camera = kNullEntity;
    event.point = {static_cast<float>((*centre)[0]), static_cast<float>((*centre)[1]), static_cast<float>((*centre)[2])};
    event.flag = 1;
    enqueueEvent(*context.mainWindow, std::move(event));
}

void inspectInInspector(const InspectorContext& context, const std::weak_ptr<Structure>& shown, std::uint32_t target) {
    // An entity without a match arrives here as the null id, for instance from atomWithKey, so a
    // link that finds nothing queues no event.
    if (!context.mainWindow || isNullEntity(target)) return;
    InspectEntityInInspectorEvent event;
    event.structure = shown;
    event.entity = target;
    event.kind = 0;
    enqueueEvent(*context.mainWindow, std::move(event));
}

// A letter button of the toolbar's width that inspects the target.
void goToButton(const char* label, const char* tooltip, std::uint32_t target, const InspectorContext& context,
                const std::weak_ptr<Structure>& shown) {
    // When the window skips its items, the button is not asked to join the previous line.
    if (!ImGui::GetCurrentWindow()->SkipItems) ImGui::SameLine();
    if (ImGui::Button(label, ImVec2(toggleButtonWidth(), 0.0f))) inspectInInspector(context, shown, target);
    // An empty text means no tooltip. The pointer itself must not be null, since its first
    // character is read.
    if (tooltip[0] != '\0') showDelayedItemTooltip(tooltip);
}

// The atom of the list whose id (or serial) is the key; the null entity when none is.
std::uint32_t atomWithKey(Structure& s, const EntityList EntityListCache::* list, bool bySerial, std::int32_t key) {
    // A key of 0 counts as no key, so it never matches atoms whose own number is 0.
    if (key == 0) return kNullEntity;
    // The scan runs over a copy of the list, made before the registry lock is taken.
    const EntityList candidates = s.entityLists.copy(list);
    std::shared_lock lock(s.registryMutex);
    for (std::uint32_t candidate : candidates) {
        const auto* c = s.registry.tryGet<Scene::AtomIDComponent>(toEntity(candidate));
        // The first match in list order wins. The flag picks which number is compared, serial or
        // id, and candidates without an AtomIDComponent are passed over.
        if (c && (bySerial ? c->serial : c->id) == key) return candidate;
    }
    return kNullEntity;
}

// The corresponding atoms are found by their serial and id, not by list position, so a
// deleted asymmetric-unit atom never sends the button to its neighbour.
void drawAtomLinks(Structure& s, std::uint32_t entity, const std::weak_ptr<Structure>& shown,
                   const InspectorContext& context) {
    std::int32_t atomId = 0, serial = 0;
    {
        // Both numbers are copied out in a short scope. The lock must be gone before the links are
        // drawn, because a click runs atomWithKey, which takes it again.
        std::shared_lock lock(s.registryMutex);
        if (const auto* c = s.registry.tryGet<Scene::AtomIDComponent>(toEntity(entity))) {
            atomId = c->id;
            serial = c->serial;
        }
    }
    // A serial of 0 drops both buttons, even if the id is set.
    if (serial == 0) return;
    const auto link = [&](const char* label, const char* tooltip, const EntityList EntityListCache::* list,
                          bool bySerial, std::int32_t key) {
        ImGui::SameLine();
        // The search sits inside the click branch, so its walk along the list is paid for on a
        // click and not in every frame.
        if (ImGui::Button(label, ImVec2(toggleButtonWidth(), 0.0f)))
            inspectInInspector(context, shown, atomWithKey(s, list, bySerial, key));
        showDelayedItemTooltip(tooltip);
    };
    // The two lists are searched by different numbers. For an atom with id 12 and serial 3, AU
    // goes to the asymmetric-unit atom with serial 3 and UC to the unit-cell atom with id 12.
    link("AU", "Go to the corresponding atom of the asymmetric unit.", &EntityListCache::asymmetricUnitAtoms, true,
         serial);
    link("UC", "Go to the corresponding atom of the unit cell.", &EntityListCache::unitCellAtoms, false, atomId);
}

std::uint32_t lightFlag(Structure& s, std::uint32_t light) {
    std::shared_lock lock(s.registryMutex);
    const ecs::Entity e = toEntity(light);
    const auto* d = s.registry.valid(e) ? s.registry.tryGet<Scene::LightDataComponent>(e) : nullptr;
    // A dead entity, or one without light data, reads as 0 and so shows as disabled.
    return d ? d->enabled : 0;
}

} // namespace

// Flips the visibility and returns the snapshot kind for it. For an entity that is gone it returns
// an empty change, as the other toggles do.
ToolbarChange toggleToolbarVisibility(ToolbarKind kind, Structure& s, std::uint32_t entity) {
    if (!alive(s, entity)) return {};
    EntityHandle h(&s, entity);
    h.setVisible(!h.isVisible());
    // Axes and surfaces need bit 2 in their request. It is joined to whatever is pending, so an
    // earlier request isn't lost.
    if (marksForRenderer(kind)) requestUpdate(s, entity, 2, true);
    return {SnapshotKind::Visibility};
}

ToolbarChange toggleToolbarSelection(ToolbarKind kind, Structure& s, std::uint32_t entity) {
    if (!alive(s, entity)) return {};
    EntityHandle h(&s, entity);
    const bool selectable = h.isSelectable();
    // Only a selectable entity is flipped and announced to the views. For others the result is
    // empty, although axes and surfaces still get their renderer request below.
    if (selectable) {
        h.setSelected(!h.isSelected());
        s.entityLists.raiseLevel(1, changeOf(kind, ChangedAspect::Selection, entity));
    }
    if (marksForRenderer(kind)) requestUpdate(s, entity, 2, true);
    if (!selectable) return {};
    return {SnapshotKind::Selection};
}

ToolbarChange toggleToolbarLighting(ToolbarKind kind, Structure& s, std::uint32_t entity) {
    if (!alive(s, entity)) return {};
    EntityHandle(&s, entity).toggleLighting();
    // Each kind refreshes by its own route. Axes and surfaces add bit 2 to the pending request,
    // and surfaces also update the structure. Polyhedra replace the request with 1. The remaining
    // kinds only report a lighting change of this one entity.
    switch (kind) {
    case ToolbarKind::Axes: requestUpdate(s, entity, 2, true); break;
    case ToolbarKind::Polyhedron: requestUpdate(s, entity, 1, false); break;
    case ToolbarKind::Surface:
        requestUpdate(s, entity, 2, true);
        updateStructure(s);
        break;
    default: markDrawnValuesChanged(s, changeOf(kind, ChangedAspect::Lighting, entity)); break;
    }
    return {SnapshotKind::Lighting};
}

ToolbarChange toggleLightEnabled(Structure& s, std::uint32_t light) {
    if (!alive(s, light)) return {};
    {
        // The lookup and the write share one exclusive lock. The block closes before
        // requestUpdate, which locks the same mutex and would otherwise wait on its own caller.
        std::unique_lock lock(s.registryMutex);
        auto* d = s.registry.tryGet<Scene::LightDataComponent>(toEntity(light));
        if (d == nullptr) return {};
        // Only the lowest bit decides, and the result is exactly 0 or 1: 0 becomes 1, 1 becomes 0,
        // and 3 becomes 0.
        d->enabled = (d->enabled & 1u) == 0 ? 1u : 0u;
    }
    requestUpdate(s, light, 1, false);
    return {SnapshotKind::WholeScene};
}

// Asks the managers in turn, and the first that knows the entity decides. Bond and box share the
// letter B, and line and label share L, so the tooltip is what tells them apart. A null, dead or
// unrecognised parent gives an empty result, for which the toolbar draws no button.
ParentButton parentButtonFor(Structure& s, std::uint32_t parent) {
    if (!alive(s, parent)) return {};
    if (s.atomManager.isAtom(parent)) return {'A', "Go to parent atom."};
    if (s.bondManager.isBond(parent)) return {'B', "Go to parent bond."};
    if (s.boxManager.isBox(parent)) return {'B', "Go to parent box."};
    if (s.vectorManager.isVector(parent)) return {'V', "Go to parent vector."};
    if (s.lineManager.isLine(parent)) return {'L', "Go to parent line."};
    if (s.labelManager.isLabel(parent)) return {'L', "Go to parent label."};
    if (s.polyhedronManager.isPolyhedron(parent)) return {'P', "Go to parent polyhedron."};
    if (s.surfaceManager.isSurface(parent)) return {'S', "Go to parent surface."};
    return {};
}

ToolbarChange drawInspectorToolbar(ToolbarKind kind, Structure& s, std::uint32_t entity,
                                   const std::weak_ptr<Structure>& shown, const InspectorContext& context) {
    // Stays empty unless a toggle is clicked, since the callbacks below write their result here by
    // reference. Focus, link and parent buttons never touch it.
    ToolbarChange change;
    const Buttons buttons = buttonsOf(kind);
    const std::string prefix = buttons.prefix;
    // Lights leave early: their one button switches the enabled flag, and none of the shared
    // buttons follow.
    if (kind == ToolbarKind::Light) {
        const bool on = lightFlag(s, entity) != 0;
        visibilityToggleButton([&] { change = toggleLightEnabled(s, entity); }, "lightEnabled", on, true,
                               on ? "Enabled" : "Disabled");
        return change;
    }
    EntityHandle h(&s, entity);
    // The state is read before the button is drawn, so icon and tooltip agree within the frame,
    // and a click shows up from the next one.
    const bool visible = h.isVisible();
    // The box page shares the bond page's id; the two never draw in one frame.
    const std::string visibilityId = kind == ToolbarKind::Box ? std::string("bondVisibility") : prefix + "Visibility";
    visibilityToggleButton([&] { change = toggleToolbarVisibility(kind, s, entity); }, visibilityId, visible, true,
                           visible ? "Visible" : "Hidden");
    if (buttons.focus) {
        ImGui::SameLine();
        focusButton([&] { focusOn(kind, s, entity, context); }, prefix + "Focus", true, "Focus object");
    }
    ImGui::SameLine();
    const bool selected = h.isSelected();
    selectedToggleButton([&] { change = toggleToolbarSelection(kind, s, entity); }, prefix + "Selected", selected, true,
                         selected ? "Selected" : "Unselected");
    if (buttons.lighting) {
        ImGui::SameLine();
        const bool lit = h.hasLighting();
        lightingToggleButton([&] { change = toggleToolbarLighting(kind, s, entity); }, prefix + "Lighting", lit, true,
                             lit ? "Lighting enabled" : "Lighting disabled");
    }
    if (kind == ToolbarKind::Atom) drawAtomLinks(s, entity, shown, context);
    if (buttons.parent) {
        const std::uint32_t parent = h.parent();
        const ParentButton button = parentButtonFor(s, parent);
        // Tested before the label is built, because a letter of 0 would give the button an empty
        // text. The array adds the terminator that ImGui needs after the single letter.
        if (button.letter != 0) {
            const char label[2] = {button.letter, '\0'};
            goToButton(label, button.tooltip, parent, context, shown);
        }
    }
    return change;
}
