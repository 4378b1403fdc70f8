/*
 * Keeps one entry of GPU data per axes entity and brings it in line with the scene. A frame
 * gathers the ids, drops the entries that are no longer listed, updates the rest, and then reads
 * draw lists and draw infos. An update copies the components under the registry lock, then builds
 * meshes and uploads outside it. Failures are logged and leave a null buffer in the entry.
 */
#include "vulkan/renderdata/AxesRenderData.h"

#include "environment/Logging.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"
#include "scene/components/Tags.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

namespace {

// Bits of the update request, tested one by one: a value of 3 asks for a new mesh and a new block,
// and 2 for the block alone.
constexpr std::int32_t kRequestGeometry = 1;
constexpr std::int32_t kRequestAppearance = 2;

// Returns a copy, so the value can still be used after the registry lock is gone. An entity
// without the component gets the component's defaults.
template <class T>
T componentOr(const ecs::Registry& registry, ecs::Entity e) {
    const T* c = registry.tryGet<T>(e);
    return c != nullptr ? *c : T{};
}

}  // namespace

AxesBlockBuffer::AxesBlockBuffer(VulkanContext& context) : GpuBuffer(context) {}

bool AxesBlockBuffer::create() {
    VmaAllocationCreateInfo policy = uploadFriendlyDeviceMemory();
    policy.priority = 1.0f;
    return allocateBuffer(sizeof(AxesBlock),
                          VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT |
                              VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT,
                          policy);
}

// Host-visible memory is written in place. Other memory is filled by a staged copy, for which
// create() asks for transfer-destination usage.
bool AxesBlockBuffer::write() {
    if (has(BufferProperty::HostVisible)) return writeMapped(&block, sizeof(AxesBlock));
    return uploadStaged(&block, sizeof(AxesBlock));
}

// A missing buffer is made even when no upload is due. The size is compared only when there is
// something to write.
bool AxesBlockBuffer::ensureAndUpload() {
    if (!buffer && !create()) return false;
    if (!needsUpload) return true;
    if (size() != sizeof(AxesBlock) && !create()) return false;
    return write();
}

AxesEntry::AxesEntry(VulkanContext& context)
    : block(context), vertices(context, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT),
      indices(context) {}

// Filters a copy, so the cached list keeps its ids. Hidden axes stay in the result despite the
// name: visibility is read in update and passed into the block.
std::vector<std::uint32_t> gatherVisibleAxes(Structure& structure) {
    std::vector<std::uint32_t> ids = structure.entityLists.copy(&EntityListCache::axes);
    std::erase_if(ids, [&](std::uint32_t id) {
        return !structure.axesManager.isAxes(id) || EntityHandle(&structure, id).isDeleted();
    });
    return ids;
}

AxesRenderData::AxesRenderData(VulkanContext& context) : context_(context) { entries_.max_load_factor(1.0f); }

AxesRenderData::~AxesRenderData() { clear(); }

void AxesRenderData::clear() {
    for (auto& [id, e] : entries_) {
        e->block.destroy();
        e->vertices.destroy();
        e->indices.destroy();
    }
    entries_.clear();
}

// Ids are collected first because erasing inside the loop over the map would invalidate its
// iterator. True means that at least one entry went.
bool AxesRenderData::removeStale(const std::vector<std::uint32_t>& ids) {
    std::vector<std::uint32_t> stale;
    for (const auto& [id, e] : entries_)
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) stale.push_back(id);
    for (const std::uint32_t id : stale) {
        AxesEntry& e = *entries_[id];
        e.block.destroy();
        e.vertices.destroy();
        e.indices.destroy();
        entries_.erase(id);
    }
    return !stale.empty();
}

// Entries for new ids are made first, so the second loop can rely on each id having one. True
// means that a block buffer was made or an entry rewritten. forceRefresh is read but not reset
// here.
bool AxesRenderData::update(Structure& structure, const std::vector<std::uint32_t>& ids) {
    bool changed = false;
    for (const std::uint32_t id : ids) {
        if (entries_.count(id)) continue;
        auto entry = std::make_unique<AxesEntry>(context_);
        // create() stands on the left so that it still runs once changed is true. An entry whose
        // block could not be made is kept, and rewriteBlock tries again.
        changed = entry->block.create() || changed;
        entries_.emplace(id, std::move(entry));
    }
    for (const std::uint32_t id : ids) {
        AxesEntry& e = *entries_[id];
        const bool hasGeometry = !e.vertices.data.empty() && !e.indices.indices32.empty();
        const bool hasBuffers = e.vertices.buffer != VK_NULL_HANDLE && e.indices.buffer != VK_NULL_HANDLE;
        AxesBlockSource source;
        std::int32_t request = 0;
        {
            // The lock covers only the component reads. The continue below leaves this scope and
            // so releases it too.
            std::shared_lock lock(structure.registryMutex);
            const ecs::Registry& registry = structure.registry;
            const ecs::Entity entity = toEntity(id);
            if (const auto* r = registry.tryGet<Scene::UpdateRequestComponent>(entity)) request = r->value;
            const bool rebuild = (request & kRequestGeometry) != 0;
            const bool refresh = (request & kRequestAppearance) != 0 || forceRefresh;
            // An entry that lost a mesh buffer to a failure never stops here, so each update tries
            // it again without a new request.
            if (hasGeometry && hasBuffers && !rebuild && !refresh) continue;
            source.style = componentOr<Scene::AxesStyleComponent>(registry, entity);
            source.colours = componentOr<Scene::AxesColorComponent>(registry, entity);
            source.rotations = componentOr<Scene::AxesRotationsComponent>(registry, entity);
            source.type = componentOr<Scene::AxesTypeComponent>(registry, entity);
            source.unionStyle = componentOr<Scene::UnionStyleComponent>(registry, entity).value;
            source.entity = id;
            source.visible = registry.contains<Scene::VisibleComponent>(entity);
            source.selected = registry.contains<Scene::SelectedComponent>(entity);
            source.lighting = registry.contains<Scene::EnableLightingComponent>(entity);
        }
        // An appearance request alone keeps the mesh: with request 2 and both buffers present,
        // only the block is rewritten.
        if ((request & kRequestGeometry) != 0 || !hasGeometry || !hasBuffers) rebuildGeometry(e, source.style);
        rewriteBlock(e, source);
        changed = true;
        // The request stays for the structure's other views; the frame drops it after all.
    }
    return changed;
}

