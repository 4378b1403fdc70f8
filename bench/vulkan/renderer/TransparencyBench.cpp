// GPU time of a frame whose atoms overlap, drawn opaque and then half transparent, at
// 1280 x 800: what the transparent sequence and its resolve in the composite add. Needs a
// display for Vulkan (xvfb-run -a).
#include "SceneBench.h"

#include "environment/RendererSettings.h"
#include "scene/EntityHandle.h"
#include "scene/EntityListCache.h"
#include "vulkan/AlphaBuffer.h"
#include "vulkan/renderer/PassTimestamps.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

// Atoms of 2.5 Å on the crystal's 3 Å grid, so that neighbours overlap on screen.
void overlappingAtoms(benchmark::State& state, bool transparent) {
    RendererSettings& settings = RendererSettings::instance();
    settings.setOption(RendererOption::LOD, true);
    settings.setOption(RendererOption::AmbientOcclusion, false);
    settings.vulkanSettings.alphaBufferSize = 64;
    scenebench::Bench bench;
    const auto prepare = [transparent](Structure& s) {
        for (std::uint32_t atom : s.entityLists.copy(&EntityListCache::visibleAtoms)) {
            AtomHandle handle(&s, atom);
            handle.setAtomRadius(2.5f);
            if (transparent) handle.setColor({0.2f, 0.4f, 1.0f, 0.5f});
        }
    };
    if (!bench.open(static_cast<std::size_t>(state.range(0)), nullptr, prepare)) {
        state.SkipWithError("no Vulkan device or view");
        return;
    }
    scenebench::FastestPasses fastest;
    const bool timed = scenebench::timeFrames(state, bench, fastest);
    state.counters["atoms"] = static_cast<double>(state.range(0));
    state.counters["nodes"] = static_cast<double>(bench.scene->alphaBuffer().usedNodes);
    if (!timed) return;
    state.counters["gpu_frame_ms"] = fastest.total;
    state.counters["scene_ms"] = fastest.pass[PassTimestamps::Opaque];
    state.counters["composite_ms"] = fastest.pass[PassTimestamps::Composite];
}

} // namespace

BENCHMARK_CAPTURE(overlappingAtoms, Opaque, false)->Arg(1000)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK_CAPTURE(overlappingAtoms, HalfTransparent, true)->Arg(1000)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
