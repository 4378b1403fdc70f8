// uploadResults of one viewport's render lists at 10^3 to 10^6 atoms' worth of records:
// the first upload (every buffer made) and uploads at unchanged sizes, with MB/s and the
// GPU bytes per atom. The records are those of the render-list benchmark's water crystal
// (per atom one atom record and 4/3 two-coloured bond pieces, one cell box). Needs a
// display for Qt's Vulkan instance: run under xvfb-run.
#include "environment/MessageBoxes.h"
#include "vulkan/VulkanContext.h"
#include "vulkan/VulkanInstanceSetup.h"
#include "vulkan/renderdata/InstanceBufferTable.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct BenchDevice {
    std::unique_ptr<VulkanInstanceSetup> instance;
    std::unique_ptr<VulkanContext> context;
    std::string name;
};

// One device for every benchmark of the run, made on first use.
VulkanContext* benchContext(std::string& name) {
    static BenchDevice device;
    static bool tried = false;
    if (!tried) {
        tried = true;
        if (!std::getenv("DISPLAY")) return nullptr;
        if (!std::getenv("XDG_RUNTIME_DIR")) {
            const std::string dir = "/tmp/vx-vulkan-bench-" + std::to_string(getuid());
            mkdir(dir.c_str(), 0700);
            setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
        }
        static int argc = 1;
        static char program[] = "vulkan_bench";
        static char* argv[] = {program, nullptr};
        // Never deleted: at static destruction Qt's own globals are already gone.
        new QGuiApplication(argc, argv);
        setMessageBoxPresenter([](MessageBoxKind, const std::string&, const std::string&, QWidget*) {});
        device.instance = std::make_unique<VulkanInstanceSetup>();
        if (!device.instance->create(false, true)) return nullptr;
        VkPhysicalDevice chosen = device.instance->choosePhysicalDevice(0, false);
        if (!chosen) chosen = device.instance->chooseFallbackSoftwareDevice(false);
        if (!chosen) return nullptr;
        PhysicalDeviceInfo& info = *device.instance->deviceInfo(chosen);
        VulkanOptions options;
        options.enablePipelineCache = false;
        device.context = std::make_unique<VulkanContext>(*device.instance, info, options);
        if (!device.context->createOffscreenDevice()) {
            device.context.reset();
            return nullptr;
        }
        device.name = std::string(info.name());
        std::atexit([] {
            if (device.context) device.context->destroyDevice();
            device.context.reset();
            if (device.instance) device.instance->destroyInstance();
        });
    }
    name = device.name;
    return device.context.get();
}

constexpr std::uint16_t kAtomList = 0;
constexpr std::uint16_t kBondList = 16;
constexpr std::uint16_t kBoxEdgeList = 24;
constexpr std::uint16_t kBoxCornerList = 32;

struct ListSize {
    std::uint16_t id;
    std::size_t records;
};

std::vector<ListSize> listsFor(std::size_t atoms) {
    return {{kAtomList, atoms}, {kBondList, atoms * 4 / 3}, {kBoxEdgeList, 12}, {kBoxCornerList, 8}};
}

void fill(InstanceBufferTable& table, const std::vector<ListSize>& lists) {
    for (const ListSize& list : lists) {
        std::vector<InstanceRecord>& records = *table.records(list.id);
        records.resize(list.records);
        for (std::size_t i = 0; i < records.size(); ++i) records[i].entityId = static_cast<std::uint32_t>(i);
    }
}

const auto everyListIsNew = [](std::uint16_t) { return true; };

double gpuBytes(const InstanceBufferTable& table) {
    double bytes = 0;
    for (std::uint16_t id = 0; id < kRenderListCount; ++id) {
        const GpuBuffer* b = table.buffer(id);
        if (b && b->buffer) bytes += static_cast<double>(b->size());
    }
    return bytes;
}

