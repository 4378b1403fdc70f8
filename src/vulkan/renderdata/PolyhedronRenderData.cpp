/*
 * Brings the polyhedron meshes in line with the scene in one pass per update: the listed entities
 * are filtered, entries without an entity are dropped, missing ones are added, and the draw lists
 * are filled anew. Unchanged visible entries are only listed again; the others are first rebuilt
 * from their hull and uploaded. The registry lock is taken in short shared holds, so an entity may
 * change between two steps and rebuild checks its hull again.
 */
#include "vulkan/renderdata/PolyhedronRenderData.h"

#include "environment/Logging.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"
#include "scene/components/Tags.h"
#include "vulkan/VulkanContext.h"

#include <algorithm>
#include <shared_mutex>
#include <unordered_set>

namespace {

VkIndexType vulkanIndexType(PolyhedronIndexWidth width) {
    switch (width) {
    case PolyhedronIndexWidth::Uint8: return VK_INDEX_TYPE_UINT8_EXT;
    case PolyhedronIndexWidth::Uint32: return VK_INDEX_TYPE_UINT32;
    // Leaves the switch for the return below, which also gives a value outside the enumeration
    // 16-bit indices.
    case PolyhedronIndexWidth::Uint16: break;
    }
    return VK_INDEX_TYPE_UINT16;
}

}  // namespace

PolyhedronRenderData::PolyhedronRenderData(VulkanContext& context)
    : mutex_(std::make_unique<std::mutex>()), context_(context) {
    entries_.max_load_factor(1.0f);
}

PolyhedronRenderData::~PolyhedronRenderData() { clear(); }

// Takes no lock itself, so the caller must see to it that no update or draw recording runs
// meanwhile. The four lists are emptied too, because their ids would no longer find an entry.
void PolyhedronRenderData::clear() {
    for (auto& [id, entry] : entries_) entry->buffer.destroy();
    entries_.clear();
    opaqueSmooth_.clear();
    opaqueFlat_.clear();
    transparentSmooth_.clear();
    transparentFlat_.clear();
}

// Looks up with find, since operator[] would insert a null entry for an unknown id. The pointer
// survives a rehash, as the map holds the entries through unique_ptr, but not the entry's removal
// by update or clear.
PolyhedronEntry* PolyhedronRenderData::entry(std::uint32_t entity) {
    const auto it = entries_.find(entity);
    return it != entries_.end() ? it->second.get() : nullptr;
}

bool PolyhedronRenderData::update(Structure& structure) {
    std::lock_guard lock(*mutex_);
    const std::vector<std::uint32_t> ids = gather(structure);
    const bool removed = removeStale(ids);
    for (const std::uint32_t id : ids)
        if (!entries_.count(id)) entries_.emplace(id, std::make_unique<PolyhedronEntry>(context_, id));
    const bool uploaded = build(structure);
    // Cleared only after build, which reads it to decide whether every visible entry is rebuilt.
    dirty_ = false;
    return removed && uploaded;
}

// Only polyhedra with a complete hull get an entry; the list copy waits for a rebuild.
std::vector<std::uint32_t> PolyhedronRenderData::gather(Structure& structure) const {
    // The ids are copied before the registry lock is taken, so an entity may be gone by the time
    // it is looked at; validity is therefore tested before its components are asked for.
    std::vector<std::uint32_t> ids = structure.entityLists.copy(&EntityListCache::polyhedra);
    std::shared_lock lock(structure.registryMutex);
    const ecs::Registry& registry = structure.registry;
    std::erase_if(ids, [&](std::uint32_t id) {
        const ecs::Entity e = toEntity(id);
        if (!registry.valid(e) || registry.contains<Scene::DeletedComponent>(e)) return true;
        const auto* hull = registry.tryGet<Scene::PolyhedronHullComponent>(e);
        return hull == nullptr || hull->status != 1;
    });
    return ids;
}

// Equal counts alone do not prove a match: with ids 3 and 5 and entries 3 and 7 both sides hold
// two, but 5 has no entry, so the full comparison runs and removes 7. A listed id that still lacks
// an entry is not counted as a removal.
bool PolyhedronRenderData::removeStale(const std::vector<std::uint32_t>& ids) {
    // The usual frame: every listed id has its entry and there are no others.
    if (ids.size() == entries_.size() &&
        std::all_of(ids.begin(), ids.end(), [&](std::uint32_t id) { return entries_.count(id) != 0; }))
        return false;
    const std::unordered_set<std::uint32_t> kept(ids.begin(), ids.end());
    // Collected first and erased afterwards, because erasing the current element inside the loop
    // over the map would invalidate the loop's iterator.
    std::vector<std::uint32_t> stale;
    for (const auto& [id, entry] : entries_)
        if (!kept.count(id)) stale.push_back(id);
    for (const std::uint32_t id : stale) {
        entries_[id]->buffer.destroy();
        entries_.erase(id);
    }
    return !stale.empty();
}

