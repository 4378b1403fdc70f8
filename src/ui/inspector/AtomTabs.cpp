/*
 * Builds the rows of the three atom tabs and carries edits between their widgets and the
 * structure's registry. A value widget reads its component under a shared lock; an edit goes
 * through a change function, which stores it under the exclusive lock and marks the row. Another
 * callback of the row then gives the value to the matching copies of the atom and announces what
 * is drawn differently. The raw helpers that take a Registry or write components take no lock, so
 * registryMutex must be held around them. Entity lists are copied before that mutex is taken.
 */
#include "ui/inspector/AtomTabs.h"

#include "commands/Events.h"
#include "io/native/Clipboard.h"
#include "io/native/StyleObjects.h"
#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/undo/HistorySnapshot.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/Tags.h"
#include "ui/inspector/InspectorContext.h"
#include "ui/inspector/ObjectTabRows.h"
#include "ui/shell/EnqueueEvent.h"
#include "ui/shell/ImGuiCompat.h"
#include "ui/shell/ItemTooltip.h"
#include "ui/shell/NumberInputs.h"


#include <imgui.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>

// In combo order, which is not the order of the stored codes; hybridizationCodeOfItem and
// hybridizationItemOfCode translate and must change together with this list.
const char* const kHybridizationItems[10] = {"s",     "sp",    "sp\u00b2",        "sp\u00b3",        "dsp\u00b2",
                                             "dsp\u00b3", "d\u00b2sp\u00b3", "d\u00b3sp\u00b3", "Other", "Unspecified"};
// Indexed directly by the stored style code, so the order is fixed: 1 and 2 are the two ellipsoid
// styles that the style and radius rows treat specially.
const char* const kAtomStyleNames[6] = {"Sphere",        "Ellipsoid", "Ellipsoid with Lines",
                                        "Space Filling", "Covalent",  "Normalized"};

std::uint8_t hybridizationCodeOfItem(int itemIndex) {
    static constexpr std::uint8_t codes[10] = {1, 2, 3, 5, 6, 7, 8, 9, 10, 0};
    return itemIndex >= 0 && itemIndex < 10 ? codes[itemIndex] : 0;
}

// The inverse of hybridizationCodeOfItem. Codes 1 to 3 lie one above their item and codes 5 to 10
// two above, because 4 is skipped: 5 becomes item 3 and 10 becomes item 8. Code 0 and codes
// without an item show as "Unspecified".
int hybridizationItemOfCode(std::uint8_t code) {
    if (code >= 1 && code <= 3) return code - 1;
    if (code >= 5 && code <= 10) return code - 2;
    return 9;
}

