// GPU time of ambient occlusion by quality, with and without blur, of FXAA, and of the
// composite by outline width, at 1280 x 800 on a generated crystal. Needs a display for
// Vulkan (xvfb-run -a).
#include "SceneBench.h"

#include "environment/RendererSettings.h"
#include "scene/EntityHandle.h"
#include "vulkan/Viewport.h"
#include "vulkan/renderer/PassTimestamps.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

void setEffects(std::int32_t quality, bool blur) {
    RendererSettings& settings = RendererSettings::instance();
    settings.setOption(RendererOption::LOD, true);
    settings.renderGraphSettings.setAmbientOcclusionQuality(quality, settings);
    settings.setOption(RendererOption::AmbientOcclusionBlur, blur);
}

// The least GPU time over the frames run of the marks given (the FXAA filter is timed
// under "final").
void timeEffects(benchmark::State& state, std::int32_t quality, bool blur, bool fxaa) {
    setEffects(quality, blur);
    scenebench::Bench bench;
    if (!bench.open(static_cast<std::size_t>(state.range(0)), nullptr)) {
        state.SkipWithError("no Vulkan device or view");
        return;
    }
    if (std::shared_ptr<Viewport> viewport = bench.binding->viewport.lock()) viewport->viewState.words[22] = fxaa ? 1 : 0;
    scenebench::FastestPasses fastest;
    const bool timed = scenebench::timeFrames(state, bench, fastest);
    state.counters["atoms"] = static_cast<double>(state.range(0));
    if (!timed) return;
    state.counters["occlusion_ms"] = fastest.pass[PassTimestamps::Occlusion];
    state.counters["composite_ms"] = fastest.pass[PassTimestamps::Composite];
    state.counters["final_ms"] = fastest.pass[PassTimestamps::Final];
    setEffects(2, true);
}

// The least GPU time of the composite with the camera's outlines `outline` pixels wide; the
// lit share of the view grows with the atom count.
void Composite(benchmark::State& state) {
    setEffects(0, false);
    scenebench::Bench bench;
    if (!bench.open(static_cast<std::size_t>(state.range(0)), nullptr)) {
        state.SkipWithError("no Vulkan device or view");
        return;
    }
    CameraHandle(bench.shown.get(), bench.binding->camera).setOutlineWidth(static_cast<std::uint32_t>(state.range(1)));
    scenebench::FastestPasses fastest;
    const bool timed = scenebench::timeFrames(state, bench, fastest);
    state.counters["atoms"] = static_cast<double>(state.range(0));
    state.counters["outline"] = static_cast<double>(state.range(1));
    if (timed) state.counters["composite_ms"] = fastest.pass[PassTimestamps::Composite];
}

// The least GPU time of the composite and the final pass with the camera's colour filter
// `filter` and gamma `gamma` / 10, FXAA off or on: a filter or gamma makes the final pass run
// where the composite would write the view's image itself.
void Perception(benchmark::State& state) {
    setEffects(0, false);
    scenebench::Bench bench;
    if (!bench.open(static_cast<std::size_t>(state.range(0)), nullptr)) {
        state.SkipWithError("no Vulkan device or view");
        return;
    }
    CameraHandle camera(bench.shown.get(), bench.binding->camera);
    camera.setColorFilter(static_cast<std::uint32_t>(state.range(1)));
    camera.setGamma(static_cast<float>(state.range(2)) / 10.0f);
    if (std::shared_ptr<Viewport> viewport = bench.binding->viewport.lock())
        viewport->viewState.words[22] = state.range(3) != 0 ? 1 : 0;
    scenebench::FastestPasses fastest;
    const bool timed = scenebench::timeFrames(state, bench, fastest);
    state.counters["atoms"] = static_cast<double>(state.range(0));
    if (!timed) return;
    state.counters["composite_ms"] = fastest.pass[PassTimestamps::Composite];
    state.counters["final_ms"] = fastest.pass[PassTimestamps::Final];
}

} // namespace

BENCHMARK(Perception)
    ->ArgsProduct({{10000}, {0, 7}, {10, 20}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->UseRealTime();
BENCHMARK(Composite)->ArgsProduct({{1000, 100000}, {0, 1, 3}})->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK_CAPTURE(timeEffects, OcclusionOff, 0, false, false)->Arg(10000)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK_CAPTURE(timeEffects, Occlusion1, 1, false, false)->Arg(10000)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK_CAPTURE(timeEffects, Occlusion1Blur, 1, true, false)->Arg(10000)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK_CAPTURE(timeEffects, Occlusion2, 2, false, false)->Arg(10000)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK_CAPTURE(timeEffects, Occlusion2Blur, 2, true, false)->Arg(15)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK_CAPTURE(timeEffects, Occlusion3, 3, false, false)->Arg(10000)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK_CAPTURE(timeEffects, Occlusion3Blur, 3, true, false)->Arg(10000)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK_CAPTURE(timeEffects, FxaaOff, 0, false, false)->Arg(10000)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK_CAPTURE(timeEffects, FxaaOn, 0, false, true)->Arg(15)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
