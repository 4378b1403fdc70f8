/*
 * Reads and changes one entity through a handle, a structure pointer plus an entity id, with the
 * state itself held as components in the structure's registry. Most tests and setters go through
 * small templates that take registryMutex for one step, shared to read and exclusive to write, so
 * the caller must not already hold it. Visibility changes and toggled selection also raise the
 * update level of the entity lists, after the registry lock is released. Parent and child links
 * are stored on both sides.
 */
#include "scene/EntityHandle.h"

#include <mutex>
#include <shared_mutex>
#include <span>
#include <vector>

#include "scene/ChangedKindOf.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/Tags.h"

using namespace Scene;

namespace {

// Asks the views to redo what reads this one entity's aspect, at the given update level.
void markChanged(Structure* structure, std::uint32_t entity, std::uint8_t aspect, std::uint8_t level) {
    // The registry lock ends before raiseLevel. DeletionQueue::purgeRecorded takes the lists'
    // updateMutex before registryMutex, and taking the two in the opposite order could deadlock.
    std::uint16_t kind = ChangedKind::Other;
    {
        std::shared_lock lock(structure->registryMutex);
        kind = changedKindOf(structure->registry, toEntity(entity));
    }
    SceneChange what;
    what.add(kind, aspect, std::span<const std::uint32_t>(&entity, 1));
    structure->entityLists.raiseLevel(level, what);
}

template <class T>
bool hasComponent(const EntityHandle& h) {
    if (h.isNull()) return false;
    std::shared_lock lock(h.structure->registryMutex);
    return h.structure->registry.contains<T>(toEntity(h.entity));
}

template <class T>
bool removeComponent(const EntityHandle& h) {
    if (h.isNull()) return false;
    std::unique_lock lock(h.structure->registryMutex);
    return h.structure->registry.remove<T>(toEntity(h.entity)) > 0;
}

// Adds a tag to a living entity (a stale id must not grow components).
template <class T>
void addTag(const EntityHandle& h) {
    std::unique_lock lock(h.structure->registryMutex);
    const ecs::Entity e = toEntity(h.entity);
    if (h.structure->registry.valid(e)) h.structure->registry.emplace<T>(e);
}

// Empty text is stored as no component at all, so after setName with an empty text hasName is
// false.
template <class T>
void setText(const EntityHandle& h, std::string&& text) {
    if (h.isNull()) return;
    if (text.empty()) {
        // Must run before the lock below is taken, since removeComponent locks registryMutex
        // itself.
        removeComponent<T>(h);
        return;
    }
    std::unique_lock lock(h.structure->registryMutex);
    const ecs::Entity e = toEntity(h.entity);
    if (!h.structure->registry.valid(e)) return;
    h.structure->registry.emplaceOrReplace<T>(e, std::move(text));
}

template <class T>
std::string_view textView(const EntityHandle& h) {
    if (h.isNull()) return {};
    std::shared_lock lock(h.structure->registryMutex);
    const T* text = h.structure->registry.tryGet<T>(toEntity(h.entity));
    return text != nullptr ? std::string_view(text->value) : std::string_view();
}

}  // namespace

// ---- tests

bool EntityHandle::isActive() const { return hasComponent<ActiveComponent>(*this); }
bool EntityHandle::hasLighting() const { return hasComponent<EnableLightingComponent>(*this); }
bool EntityHandle::hasFlatShading() const { return hasComponent<FlatShadingComponent>(*this); }
bool EntityHandle::hasName() const { return hasComponent<TagComponent>(*this); }
bool EntityHandle::hasNote() const { return hasComponent<NoteComponent>(*this); }
bool EntityHandle::isRenderable() const { return hasComponent<RenderableComponent>(*this); }
bool EntityHandle::isSelectable() const { return hasComponent<SelectableComponent>(*this); }
bool EntityHandle::isSelected() const { return hasComponent<SelectedComponent>(*this); }
bool EntityHandle::isVisible() const { return hasComponent<VisibleComponent>(*this); }
bool EntityHandle::hasUpdateRequest() const { return hasComponent<UpdateRequestComponent>(*this); }
bool EntityHandle::isDeleted() const { return hasComponent<DeletedComponent>(*this); }
bool EntityHandle::hasParent() const { return hasComponent<ParentComponent>(*this); }