namespace {

using Registry = ecs::Registry;
using PropertyValue = OptionalValue<float>;
using PropertyRowT = ValuePropertyRow<PropertyValue>;
using ColorRow = ValuePropertyRow<Scene::Color>;
using StyleRow = ValuePropertyRow<std::uint32_t>;
using RadiusRow = ValuePropertyRow<float>;

// Marks a user's edit. The undo callbacks set dirty alone, so modified tells an edit from a
// restored value.
void markEdited(PropertyRow& row) {
    row.modified = true;
    row.dirty = true;
}

// Raw: needs at least the shared lock and a valid entity. A property is "present" when its
// component exists, whatever number it holds.
bool hasProperty(const Registry& r, ecs::Entity e, AtomProperty p) {
    switch (p) {
    case AtomProperty::OxidationState: return r.contains<Scene::OxidationStateComponent>(e);
    case AtomProperty::Charge: return r.contains<Scene::TotalChargeComponent>(e);
    case AtomProperty::Occupancy: return r.contains<Scene::OccupancyComponent>(e);
    case AtomProperty::Hybridization: return r.contains<Scene::AtomHybridizationComponent>(e);
    case AtomProperty::Hydrogens: return r.contains<Scene::AttachedHydrogenComponent>(e);
    }
    return false;
}

// An atom without an occupancy component counts as fully occupied, hence 1; the other properties
// read as 0 when absent.
float absentDefault(AtomProperty p) { return p == AtomProperty::Occupancy ? 1.0f : 0.0f; }

// Raw, like hasProperty. A missing component breaks out of the switch to the default, so a stored
// 0 and an absent value look alike here; callers that care ask hasProperty as well.
float propertyValue(const Registry& r, ecs::Entity e, AtomProperty p) {
    switch (p) {
    case AtomProperty::OxidationState:
        if (const auto* c = r.tryGet<Scene::OxidationStateComponent>(e)) return c->value;
        break;
    case AtomProperty::Charge:
        if (const auto* c = r.tryGet<Scene::TotalChargeComponent>(e)) return c->value;
        break;
    case AtomProperty::Occupancy:
        if (const auto* c = r.tryGet<Scene::OccupancyComponent>(e)) return c->value;
        break;
    case AtomProperty::Hybridization:
        if (const auto* c = r.tryGet<Scene::AtomHybridizationComponent>(e)) return c->value;
        break;
    case AtomProperty::Hydrogens:
        if (const auto* c = r.tryGet<Scene::AttachedHydrogenComponent>(e)) return c->value;
        break;
    }
    return absentDefault(p);
}

// Raw: the caller holds registryMutex exclusive. The value is already in range.
void writeProperty(Structure& s, std::uint32_t id, AtomProperty p, float value) {
    Registry& r = s.registry;
    const ecs::Entity e = toEntity(id);
    // An id whose entity no longer exists makes the write a silent no-op.
    if (!r.valid(e)) return;
    switch (p) {
    case AtomProperty::OxidationState:
        r.emplaceOrReplace<Scene::OxidationStateComponent>(e, static_cast<std::int8_t>(value));
        break;
    case AtomProperty::Charge: r.emplaceOrReplace<Scene::TotalChargeComponent>(e, value); break;
    case AtomProperty::Occupancy: r.emplaceOrReplace<Scene::OccupancyComponent>(e, value); break;
    case AtomProperty::Hybridization:
        r.emplaceOrReplace<Scene::AtomHybridizationComponent>(e, static_cast<std::uint8_t>(value));
        break;
    case AtomProperty::Hydrogens:
        // Hydrogens are set through the atom's handle instead of by replacing the component, and
        // only where both atom data and mass exist; other entities are skipped.
        if (r.contains<Scene::AtomDataComponent, Scene::MassComponent>(e))
            AtomHandle(&s, id).setAttachedHydrogens(static_cast<std::uint8_t>(value));
        break;
    }
}

// Raw, exclusive, like writeProperty. Hydrogens again go through the handle under the same
// condition, so that setting and removing take the same route.
void removeProperty(Structure& s, std::uint32_t id, AtomProperty p) {
    Registry& r = s.registry;
    const ecs::Entity e = toEntity(id);
    if (!r.valid(e)) return;
    switch (p) {
    case AtomProperty::OxidationState: r.remove<Scene::OxidationStateComponent>(e); break;
    case AtomProperty::Charge: r.remove<Scene::TotalChargeComponent>(e); break;
    case AtomProperty::Occupancy: r.remove<Scene::OccupancyComponent>(e); break;
    case AtomProperty::Hybridization: r.remove<Scene::AtomHybridizationComponent>(e); break;
    case AtomProperty::Hydrogens:
        if (r.contains<Scene::AtomDataComponent, Scene::MassComponent>(e)) AtomHandle(&s, id).removeAttachedHydrogens();
        break;
    }
}

// Value and presence are read under one lock, so the pair describes the same moment. An invalid
// entity reads as an absent property.
PropertyValue readProperty(Structure& s, std::uint32_t id, AtomProperty p) {
    std::shared_lock lock(s.registryMutex);
    const ecs::Entity e = toEntity(id);
    if (!s.registry.valid(e)) return {absentDefault(p), false};
    return {propertyValue(s.registry, e, p), hasProperty(s.registry, e, p)};
}

// Takes the exclusive lock itself; code that already holds it, such as passAtomValueOn, must call
// writeProperty instead.
void setProperty(Structure& s, std::uint32_t id, AtomProperty p, float value) {
    std::unique_lock lock(s.registryMutex);
    writeProperty(s, id, p, value);
}

// The locking form of removeProperty, to be called without the lock held.
void clearProperty(Structure& s, std::uint32_t id, AtomProperty p) {
    std::unique_lock lock(s.registryMutex);
    removeProperty(s, id, p);
}

// The value stored when a property is switched on. It equals absentDefault, so ticking the
// checkbox does not change the number on display.
float enablingValue(AtomProperty p) { return p == AtomProperty::Occupancy ? 1.0f : 0.0f; }

// ---- reading and writing the three style values

enum class StyleValue : std::uint8_t { Color, Style, Radius };

// Opaque white stands in for an entity that is gone or has no colour.
Scene::Color readColor(Structure& s, std::uint32_t id) {
    std::shared_lock lock(s.registryMutex);
    const auto* c = s.registry.valid(toEntity(id)) ? s.registry.tryGet<Scene::ColorComponent>(toEntity(id)) : nullptr;
    return c ? c->value : Scene::Color{1.0f, 1.0f, 1.0f, 1.0f};
}

// Falls back to 0, which is "Sphere" in kAtomStyleNames, when the entity or its style is missing.
std::int32_t readStyle(Structure& s, std::uint32_t id) {
    std::shared_lock lock(s.registryMutex);
    const auto* c =
        s.registry.valid(toEntity(id)) ? s.registry.tryGet<Scene::UnionStyleComponent>(toEntity(id)) : nullptr;
    return c ? c->value : 0;
}

// The registry keeps the radius as a double; the row and its input work in float, so the value is
// narrowed here and widened again in writeRadius.
float readRadius(Structure& s, std::uint32_t id) {
    std::shared_lock lock(s.registryMutex);
    const auto* c =
        s.registry.valid(toEntity(id)) ? s.registry.tryGet<Scene::AtomRadiusComponent>(toEntity(id)) : nullptr;
    return c ? static_cast<float>(c->value) : 0.0f;
}

// Tells whether the atom has displacement data, without which the style row does not offer the
// ellipsoid styles.
bool hasDisplacement(Structure& s, std::uint32_t id) {
    std::shared_lock lock(s.registryMutex);
    return s.registry.valid(toEntity(id)) && s.registry.contains<Scene::AtomDisplacementComponent>(toEntity(id));
}

// Raw. Guards the style and radius writes, which work on components the atom must already have;
// colour needs only a valid entity.
bool isStyledAtom(const Registry& r, ecs::Entity e) {
    return r.valid(e) && r.contains<Scene::UnionStyleComponent, Scene::AtomDataComponent, Scene::AtomRadiusComponent>(e);
}

// Raw, exclusive.
void writeColor(Structure& s, std::uint32_t id, const Scene::Color& color) {
    const ecs::Entity e = toEntity(id);
    if (s.registry.valid(e)) s.registry.emplaceOrReplace<Scene::ColorComponent>(e, color);
}
// Raw, exclusive. The style goes through the handle, and an entity that is not a styled atom is
// left as it is.
void writeStyle(Structure& s, std::uint32_t id, std::int32_t style) {
    if (isStyledAtom(s.registry, toEntity(id))) AtomHandle(&s, id).setAtomStyle(style);
}
// Raw, exclusive. The new radius is stored before the model matrix is updated, so the update finds
// the new value; an atom without coordinates gets no matrix update.
void writeRadius(Structure& s, std::uint32_t id, float radius) {
    const ecs::Entity e = toEntity(id);
    if (!isStyledAtom(s.registry, e)) return;
    s.registry.patch<Scene::AtomRadiusComponent>(e, [&](auto& r) { r.value = static_cast<double>(radius); });
    if (s.registry.contains<Scene::CoordinateComponent>(e)) AtomHandle(&s, id).updateAtomModelMatrix();
}

// Asks the atom manager whether the entity belongs to the kind of atom the tab shows. Called
// before the registry lock is taken.
bool isOfKind(AtomTabKind kind, Structure& s, std::uint32_t id) {
    switch (kind) {
    case AtomTabKind::AsymmetricUnit: return s.atomManager.isAsymmetricUnitAtom(id);
    case AtomTabKind::Atom: return s.atomManager.isAtom(id);
    case AtomTabKind::UnitCell: return s.atomManager.isUnitCellAtom(id);
    }
    return false;
}

// The row's edited value as one of the two families.
struct RowTarget {
    // Selects which of the two fields below counts; the other one holds a filler value and must
    // not be read.
    bool isProperty = false;
    AtomProperty property = AtomProperty::OxidationState;
    StyleValue style = StyleValue::Color;
};

// Finds the target from the row's id string, so these ids must stay equal to the ones the rows are
// built with further down. An unknown id, such as "objAtomStyle", returns false and leaves out
// untouched.
bool rowTarget(std::string_view rowId, RowTarget& out) {
    static const std::pair<std::string_view, AtomProperty> properties[] = {
        {"objOxState", AtomProperty::OxidationState}, {"objCharge", AtomProperty::Charge},
        {"objSOF", AtomProperty::Occupancy},          {"objHybridization", AtomProperty::Hybridization},
        {"objHydrogens", AtomProperty::Hydrogens}};
    for (const auto& [id, p] : properties)
        if (id == rowId) {
            out = {true, p, StyleValue::Color};
            return true;
        }
    static const std::pair<std::string_view, StyleValue> styles[] = {
        {"objColor", StyleValue::Color}, {"objStyle", StyleValue::Style}, {"objRadius", StyleValue::Radius}};
    for (const auto& [id, v] : styles)
        if (id == rowId) {
            out = {false, AtomProperty::OxidationState, v};
            return true;
        }
    return false;
}

} // namespace

