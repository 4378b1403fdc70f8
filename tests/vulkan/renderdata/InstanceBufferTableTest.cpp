#include "vulkan/VulkanTestEnvironment.h"

#include "vulkan/renderdata/GpuRenderDataTestSupport.h"
#include "vulkan/MemoryAllocator.h"
#include "vulkan/renderdata/InstanceBufferTable.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using gpurenderdata::LogCapture;

std::vector<InstanceRecord> recordsWithIds(std::uint32_t first, std::size_t count) {
    std::vector<InstanceRecord> records(count);
    for (std::size_t i = 0; i < count; ++i) records[i].entityId = first + static_cast<std::uint32_t>(i);
    return records;
}

std::vector<std::uint32_t> idsFrom(std::uint32_t first, std::size_t count) {
    std::vector<std::uint32_t> ids(count);
    for (std::size_t i = 0; i < count; ++i) ids[i] = first + static_cast<std::uint32_t>(i);
    return ids;
}

// Entity ids as the GPU buffer holds them.
std::vector<std::uint32_t> entityIdsOnGpu(GpuBuffer& buffer) {
    const std::vector<std::uint8_t> bytes = gpurenderdata::mappedBytes(buffer);
    std::vector<std::uint32_t> ids(bytes.size() / sizeof(InstanceRecord));
    for (std::size_t i = 0; i < ids.size(); ++i)
        std::memcpy(&ids[i], bytes.data() + i * sizeof(InstanceRecord) + offsetof(InstanceRecord, entityId), 4);
    return ids;
}

// Marks the lists in `fresh` as delivered, as their jobs would.
std::function<bool(std::uint16_t)> delivered(std::vector<std::uint16_t> fresh) {
    return [fresh = std::move(fresh)](std::uint16_t id) {
        return std::find(fresh.begin(), fresh.end(), id) != fresh.end();
    };
}

const auto nothingNew = [](std::uint16_t) { return false; };

class InstanceBufferTableTest : public testing::Test {
protected:
    void SetUp() override {
        device_ = makeOffscreenDevice();
        if (!device_.context) {
            VX_MISSING_GPU(device_.skipReason);
        }
        table_ = std::make_unique<InstanceBufferTable>(*device_.context);
        ASSERT_TRUE(table_->createInstanceBuffers());
        resetValidationMessages();
    }
    void TearDown() override {
        if (table_) table_->destroy();
        table_.reset();
        if (device_.context) {
            EXPECT_TRUE(validationErrors().empty()) << validationErrors().front();
        }
    }

    void setRecords(std::uint16_t id, std::vector<InstanceRecord> records) { *table_->records(id) = std::move(records); }

    TestDevice device_;
    std::unique_ptr<InstanceBufferTable> table_;
    LogCapture log_;
};

} // namespace

