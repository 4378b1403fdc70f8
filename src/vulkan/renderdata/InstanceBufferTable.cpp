/*
 * Owns the buffers of the render lists: instance records filled on the CPU, and the counters, draw
 * commands and culled copies that go with them. Callers create the host objects, fill the record
 * vectors and commit. Source lists are committed before the derived ones, because the culled
 * buffers take their size from them. Each commit publishes a record count with release order, and
 * drawable reads these counts to decide whether a list and its companions are ready.
 */
#include "vulkan/renderdata/InstanceBufferTable.h"

#include "environment/Logging.h"
#include "vulkan/TexelBufferView.h"

#include <new>

namespace {

// What the vector-backed lists start with. Before a Vulkan buffer is made, the commit functions
// add the usage of the list's slot or put it in place of this one.
constexpr VkBufferUsageFlags kConstructedUsage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
constexpr VkBufferUsageFlags kInstanceUsage = VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT |
                                              VK_BUFFER_USAGE_STORAGE_BUFFER_BIT |
                                              VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;
// The culled records are fetched as texels too.
constexpr VkBufferUsageFlags kCulledUsage = kInstanceUsage | VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT;
constexpr VkBufferUsageFlags kIndirectUsage = VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT |
                                              VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT |
                                              VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;

// The culled copy holds every source record once per level of detail.
constexpr VkDeviceSize kCulledCopies = kLodLevels;

// Slot order within a phase: kind by kind, the opaque list's slot before the transparent one's.
template <typename Visit> void forEachIdOfSlots(std::uint16_t firstSlot, Visit visit) {
    // Kind 1 with firstSlot 2 visits kRenderListSlotCount + 2, then kRenderListSlotCount + 3.
    for (std::uint16_t kind = 0; kind < kRenderListKindCount; ++kind) {
        visit(static_cast<std::uint16_t>(kind * kRenderListSlotCount + firstSlot));
        visit(static_cast<std::uint16_t>(kind * kRenderListSlotCount + firstSlot + 1));
    }
}

// Null when the object cannot be allocated, so the caller can report the list and go on with the
// others.
template <typename T> std::unique_ptr<GpuBuffer> makeListBuffer(VulkanContext& context) {
    return std::unique_ptr<GpuBuffer>(new (std::nothrow)
                                          VectorGpuBuffer<T>(context, kConstructedUsage, uploadFriendlyDeviceMemory()));
}

} // namespace

// Slots come in pairs, opaque then transparent: 0 and 1 hold source instances, 2 and 3 counters, 4
// and 5 draw commands, and those from 6 on culled instances. renderListRecordSize and hostBytes
// rely on the same layout.
VkBufferUsageFlags renderListBufferUsage(std::uint16_t id) {
    if (id >= kRenderListCount) return VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    const std::uint16_t slot = renderListSlot(id);
    return slot >= 2 && slot <= 5 ? kIndirectUsage : slot >= 6 ? kCulledUsage : kInstanceUsage;
}

// An id out of range gives 0, so check the id before dividing by the result.
std::size_t renderListRecordSize(std::uint16_t id) {
    if (id >= kRenderListCount) return 0;
    const std::uint16_t slot = renderListSlot(id);
    if (slot == 2 || slot == 3) return sizeof(LodCounterRecord);
    if (slot == 4 || slot == 5) return sizeof(VkDrawIndexedIndirectCommand);
    return sizeof(InstanceRecord);
}

InstanceBufferTable::InstanceBufferTable(VulkanContext& context) : context_(context) {}

InstanceBufferTable::~InstanceBufferTable() = default;