// Asks the entity pool and not the registry, so no registryMutex is taken here.
bool EntityHandle::isValid() const { return !isNull() && structure->entityPool.isAlive(entity); }

// ---- removals

bool EntityHandle::removeLighting() { return removeComponent<EnableLightingComponent>(*this); }
bool EntityHandle::removeFlatShading() { return removeComponent<FlatShadingComponent>(*this); }
bool EntityHandle::deselect() { return removeComponent<SelectedComponent>(*this); }
// Only drops the tag; setVisible(false) also raises the update level.
bool EntityHandle::hide() { return removeComponent<VisibleComponent>(*this); }

// ---- setters

EntityHandle& EntityHandle::setVisible(bool visible) {
    if (isNull() || isVisible() == visible) return *this;
    if (visible) addTag<VisibleComponent>(*this);
    else hide();
    markChanged(structure, entity, ChangedAspect::Visibility, 2);
    return *this;
}

// Does for many entities what setVisible does for one, with a single exclusive lock and a single
// raiseLevel call.
std::size_t setVisibility(Structure& structure, std::span<const std::uint32_t> entities, bool visible) {
    std::vector<std::uint32_t> changed;
    std::uint16_t kinds = 0;
    {
        std::unique_lock lock(structure.registryMutex);
        ecs::Registry& registry = structure.registry;
        for (const std::uint32_t entity : entities) {
            const ecs::Entity e = toEntity(entity);
            // A repeated id counts once, because by its second turn the tag already matches.
            // Hiding {5, 5, 7} with 5 visible and 7 already hidden returns 1.
            if (isNullEntity(entity) || !registry.valid(e) || registry.contains<VisibleComponent>(e) == visible)
                continue;
            if (visible)
                registry.emplace<VisibleComponent>(e);
            else
                registry.remove<VisibleComponent>(e);
            // Kind bits are gathered with OR, so a mix of atoms and bonds sets both bits.
            // changedKindOf relies on the lock held here.
            kinds |= changedKindOf(registry, e);
            changed.push_back(entity);
        }
    }
    if (changed.empty()) return 0;
    SceneChange what;
    what.add(kinds, ChangedAspect::Visibility, changed);
    structure.entityLists.raiseLevel(2, what);
    return changed.size();
}

EntityHandle& EntityHandle::setSelected(bool selected) {
    // An entity without the selectable tag is left as it is in both directions; only deselect can
    // still clear its selection.
    if (isNull() || !isSelectable() || isSelected() == selected) return *this;
    if (selected) addTag<SelectedComponent>(*this);
    else deselect();
    return *this;
}

void EntityHandle::toggleSelected() {
    if (isNull() || !isSelectable()) return;
    setSelected(!isSelected());
    // setSelected raises no update level, so the toggle does it here, at level 1 where visibility
    // uses 2.
    markChanged(structure, entity, ChangedAspect::Selection, 1);
}

// Writes the tag and raises no update level; setFlatShading works the same way.
EntityHandle& EntityHandle::setLighting(bool lighting) {
    if (isNull() || hasLighting() == lighting) return *this;
    if (lighting) addTag<EnableLightingComponent>(*this);
    else removeLighting();
    return *this;
}

void EntityHandle::toggleLighting() { setLighting(!hasLighting()); }

EntityHandle& EntityHandle::setFlatShading(bool flat) {
    if (isNull() || hasFlatShading() == flat) return *this;
    if (flat) addTag<FlatShadingComponent>(*this);
    else removeFlatShading();
    return *this;
}

void EntityHandle::toggleFlatShading() { setFlatShading(!hasFlatShading()); }

// ---- name and note

