/*
 * Keeps the GPU buffers of each surface: its grid values, a draw block with the vertex counts, and
 * the generated vertices. The ids from gatherVisibleSurfaces drive the rest: removeStale drops
 * entries that left the list, addNew creates entries and uploads grids, updateData counts and
 * generates vertices, and updateGeometry refreshes matrix, repeat range and spans. The ready flag
 * links these steps: addNew clears it when a grid has to be uploaded, updateData sets it after a
 * successful generation, and updateGeometry and drawList skip entries without it. Entity data is
 * read under the structure's registryMutex, which is held for short stretches only.
 */
#include "vulkan/renderdata/SurfaceRenderData.h"

#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/SurfaceComponents.h"
#include "scene/components/Tags.h"
#include "vulkan/VulkanContext.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <shared_mutex>

namespace {

// Bits of the update request's value, tested one by one, so 3 asks for both. The first uploads the
// grid again and regenerates the vertices; the second only refreshes parameters and placement.
constexpr std::int32_t kRequestData = 1;
constexpr std::int32_t kRequestAppearance = 2;

// Host-visible memory is required because the counts are read through a mapping. Coherent and
// cached memory are only preferred, so readCounts has to handle memory that is not coherent.
VmaAllocationCreateInfo drawBlockMemory() {
    VmaAllocationCreateInfo info{};
    info.usage = VMA_MEMORY_USAGE_AUTO_PREFER_DEVICE;
    info.requiredFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    info.preferredFlags = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
    info.priority = 1.0f;
    return info;
}

// Asks for no host access: the vertices are generated on the GPU.
VmaAllocationCreateInfo generatedVertexMemory() {
    VmaAllocationCreateInfo info{};
    info.usage = VMA_MEMORY_USAGE_AUTO_PREFER_DEVICE;
    info.priority = 1.0f;
    return info;
}

// Takes the registry lock itself, so a caller must not already hold it: locking a shared mutex
// twice on one thread is undefined.
std::int32_t requestOf(Structure& structure, std::uint32_t id) {
    std::shared_lock lock(structure.registryMutex);
    const auto* request = structure.registry.tryGet<Scene::UpdateRequestComponent>(toEntity(id));
    // Absent means no request; present with value 0 asks for nothing here.
    return request != nullptr ? request->value : 0;
}

// One float for each grid point: 6000 points take 24000 bytes.
std::uint64_t gridBytes(const Scene::SurfaceGridSizeComponent& size) {
    return checkedGridPointCount(size.value[0], size.value[1], size.value[2]) * sizeof(float);
}

}  // namespace

// The vertex buffer starts with size zero because its size is known only after the count pass;
// updateData then sets requestedSize and creates it.
SurfaceEntry::SurfaceEntry(VulkanContext& context)
    : gridBuffer(context, VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT |
                              VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT),
      drawBuffer(context, kSurfaceDrawBlockBytes,
                 VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT |
                     VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT |
                     VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT,
                 drawBlockMemory()),
      vertexBuffer(context, 0,
                   VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT |
                       VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT,
                   generatedVertexMemory(), true) {}

SurfaceCountReadback::SurfaceCountReadback(VulkanContext& context, VkDeviceSize bytes, VkBufferUsageFlags usageFlags,
                                           VmaAllocationCreateInfo policy)
    : GpuBuffer(context), requestedSize(bytes), usage(usageFlags), policy_(policy) {}

// The constructor only stores the size, usage and policy; the memory is allocated here. An
// allocation that arrives already mapped is not mapped again, and a failed mapping makes the whole
// creation fail.
bool SurfaceCountReadback::create() {
    if (!allocateBuffer(requestedSize, usage, policy_)) return false;
    return mapped != nullptr || map();
}

// Gives the sum of both counts, so 300 and 200 yield 500. On failure count keeps the value it had.
bool SurfaceCountReadback::readBack(std::uint32_t& count) {
    std::array<std::uint32_t, 2> counts{};
    if (!readCounts(counts)) return false;
    count = counts[0] + counts[1];
    return true;
}