// Makes host objects only; the Vulkan buffers come with the commits. A list that cannot be
// allocated stays null and makes the result false, while the remaining ones are still made. After
// destroy the function can build the table again.
bool InstanceBufferTable::createInstanceBuffers() {
    if (created_) return true;
    created_ = true;
    bool complete = true;
    const auto place = [&](std::uint16_t id, std::unique_ptr<GpuBuffer> made) {
        if (!made) {
            qCCritical(logCategoryVulkan(), "Cannot allocate the buffer object of render list %u.", unsigned(id));
            complete = false;
        }
        buffers_[id] = std::move(made);
    };
    forEachIdOfSlots(0, [&](std::uint16_t id) { place(id, makeListBuffer<InstanceRecord>(context_)); });
    forEachIdOfSlots(2, [&](std::uint16_t id) {
        auto made = makeListBuffer<LodCounterRecord>(context_);
        // One zeroed record per level of detail fixes the size of the list before its first
        // commit.
        if (made) static_cast<CounterBuffer&>(*made).data.assign(kLodLevels, LodCounterRecord{});
        place(id, std::move(made));
    });
    forEachIdOfSlots(4, [&](std::uint16_t id) {
        auto made = makeListBuffer<VkDrawIndexedIndirectCommand>(context_);
        if (made) static_cast<DrawBuffer&>(*made).data.assign(kLodLevels, VkDrawIndexedIndirectCommand{});
        place(id, std::move(made));
    });
    forEachIdOfSlots(6, [&](std::uint16_t id) {
        // The size is 0 until commitCulledList derives it from the source list.
        place(id, std::unique_ptr<GpuBuffer>(new (std::nothrow) DeviceBuffer(
                      context_, 0, renderListBufferUsage(id), uploadFriendlyDeviceMemory())));
    });
    return complete;
}

std::size_t InstanceBufferTable::bufferCount() const {
    std::size_t count = 0;
    for (const auto& b : buffers_) count += b != nullptr;
    return count;
}

GpuBuffer* InstanceBufferTable::buffer(std::uint16_t id) const {
    return id < kRenderListCount ? buffers_[id].get() : nullptr;
}

// The caller edits this vector directly, and the device sees nothing of it until commitList.
// Derived lists give null, as they have no records for the caller to fill.
std::vector<InstanceRecord>* InstanceBufferTable::records(std::uint16_t id) {
    if (!isCpuRenderList(id) || !buffers_[id]) return nullptr;
    return &static_cast<InstanceBuffer&>(*buffers_[id]).data;
}

// The bytes the list needs now, which may differ from the size of its Vulkan buffer. The id must
// be in range and its object present. The casts hold because createInstanceBuffers picks each type
// by slot.
VkDeviceSize InstanceBufferTable::hostBytes(std::uint16_t id) const {
    const GpuBuffer& b = *buffers_[id];
    switch (renderListSlot(id)) {
    case 0:
    case 1: return static_cast<const InstanceBuffer&>(b).bytes();
    case 2:
    case 3: return static_cast<const CounterBuffer&>(b).bytes();
    case 4:
    case 5: return static_cast<const DrawBuffer&>(b).bytes();
    default: return static_cast<const DeviceBuffer&>(b).requestedSize;
    }
}

// Asks for an exact match, which suits the counters and commands, whose length is fixed.
bool InstanceBufferTable::bufferSizeMatches(std::uint16_t id) const {
    if (id >= kRenderListCount || !buffers_[id]) return false;
    return hostBytes(id) == buffers_[id]->bufferInfo.size;
}

// A buffer of 8000 bytes is kept for 7000 to 8000 bytes of records. With 6999 or 8001 commitList
// replaces it.
bool InstanceBufferTable::bufferFits(std::uint16_t id) const {
    if (id >= kRenderListCount || !buffers_[id]) return false;
    const VkDeviceSize bytes = hostBytes(id), room = buffers_[id]->bufferInfo.size;
    // A few records fewer (a deletion, say) keep the memory the device already touched; a
    // list that shrank by more than an eighth gets a buffer of its size.
    return bytes <= room && bytes >= room - room / 8;
}

// Counts what the last commit put on the device, which can differ from the length of the host
// vector. The acquire pairs with the release stores of the commits.
std::size_t InstanceBufferTable::committedCount(std::uint16_t id) const {
    return id < kRenderListCount ? committed_[id].load(std::memory_order_acquire) : 0;
}

