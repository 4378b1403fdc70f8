#include <benchmark/benchmark.h>

#include <array>
#include <memory>

#include "../scene/HeapInUse.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/operations/BondDetermination.h"
#include "scene/reference/ElementTables.h"

namespace {

// The glycine of bench/io/glycine.xyz, one molecule per 7 × 5.5 × 4.5 Å cell, as the load
// benchmarks' supercells place it, but as a structure without a cell: the bond pass alone.
struct GlycineAtom {
    std::uint8_t element;
    double x, y, z;
};
constexpr GlycineAtom kGlycine[] = {{6, 0.0, 0.0, 0.0},     {6, 1.52, 0.0, 0.0},      {8, 2.15, 1.05, 0.0},
                                    {8, 2.15, -1.15, 0.0},  {1, 3.1, -1.0, 0.0},      {7, -0.5, -1.37, 0.0},
                                    {1, -0.36, 0.51, 0.89}, {1, -0.36, 0.51, -0.89}, {1, -1.51, -1.4, 0.0},
                                    {1, -0.17, -1.85, 0.83}};

std::unique_ptr<Structure> glycineBlock(std::size_t sites) {
    auto s = std::make_unique<Structure>(nullptr, kNoDefaultView | kNoDefaultLights);
    const std::size_t molecules = sites / 10;
    std::size_t side = 1;
    while (side * side * side < molecules) ++side;
    std::size_t made = 0;
    for (std::size_t i = 0; i < side && made < molecules; ++i)
        for (std::size_t j = 0; j < side && made < molecules; ++j)
            for (std::size_t k = 0; k < side && made < molecules; ++k, ++made)
                for (const GlycineAtom& a : kGlycine)
                    s->atomManager.create(a.element, {7.0 * double(i) + a.x, 5.5 * double(j) + a.y, 4.5 * double(k) + a.z},
                                          std::string(elementSymbol(a.element)));
    updateStructure(*s);
    return s;
}

// Each run finds the bonds of a fresh structure, so no deletion of earlier bonds is timed.
void BondsAlone(benchmark::State& state) {
    const auto sites = static_cast<std::size_t>(state.range(0));
    std::size_t bonds = 0;
    double bytes = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<Structure> s = glycineBlock(sites);
        const Scene::BondDeterminationSettings settings = *s->bondDeterminationSettings();
        const double before = heapInUse();
        state.ResumeTiming();
        determineStructureBonds(*s, settings, 1, 0);
        state.PauseTiming();
        ApplyPendingUpdate{}.execute(*s);
        bytes = heapInUse() - before;
        bonds = s->entityLists.copy(&EntityListCache::bonds).size();
        s.reset();
        state.ResumeTiming();
    }
    state.counters["atoms"] = static_cast<double>(sites);
    state.counters["bonds"] = static_cast<double>(bonds);
    // The registry's share and the bond lists', per bond kept after the pass.
    state.counters["bytes_per_bond"] = bonds > 0 ? bytes / static_cast<double>(bonds) : 0.0;
}

}  // namespace

BENCHMARK(BondsAlone)->Arg(100000)->Arg(1000000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