// Nothing here waits for the GPU, so the pass that writes the counts must have finished before the
// call. The size test covers the two 32-bit counts that are copied.
bool SurfaceCountReadback::readCounts(std::array<std::uint32_t, 2>& counts) {
    if (!buffer || size() < 8) return false;
    if (!mapped && !map()) return false;
    // Without coherent memory the CPU could read old cached values unless the range is invalidated
    // first.
    if (!has(BufferProperty::HostCoherent)) invalidate();
    std::memcpy(counts.data(), mapped, sizeof counts);
    if (!has(BufferProperty::KeepMapped)) unmap();
    return true;
}

// The id list is copied before the registry lock is taken, so an entity may be gone by the time it
// is tested; the validity check comes first for that reason. Surfaces without a grid size or
// without values are dropped too, so no entry is made for an empty grid.
std::vector<std::uint32_t> gatherVisibleSurfaces(Structure& structure) {
    std::vector<std::uint32_t> ids = structure.entityLists.copy(&EntityListCache::surfaces);
    std::shared_lock lock(structure.registryMutex);
    const ecs::Registry& registry = structure.registry;
    std::erase_if(ids, [&](std::uint32_t id) {
        const ecs::Entity e = toEntity(id);
        if (!registry.valid(e) || !registry.contains<Scene::SurfaceComponent>(e)) return true;
        if (registry.contains<Scene::DeletedComponent>(e)) return true;
        const auto* size = registry.tryGet<Scene::SurfaceGridSizeComponent>(e);
        const auto* data = registry.tryGet<Scene::SurfaceVolumetricDataComponent>(e);
        return size == nullptr || gridBytes(*size) == 0 || data == nullptr || data->values.empty();
    });
    return ids;
}

SurfaceRenderData::SurfaceRenderData(VulkanContext& context) : context_(context) { entries_.max_load_factor(1.0f); }

SurfaceRenderData::~SurfaceRenderData() { clear(); }

// Releases the GPU buffers but leaves the entry in the map; both callers erase it afterwards.
void SurfaceRenderData::destroyBuffers(SurfaceEntry& e) {
    e.gridBuffer.destroy();
    e.drawBuffer.destroy();
    e.vertexBuffer.destroy();
}

void SurfaceRenderData::clear() {
    for (auto& [id, e] : entries_) destroyBuffers(*e);
    entries_.clear();
}

// Ids are collected first and erased in a second loop, since erasing inside the loop over the map
// would invalidate its iterator. Returns whether an entry was removed.
bool SurfaceRenderData::removeStale(const std::vector<std::uint32_t>& ids) {
    std::vector<std::uint32_t> stale;
    for (const auto& [id, e] : entries_)
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) stale.push_back(id);
    for (const std::uint32_t id : stale) {
        destroyBuffers(*entries_[id]);
        entries_.erase(id);
    }
    return !stale.empty();
}

// Works in two passes: the first makes sure that every id has an entry, so the second can look
// each one up without inserting a null pointer.
bool SurfaceRenderData::addNew(Structure& structure, const std::vector<std::uint32_t>& ids) {
    bool result = false;
    for (const std::uint32_t id : ids) {
        if (entries_.count(id)) continue;
        auto entry = std::make_unique<SurfaceEntry>(context_);
        // create stands on the left so that it runs for each new entry; the other way round, the
        // first success would skip the creation of all later draw blocks.
        result = entry->drawBuffer.create() || result;
        entries_.emplace(id, std::move(entry));
    }
    for (const std::uint32_t id : ids) {
        SurfaceEntry& e = *entries_[id];
        std::uint64_t bytes = 0;
        {
            std::shared_lock lock(structure.registryMutex);
            if (const auto* size = structure.registry.tryGet<Scene::SurfaceGridSizeComponent>(toEntity(id)))
                bytes = gridBytes(*size);
        }
        const bool newData = (requestOf(structure, id) & kRequestData) != 0;
        // A grid is kept only if its byte size still matches, its buffer exists and no new data
        // was requested.
        if (bytes == e.gridBuffer.bytes() && e.gridBuffer.buffer && !newData) continue;
        // Cleared before the upload, so the old vertices are no longer listed for drawing and
        // updateData generates new ones.
        e.ready = false;
        uploadGrid(structure, id, e);
        result = true;
    }
    return result;
}