// True only when the list has committed records and all four of its buffers exist with a device
// address. With 100 records the culled list must have room for 100 * kLodLevels.
bool InstanceBufferTable::drawable(std::uint16_t list) const {
    if (!isCpuRenderList(list)) return false;
    const std::size_t records = committedCount(list);
    if (records == 0) return false;
    const auto live = [&](std::uint16_t id) {
        const GpuBuffer* b = buffers_[id].get();
        return b != nullptr && b->buffer != VK_NULL_HANDLE && b->deviceAddress != 0;
    };
    // Companions lie at fixed distances from their source: list 1 has counters in 3, commands in 5
    // and culled records in 7.
    const auto counters = static_cast<std::uint16_t>(list + 2);
    const auto commands = static_cast<std::uint16_t>(list + 4);
    const auto culled = static_cast<std::uint16_t>(list + 6);
    return live(list) && live(counters) && live(commands) && live(culled) && committedCount(counters) >= kLodLevels &&
           committedCount(commands) >= kLodLevels && committedCount(culled) >= kCulledCopies * records;
}

// A list that takeNewData declines keeps its earlier device contents and count. The derived lists
// are committed in either case.
void InstanceBufferTable::uploadResults(const std::function<bool(std::uint16_t)>& takeNewData) {
    forEachIdOfSlots(0, [&](std::uint16_t id) {
        if (takeNewData(id)) commitList(id);
    });
    commitDerivedLists();
}

// inStep_ says that the device holds the records of the last successful write. Only then is it
// enough to upload the changed span, which must cover each record that differs from that write.
// Otherwise the whole list is written.
void InstanceBufferTable::commitList(std::uint16_t id, const RecordSpan& changed) {
    if (!isCpuRenderList(id) || !buffers_[id]) return;
    auto& b = static_cast<InstanceBuffer&>(*buffers_[id]);
    const std::size_t count = b.data.size();
    if (count == 0) {
        // The buffer keeps the bytes of the records before, and stays in step with them: the
        // next records are told apart from those.
        committed_[id].store(0, std::memory_order_release);
        return;
    }
    if (b.buffer && !bufferFits(id)) b.destroy();
    b.usage |= renderListBufferUsage(id);
    bool whole = !inStep_[id];
    if (!b.buffer) {
        // Cleared before the attempt, so that after a failed creation the next commit writes
        // everything.
        inStep_[id] = false;
        whole = true;
        if (!b.create()) {
            committed_[id].store(0, std::memory_order_release);
            qCWarning(logCategoryVulkan(), "Cannot create Vulkan buffer!");
            return;
        }
        // commitCulledList sizes its buffer from this, not from the record count, so small changes
        // of the count leave the culled buffer alone.
        createdBytes_[id] = b.bufferInfo.size;
    }
    bool written = true;
    if (whole) {
        written = b.write();
    } else if (const RecordSpan span = changed.within(count); !span.empty()) {
        // A span from 10 to 12 writes two records, starting at byte 10 * sizeof(InstanceRecord).
        // An empty span writes nothing, and the count is still published.
        written = b.uploadRange(b.data.data() + span.begin, span.begin * sizeof(InstanceRecord),
                                (span.end - span.begin) * sizeof(InstanceRecord));
    }
    // After a failed write the device contents are unknown. The next commit then writes the whole
    // list, and the zero count keeps it from being drawn until then.
    inStep_[id] = written;
    if (!written) {
        committed_[id].store(0, std::memory_order_release);
        qCWarning(logCategoryVulkan(), "Cannot update Vulkan buffer!");
        return;
    }
    // Stored last, so a reader that sees the new count also finds the write finished.
    committed_[id].store(count, std::memory_order_release);
}