// ---- the value-changed branches

void changeOxidationState(PropertyRow& row, Structure& structure, std::uint32_t entity, int value,
                          const InspectorContext* context) {
    // The component holds a signed byte, so the value is limited before writeProperty narrows it:
    // 200 is stored as 127 and -200 as -128.
    setProperty(structure, entity, AtomProperty::OxidationState, static_cast<float>(std::clamp(value, -128, 127)));
    markEdited(row);
    // The context is optional. The event is queued only after the value is stored and the lock
    // released, so its handler can read the new state.
    if (context && context->mainWindow) {
        InspectEntityInBvsWindowEvent event;
        event.structure = context->currentStructure();
        event.entity = entity;
        enqueueEvent(*context->mainWindow, std::move(event));
    }
}

// The charge is stored as entered, negative values included; unlike the other numeric properties
// it has no limits here.
void changeCharge(PropertyRow& row, Structure& structure, std::uint32_t entity, float value) {
    setProperty(structure, entity, AtomProperty::Charge, value);
    markEdited(row);
}

// An occupancy is a fraction of a site, so 1.2 is stored as 1 and -0.1 as 0.
void changeOccupancy(PropertyRow& row, Structure& structure, std::uint32_t entity, float value) {
    setProperty(structure, entity, AtomProperty::Occupancy, std::clamp(value, 0.0f, 1.0f));
    markEdited(row);
}

// Takes the combo's item index, not the stored code; item 4 ends up as code 6.
void changeHybridization(PropertyRow& row, Structure& structure, std::uint32_t entity, int itemIndex) {
    setProperty(structure, entity, AtomProperty::Hybridization, hybridizationCodeOfItem(itemIndex));
    markEdited(row);
}

// The count is kept in an unsigned byte, so it is limited to 0 to 255 before the cast: -1 becomes
// 0 and 300 becomes 255.
void changeHydrogens(PropertyRow& row, Structure& structure, std::uint32_t entity, int value) {
    setProperty(structure, entity, AtomProperty::Hydrogens, static_cast<float>(std::clamp(value, 0, 255)));
    markEdited(row);
}

// Presence is the component's existence, so switching off removes the component and with it the
// number. Switching on again starts from the enabling value, not from the earlier one.
void enableProperty(PropertyRow& row, Structure& structure, std::uint32_t entity, AtomProperty property, bool on) {
    if (on)
        setProperty(structure, entity, property, enablingValue(property));
    else
        clearProperty(structure, entity, property);
    markEdited(row);
}

// The inner block ends the lock before the row is marked, because the row is no part of the
// registry. The style and radius changes below do the same.
void changeAtomColor(PropertyRow& row, Structure& structure, std::uint32_t entity, const Scene::Color& color) {
    {
        std::unique_lock lock(structure.registryMutex);
        writeColor(structure, entity, color);
    }
    markEdited(row);
}

