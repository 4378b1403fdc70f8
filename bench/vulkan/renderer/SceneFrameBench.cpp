// Scene renderer frame times on generated molecular crystals (water-like molecules with
// bonds and a cell box) at 1280 x 800, offscreen on whatever device the machine has; the
// host's recordFrame time and exports too. Needs a display for Vulkan (xvfb-run -a).
#include "SceneBench.h"

#include "appcore/StructureList.h"
#include "commands/CameraJobs.h"
#include "environment/RendererSettings.h"
#include "platform/ProcessInfo.h"
#include "scene/EntityHandle.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/camera/CameraReset.h"
#include "vulkan/Viewport.h"
#include "vulkan/ViewportManager.h"
#include "vulkan/ViewportRegistry.h"
#include "vulkan/VulkanContext.h"
#include "vulkan/VulkanInstanceSetup.h"
#include "vulkan/renderdata/GpuMeshStore.h"
#include "vulkan/renderer/OffscreenRenderer.h"
#include "vulkan/renderer/SceneRenderer.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThreadPool>
#include <QVulkanDeviceFunctions>

#include <benchmark/benchmark.h>


#include <array>
#include <cmath>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using scenebench::Bench;

void setLevelsOfDetail(bool on) {
    RendererSettings::instance().setOption(RendererOption::LOD, on);
    RendererSettings::instance().setOption(RendererOption::AmbientOcclusion, false);
}

// The view as the program shows it in a 1280 x 800 window with its default layout, and
// the screen effects it draws by default: with the program's document in it, what the
// on-screen frame adds to this frame is the interface and the present.
constexpr VkExtent2D kOnScreenView{666, 660};
constexpr std::int32_t kDefaultOcclusionQuality = 2;
// The program's timed frames turn the view this much about the vertical, each frame.
constexpr float kDegreesPerFrame = 2.0f;

// The default screen effects a frame as on screen can leave out, so that the CPU time each
// costs shows as the difference to the frame with all of them.
enum class Without { Nothing, Occlusion, Blur, Fxaa, Effects };

void setDefaultEffects(Without without = Without::Nothing) {
    RendererSettings& settings = RendererSettings::instance();
    settings.setOption(RendererOption::LOD, true);
    settings.renderGraphSettings.setAmbientOcclusionQuality(kDefaultOcclusionQuality, settings);
    settings.setOption(RendererOption::AmbientOcclusionBlur, without != Without::Blur);
    if (without == Without::Occlusion || without == Without::Effects)
        settings.setOption(RendererOption::AmbientOcclusion, false);
}

// The time the software device's raster threads (llvmpipe-N, which run the fragment work) have
// been on a CPU so far, in milliseconds, from the kernel's account of each thread: unlike the
// passes' timestamps, a busy machine that keeps them waiting does not add to it. 0 elsewhere.
double rasterThreadsCpuMs() {
    double ns = 0.0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (!std::getline(comm, name) || name.rfind("llvmpipe-", 0) != 0) continue;
        std::ifstream schedstat(task.path() / "schedstat");
        double onCpu = 0.0;
        if (schedstat >> onCpu) ns += onCpu;
    }
    return ns * 1e-6;
}