void EntityHandle::setName(std::string&& name) { setText<TagComponent>(*this, std::move(name)); }
void EntityHandle::setName(std::string_view name) { setText<TagComponent>(*this, std::string(name)); }
bool EntityHandle::removeName() { return removeComponent<TagComponent>(*this); }
std::string EntityHandle::name() const { return std::string(textView<TagComponent>(*this)); }
std::string_view EntityHandle::nameView() const { return textView<TagComponent>(*this); }

void EntityHandle::setNote(std::string&& note) { setText<NoteComponent>(*this, std::move(note)); }
void EntityHandle::setNote(std::string_view note) { setText<NoteComponent>(*this, std::string(note)); }
bool EntityHandle::removeNote() { return removeComponent<NoteComponent>(*this); }
std::string_view EntityHandle::noteView() const { return textView<NoteComponent>(*this); }

// ---- hierarchy

void EntityHandle::addChild(std::uint32_t child) {
    if (isNull() || isNullEntity(child)) return;
    if (!structure->entityPool.isAlive(child)) return;
    std::unique_lock lock(structure->registryMutex);
    ecs::Registry& registry = structure->registry;
    // Both ends are checked under the lock that also covers the writes, since either could be
    // destroyed between the pool check and here.
    if (!registry.valid(toEntity(entity)) || !registry.valid(toEntity(child))) return;
    // Both sides of the link are written under one lock, so a reader holding it cannot see one
    // without the other.
    registry.emplaceOrReplace<ParentComponent>(toEntity(child), entity);
    ChildrenComponent* children = registry.tryGet<ChildrenComponent>(toEntity(entity));
    if (children == nullptr) children = &registry.emplace<ChildrenComponent>(toEntity(entity));
    children->children.insert(child);
}

// The mirror of addChild, with this entity as the child.
void EntityHandle::setParent(std::uint32_t parentId) {
    if (isNull() || isNullEntity(parentId)) return;
    std::unique_lock lock(structure->registryMutex);
    ecs::Registry& registry = structure->registry;
    if (!registry.valid(toEntity(parentId)) || !registry.valid(toEntity(entity))) return;
    registry.emplaceOrReplace<ParentComponent>(toEntity(entity), parentId);
    ChildrenComponent* children = registry.tryGet<ChildrenComponent>(toEntity(parentId));
    if (children == nullptr) children = &registry.emplace<ChildrenComponent>(toEntity(parentId));
    children->children.insert(entity);
}

void EntityHandle::removeChild(std::uint32_t child) {
    if (isNull()) return;
    std::unique_lock lock(structure->registryMutex);
    ecs::Registry& registry = structure->registry;
    ChildrenComponent* children = registry.tryGet<ChildrenComponent>(toEntity(entity));
    if (children == nullptr) return;
    children->children.erase(child);
    // An emptied set goes with its component, as in detachSurvivors, so views over
    // ChildrenComponent skip entities that lost their last child here.
    if (children->children.empty()) registry.remove<ChildrenComponent>(toEntity(entity));
    if (!isNullEntity(child)) registry.remove<ParentComponent>(toEntity(child));
}

void EntityHandle::detachFromParent() {
    if (!hasParent()) return;
    const std::uint32_t p = parent();
    // removeChild takes registryMutex exclusively itself, so the lock below must wait until it has
    // returned; taken earlier, it would block this thread on its own lock.
    if (!isNullEntity(p) && structure->entityPool.isAlive(p)) EntityHandle(structure, p).removeChild(entity);
    std::unique_lock lock(structure->registryMutex);
    // Clears the link where removeChild did not, as when the parent is dead or has no set of
    // children.
    structure->registry.remove<ParentComponent>(toEntity(entity));
}

// kNullEntity stands both for a null handle and for an entity without a parent. Otherwise the id
// comes back as stored, with no check that it is still alive.
std::uint32_t EntityHandle::parent() const {
    if (isNull()) return kNullEntity;
    std::shared_lock lock(structure->registryMutex);
    const ParentComponent* p = structure->registry.tryGet<ParentComponent>(toEntity(entity));
    return p != nullptr ? p->parent : kNullEntity;
}

AtomHandle EntityHandle::parentHandle() const { return AtomHandle(structure, parent()); }
