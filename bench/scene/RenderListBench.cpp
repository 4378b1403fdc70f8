/*
 * Times how the instance records of the atom and bond lists are made from a molecular crystal.
 * buildOnly gathers the ids once and times the build alone, gatherAndBuild times both steps, and
 * chunkedBuild splits the build over threads and joins the parts again. The small functions near
 * the end pick the list for each registered benchmark, and reportRecords derives time per entity
 * and per record from the sizes of the last run.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include "MolecularCrystal.h"
#include "environment/RendererOptions.h"
#include "scene/Structure.h"
#include "scene/renderdata/GatherTasks.h"
#include "scene/renderdata/RenderListBuilders.h"

namespace {

// The crystal is cached per size and shared between benchmarks, so a change made to it by one
// would show up in the others.
std::shared_ptr<Structure> crystal(std::size_t atoms) { return bench::molecularCrystal(atoms); }

// Per record and per entity: a two-coloured bond yields two records.
void reportRecords(benchmark::State& state, std::size_t entities, std::size_t records) {
    // This is the requested size; the crystal holds whole molecules of three atoms, so 1000 gives
    // 333 molecules, that is 999 atoms and 666 bonds.
    state.counters["atoms"] = static_cast<double>(state.range(0));
    state.counters["records"] = static_cast<double>(records);
    // The flags multiply the count by the iterations, divide by the time and invert the result,
    // which leaves time per entity: 1000 entities in 2 ms come out as 2 µs.
    state.counters["per_entity"] = benchmark::Counter(static_cast<double>(entities),
                                                      benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
    state.counters["per_record"] = benchmark::Counter(static_cast<double>(records),
                                                      benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}

// The build of one list from an already gathered id list, into a vector whose capacity
// survives between runs as a render-list job's does.
void buildOnly(benchmark::State& state, std::uint16_t listId) {
    auto s = crystal(static_cast<std::size_t>(state.range(0)));
    const RendererOptions options;
    // Gathered before the loop, so that its cost stays out of the measured time.
    const auto ids = gatherRenderList(listId, s, options);
    std::vector<InstanceRecord> out;
    for (auto _ : state) {
        buildRenderList(listId, s, ids, out);
        benchmark::DoNotOptimize(out.data());
    }
    reportRecords(state, ids.size(), out.size());
}

// Gather and build together: what one render-list job does.
void gatherAndBuild(benchmark::State& state, std::uint16_t listId) {
    auto s = crystal(static_cast<std::size_t>(state.range(0)));
    const RendererOptions options;
    std::vector<InstanceRecord> out;
    std::size_t entities = 0;
    for (auto _ : state) {
        const auto ids = gatherRenderList(listId, s, options);
        buildRenderList(listId, s, ids, out);
        // The id list ends with each run, so its size is saved here for the report after the loop.
        entities = ids.size();
        benchmark::DoNotOptimize(out.data());
    }
    reportRecords(state, entities, out.size());
}

// The builders take spans, so a caller can split a big list over threads and merge the
// parts in entity order; this is that split on four plain threads, merge included.
void chunkedBuild(benchmark::State& state, RenderListKind kind) {
    auto s = crystal(static_cast<std::size_t>(state.range(0)));
    const RendererOptions options;
    const std::uint16_t listId = renderListId(kind, 0);
    const auto ids = gatherRenderList(listId, s, options);
    constexpr std::size_t kChunks = 4;
    // The parts live outside the loop, so each keeps its capacity from run to run. A thread writes
    // to its own part alone, which is why no lock is needed.
    std::vector<std::vector<InstanceRecord>> parts(kChunks);
    std::vector<InstanceRecord> out;
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (std::size_t c = 0; c < kChunks; ++c) {
            // The chunk number is captured by value because the loop goes on changing c while the
            // thread runs; the rest is captured by reference and outlives the join.
            threads.emplace_back([&, c] {
                // Neighbouring chunks share a boundary, so no id is lost or built twice even when
                // the count does not divide by four: 10 ids give the ranges 0-2, 2-5, 5-7 and
                // 7-10, ends excluded.
                const std::size_t begin = ids.size() * c / kChunks, end = ids.size() * (c + 1) / kChunks;
                parts[c].clear();
                renderListBuilder(kind)(*s, std::span(ids).subspan(begin, end - begin), true, parts[c]);
            });
        }
        // All threads must be done before the parts are read, and destroying a thread that was not
        // joined would end the program.
        for (auto& t : threads) t.join();
        out.clear();
        // Appending the parts by chunk number keeps the order of the id list, whichever thread
        // finishes first.
        for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
        benchmark::DoNotOptimize(out.data());
    }
    reportRecords(state, ids.size(), out.size());
}

void AtomListBuild(benchmark::State& state) { buildOnly(state, renderListId(RenderListKind::Atoms, 0)); }
void AtomListGatherAndBuild(benchmark::State& state) { gatherAndBuild(state, renderListId(RenderListKind::Atoms, 0)); }
void BondListBuild(benchmark::State& state) { buildOnly(state, renderListId(RenderListKind::Bonds, 0)); }
void BondListGatherAndBuild(benchmark::State& state) { gatherAndBuild(state, renderListId(RenderListKind::Bonds, 0)); }

void AtomListBuildInFourChunks(benchmark::State& state) { chunkedBuild(state, RenderListKind::Atoms); }
void BondListBuildInFourChunks(benchmark::State& state) { chunkedBuild(state, RenderListKind::Bonds); }

}  // namespace

BENCHMARK(AtomListBuild)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(AtomListGatherAndBuild)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BondListBuild)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BondListGatherAndBuild)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);
// Wall-clock time is used because the work runs on other threads; the CPU time of the calling
// thread would mostly miss it.
BENCHMARK(AtomListBuildInFourChunks)->RangeMultiplier(10)->Range(100000, 1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BondListBuildInFourChunks)->RangeMultiplier(10)->Range(100000, 1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
