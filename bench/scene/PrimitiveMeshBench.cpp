#include <benchmark/benchmark.h>

#include "scene/renderdata/MeshStore.h"
#include "scene/renderdata/PrimitiveMeshes.h"

namespace {

// The renderer's start-up cost of the built-in meshes; range(0) is the quality, range(1)
// whether the half-precision formats are used.
void BM_BuildPrimitiveMeshes(benchmark::State& state) {
    const auto quality = static_cast<std::uint32_t>(state.range(0));
    const bool float16 = state.range(1) != 0;
    MeshStore store;
    for (auto _ : state) {
        buildPrimitiveMeshes(store, quality, float16);
        benchmark::DoNotOptimize(store.cylinderSegmentCounts);
    }
    std::size_t bytes = 0;
    std::size_t indices = 0;
    for (std::uint32_t s = 0; s < kMeshSetCount; ++s) {
        bytes += store.vertexBytes(s).size();
        indices += store.indices(s).size();
    }
    state.counters["vertexBytes"] = static_cast<double>(bytes);
    state.counters["indices"] = static_cast<double>(indices);
}

BENCHMARK(BM_BuildPrimitiveMeshes)
    ->ArgsProduct({{1, 2, 3, 4}, {0, 1}})
    ->ArgNames({"quality", "float16"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
