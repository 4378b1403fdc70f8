/*
 * Measures storing a whole-scene undo entry and restoring one, for structures of growing size.
 * Both benchmarks fill a structure with makeStructure() and drive its own undo history; the
 * payload size of a stored entry is reported beside the time. The undo benchmark depends on its
 * history keeping two entries, with the current position back on the second before each timed
 * call.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "../BenchCallbacks.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"

namespace {

// Atoms on a cubic grid, every second one bonded to its neighbour along x.
std::unique_ptr<Structure> makeStructure(std::int64_t atoms) {
    auto s = std::make_unique<Structure>(&benchCallbacks(), 0);
    const int side = static_cast<int>(std::ceil(std::cbrt(static_cast<double>(atoms))));
    // This placeholder never reaches a bond: atom 0 is even and creates none, and by atom 1 it has
    // been replaced.
    std::uint32_t previous = 0xFFFFFFFFu;
    for (std::int64_t i = 0; i < atoms; ++i) {
        const double x = static_cast<double>(i % side) * 1.5;
        const double y = static_cast<double>((i / side) % side) * 1.5;
        const double z = static_cast<double>(i / (side * side)) * 1.5;
        const std::uint32_t atom = s->atomManager.create(static_cast<std::uint8_t>(1 + i % 8), {x, y, z}, "A").entity;
        if (i % 2 == 1) s->bondManager.create(previous, atom, 1, BondCreateMode::Plain);
        previous = atom;
    }
    updateStructure(*s);
    return s;
}

void BM_PushWholeScene(benchmark::State& state) {
    auto s = makeStructure(state.range(0));
    UndoHistory& h = s->undoHistory;
    for (auto _ : state) {
        h.push(static_cast<std::uint16_t>(SnapshotKind::WholeScene), 0.0, true, false);
    }
    state.counters["atoms"] = static_cast<double>(state.range(0));
    state.counters["bytesPerEntry"] = static_cast<double>(h.entries.back().payload.size());
}

// Undo of [W0, W1]: one whole-scene restore each time, then Redo back onto W1.
void BM_UndoWholeScene(benchmark::State& state) {
    auto s = makeStructure(state.range(0));
    UndoHistory& h = s->undoHistory;
    // Two entries are needed, since undo from the second restores the first.
    h.push(static_cast<std::uint16_t>(SnapshotKind::WholeScene), 0.0, false, true);
    h.push(static_cast<std::uint16_t>(SnapshotKind::WholeScene), 0.0, true, false);
    for (auto _ : state) {
        h.undo();
        state.PauseTiming();
        // Index 1 is W1. Without this step the next pass would start on W0, with no earlier entry
        // to undo to.
        h.restore(1);
        state.ResumeTiming();
    }
    state.counters["atoms"] = static_cast<double>(state.range(0));
    state.counters["bytesPerEntry"] = static_cast<double>(h.entries.front().payload.size());
}

BENCHMARK(BM_PushWholeScene)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UndoWholeScene)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