// Expects a stored style code, which is also the index into kAtomStyleNames, so no translation is
// needed.
void changeAtomStyle(PropertyRow& row, Structure& structure, std::uint32_t entity, std::int32_t style) {
    {
        std::unique_lock lock(structure.registryMutex);
        writeStyle(structure, entity, style);
    }
    markEdited(row);
}

// Limits the radius before storing it: -1 becomes 0 and 20000 becomes 10000.
void changeAtomRadius(PropertyRow& row, Structure& structure, std::uint32_t entity, float radius) {
    {
        std::unique_lock lock(structure.registryMutex);
        writeRadius(structure, entity, std::clamp(radius, 0.0f, 10000.0f));
    }
    markEdited(row);
}

// Passes an edited value down from the atom to its copies. An asymmetric unit atom reaches the
// unit cell atoms and atoms with its serial; a unit cell atom reaches the atoms with its id; a
// plain atom has nobody to pass to. For example, a new colour on the asymmetric unit atom with
// serial 3 goes to each listed atom whose serial is 3. Rows that are not in rowTarget's tables do
// nothing.
void passAtomValueOn(AtomTabKind kind, std::string_view rowId, Structure& structure, std::uint32_t entity) {
    RowTarget target;
    if (!rowTarget(rowId, target)) return;
    // The edited atom and the copies that took its value: only what they are drawn with changed.
    std::vector<std::uint32_t> written{entity};
    // When the entity is not of the tab's kind the copying is skipped, but a colour, style or
    // radius edit is still announced for the entity itself.
    if (kind != AtomTabKind::Atom && isOfKind(kind, structure, entity)) {
        // The lists are copied under their mutex first; the registry lock comes after.
        const EntityList unitCellAtoms = kind == AtomTabKind::AsymmetricUnit
                                             ? structure.entityLists.copy(&EntityListCache::unitCellAtoms)
                                             : EntityList{};
        const EntityList atoms = structure.entityLists.copy(&EntityListCache::atoms);
        std::unique_lock lock(structure.registryMutex);
        Registry& r = structure.registry;
        const ecs::Entity source = toEntity(entity);
        if (!r.valid(source)) return;
        const auto* ids = r.tryGet<Scene::AtomIDComponent>(source);
        // The key that ties copies to their source: the serial for the asymmetric unit, the id for
        // the unit cell. It is 0 when the source has no ids.
        const std::int32_t key = ids ? (kind == AtomTabKind::AsymmetricUnit ? ids->serial : ids->id) : 0;
        // Presence is passed on along with the value, so a property switched off on the source is
        // removed from the copies instead of being written there as its default.
        const bool present = target.isProperty && hasProperty(r, source, target.property);
        const float value = target.isProperty ? propertyValue(r, source, target.property) : 0.0f;
        // Colour, style and radius are copied out before the loop, since the loop writes to the
        // same kinds of component. For a property row they are only fillers, and the source need
        // not have these components.
        const Scene::Color color = target.isProperty ? Scene::Color{} : r.get<Scene::ColorComponent>(source).value;
        const std::int32_t style = target.isProperty ? 0 : r.get<Scene::UnionStyleComponent>(source).value;
        const double radius = target.isProperty ? 0.0 : r.get<Scene::AtomRadiusComponent>(source).value;
        const ecs::SharedReader<Scene::AtomIDComponent> idStorage(r);
        // Gives the value to one listed atom if its key matches. An id that stands in both lists
        // is written twice with the same value, which changes nothing further.
        auto apply = [&](std::uint32_t id) {
            const Scene::AtomIDComponent* c = idStorage.tryGet(toEntity(id));
            if (c == nullptr || (kind == AtomTabKind::AsymmetricUnit ? c->serial : c->id) != key) return;
            if (target.isProperty) {
                if (present)
                    writeProperty(structure, id, target.property, value);
                else
                    removeProperty(structure, id, target.property);
                // Leaves before the id is recorded, because the list of written atoms serves only
                // the drawing notice and properties raise none.
                return;
            }
            switch (target.style) {
            case StyleValue::Color: writeColor(structure, id, color); break;
            case StyleValue::Style: writeStyle(structure, id, style); break;
            case StyleValue::Radius: writeRadius(structure, id, static_cast<float>(radius)); break;
            }
            written.push_back(id);
        };
        // Key 0 means the source has no number of its own; without this test it would match every
        // other unnumbered atom and overwrite its value.
        if (key != 0 && idStorage) {
            for (std::uint32_t id : unitCellAtoms) apply(id);
            for (std::uint32_t id : atoms) apply(id);
        }
    }
    // The five properties stop here; only colour, style and radius announce a change of
    // appearance.
    if (target.isProperty) return;
    // The exclusive lock ended with the block above, so the notice is raised without holding it.
    SceneChange what;
    what.add(ChangedKind::Atoms, ChangedAspect::Appearance, written);
    markDrawnValuesChanged(structure, what);
}

// ---- the atom style row

std::string copiedAtomStyleText(AtomTabKind kind, Structure& structure, std::uint32_t entity) {
    // An empty result means there is nothing to copy, and the copy button's callback then leaves
    // the clipboard alone.
    if (!isOfKind(kind, structure, entity)) return {};
    return atomStyleText(EntityHandle(&structure, entity));
}

// Applies the text only after the checks of kind, length and value types have passed, so a text
// refused by them does not touch the atom. The result tells the row whether there is a change to
// commit.
bool pasteAtomStyleText(AtomTabKind kind, Structure& structure, std::uint32_t entity, std::string_view text) {
    if (!isOfKind(kind, structure, entity)) return false;
    if (!objtab::pastableLength(text)) return false;
    if (!isWellTypedAtomStyleText(text)) return false;
    return applyAtomStyleText(EntityHandle(&structure, entity), text);
}