// Both buffers are dropped before the new mesh is built, so its size need not match the old one.
// If either buffer fails it stays null, which makes drawList skip the entry and the next update
// rebuild it.
void AxesRenderData::rebuildGeometry(AxesEntry& e, const Scene::AxesStyleComponent& style) {
    e.vertices.data.clear();
    e.indices.indices32.clear();
    e.vertices.destroy();
    e.indices.destroy();
    PositionNormalMesh arrow;
    buildAxesArrow(style, arrow);
    e.vertices.data = std::move(arrow.vertices);
    e.indices.indices32.assign(arrow.indices.begin(), arrow.indices.end());
    if (!e.vertices.create()) {
        qCWarning(logCategoryVulkan(), "Failed to create mesh data buffer.");
        e.vertices.destroy();
    } else if (!e.vertices.ensureAndUpload()) {
        qCWarning(logCategoryVulkan(), "Failed to update mesh data.");
        e.vertices.destroy();
    }
    if (!e.indices.create()) {
        qCWarning(logCategoryVulkan(), "Failed to create mesh index buffer.");
        e.indices.destroy();
    } else if (!e.indices.ensureAndUpload()) {
        qCWarning(logCategoryVulkan(), "Failed to update mesh index buffer.");
        e.indices.destroy();
    }
}

// Must follow rebuildGeometry, because the index count of the current mesh is stored in the block.
// The values kept beside the block are copied from the same source, so both describe one state.
void AxesRenderData::rewriteBlock(AxesEntry& e, const AxesBlockSource& source) {
    e.block.block = makeAxesBlock(source, static_cast<std::uint32_t>(e.indices.indices32.size()));
    e.opaque = axesOpaque(source.colours);
    e.pivot = {source.style.pivot[0], source.style.pivot[1]};
    e.screenPosition = {source.style.position2D[0], source.style.position2D[1]};
    // An arrow length of 1.5 gives 75.
    e.scaledLength = 50.0f * axesArrowLength(source.style);
    if (e.block.buffer) {
        // A buffer that already exists has to be marked, or ensureAndUpload would return without
        // writing the new block.
        e.block.needsUpload = true;
    } else if (!e.block.create()) {
        qCWarning(logCategoryVulkan(), "Failed to create mesh descriptor buffer.");
        e.block.destroy();
    }
    if (!e.block.buffer) return;
    if (!e.block.ensureAndUpload()) {
        qCWarning(logCategoryVulkan(), "Failed to update mesh descriptor buffer.");
        e.block.destroy();
    }
}

// Called once for opaque and once for transparent triads. The ids come in the map's order, not in
// that of the gathered list.
std::vector<std::uint32_t> AxesRenderData::drawList(bool opaque) const {
    std::vector<std::uint32_t> ids;
    for (const auto& [id, e] : entries_) {
        if (e->opaque != opaque || e->vertices.data.empty() || e->indices.indices32.empty()) continue;
        if (!e->vertices.buffer || !e->indices.buffer) continue;
        ids.push_back(id);
    }
    return ids;
}

// An unknown id gives null handles. The handles are copies, so take them after update: a rebuild
// destroys the buffers they name.
AxesDrawInfo AxesRenderData::drawInfo(std::uint32_t id) const {
    const AxesEntry* e = entry(id);
    if (!e) return {};
    return {e->vertices.buffer, e->indices.buffer, e->block.buffer, e->block.deviceAddress,
            e->pivot,           e->screenPosition, e->scaledLength};
}

// Entries are held by pointer, so the result survives insertions of other ids and ends when its
// own entry is removed or cleared.
const AxesEntry* AxesRenderData::entry(std::uint32_t id) const {
    const auto it = entries_.find(id);
    return it != entries_.end() ? it->second.get() : nullptr;
}