TEST(RenderListBufferUsageTest, SlotsGiveUsageAndRecordSize) {
    struct Case {
        const char* name;
        std::uint16_t id;
        VkBufferUsageFlags usage;
        std::size_t recordSize;
    };
    const Case cases[] = {
        // The CPU lists and the culled copies may be filled by a copy (TRANSFER_DST); the culled
        // copies are fetched as texels too (UNIFORM_TEXEL_BUFFER).
        {"atoms opaque", 0, 0x200a2, 108},
        {"vector heads transparent", 89, 0x200a2, 108},
        {"counters", 2, 0x20122, 12},
        {"transparent counters", 91, 0x20122, 12},
        {"draw commands", 4, 0x20122, 20},
        {"culled atoms", 6, 0x200a6, 108},
        {"transparent culled bonds", 23, 0x200a6, 108},
        {"last id", 95, 0x200a6, 108},
        {"no list", 96, 0x80, 0},
        {"far beyond", 60000, 0x80, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(renderListBufferUsage(c.id), c.usage);
        EXPECT_EQ(renderListRecordSize(c.id), c.recordSize);
    }
}

TEST_F(InstanceBufferTableTest, HoldsAllIdsOnceAndOnlyCpuListsExposeRecords) {
    EXPECT_TRUE(table_->createInstanceBuffers());
    EXPECT_EQ(table_->bufferCount(), 96u);
    EXPECT_EQ(table_->buffer(96), nullptr);
    EXPECT_NE(table_->records(0), nullptr);
    EXPECT_NE(table_->records(89), nullptr);
    EXPECT_EQ(table_->records(2), nullptr);
    EXPECT_EQ(table_->records(6), nullptr);
    EXPECT_FALSE(table_->bufferSizeMatches(96));
    EXPECT_EQ(table_->committedCount(96), 0u);
}

// With every list still empty, the first upload makes the counter and draw blocks and
// nothing else: no source list has a buffer, so no culled copy is sized yet.
TEST_F(InstanceBufferTableTest, FirstUploadCreatesTheCounterAndDrawBlocks) {
    table_->uploadResults(nothingNew);
    for (std::uint16_t id = 0; id < 96; ++id) {
        SCOPED_TRACE(id);
        GpuBuffer& b = *table_->buffer(id);
        const std::uint16_t slot = renderListSlot(id);
        if (slot == 2 || slot == 3 || slot == 4 || slot == 5) {
            ASSERT_NE(b.buffer, VK_NULL_HANDLE);
            EXPECT_EQ(b.size(), slot < 4 ? 48u : 80u);
            EXPECT_EQ(b.bufferInfo.usage, 0x20122u);
            EXPECT_EQ(table_->committedCount(id), 4u);
        } else {
            EXPECT_EQ(b.buffer, VK_NULL_HANDLE);
            EXPECT_EQ(table_->committedCount(id), 0u);
        }
    }
    // Made once: a second upload keeps them.
    const VkBuffer counters = table_->buffer(2)->buffer;
    table_->uploadResults(nothingNew);
    EXPECT_EQ(table_->buffer(2)->buffer, counters);
    EXPECT_TRUE(log_.messages().empty());
}

// A list of N records that becomes M: its buffer is made for M records and carries them;
// its culled copy grows to four times the list and is kept when that is not more.
TEST_F(InstanceBufferTableTest, ResizedListRecreatesItsBufferAndGrowsItsCulledCopy) {
    struct Case {
        const char* name;
        std::uint16_t id;
        std::size_t before;
        std::size_t after;
        VkDeviceSize culledBytes;
    };
    const Case cases[] = {
        {"atoms grow", 0, 2, 5, 4 * 108 * 5},
        {"transparent bonds grow", 17, 1, 3, 4 * 108 * 3},
        {"shrinking keeps the larger copy", 8, 6, 2, 4 * 108 * 6},
        {"same size", 40, 3, 3, 4 * 108 * 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setRecords(c.id, recordsWithIds(100, c.before));
        table_->uploadResults(delivered({c.id}));
        const VkBuffer first = table_->buffer(c.id)->buffer;
        setRecords(c.id, recordsWithIds(200, c.after));
        table_->uploadResults(delivered({c.id}));

        GpuBuffer& list = *table_->buffer(c.id);
        EXPECT_EQ(list.size(), 108 * c.after);
        EXPECT_EQ(list.bufferInfo.usage, 0x200a3u); // as constructed (TRANSFER_SRC | VERTEX) plus the list's usage
        if (c.before == c.after) {
            EXPECT_EQ(list.buffer, first);
        }
        EXPECT_EQ(entityIdsOnGpu(list), idsFrom(200, c.after));
        EXPECT_EQ(table_->committedCount(c.id), c.after);

        GpuBuffer& culled = *table_->buffer(static_cast<std::uint16_t>(c.id + 6));
        ASSERT_NE(culled.buffer, VK_NULL_HANDLE);
        EXPECT_EQ(culled.size(), c.culledBytes);
        EXPECT_EQ(culled.bufferInfo.usage, 0x200a6u);
        EXPECT_EQ(table_->committedCount(static_cast<std::uint16_t>(c.id + 6)), c.culledBytes / 108);
        // Only the culled copies have a texel view.
        EXPECT_NE(table_->culledTexels(static_cast<std::uint16_t>(c.id + 6)), VK_NULL_HANDLE);
        EXPECT_EQ(table_->culledTexels(c.id), VK_NULL_HANDLE);
    }
    EXPECT_TRUE(log_.messages().empty());
}

// A list that loses a few records (a deletion) is written into the buffer it has, whose
// memory the device already touched, and comes back into it; the passes draw only the
// committed records. Losing more than an eighth, or growing past it, makes a new buffer.
TEST_F(InstanceBufferTableTest, ListLosingAFewRecordsKeepsItsBuffer) {
    struct Case {
        const char* name;
        std::uint16_t id;
        std::size_t after;  // of 16 records
        bool kept;
        bool keptWhenBack;  // when the 16 come back
    };
    const Case cases[] = {
        {"one record fewer", 0, 15, true, true},
        {"an eighth fewer", 17, 14, true, true},
        {"more than an eighth fewer", 8, 13, false, false},
        {"one more", 1, 17, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setRecords(c.id, recordsWithIds(100, 16));
        table_->uploadResults(delivered({c.id}));
        const VkBuffer first = table_->buffer(c.id)->buffer;
        setRecords(c.id, recordsWithIds(200, c.after));
        table_->uploadResults(delivered({c.id}));

        GpuBuffer& list = *table_->buffer(c.id);
        EXPECT_EQ(list.buffer == first, c.kept);
        EXPECT_EQ(list.size(), 108 * (c.kept ? 16 : c.after));
        EXPECT_NE(list.deviceAddress, 0u);
        std::vector<std::uint32_t> onGpu = entityIdsOnGpu(list);
        onGpu.resize(std::min(onGpu.size(), c.after));
        EXPECT_EQ(onGpu, idsFrom(200, c.after));
        EXPECT_EQ(table_->committedCount(c.id), c.after);
        EXPECT_TRUE(table_->drawable(c.id));
        EXPECT_EQ(table_->buffer(static_cast<std::uint16_t>(c.id + 6))->size(), 4 * 108 * std::max<std::size_t>(16, c.after));

        // The records come back (an Undo): a kept buffer takes them again.
        const VkBuffer second = list.buffer;
        setRecords(c.id, recordsWithIds(300, 16));
        table_->uploadResults(delivered({c.id}));
        EXPECT_EQ(list.buffer == second, c.keptWhenBack);
        onGpu = entityIdsOnGpu(list);
        onGpu.resize(std::min<std::size_t>(onGpu.size(), 16));
        EXPECT_EQ(onGpu, idsFrom(300, 16));
        EXPECT_EQ(table_->committedCount(c.id), 16u);
    }
    EXPECT_TRUE(log_.messages().empty());
}

// An emptied list is not uploaded: the passes draw 0 records and the GPU keeps the old bytes.
TEST_F(InstanceBufferTableTest, EmptiedListCommitsZeroAndKeepsItsBytes) {
    setRecords(16, recordsWithIds(7, 3));
    table_->uploadResults(delivered({16}));
    const VkBuffer before = table_->buffer(16)->buffer;
    setRecords(16, {});
    table_->uploadResults(delivered({16}));
    EXPECT_EQ(table_->committedCount(16), 0u);
    EXPECT_EQ(table_->buffer(16)->buffer, before);
    EXPECT_EQ(entityIdsOnGpu(*table_->buffer(16)), idsFrom(7, 3));
    EXPECT_EQ(table_->buffer(22)->size(), 4u * 108 * 3);
}

// A job restarted after the upload rewrites the host records while the passes record:
// they keep reading what was committed until the next upload takes the new records.
TEST_F(InstanceBufferTableTest, RestartedJobLeavesTheCommittedCount) {
    setRecords(0, recordsWithIds(1, 3));
    table_->uploadResults(delivered({0}));
    setRecords(0, recordsWithIds(1, 7));
    EXPECT_EQ(table_->committedCount(0), 3u);
    table_->uploadResults(nothingNew);
    EXPECT_EQ(table_->committedCount(0), 3u);
    table_->uploadResults(delivered({0}));
    EXPECT_EQ(table_->committedCount(0), 7u);
}

// Released buffers come back at the next upload; the culled copy follows the size its
// source list was last made with.
TEST_F(InstanceBufferTableTest, ReleaseDestroysEveryBufferAndUploadRemakesThem) {
    setRecords(1, recordsWithIds(1, 2));
    table_->uploadResults(delivered({1}));
    table_->releaseBuffers();
    for (std::uint16_t id = 0; id < 96; ++id) {
        EXPECT_EQ(table_->buffer(id)->buffer, VK_NULL_HANDLE) << id;
        EXPECT_EQ(table_->committedCount(id), 0u) << id;
        EXPECT_EQ(table_->culledTexels(id), VK_NULL_HANDLE) << id;
    }
    EXPECT_EQ(table_->records(1)->size(), 2u);
    table_->uploadResults(delivered({1}));
    EXPECT_EQ(table_->committedCount(1), 2u);
    EXPECT_EQ(table_->buffer(7)->size(), 4u * 108 * 2);
    EXPECT_NE(table_->culledTexels(7), VK_NULL_HANDLE);
    EXPECT_EQ(table_->committedCount(3), 4u);
}

// A buffer the device refuses leaves its list with no records and no address, so that no
// pass hands the GPU freed memory; the list is not drawable until a later upload makes it.
TEST_F(InstanceBufferTableTest, RefusedBuffersLeaveNoRecordsAndNoAddress) {
    struct Case {
        const char* name;
        std::uint16_t list;     // the CPU list that stops being drawable
        std::uint16_t refused;  // the id whose buffer is refused
        std::size_t before;     // records at the first upload (0: refused at once)
        std::size_t after;
    };
    const Case cases[] = {
        {"culled copy of a growing opaque list", 0, 6, 1, 5},
        {"culled copy of a growing transparent list", 17, 23, 2, 4},
        {"counters of a new list", 8, 10, 0, 2},
        {"draw commands of a new transparent list", 41, 45, 0, 3},
    };
    VulkanContext& context = *device_.context;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        table_->destroy();
        ASSERT_TRUE(table_->createInstanceBuffers());
        if (c.before != 0) {
            setRecords(c.list, recordsWithIds(1, c.before));
            table_->uploadResults(delivered({c.list}));
            ASSERT_TRUE(table_->drawable(c.list));
            ASSERT_NE(table_->buffer(c.refused)->deviceAddress, 0u);
        }
        const VkDeviceSize refusedSize = renderListSlot(c.refused) >= 6 ? 4 * 108 * c.after
                                         : renderListSlot(c.refused) >= 4 ? 80
                                                                          : 48;
        context.allocator().refuseBuffer = [&](const VkBufferCreateInfo& info) {
            return info.size == refusedSize && info.usage == renderListBufferUsage(c.refused);
        };
        setRecords(c.list, recordsWithIds(1, c.after));
        table_->uploadResults(delivered({c.list}));
        context.allocator().refuseBuffer = nullptr;

        const GpuBuffer& refused = *table_->buffer(c.refused);
        EXPECT_EQ(refused.buffer, VK_NULL_HANDLE);
        EXPECT_EQ(refused.deviceAddress, 0u) << "the address of a destroyed buffer is gone";
        EXPECT_EQ(table_->committedCount(c.refused), 0u);
        EXPECT_EQ(table_->committedCount(c.list), c.after) << "the list's own records are in";
        EXPECT_FALSE(table_->drawable(c.list));
        EXPECT_FALSE(log_.messages().empty()) << "the failure is logged";

        table_->uploadResults(nothingNew);
        EXPECT_NE(table_->buffer(c.refused)->deviceAddress, 0u) << "made at the next upload";
        EXPECT_TRUE(table_->drawable(c.list));
    }
}

// A list committed with the span of records its job changed writes only those into the
// buffer it keeps, the rest holding what the device has; a buffer made anew (grown, shrunk
// by more than an eighth, released) is written whole whatever the span says.
TEST_F(InstanceBufferTableTest, ChangedRecordsAloneAreWrittenIntoAKeptBuffer) {
    constexpr std::uint8_t kPoison = 0xEE;
    struct Case {
        const char* name;
        std::uint16_t id;
        std::size_t after;  // of 16 records
        RecordSpan changed;
        bool released;
        bool whole;  // every record written
    };
    const Case cases[] = {
        {"one record's flags", 0, 16, {5, 6}, false, false},
        {"a record dropped: from it to the end", 1, 15, {3, 15}, false, false},
        {"records back: a span past the end is cut", 8, 16, {12, 40}, false, false},
        {"nothing changed", 9, 16, {}, false, false},
        {"grown into a new buffer", 16, 18, {16, 18}, false, true},
        {"shrunk by more than an eighth", 17, 12, {11, 12}, false, true},
        {"after a release", 24, 16, {5, 6}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setRecords(c.id, recordsWithIds(100, 16));
        table_->commitList(c.id);
        GpuBuffer& list = *table_->buffer(c.id);
        ASSERT_TRUE(list.map());
        std::memset(list.mapped, kPoison, static_cast<std::size_t>(list.size()));
        list.flush();
        list.unmap();
        if (c.released) table_->releaseBuffers();

        std::vector<InstanceRecord> records = recordsWithIds(200, c.after);
        for (InstanceRecord& r : records) r.flags = 3;
        setRecords(c.id, records);
        table_->commitList(c.id, c.changed);
        EXPECT_EQ(table_->committedCount(c.id), c.after);
        const std::vector<std::uint8_t> bytes = gpurenderdata::mappedBytes(list);
        ASSERT_GE(bytes.size(), c.after * sizeof(InstanceRecord));
        const RecordSpan written = c.whole ? RecordSpan{0, c.after} : c.changed.within(c.after);
        for (std::size_t i = 0; i < c.after; ++i) {
            const std::uint8_t* onGpu = bytes.data() + i * sizeof(InstanceRecord);
            if (i >= written.begin && i < written.end) {
                EXPECT_EQ(std::memcmp(onGpu, &records[i], sizeof(InstanceRecord)), 0) << "record " << i;
            } else {
                EXPECT_TRUE(std::all_of(onGpu, onGpu + sizeof(InstanceRecord), [](std::uint8_t b) { return b == kPoison; }))
                    << "record " << i << " was written";
            }
        }
    }
    EXPECT_TRUE(log_.messages().empty());
}