std::vector<std::uint32_t> atomStyleTargets(AtomTabKind kind, ApplyTarget target, Structure& structure,
                                            std::uint32_t entity) {
    // The candidate lists grow with the kind. An asymmetric unit atom looks through asymmetric
    // unit, unit cell and drawn atoms, a unit cell atom through the last two, a plain atom only
    // through the drawn ones. With Selected, the selection takes the place of the drawn atoms.
    std::vector<EntityList> lists;
    if (kind == AtomTabKind::AsymmetricUnit) lists.push_back(structure.entityLists.copy(&EntityListCache::asymmetricUnitAtoms));
    if (kind != AtomTabKind::Atom) lists.push_back(structure.entityLists.copy(&EntityListCache::unitCellAtoms));
    if (target == ApplyTarget::Selected)
        lists.push_back(structure.entityLists.copy(&EntityListCache::selectedAtoms));
    else
        lists.push_back(structure.entityLists.copy(&EntityListCache::atoms));
    // The summed list sizes are an upper bound for the result, so the reserve below spares the
    // loop, which runs under the lock, any regrowth.
    std::size_t total = 0;
    for (const EntityList& l : lists) total += l.size();
    std::vector<std::uint32_t> out;
    out.reserve(total);
    std::shared_lock lock(structure.registryMutex);
    const Registry& r = structure.registry;
    const ecs::Entity source = toEntity(entity);
    // If the source has gone since the popup was drawn there is nothing to compare with, and the
    // empty result makes the caller do nothing.
    if (!r.valid(source)) return out;
    const auto* data = r.tryGet<Scene::AtomDataComponent>(source);
    const auto* ids = r.tryGet<Scene::AtomIDComponent>(source);
    const std::uint8_t element = data ? data->atomicNumber : 0;
    const std::uint8_t operation = data ? data->symmetryOperation : 0;
    // 0 stands for "no serial", which the two symmetry choices below refuse as a match.
    const std::int32_t serial = ids ? ids->serial : 0;
    for (const EntityList& list : lists)
        for (std::uint32_t id : list) {
            // The source already has the style. Ids found in more than one list are not filtered
            // out.
            if (id == entity) continue;
            const ecs::Entity e = toEntity(id);
            const auto* d = r.tryGet<Scene::AtomDataComponent>(e);
            const auto* i = r.tryGet<Scene::AtomIDComponent>(e);
            // Starts as true so that AllAtoms and Selected take the whole list; the other choices
            // replace it and reject a candidate that lacks the component they compare.
            bool take = true;
            switch (target) {
            case ApplyTarget::AllAtoms:
            case ApplyTarget::Selected: break;
            case ApplyTarget::SameElement: take = d && d->atomicNumber == element; break;
            case ApplyTarget::SameSymmetryOperation: take = d && d->symmetryOperation == operation; break;
            // With a source of serial 4 and operation 2, this choice takes each atom of serial 4
            // whatever its operation, SymmetryIdentical takes those of serial 4 that also have
            // operation 2, and SameSymmetryOperation takes operation 2 whatever the serial.
            case ApplyTarget::SymmetryEquivalent: take = i && serial != 0 && i->serial == serial; break;
            case ApplyTarget::SymmetryIdentical:
                take = i && d && serial != 0 && i->serial == serial && d->symmetryOperation == operation;
                break;
            }
            if (take) out.push_back(id);
        }
    return out;
}

// Returns false for an empty list, which covers both a frame without a menu choice and a choice
// that matched nothing. The style is read from the source once as text and that same text goes to
// each target.
bool applyAtomStyleTo(Structure& structure, std::uint32_t entity, const std::vector<std::uint32_t>& targets) {
    if (targets.empty()) return false;
    const std::string style = atomStyleText(EntityHandle(&structure, entity));
    applyAtomStyleTextToEach(structure, targets, style);
    return true;
}

// ---- the tabs