// Call after the commitList calls, which record the sizes that the culled lists need. The counters
// and commands do not depend on them.
void InstanceBufferTable::commitDerivedLists() {
    forEachIdOfSlots(2, [&](std::uint16_t id) { commitFixedList(id); });
    forEachIdOfSlots(4, [&](std::uint16_t id) { commitFixedList(id); });
    forEachIdOfSlots(6, [&](std::uint16_t id) { commitCulledList(id); });
}

// Uploads the zeroed records only when it makes the buffer. A buffer of the right size is left as
// it is, contents included.
void InstanceBufferTable::commitFixedList(std::uint16_t id) {
    if (!buffers_[id]) return;
    GpuBuffer& b = *buffers_[id];
    if (b.buffer && !bufferSizeMatches(id)) b.destroy();
    if (b.buffer) return;
    const bool counters = renderListSlot(id) < 4;
    if (counters)
        static_cast<CounterBuffer&>(b).usage = renderListBufferUsage(id);
    else
        static_cast<DrawBuffer&>(b).usage = renderListBufferUsage(id);
    if (!b.create() || !b.write()) {
        // Without this the next commit would find a buffer, return early and never write the
        // records.
        b.destroy();
        committed_[id].store(0, std::memory_order_release);
        qCWarning(logCategoryVulkan(), "Cannot create/upload Vulkan buffer!");
        return;
    }
    committed_[id].store(static_cast<std::size_t>(hostBytes(id) / renderListRecordSize(id)), std::memory_order_release);
}

void InstanceBufferTable::commitCulledList(std::uint16_t id) {
    if (!buffers_[id]) return;
    auto& b = static_cast<DeviceBuffer&>(*buffers_[id]);
    b.usage = renderListBufferUsage(id);
    // The source list lies six ids below. If its buffer holds 100 records, this one must hold 100
    // * kLodLevels. Zero means that no source buffer has been made yet.
    const VkDeviceSize wanted = kCulledCopies * createdBytes_[id - 6];
    if (wanted == 0) return;
    if (b.buffer) {
        // The buffer only grows here: a smaller source keeps the larger one, along with its view
        // and count.
        if (b.size() >= wanted) return;
        // The view refers to the buffer, so it has to go first.
        destroyTexelView(context_, culledTexels_[id]);
        b.destroy();
    }
    // Only the GPU writes these, so no host copy is kept: the size is all the host needs.
    b.requestedSize = wanted / sizeof(InstanceRecord) * sizeof(InstanceRecord);
    if (!b.create()) {
        committed_[id].store(0, std::memory_order_release);
        qCWarning(logCategoryVulkan(), "Cannot create Vulkan buffer!");
        return;
    }
    // A texel is four unsigned 32-bit integers, or 16 bytes, so a shader reads a record as a run
    // of texels.
    culledTexels_[id] = createTexelView(context_, b.buffer, b.size(), VK_FORMAT_R32G32B32A32_UINT, 16);
    committed_[id].store(static_cast<std::size_t>(b.requestedSize / sizeof(InstanceRecord)),
                         std::memory_order_release);
}

// Null for lists that are not culled and for culled ones without a buffer. The view changes when
// the buffer grows, so fetch it again after a commit.
VkBufferView InstanceBufferTable::culledTexels(std::uint16_t id) const {
    return id < kRenderListCount ? culledTexels_[id] : VK_NULL_HANDLE;
}

// Host objects and their records stay, so later commits can rebuild the buffers. Clearing inStep_
// makes those commits write whole lists, and the zero counts make drawable false until then.
void InstanceBufferTable::releaseBuffers() {
    for (std::size_t id = 0; id < buffers_.size(); ++id) {
        destroyTexelView(context_, culledTexels_[id]);
        if (buffers_[id]) buffers_[id]->destroy();
        inStep_[id] = false;
        committed_[id].store(0, std::memory_order_release);
    }
}

// Drops the host objects too, so pointers from buffer() and records() become invalid. Vulkan
// resources are released first, while the objects that hold them still exist.
void InstanceBufferTable::destroy() {
    releaseBuffers();
    for (auto& b : buffers_) b.reset();
    created_ = false;
}