bool PolyhedronRenderData::build(Structure& structure) {
    for (std::vector<std::uint32_t>* l : {&opaqueSmooth_, &opaqueFlat_, &transparentSmooth_, &transparentFlat_}) {
        l->clear();
        l->reserve(entries_.size());
    }
    // One shared hold for the flags of all entries keeps an unchanged frame cheap; the
    // rebuilds read their hulls afterwards under holds of their own.
    std::vector<std::pair<PolyhedronEntry*, bool>> rebuilds;
    {
        std::shared_lock lock(structure.registryMutex);
        const ecs::Registry& registry = structure.registry;
        for (auto& [id, entry] : entries_) {
            const ecs::Entity e = toEntity(id);
            // A hidden entity is skipped before the rebuild test, so it is neither listed nor
            // rebuilt, and dirty_ does not reach it.
            if (!registry.contains<Scene::VisibleComponent>(e)) continue;
            const bool flat = registry.contains<Scene::FlatShadingComponent>(e);
            if (dirty_ || !entry->built || registry.contains<Scene::UpdateRequestComponent>(e))
                rebuilds.emplace_back(entry.get(), flat);
            else
                list(*entry, flat);
        }
    }
    bool ok = true;
    // The rebuild stands before ok in the condition, so one failed upload does not keep the
    // remaining entries from being rebuilt.
    for (const auto& [entry, flat] : rebuilds) ok = rebuild(structure, *entry, flat) && ok;
    return ok;
}

// A hull that lost its faces leaves the polyhedron out of the lists, not failed.
bool PolyhedronRenderData::rebuild(Structure& structure, PolyhedronEntry& entry, bool flat) {
    PolyhedronObject object;
    object.entity = entry.entity;
    // 8-bit indices and half floats are optional device features, so the mesh builder is told
    // which of them this device has.
    const PolyhedronMeshFormat format{context_.capabilities().contains(DeviceCapability::IndexTypeUint8),
                                      context_.capabilities().contains(DeviceCapability::Float16)};
    {
        // Held until the mesh is built, since the builder reads the hull inside the registry; the
        // upload below runs after its release, so writers of the registry do not wait for it.
        std::shared_lock lock(structure.registryMutex);
        const ecs::Registry& registry = structure.registry;
        const ecs::Entity e = toEntity(entry.entity);
        const auto* hull = registry.tryGet<Scene::PolyhedronHullComponent>(e);
        // An entry that was never built stays unbuilt on this return, so each later update that
        // finds it visible tries again.
        if (hull == nullptr || hull->status != 1 || hull->faces.empty()) return true;
        if (const auto* c = registry.tryGet<Scene::CoordinateComponent>(e))
            object.position = {static_cast<float>(c->value[0]), static_cast<float>(c->value[1]),
                               static_cast<float>(c->value[2])};
        if (const auto* c = registry.tryGet<Scene::ColorComponent>(e)) object.colour = c->value;
        // Set without a test, because build passes on only entities it found visible.
        object.flags = kPolyhedronVisible;
        if (registry.contains<Scene::SelectedComponent>(e)) object.flags |= kPolyhedronSelected;
        if (registry.contains<Scene::EnableLightingComponent>(e)) object.flags |= kPolyhedronLighting;
        if (!buildPolyhedronMesh(*hull, flat, object, format, entry.mesh)) return true;
    }
    entry.indexType = vulkanIndexType(entry.mesh.indexWidth);
    entry.indexOffset = entry.mesh.indexOffset;
    entry.vertexOffset = entry.mesh.vertexOffset;
    entry.buffer.setPending(entry.mesh.blob.data(), entry.mesh.blob.size());
    // A mesh that still failed is drawn by nothing until the next rebuild uploads it again.
    const bool uploaded = entry.buffer.uploadRetryingOnce();
    if (!uploaded) qCWarning(logCategoryVulkan(), "Cannot upload the mesh of polyhedron %u!", entry.entity);
    // Only full alpha counts as opaque: 1.0 goes to the opaque lists, 0.99 to the transparent
    // ones. The result is stored, so later frames without a rebuild sort the entry by it.
    entry.opaque = object.colour[3] >= 1.0f;
    // Set after a failed upload as well, so the mesh is not tried again every frame but only after
    // setDirty or an update request.
    entry.built = true;
    list(entry, flat);
    return uploaded;
}

void PolyhedronRenderData::list(const PolyhedronEntry& entry, bool flat) {
    std::vector<std::uint32_t>& target = entry.opaque ? (flat ? opaqueFlat_ : opaqueSmooth_)
                                                      : (flat ? transparentFlat_ : transparentSmooth_);
    target.push_back(entry.entity);
}
