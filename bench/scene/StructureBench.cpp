/*
 * Measures what a structure costs to fill and to keep up to date. filledStructure places the atoms
 * on a grid; one benchmark times that creation with the first update and also records heap growth,
 * while the other two start from an updated structure and time a full or a selection-only rebuild.
 * Each rebuild run first marks what has changed and then applies the pending update.
 */
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "HeapInUse.h"
#include "BenchCallbacks.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"

namespace {

std::unique_ptr<Structure> filledStructure(std::size_t atoms) {
    auto s = std::make_unique<Structure>(&benchCallbacks(), 0);
    for (std::size_t i = 0; i < atoms; ++i) {
        // Elements run from 1 to 100 in step with the x position, so atom 250 has z = 51 and x =
        // 50.
        const std::uint8_t z = static_cast<std::uint8_t>(1 + i % 100);
        s->atomManager.create(z, {double(i % 100), double(i / 100 % 100), double(i / 10000)}, "Atom");
    }
    return s;
}

// Creating the atoms with all their components, then the one list rebuild that follows.
void CreateAtomsAndRebuild(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    double bytesPerAtom = 0.0;
    for (auto _ : state) {
        const double before = heapInUse();
        auto s = filledStructure(n);
        updateStructure(*s);
        // Growth since before the structure was made, shared out over its atoms. The value of the
        // last run is reported, and it is 0 where heapInUse has no glibc to ask.
        bytesPerAtom = (heapInUse() - before) / static_cast<double>(n);
        benchmark::DoNotOptimize(s->entityLists.atoms.data());
        state.PauseTiming();
        // The structure is destroyed while the timer is paused, so that freeing it is not
        // measured, and before the next run takes its heap reading.
        s.reset();
        state.ResumeTiming();
    }
    state.counters["atoms"] = static_cast<double>(n);
    state.counters["per_atom"] = benchmark::Counter(static_cast<double>(n),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
    state.counters["bytes_per_atom"] = bytesPerAtom;
}

// A full rebuild of an unchanged structure: sorts and refills every list in place.
void RebuildLists(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    auto s = filledStructure(n);
    // The first update runs outside the loop, so the timed runs do not include the work left over
    // from creating the atoms.
    updateStructure(*s);
    for (auto _ : state) {
        // The request has to come first in each run, as the update applied by the previous run has
        // already dealt with the earlier one.
        RequestUpdate{3}.execute(*s);
        ApplyPendingUpdate{}.execute(*s);
    }
    state.counters["atoms"] = static_cast<double>(n);
    state.counters["per_atom"] = benchmark::Counter(static_cast<double>(n),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

// A selection-only rebuild: the cheap path every click takes.
void RebuildSelection(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    auto s = filledStructure(n);
    updateStructure(*s);
    for (auto _ : state) {
        // Only the selection is marked, in contrast to RebuildLists, so the difference between the
        // two shows what the narrower update saves.
        s->entityLists.markSelectionChanged();
        ApplyPendingUpdate{}.execute(*s);
    }
    state.counters["atoms"] = static_cast<double>(n);
    state.counters["per_atom"] = benchmark::Counter(static_cast<double>(n),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(CreateAtomsAndRebuild)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(RebuildLists)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(RebuildSelection)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);