// Copies the values under the shared lock and uploads after releasing it, so writers to the
// registry don't wait for the transfer. Only successful uploads are counted.
bool SurfaceRenderData::uploadGrid(Structure& structure, std::uint32_t id, SurfaceEntry& e) {
    {
        std::shared_lock lock(structure.registryMutex);
        const auto* data = structure.registry.tryGet<Scene::SurfaceVolumetricDataComponent>(toEntity(id));
        if (data == nullptr || data->values.empty()) return false;
        e.gridBuffer.data.assign(data->values.begin(), data->values.end());
    }
    e.gridBuffer.needsUpload = true;
    // The data was replaced above, so a buffer of another size no longer fits and is dropped
    // before the upload.
    if (e.gridBuffer.buffer && e.gridBuffer.size() != e.gridBuffer.bytes()) e.gridBuffer.destroy();
    const bool ok = e.gridBuffer.ensureAndUpload();
    if (ok) ++gridUploads_;
    return ok;
}

// Each surface goes through a count, the sizing of its vertex buffer and the generation. A failed
// step moves on to the next surface without setting ready, so an entry that was not ready is tried
// again on the next call. Run it after addNew, which supplies the grid and draw buffers it needs.
bool SurfaceRenderData::updateData(Structure& structure, const std::vector<std::uint32_t>& ids) {
    bool result = false;
    if (!passes_) return false;
    const VkDeviceSize vertexBytes = context_.capabilities().contains(DeviceCapability::Float16) ? 12 : 24;
    for (const std::uint32_t id : ids) {
        const auto it = entries_.find(id);
        if (it == entries_.end()) continue;
        SurfaceEntry& e = *it->second;
        // The request is only read here, so a surface is generated again on each call for as long
        // as its data bit stays set.
        if (e.ready && (requestOf(structure, id) & kRequestData) == 0) continue;
        if (!e.gridBuffer.buffer || !e.drawBuffer.buffer) continue;
        const SurfaceHandle handle(&structure, id);
        SurfaceComputeParams params = makeSurfaceComputeParams(handle);
        e.opaque = params.opaque != 0;
        // The programs read the whole grid: fewer values than its size would be read past.
        if (e.gridBuffer.size() < gridBytes(Scene::SurfaceGridSizeComponent{params.gridSize})) continue;
        std::array<std::uint32_t, 2> counts{};
        // A failed count is treated as no vertices. drawList and anyPending leave such an entry
        // out even if it was ready before.
        if (!passes_->count(drawInfo(id), params, counts)) counts = {0, 0};
        e.vertexCount = counts[0] + counts[1];
        if (e.vertexCount == 0) continue;
        // For 1000 vertices this gives 24000 bytes with Float16 and 48000 without.
        const VkDeviceSize required = (static_cast<VkDeviceSize>(e.vertexCount) * vertexBytes * 2) & ~VkDeviceSize{7};
        // The buffer is replaced when the size changes in either direction, so its size always
        // follows the latest count.
        if (required != e.vertexBuffer.size() || !e.vertexBuffer.buffer) {
            e.vertexBuffer.destroy();
            e.vertexBuffer.requestedSize = required;
            e.vertexBuffer.needsUpload = true;
            if (!e.vertexBuffer.create()) continue;
        }
        params = makeSurfaceComputeParams(handle);
        // The draw info is built anew because the vertex buffer and the count may have changed
        // since the count pass.
        if (!passes_->generate(drawInfo(id), params)) continue;
        e.ready = true;
        {
            // An exclusive lock, since this writes shared scene state; the shared locks taken
            // above have been released by now.
            std::unique_lock lock(structure.registryMutex);
            structure.sceneContext()->redrawRequested = true;
        }
        result = true;
    }
    return result;
}