namespace {

// One row of the "Properties" section. The strings are literals, so a copy of the struct can be
// kept in a callback without owning them.
struct PropertyField {
    AtomProperty property;
    const char* label;
    const char* id;
    const char* tooltip;
    const char* inputId;
    const char* checkboxId;
    const char* checkboxTooltip;
};

// The order here is the order of the rows in the tab. Each id must also be listed in rowTarget, or
// the edit would not be passed on to the copies.
const PropertyField kPropertyFields[] = {
    {AtomProperty::OxidationState, "Ox. State", "objOxState", "The oxidation state of the atom.", "inputOxState",
     "##hasOxState", "Enables/Disables an oxidation state for the atom."},
    {AtomProperty::Charge, "Charge", "objCharge", "The partial charge of the atom.", "inputCharge", "##hasCharge",
     "Enables/Disables a partial charge for the atom."},
    {AtomProperty::Occupancy, "SOF", "objSOF", "The site occupancy factor of the atom.", "inputSOF", "##hasSOF",
     "Enables/Disables a site occupation factor for the atom."},
    {AtomProperty::Hybridization, "Hybridization", "objHybridization", "The hybridization of the atom.",
     "inputHybridization", "##hasHybridization", "Enables/Disables a hybridization for the atom."},
    {AtomProperty::Hydrogens, "Hydrogens", "objHydrogens",
     "The number of hydrogen atoms attached to the atom excluding any hydrogen atoms for which coordinates are "
     "given.",
     "inputHydrogens", "##hasHydrogens", "Enables/Disables attached hydrogens for the atom."},
};

// Draws the checkbox and, beside it, the input for the property's type. The value is read afresh
// on each call, so a change made elsewhere shows up without the row being told.
void drawPropertyWidget(const PropertyField& field, PropertyRowT& row, Structure& s, std::uint32_t e,
                        const InspectorContext* context) {
    const PropertyValue now = readProperty(s, e, field.property);
    bool present = now.present;
    if (ImGui::Checkbox(field.checkboxId, &present)) enableProperty(row, s, e, field.property, present);
    showDelayedItemTooltip(field.checkboxTooltip);
    ImGui::SameLine();
    // Uses the state read before the checkbox was handled, so a property that has just been
    // switched on becomes editable in the next frame.
    ImGui::BeginDisabled(!now.present);
    // Leaves room at the right for the row's undo button.
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - rowButtonColumnWidth(kUndoGlyph));
    switch (field.property) {
    case AtomProperty::OxidationState: {
        int value = static_cast<int>(now.value);
        const int step = 1;
        // A real oxidation state carries its sign, so 2 shows as "+2"; the default of an absent
        // one shows as a plain "0".
        if (inputScalar("###oxState", ImGuiDataType_S32, &value, &step, nullptr, now.present ? "%+d" : "%d"))
            changeOxidationState(row, s, e, value, context);
        break;
    }
    case AtomProperty::Charge: {
        float value = now.value;
        if (inputFloat("###charge", &value, 0.001f, 0.1f, "%.3f")) changeCharge(row, s, e, value);
        break;
    }
    case AtomProperty::Occupancy: {
        float value = now.value;
        if (inputFloat("###SOF", &value, 0.001f, 0.1f, "%.3f")) changeOccupancy(row, s, e, value);
        break;
    }
    case AtomProperty::Hybridization: {
        // The combo works on item indices, so the stored code is translated here and
        // changeHybridization translates the choice back.
        int item = hybridizationItemOfCode(static_cast<std::uint8_t>(now.value));
        if (ImGui::Combo("##hybridizationType", &item, kHybridizationItems, 10)) changeHybridization(row, s, e, item);
        break;
    }
    case AtomProperty::Hydrogens: {
        int value = static_cast<int>(now.value);
        if (inputInt("###hydrogens", &value, 1, 0)) changeHydrogens(row, s, e, value);
        break;
    }
    }
    ImGui::EndDisabled();
    // Placed after EndDisabled so that the tooltip belongs to the input just drawn but is not
    // itself part of the disabled group.
    showDelayedItemTooltip(field.tooltip);
}

// The four callbacks save the value for undo, draw the widget, pass an edit on to the copies, and
// restore the saved value. The context is captured as a plain pointer, so it must outlive the row.
std::unique_ptr<PropertyRowT> makePropertyRow(const PropertyField& field, AtomTabKind kind,
                                              const InspectorContext* context) {
    const AtomProperty p = field.property;
    return std::make_unique<PropertyRowT>(
        field.label, field.id,
        [p](PropertyRowT& row, Structure& s, std::uint32_t e) { row.savedValue = readProperty(s, e, p); },
        [field, context](PropertyRowT& row, Structure& s, std::uint32_t e) {
            drawPropertyWidget(field, row, s, e, context);
        },
        [kind](PropertyRowT& row, Structure& s, std::uint32_t e) { passAtomValueOn(kind, row.id, s, e); },
        [p](PropertyRowT& row, Structure& s, std::uint32_t e) {
            // Restores presence as well as value: if the property was absent when saved, undo
            // removes the component instead of storing its default.
            if (row.savedValue.present)
                setProperty(s, e, p, row.savedValue.value);
            else
                clearProperty(s, e, p);
            // Dirty is set so that the restored value is handled like any other change; modified
            // stays as it is.
            row.dirty = true;
        },
        field.tooltip, field.inputId, true, true, false);
}

// The colour is edited in a local copy and reaches the registry only when the colour editor
// reports a change.
std::unique_ptr<ColorRow> makeColorRow(AtomTabKind kind) {
    return std::make_unique<ColorRow>(
        "Color", "objColor", [](ColorRow& row, Structure& s, std::uint32_t e) { row.savedValue = readColor(s, e); },
        [](ColorRow& row, Structure& s, std::uint32_t e) {
            Scene::Color color = readColor(s, e);
            if (ImGui::ColorEdit4("##color", color.data(),
                                  ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoSidePreview |
                                      ImGuiColorEditFlags_AlphaBar))
                changeAtomColor(row, s, e, color);
            ImGui::SameLine();
            // The colour button is small, so an empty item fills the rest of the column and keeps
            // the undo button in line with the other rows. With 20 pixels left and a button 24
            // wide, max() gives 0 where the difference would be -4.
            ImGui::Dummy(ImVec2(std::max(0.0f, ImGui::GetContentRegionAvail().x - rowButtonColumnWidth(kUndoGlyph)),
                                0.0f));
        },
        [kind](ColorRow& row, Structure& s, std::uint32_t e) { passAtomValueOn(kind, row.id, s, e); },
        [](ColorRow& row, Structure& s, std::uint32_t e) {
            // Uses the raw write under its own lock instead of changeAtomColor, which would also
            // set modified.
            std::unique_lock lock(s.registryMutex);
            writeColor(s, e, row.savedValue);
            row.dirty = true;
        },
        "The displayed color of the atom.", "inputColor", true, true, false);
}

