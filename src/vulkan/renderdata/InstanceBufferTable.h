#pragma once

#include "scene/renderdata/InstanceRecord.h"
#include "scene/renderdata/RenderListKind.h"
#include "vulkan/GpuBuffer.h"

#include <vulkan/vulkan.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class VulkanContext;

// One level of detail's counter of the culling pass, laid out as VkDispatchIndirectCommand.
struct LodCounterRecord {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t z = 0;
};
static_assert(sizeof(LodCounterRecord) == 12);
static_assert(sizeof(VkDrawIndexedIndirectCommand) == 20);

// Each list's GPU side holds one counter and one draw command per level of detail.
inline constexpr std::size_t kLodLevels = 4;

// Usage of an id's Vulkan buffer. Slots 0, 1, 6 and 7 carry TRANSFER_DST too: memory
// that is not host-visible is filled by a copy; slots 6 and 7 UNIFORM_TEXEL_BUFFER, for the
// splat resolve's texel views of the culled records.
VkBufferUsageFlags renderListBufferUsage(std::uint16_t id);
// Bytes of one record of the id's slot (108, 12 or 20); 0 above 95.
std::size_t renderListRecordSize(std::uint16_t id);

// The 96 render-list buffers of a viewport and their upload. Slots 0 and 1 hold the
// records the CPU builds (their jobs write the host vectors in place); slots 2 to 5 the
// per-level counters and draw commands, created once; slots 6 and 7 the culled records,
// written only by the GPU and sized four times their source list, growing only.
//
// Locks: none of its own. Everything but committedCount is called under the owning
// preparation's mutex, and a list's host vector only while its job is idle.
class InstanceBufferTable {
public:
    explicit InstanceBufferTable(VulkanContext& context);
    ~InstanceBufferTable();
    InstanceBufferTable(const InstanceBufferTable&) = delete;
    InstanceBufferTable& operator=(const InstanceBufferTable&) = delete;

    // Makes the 96 buffer objects and gives slots 2 to 5 their four zero records; a second
    // call changes nothing. False, logged, when an object could not be allocated: its id
    // then stays absent and is skipped by every later step.
    bool createInstanceBuffers();
    std::size_t bufferCount() const;

    // Null above 95 and for an absent id.
    GpuBuffer* buffer(std::uint16_t id) const;
    // A slot 6 or 7 buffer as R32G32B32A32_UINT texels, made and destroyed with the buffer; null
    // for every other id and where the device offers no such view of the buffer.
    VkBufferView culledTexels(std::uint16_t id) const;
    // The host records of a CPU list (slot 0 or 1); null for every other id.
    std::vector<InstanceRecord>* records(std::uint16_t id);
    // Whether the host data's byte length equals the size the Vulkan buffer was made with.
    bool bufferSizeMatches(std::uint16_t id) const;
    // Whether a slot 0 or 1 list's host data fit the Vulkan buffer it has, with at most an
    // eighth of it to spare: such a buffer is written again rather than made anew.
    bool bufferFits(std::uint16_t id) const;

    // All four steps of a frame's hand-over. takeNewData(id) is asked for each CPU list
    // in job order (0, 1, 8, 9, ... 89): it waits for the list's job and tells, clearing
    // the job's mark, whether new records arrived since the last commit.
    void uploadResults(const std::function<bool(std::uint16_t)>& takeNewData);
    // One CPU list with new records: re-created when they do not fit its buffer (see
    // bufferFits), then written. An emptied list commits 0 records and keeps its old GPU bytes.
    // `changed`: the records that differ from those the buffer holds: the list's last commit's,
    // or after commits of an emptied list the last ones before them (a list that grew past
    // them has its new records in it). A buffer kept from a commit that wrote it whole or in
    // part is written only there; a new one, or one whose last write failed, is written whole.
    void commitList(std::uint16_t id, const RecordSpan& changed = RecordSpan::whole());
    // Slots 2 to 5 (made and filled once), then slots 6 and 7 (grown to four times the
    // source list's last created size; never uploaded).
    void commitDerivedLists();

    // Records the passes may draw from the id's Vulkan buffer: what the last commit
    // handed over, not the live host vectors a restarted job may be rewriting. 0 above
    // 95 and for lists without a buffer. Any thread, no lock.
    std::size_t committedCount(std::uint16_t id) const;

    // Whether the passes may cull and draw the CPU list (slot 0 or 1): it has committed
    // records, and its counters, draw commands and culled copy are live buffers with an
    // address and the room those records need. False for every other id. Any thread, no lock.
    bool drawable(std::uint16_t list) const;

    // Destroys every Vulkan buffer; the objects, host records and sizes stay, so the
    // next uploadResults re-creates the buffers as data arrive.
    void releaseBuffers();
    // releaseBuffers, then deletes the objects.
    void destroy();

private:
    using InstanceBuffer = VectorGpuBuffer<InstanceRecord>;
    using CounterBuffer = VectorGpuBuffer<LodCounterRecord>;
    using DrawBuffer = VectorGpuBuffer<VkDrawIndexedIndirectCommand>;

    VkDeviceSize hostBytes(std::uint16_t id) const;
    void commitFixedList(std::uint16_t id);
    void commitCulledList(std::uint16_t id);

    VulkanContext& context_;
    std::array<std::unique_ptr<GpuBuffer>, kRenderListCount> buffers_;
    std::array<VkBufferView, kRenderListCount> culledTexels_{};
    // Byte size each slot 0 or 1 list had when its Vulkan buffer was last made.
    std::array<VkDeviceSize, kRenderListCount> createdBytes_{};
    // Whether a slot 0 or 1 buffer holds the records of its list's last commit.
    std::array<bool, kRenderListCount> inStep_{};
    std::array<std::atomic<std::size_t>, kRenderListCount> committed_{};
    bool created_ = false;
};