// Frames per second, the least wall time of a frame, the process's CPU time per frame and that
// of the device's raster threads, the host's recordFrame time per view, and the GPU time of
// each pass (its least over the frames run, so a busy machine shows what the pass needs).
// `asOnScreen`: the document the program shows for the same XYZ file (its element data,
// bonds, background and reference axes), its view size and default screen effects (FXAA
// included), the view turning every frame as in the program's own timing; else the
// bench's own crystal at 1280 x 800, standing still, without occlusion and FXAA.
void SceneFrame(benchmark::State& state, bool lod, bool asOnScreen, Without without = Without::Nothing) {
    if (asOnScreen) setDefaultEffects(without);
    else setLevelsOfDetail(lod);
    Bench bench;
    if (!bench.open(static_cast<std::size_t>(state.range(0)), nullptr, {},
                    asOnScreen ? kOnScreenView : VkExtent2D{1280, 800}, asOnScreen)) {
        state.SkipWithError("no Vulkan device or view");
        return;
    }
    if (std::shared_ptr<Viewport> viewport = bench.binding->viewport.lock())
        viewport->viewState.words[ViewState::kFxaaWord] =
            asOnScreen && without != Without::Fxaa && without != Without::Effects ? 1 : 0;
    // As on screen, every frame turns the view by the job the program's timing runs.
    const auto turn = [&] {
        if (!asOnScreen) return;
        const RotateViewEvent event{{{bench.shown}, bench.binding->camera}, kDegreesPerFrame, {0.0f, -1.0f, 0.0f}};
        runCameraJob(event, [&](CameraHandle& camera) { applyCameraJob(camera, event); });
    };
    double record = 0.0;
    double fastestFrame = 1e300;
    std::int64_t frames = 0;
    const double cpuBefore = Platform::processCpuSeconds();
    const double rasterBefore = rasterThreadsCpuMs();
    for (auto _ : state) {
        double ms = 0.0;
        QElapsedTimer wall;
        wall.start();
        turn();
        if (!bench.frame(&ms)) {
            state.SkipWithError("a frame failed");
            break;
        }
        fastestFrame = std::min(fastestFrame, static_cast<double>(wall.nsecsElapsed()) * 1e-6);
        record += ms;
        ++frames;
    }
    const double cpuSeconds = Platform::processCpuSeconds() - cpuBefore;
    const double rasterMs = rasterThreadsCpuMs() - rasterBefore;
    // Each timestamp waits for all work before it, which slows the software device's frame by
    // a third: the passes are timed in frames of their own, after the timed loop.
    constexpr int kTimestampFrames = 12;
    scenebench::FastestPasses fastest;
    const bool timed = frames > 0 && bench.scene->passTimestamps().enable();
    for (int i = 0; timed && i < kTimestampFrames; ++i) {
        turn();
        if (!bench.frame()) break;
        fastest.add(bench.scene->passTimestamps().read());
    }
    bench.scene->passTimestamps().destroy();
    state.counters["atoms"] = static_cast<double>(state.range(0));
    state.counters["samples"] = static_cast<double>(bench.scene->sampleCount());
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    if (frames > 0) {
        state.counters["recordFrame_ms"] = record / static_cast<double>(frames);
        state.counters["least_frame_ms"] = fastestFrame;
        state.counters["cpu_ms_per_frame"] = 1e3 * cpuSeconds / static_cast<double>(frames);
        state.counters["raster_cpu_ms_per_frame"] = rasterMs / static_cast<double>(frames);
    }
    if (timed) {
        for (std::size_t i = 0; i < fastest.pass.size(); ++i)
            state.counters[std::string("gpu_") + std::string(PassTimestamps::kNames[i])] = fastest.pass[i];
    }
    setLevelsOfDetail(true);
}

// Initialize of the renderer: the first in the process (cold) and a later one (warm).
void Initialize(benchmark::State& state) {
    setLevelsOfDetail(true);
    for (auto _ : state) {
        Bench bench;
        double ms = 0.0;
        if (!bench.open(1000, &ms)) {
            state.SkipWithError("no Vulkan device or view");
            break;
        }
        state.SetIterationTime(ms * 1e-3);
    }
}

void Export(benchmark::State& state) {
    setLevelsOfDetail(true);
    Bench bench;
    if (!bench.open(100000, nullptr)) {
        state.SkipWithError("no Vulkan device or view");
        return;
    }
    for (auto _ : state) {
        ExportRequest request;
        request.width = static_cast<std::uint32_t>(state.range(0));
        request.height = static_cast<std::uint32_t>(state.range(1));
        request.format = 1;
        request.structure = bench.shown;
        const ExportResult image = bench.scene->offscreen().renderToImage(request);
        if (image.status != ExportSucceeded) {
            state.SkipWithError("the export failed");
            break;
        }
    }
    state.counters["atoms"] = 100000;
}

} // namespace

BENCHMARK(Initialize)->Name("SceneRenderer/Initialize")->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SceneFrame, LodOn, true, false)
    ->Arg(0)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK_CAPTURE(SceneFrame, LodOff, false, false)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK_CAPTURE(SceneFrame, AsOnScreen, true, true)
    ->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
// The frame as on screen with one default effect left out (all of them: "Effects"): with
// LP_NUM_THREADS=1 on the software device, the least frame time is about the CPU time the
// frame's device work takes, and its difference to AsOnScreen's what the effect costs.
BENCHMARK_CAPTURE(SceneFrame, AsOnScreenWithoutOcclusion, true, true, Without::Occlusion)
    ->Arg(1000)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK_CAPTURE(SceneFrame, AsOnScreenWithoutBlur, true, true, Without::Blur)
    ->Arg(1000)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK_CAPTURE(SceneFrame, AsOnScreenWithoutFxaa, true, true, Without::Fxaa)
    ->Arg(1000)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK_CAPTURE(SceneFrame, AsOnScreenWithoutEffects, true, true, Without::Effects)
    ->Arg(1000)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(Export)->Args({1920, 1080})->Args({4096, 4096})->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