// Offers only the styles the atom can be drawn with; the stored code is left alone until the user
// picks another.
std::unique_ptr<StyleRow> makeStyleRow(AtomTabKind kind) {
    return std::make_unique<StyleRow>(
        "Style", "objStyle",
        [](StyleRow& row, Structure& s, std::uint32_t e) {
            // The row's value type is unsigned while the component's code is signed; the undo
            // callback casts back, so the code survives the round trip.
            row.savedValue = static_cast<std::uint32_t>(readStyle(s, e));
        },
        [](StyleRow& row, Structure& s, std::uint32_t e) {
            const std::int32_t style = readStyle(s, e);
            const bool ellipsoid = hasDisplacement(s, e);
            std::int32_t shown = style;
            // Affects the display only. A code outside 0 to 5 would index past the names, and an
            // ellipsoid style without displacement data is not in the list, so both show as
            // "Sphere": a stored 2 without displacement stays 2.
            if (style < 0 || style > 5 || ((style == 1 || style == 2) && !ellipsoid)) shown = 0;
            if (ImGui::BeginCombo("##atomStyle", kAtomStyleNames[shown])) {
                for (std::int32_t code = 0; code < 6; ++code) {
                    // Skipped by code and not by position, so the remaining entries keep their own
                    // codes: "Space Filling" is still 3.
                    if ((code == 1 || code == 2) && !ellipsoid) continue;
                    if (ImGui::Selectable(kAtomStyleNames[code], code == shown)) changeAtomStyle(row, s, e, code);
                    // Puts the keyboard focus on the current style when the list opens.
                    if (code == shown) ImGui::SetItemDefaultFocus();
                }
                ImGui::EndCombo();
            }
            showDelayedItemTooltip("The displayed style of the atom.");
        },
        [kind](StyleRow& row, Structure& s, std::uint32_t e) { passAtomValueOn(kind, row.id, s, e); },
        [](StyleRow& row, Structure& s, std::uint32_t e) {
            std::unique_lock lock(s.registryMutex);
            writeStyle(s, e, static_cast<std::int32_t>(row.savedValue));
            row.dirty = true;
        },
        "The displayed style of the atom.", "inputStyle", true, true, false);
}

// The radius stays visible for each style but can be edited only where the style is drawn with it.
std::unique_ptr<RadiusRow> makeRadiusRow(AtomTabKind kind) {
    return std::make_unique<RadiusRow>(
        "Radius", "objRadius", [](RadiusRow& row, Structure& s, std::uint32_t e) { row.savedValue = readRadius(s, e); },
        [](RadiusRow& row, Structure& s, std::uint32_t e) {
            float value = readRadius(s, e);
            const std::int32_t style = readStyle(s, e);
            // Codes 1 and 2 are the ellipsoid styles, and the tooltip below gives that as the
            // reason why the input is greyed out.
            const bool editable = style != 1 && style != 2;
            ImGui::BeginDisabled(!editable);
            // The format rounds the display to two decimals, so 1.234 shows as 1.23 while the
            // registry keeps the finer value until it is edited.
            if (inputFloat("###radius", &value, 0.01f, 0.1f, "%.2f \u00c5")) changeAtomRadius(row, s, e, value);
            ImGui::EndDisabled();
            showDelayedItemTooltip(editable ? "The displayed radius of the atom."
                                            : "Atom radius is disabled for thermal ellipsoids.");
        },
        [kind](RadiusRow& row, Structure& s, std::uint32_t e) { passAtomValueOn(kind, row.id, s, e); },
        [](RadiusRow& row, Structure& s, std::uint32_t e) {
            std::unique_lock lock(s.registryMutex);
            // writeRadius also updates the model matrix, so undo restores the atom's drawn size
            // along with the number.
            writeRadius(s, e, row.savedValue);
            row.dirty = true;
        },
        "The displayed radius of the atom.", "inputRadius", true, true, false);
}

struct ApplyItem {
    const char* text;
    ApplyTarget target;
};

// Draws the menu and turns a click into a list of target atoms. The list is empty in the frames
// without a click, so the apply step after the popup then does nothing.
void drawApplyPopup(AtomTabKind kind, StylePropertyRow& row, Structure& s, std::uint32_t e,
                    const InspectorContext* context) {
    // ImGui wants EndPopup only after a BeginPopup that returned true, so a closed popup must
    // leave here.
    if (!ImGui::BeginPopup(row.popupId.c_str())) return;
    const ImGuiStyle& style = ImGui::GetStyle();
    // Doubles the vertical gap between the entries; the matching PopStyleVar has to come before
    // the popup ends.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(style.ItemSpacing.x, 2.0f * style.ItemSpacing.y));
    separatorText("Apply Atom Style to");
    std::vector<std::uint32_t> targets;
    // Draws one entry and, when it is clicked, collects its targets. The style itself is applied
    // after the popup has ended. A disabled entry explains itself by its tooltip.
    auto item = [&](const char* text, ApplyTarget target, bool enabled, const char* disabledTooltip) {
        if (ImGui::MenuItem(text, nullptr, false, enabled)) targets = atomStyleTargets(kind, target, s, e);
        if (!enabled && disabledTooltip) showDelayedItemTooltip(disabledTooltip);
    };
    if (kind == AtomTabKind::Atom) {
        const bool anySelected = !s.entityLists.copy(&EntityListCache::selectedAtoms).empty();
        // The symmetry entries need both a valid unit cell and an atom serial, since
        // atomStyleTargets matches nothing without a serial. The cell is tested first and outside
        // the lock, which is taken only for the serial.
        bool periodic = hasValidUnitCell(s);
        if (periodic) {
            std::shared_lock lock(s.registryMutex);
            periodic = s.registry.valid(toEntity(e)) && AtomHandle(&s, e).hasAtomSerial();
        }
        item("\u2026 All Atoms", ApplyTarget::AllAtoms, true, nullptr);
        item("\u2026 All Atoms of the Same Element", ApplyTarget::SameElement, true, nullptr);
        item("\u2026 All Atoms with the Same Symmetry Operation", ApplyTarget::SameSymmetryOperation, true, nullptr);
        item("\u2026 Selected Atoms", ApplyTarget::Selected, anySelected, "No Atom(s) selected.");
        item("\u2026 Symmetry-Equivalent Copies", ApplyTarget::SymmetryEquivalent, periodic, "No Periodicity.");
        item("\u2026 Symmetry-Identical Copies", ApplyTarget::SymmetryIdentical, periodic, "No Periodicity.");
    } else {
        // The other two tabs offer just these choices; atomStyleTargets adds the lists that go
        // with their kind, so "All Atoms" also covers the unit cell atoms.
        item("\u2026 All Atoms", ApplyTarget::AllAtoms, true, nullptr);
        item("\u2026 Atoms of the Same Element", ApplyTarget::SameElement, true, nullptr);
    }
    ImGui::PopStyleVar();
    ImGui::EndPopup();
    // The commit that follows records the change as one undo entry of the atom styles.
    if (applyAtomStyleTo(s, e, targets)) {
        if (context) context->showMessage("Style applied");
        row.dirty = true;
    }
}