// Handles ready entries only. With refreshMark set all of them are refreshed, otherwise just those
// whose appearance bit is set. requested may be null and is only ever set to true, so the caller
// must initialise it.
bool SurfaceRenderData::updateGeometry(Structure& structure, const std::vector<std::uint32_t>& ids, bool* requested) {
    bool result = false;
    for (const std::uint32_t id : ids) {
        const auto it = entries_.find(id);
        if (it == entries_.end()) continue;
        SurfaceEntry& e = *it->second;
        if (!e.ready) continue;
        const bool asked = (requestOf(structure, id) & kRequestAppearance) != 0;
        if (!refreshMark && !asked) continue;
        if (asked && requested != nullptr) *requested = true;
        const SurfaceComputeParams params = makeSurfaceComputeParams(SurfaceHandle(&structure, id));
        e.opaque = params.opaque != 0;
        if (passes_) passes_->refresh(drawInfo(id), params);
        std::shared_lock lock(structure.registryMutex);
        const ecs::Registry& registry = structure.registry;
        const ecs::Entity entity = toEntity(id);
        const auto* model = registry.tryGet<Scene::ModelMatrixComponent>(entity);
        e.modelMatrix = model != nullptr ? model->value : Scene::identityMat4f();
        const auto* repeat = registry.tryGet<Scene::RepeatComponent>(entity);
        const Scene::RepeatComponent range = repeat != nullptr ? *repeat : Scene::RepeatComponent{};
        // Each axis fills two neighbouring places, so axis 1 goes to 2 and 3. Places 6 and 7 hold
        // the reserved values, or 0 and 1 without a repeat component.
        for (std::size_t axis = 0; axis < 3; ++axis) {
            e.repeat[2 * axis] = range.range[axis][0];
            e.repeat[2 * axis + 1] = range.range[axis][1];
        }
        e.repeat[6] = repeat != nullptr ? range.reserved[0] : 0;
        e.repeat[7] = repeat != nullptr ? range.reserved[1] : 1;
        const auto* size = registry.tryGet<Scene::SurfaceGridSizeComponent>(entity);
        for (std::size_t axis = 0; axis < 3; ++axis) {
            // A row of n points has n - 1 steps: with 11 points and a matrix axis of (0.5, 0, 0)
            // the span is (5, 0, 0). A missing or zero size gives a zero span.
            const float steps = size != nullptr && size->value[axis] > 0 ? static_cast<float>(size->value[axis] - 1) : 0.0f;
            for (std::size_t r = 0; r < 3; ++r) e.spans[axis][r] = e.modelMatrix[axis * 4 + r] * steps;
        }
        result = true;
    }
    return result;
}

// An unknown id gives a default info, and without a table its two fields keep their defaults.
// Handles and addresses are copies, so an info must not be kept across calls that recreate or
// destroy buffers.
SurfaceDrawInfo SurfaceRenderData::drawInfo(std::uint32_t id) const {
    const SurfaceEntry* e = entry(id);
    if (!e) return {};
    SurfaceDrawInfo info;
    if (table_) {
        info.tableBuffer = table_->buffer;
        info.tableAddress = table_->deviceAddress;
    }
    info.gridBuffer = e->gridBuffer.buffer;
    info.gridAddress = e->gridBuffer.deviceAddress;
    info.drawBuffer = e->drawBuffer.buffer;
    info.drawAddress = e->drawBuffer.deviceAddress;
    info.vertexBuffer = e->vertexBuffer.buffer;
    info.vertexAddress = e->vertexBuffer.deviceAddress;
    info.vertexCount = e->vertexCount;
    info.modelMatrix = e->modelMatrix;
    info.spans = e->spans;
    info.repeat = e->repeat;
    return info;
}

// The ids come in the map's iteration order, which is not sorted.
std::vector<std::uint32_t> SurfaceRenderData::drawList(bool opaque) const {
    std::vector<std::uint32_t> ids;
    for (const auto& [id, e] : entries_)
        if (e->ready && e->opaque == opaque && e->vertexCount != 0) ids.push_back(id);
    return ids;
}

// Uses the same test as drawList, so it is true exactly when that list would not be empty; change
// both together.
bool SurfaceRenderData::anyPending(bool opaque) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const auto& item) {
        return item.second->ready && item.second->opaque == opaque && item.second->vertexCount != 0;
    });
}

bool SurfaceRenderData::isReady(std::uint32_t id) const {
    const SurfaceEntry* e = entry(id);
    return e && e->ready;
}

std::uint32_t SurfaceRenderData::vertexCount(std::uint32_t id) const {
    const SurfaceEntry* e = entry(id);
    return e ? e->vertexCount : 0;
}

// False also for an unknown id, so it does not by itself mean that the surface is transparent.
bool SurfaceRenderData::isOpaque(std::uint32_t id) const {
    const SurfaceEntry* e = entry(id);
    return e && e->opaque;
}

// Looks up without inserting. The map owns entries through pointers, so the result stays valid
// when others are added, until this entry is erased.
const SurfaceEntry* SurfaceRenderData::entry(std::uint32_t id) const {
    const auto it = entries_.find(id);
    return it != entries_.end() ? it->second.get() : nullptr;
}
