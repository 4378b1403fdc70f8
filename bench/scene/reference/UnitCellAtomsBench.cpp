/*
 * Measures how long generateUnitCellAtoms() takes to expand an asymmetric unit. Each pass builds a
 * structure with the timer paused, applies the pending update, times the single expansion call,
 * and pauses again to count the result and destroy the structure. The count then turns the total
 * time into a time per generated atom.
 */
#include <benchmark/benchmark.h>

#include <mutex>
#include <random>

#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/components/AtomComponents.h"
#include "scene/reference/UnitCell.h"
#include "scene/reference/UnitCellAtoms.h"

namespace {

// An asymmetric unit of n atoms on general positions of F m -3 m (192 operators),
// expanded into its unit-cell atoms. Prints the time per generated atom.
void BM_GenerateUnitCellAtoms(benchmark::State& state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    std::size_t generated = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto s = std::make_unique<Structure>(nullptr, kNoDefaultView | kNoDefaultLights);
        *s->unitCellContext() = Scene::UnitCellContext(22500, 40.0, 40.0, 40.0, 90, 90, 90);
        // The fixed seed is set anew in each pass, so every pass gets the same coordinates.
        std::mt19937 random(7);
        // Inside the asymmetric unit 0 < z < y < x < 1/2, away from its special planes.
        std::uniform_real_distribution<double> u(0.02, 0.48);
        for (std::uint32_t k = 1; k <= n; ++k) {
            double x = u(random), y = u(random), z = u(random);
            // Three compare-and-swap steps sort the values so that x is largest: 0.1, 0.3, 0.4
            // becomes 0.3, 0.1, 0.4, then 0.3, 0.4, 0.1, then 0.4, 0.3, 0.1.
            if (y > x) std::swap(x, y);
            if (z > y) std::swap(y, z);
            if (y > x) std::swap(x, y);
            const AtomHandle h = s->atomManager.create(6, {0, 0, 0}, "C", AtomKind::AsymmetricUnit);
            std::unique_lock lock(s->registryMutex);
            AtomHandle(s.get(), h.entity).setFractionalCoordinate({x, y + 1e-3, z + 2e-3});
            s->registry.emplaceOrReplace<Scene::AtomIDComponent>(toEntity(h.entity),
                Scene::AtomIDComponent{static_cast<std::int32_t>(k), static_cast<std::int32_t>(k)});
        }
        ApplyPendingUpdate{}.execute(*s);
        state.ResumeTiming();

        generateUnitCellAtoms(*s);

        state.PauseTiming();
        generated = s->entityLists.copy(&EntityListCache::unitCellAtoms).size();
        // Destroyed while the timer is paused, so freeing the atoms is not measured.
        s.reset();
        state.ResumeTiming();
    }
    state.counters["asymmetric_unit_atoms"] = static_cast<double>(n);
    state.counters["generated_atoms"] = static_cast<double>(generated);
    // The rate flag multiplies by the iterations and divides by the time; the invert flag turns
    // this into seconds per atom, so 2 s for a million atoms shows as 2 microseconds.
    state.counters["time_per_generated_atom"] =
        benchmark::Counter(static_cast<double>(generated), benchmark::Counter::kIsIterationInvariantRate |
                                                               benchmark::Counter::kInvert);
}

BENCHMARK(BM_GenerateUnitCellAtoms)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