// Unlike the rows above, this one handles the whole style as text: its callbacks copy it, paste
// it, draw the apply menu and announce the new look.
std::unique_ptr<StylePropertyRow> makeAtomStyleRow(AtomTabKind kind, const InspectorContext* context) {
    auto styleRow = std::make_unique<StylePropertyRow>(
        "Style", "objAtomStyle",
        [kind, context](StylePropertyRow&, Structure& s, std::uint32_t e) {
            const std::string text = copiedAtomStyleText(kind, s, e);
            // No message appears when the atom is of another kind or the clipboard refuses the
            // text, so "Style copied" means that the text is there.
            if (text.empty() || !setClipboardText(text)) return;
            if (context) context->showMessage("Style copied");
        },
        [kind, context](StylePropertyRow& row, Structure& s, std::uint32_t e) {
            const std::string text = styleTextFromClipboard();
            // A clipboard without a usable style leaves the row unmarked, so there is nothing to
            // commit.
            if (text.empty() || !pasteAtomStyleText(kind, s, e, text)) return;
            if (context) context->showMessage("Style pasted");
            row.dirty = true;
        },
        [kind, context](StylePropertyRow& row, Structure& s, std::uint32_t e) { drawApplyPopup(kind, row, s, e, context); },
        // A style changes what the atoms look like (colour, style, radius, lighting), not
        // which are listed nor where they are.
        [](StylePropertyRow&, Structure& s, std::uint32_t) {
            // Names no atoms, unlike passAtomValueOn: the row does not remember which targets the
            // popup applied the style to.
            SceneChange what;
            what.add(ChangedKind::Atoms, ChangedAspect::Appearance | ChangedAspect::Lighting);
            markDrawnValuesChanged(s, what);
        },
        "##tagAtomStylePopup",
        "Copies or pastes the atom style.", "inputAtomStyle", true, true);
    // Selects the atom styles snapshot for undo, because one paste or apply can change several
    // values on many atoms, more than a single saved value could restore.
    styleRow->undoKind = static_cast<std::uint16_t>(SnapshotKind::AtomStyles);
    return styleRow;
}

} // namespace

// The order of the calls below is the layout of the tab: each section is added before its rows.
// The context is kept as a plain pointer and handed on to the row callbacks, so it must outlive
// the tab.
AtomEntityTabBase::AtomEntityTabBase(AtomTabKind atomKind, std::int32_t kind, std::string identifier,
                                     std::string listTitle, const InspectorContext* context)
    : EntityTab("Properties", kind, std::move(identifier)), atomKind(atomKind), context(context) {
    // The parameter hides the member of the same name, so this-> is needed to reach the member.
    this->listTitle = std::move(listTitle);
    showEntityList = true;
    addSection("General", 32);
    addRow(std::make_unique<TextPropertyRow>(nameRowPrototype()));
    addRow(std::make_unique<TextPropertyRow>(noteRowPrototype()));
    addSection("Properties", 32);
    // Copies the table entry into each row's draw callback, so the loop's reference need not last.
    for (const PropertyField& field : kPropertyFields) addRow(makePropertyRow(field, atomKind, context));
    addSection("Style", 32);
    addRow(makeColorRow(atomKind));
    addRow(makeStyleRow(atomKind));
    addRow(makeRadiusRow(atomKind));
    addRow(makeAtomStyleRow(atomKind, context));
}

// Edits made in this tab spread furthest: to the unit cell atoms and atoms that share the serial.
AUAtomEntityTab::AUAtomEntityTab(const InspectorContext* context)
    : AtomEntityTabBase(AtomTabKind::AsymmetricUnit, EntityTabKind::AsymmetricUnitAtom, "AUAtomEntityTab",
                        "List of Atoms (Asymmetric Unit)", context) {}

// Edits made here stay with the one atom, unless its style is applied to others from the popup,
// which has its full set of choices only in this tab.
AtomEntityTab::AtomEntityTab(const InspectorContext* context)
    : AtomEntityTabBase(AtomTabKind::Atom, EntityTabKind::Atom, "AtomEntityTab", "List of Atoms", context) {}

// Edits made here go on to the atoms with the same id, but not back to the asymmetric unit.
UCAtomEntityTab::UCAtomEntityTab(const InspectorContext* context)
    : AtomEntityTabBase(AtomTabKind::UnitCell, EntityTabKind::UnitCellAtom, "UCAtomEntityTab",
                        "List of Atoms (Unit Cell)", context) {}