void report(benchmark::State& state, std::size_t atoms, const std::vector<ListSize>& lists, double seconds,
            std::size_t uploads, double gpuBytesNow, const std::string& device) {
    double uploaded = 0;
    for (const ListSize& list : lists) uploaded += static_cast<double>(list.records * sizeof(InstanceRecord));
    const double perUpload = seconds / static_cast<double>(uploads);
    state.counters["atoms"] = static_cast<double>(atoms);
    state.counters["upload_ms"] = perUpload * 1e3;
    state.counters["MB_per_s"] = uploaded / perUpload / 1e6;
    state.counters["uploaded_MB"] = uploaded / 1e6;
    state.counters["gpu_MB"] = gpuBytesNow / 1e6;
    state.counters["gpu_bytes_per_atom"] = gpuBytesNow / static_cast<double>(atoms);
    state.SetLabel(device);
}

// Every iteration a new table: each list's buffer, its culled copy and the blocks are made.
void FirstUpload(benchmark::State& state) {
    std::string device;
    VulkanContext* context = benchContext(device);
    if (!context) {
        state.SkipWithError("no display or no Vulkan device");
        return;
    }
    const auto atoms = static_cast<std::size_t>(state.range(0));
    const std::vector<ListSize> lists = listsFor(atoms);
    double seconds = 0;
    std::size_t uploads = 0;
    double made = 0;
    double derivedSeconds = 0;
    for (auto _ : state) {
        InstanceBufferTable table(*context);
        table.createInstanceBuffers();
        fill(table, lists);
        // uploadResults in its two parts, so the share of the culled copies shows.
        const auto start = std::chrono::steady_clock::now();
        for (const ListSize& list : lists) table.commitList(list.id);
        const auto listsDone = std::chrono::steady_clock::now();
        table.commitDerivedLists();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        derivedSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - listsDone).count();
        state.SetIterationTime(took.count());
        seconds += took.count();
        ++uploads;
        made = gpuBytes(table);
        // Before the next table: two at 10^6 atoms would not fit the software device's heap.
        table.destroy();
    }
    report(state, atoms, lists, seconds, uploads, made, device);
    state.counters["derived_ms"] = derivedSeconds / static_cast<double>(uploads) * 1e3;
}

// Times commit(table, lists) on one table filled and uploaded once: the lists keep their
// buffers from one iteration to the next.
template <class Commit>
void timeCommitsOfKeptLists(benchmark::State& state, Commit&& commit) {
    std::string device;
    VulkanContext* context = benchContext(device);
    if (!context) {
        state.SkipWithError("no display or no Vulkan device");
        return;
    }
    const auto atoms = static_cast<std::size_t>(state.range(0));
    const std::vector<ListSize> lists = listsFor(atoms);
    InstanceBufferTable table(*context);
    table.createInstanceBuffers();
    fill(table, lists);
    table.uploadResults(everyListIsNew);
    double seconds = 0;
    std::size_t uploads = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        commit(table, lists);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        seconds += took.count();
        ++uploads;
    }
    report(state, atoms, lists, seconds, uploads, gpuBytes(table), device);
    table.destroy();
}

// The same document rebuilt: every list delivers records of the sizes it had.
void UnchangedSizes(benchmark::State& state) {
    timeCommitsOfKeptLists(state, [](InstanceBufferTable& table, const std::vector<ListSize>&) {
        table.uploadResults(everyListIsNew);
    });
}

// A select or a lighting change: every list delivers its records again with the one changed
// record named, as the flag rewrite names it; the lists keep their buffers, so only that record
// is written (compare UnchangedSizes, which writes them whole). MB/s counts the whole lists.
void OneRecordChanged(benchmark::State& state) {
    timeCommitsOfKeptLists(state, [](InstanceBufferTable& table, const std::vector<ListSize>& lists) {
        for (const ListSize& list : lists) {
            std::vector<InstanceRecord>& records = *table.records(list.id);
            const std::size_t changed = records.size() / 2;
            records[changed].flags ^= 2;
            table.commitList(list.id, RecordSpan{changed, changed + 1});
        }
        table.commitDerivedLists();
    });
}

} // namespace

BENCHMARK(FirstUpload)->RangeMultiplier(10)->Range(1000, 1000000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(UnchangedSizes)->RangeMultiplier(10)->Range(1000, 1000000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(OneRecordChanged)->RangeMultiplier(10)->Range(1000, 1000000)->UseManualTime()->Unit(benchmark::kMillisecond);
