#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "../scene/MolecularCrystal.h"
#include "environment/RendererOptions.h"
#include "vulkan/renderdata/RenderDataPreparation.h"

#include <QLoggingCategory>

namespace {

// A view's preparation over the generated crystal, its jobs run once so that every
// vector already has its capacity, as in a view that shows an unchanged document.
struct PreparedView {
    explicit PreparedView(std::size_t atoms) : structure(bench::molecularCrystal(atoms)) {
        // Each upload's record counts would fill the output.
        QLoggingCategory::setFilterRules(QStringLiteral("Vexoral.VLK.debug=false"));
        preparation.build();
        preparation.setStructure(structure);
        preparation.startAllJobs();
        preparation.uploadResults({});
    }
    std::shared_ptr<Structure> structure;
    RendererOptions options; // transparency off: every entity in the opaque lists
    RenderDataPreparation preparation{options};
};

void perRecord(benchmark::State& state, std::size_t records) {
    state.counters["atoms"] = static_cast<double>(state.range(0));
    state.counters["records"] = static_cast<double>(records);
    state.counters["per_record"] = benchmark::Counter(
        static_cast<double>(records), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// All 24 jobs of one view started together on the global pool, until the last finished.
void AllJobsOnPool(benchmark::State& state) {
    PreparedView view(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        view.preparation.startAllJobs();
        view.preparation.waitIdle();
    }
    view.preparation.uploadResults({});
    std::size_t total = 0;
    for (const std::uint16_t id : RenderListGroups::kAll) {
        const std::size_t n = view.preparation.committedCount(id);
        total += n;
        if (n != 0) state.counters["list" + std::to_string(id)] = static_cast<double>(n);
    }
    perRecord(state, total);
}

// One list's job (gather and build, big lists split over the pool's idle threads).
void OneJobOnPool(benchmark::State& state) {
    PreparedView view(static_cast<std::size_t>(state.range(0)));
    const auto id = static_cast<std::uint16_t>(state.range(1));
    for (auto _ : state) {
        view.preparation.startJob(id);
        view.preparation.waitIdle();
    }
    view.preparation.uploadResults({});
    perRecord(state, view.preparation.committedCount(id));
    state.counters["entities"] = static_cast<double>(view.preparation.job(id)->entityIds().size());
}

} // namespace

BENCHMARK(AllJobsOnPool)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
// Atoms, bonds, box edges and corners.
BENCHMARK(OneJobOnPool)
    ->ArgsProduct({{1000, 10000, 100000, 1000000}, {0, 16, 24, 32}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
