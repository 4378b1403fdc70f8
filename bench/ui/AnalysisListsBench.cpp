/*
 * Times the data work behind the analysis windows without drawing a frame: rebuilding and sorting
 * the atom and bond rows, and computing a powder pattern. The list benchmarks build a structure,
 * copy its entity list once and feed that same copy to the layer in each pass. The powder
 * benchmark needs no structure, as it fills the input record directly and calls compute() on its
 * own thread.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scene/Structure.h"
#include "scene/StructureCallbacks.h"
#include "scene/StructureUpdate.h"
#include "scene/KindManagers.h"
#include "scene/reference/UnitCell.h"
#include "ui/analysis/AtomListWindow.h"
#include "ui/analysis/BondListWindow.h"
#include "ui/analysis/PowderPatternWindow.h"

namespace {

const StructureCallbacks& callbacks() {
    static const StructureCallbacks c = [] {
        StructureCallbacks r;
        r.elementColor = [](std::uint8_t z) { return std::array<float, 4>{z / 128.0f, 0.5f, 0.5f, 1.0f}; };
        r.displayRadius = [](std::uint8_t z) { return 0.2 + z * 0.01; };
        r.elementMass = [](std::uint8_t z) { return 2.0 * z; };
        return r;
    }();
    return c;
}

std::unique_ptr<Structure> atoms(std::size_t n) {
    auto s = std::make_unique<Structure>(&callbacks(), 0);
    // Atoms fill layers of 100 by 100, so atom 12345 sits at (45, 23, 1). Multiplying by the prime
    // 7919 modulo n scatters the labels, and none repeats unless n is a multiple of 7919; the
    // label sort thus starts from unordered rows.
    for (std::size_t i = 0; i < n; ++i)
        s->atomManager.create(static_cast<std::uint8_t>(1 + i % 100), {double(i % 100), double(i / 100 % 100), double(i / 10000)},
                              "A" + std::to_string((i * 7919) % n));
    updateStructure(*s);
    return s;
}

// A change of the atoms: the rows rebuilt from the list and sorted by label, descending.
void AtomListRebuildAndSort(benchmark::State& state) {
    auto s = atoms(static_cast<std::size_t>(state.range(0)));
    const std::vector<std::uint32_t> source = s->entityLists.copy(&EntityListCache::atoms);
    ImGuiLayerAtoms layer(nullptr);
    for (auto _ : state) {
        // Marked again in every pass, so each one stands for a fresh change of the atoms.
        layer.rowsDirty = true;
        layer.rebuildRows(*s, source);
        layer.sortRows(*s, {{0, false}}, true);
        benchmark::DoNotOptimize(layer.rows.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(AtomListRebuildAndSort)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same for bonds: n bonds along a chain of n + 1 atoms, sorted by length, then label.
void BondListRebuildAndSort(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    auto s = atoms(n + 1);
    const std::vector<std::uint32_t> ids = s->entityLists.copy(&EntityListCache::atoms);
    std::vector<BondRequest> requests(n);
    // Bond i joins atoms i and i + 1, so the last request reads ids[n]; this is why n + 1 atoms
    // are made.
    for (std::size_t i = 0; i < n; ++i) requests[i] = BondRequest{ids[i], ids[i + 1], 1};
    s->bondManager.createPlain(requests);
    // The change is marked after the bonds exist and before the update, and the bond list is
    // copied only after both.
    s->entityLists.markStructureChanged();
    updateStructure(*s);
    const std::vector<std::uint32_t> source = s->entityLists.copy(&EntityListCache::bonds);
    ImGuiLayerBonds layer(nullptr);
    for (auto _ : state) {
        layer.rowsDirty = true;
        layer.rebuildRows(*s, source);
        // Most bonds have length 1, as only the step from one row of 100 atoms to the next is
        // longer. The label key therefore decides most of the order.
        layer.sortRows(*s, {{3, true}, {2, true}});
        benchmark::DoNotOptimize(layer.rows.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BondListRebuildAndSort)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The powder pattern's whole chain at step 0.01 for 368 atoms in a 15 Å P1 cell: the
// work the window hands to its worker thread.
void PowderPatternComputation(benchmark::State& state) {
    ImGuiLayerPXRD::Input input;
    input.cell = std::make_shared<Scene::UnitCellContext>(100, 15.0, 15.5, 16.0, 90, 95, 90);
    input.parameters.twoThetaStep = 0.01;
    for (int i = 0; i < 368; ++i) {
        // Subtracting the integer part keeps the fraction, so i = 2 gives 1.236 - 1 = 0.236 for x.
        // As i is never negative, each coordinate lies in the range from 0 up to but not including
        // 1.
        input.atoms.push_back({(i * 0.618) - int(i * 0.618), (i * 0.414) - int(i * 0.414), (i * 0.732) - int(i * 0.732), 1.0});
        // One set of coefficients is added per atom, so both lists share the same index; the
        // elements cycle through 6, 7 and 8.
        input.coefficients.push_back(lookupFormFactor(static_cast<std::uint8_t>(6 + i % 3), 0));
    }
    for (auto _ : state) {
        const ImGuiLayerPXRD::Output out = ImGuiLayerPXRD::compute(input, nullptr);
        benchmark::DoNotOptimize(out.pattern.profile.data());
        state.counters["families"] = double(out.pattern.mergedReflections.size());
    }
}
BENCHMARK(PowderPatternComputation)->Unit(benchmark::kMillisecond);

}  // namespace
