// Isosurfaces on the GPU: count and generate of n^3 grids, a refresh of the colours, and
// what an unchanged frame spends on surfaces, on the view of a small crystal. Needs a
// display for Vulkan (xvfb-run -a).
#include "SceneBench.h"

#include "scene/RegistryIds.h"
#include "scene/components/CommonComponents.h"
#include "vulkan/renderdata/ViewportRenderDataImpl.h"
#include "vulkan/renderer/SurfaceGeometryPass.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>

#include <cmath>
#include <numbers>

namespace {

// Lobes of both signs throughout the grid, so both surfaces are large.
Scene::GridValues lobes(std::uint32_t n) {
    Scene::GridValues values;
    values.reserve(std::size_t(n) * n * n);
    const double k = 3.0 * std::numbers::pi / double(n - 1);
    for (std::uint32_t x = 0; x < n; ++x)
        for (std::uint32_t y = 0; y < n; ++y)
            for (std::uint32_t z = 0; z < n; ++z) values.push_back(std::cos(k * x) * std::cos(k * y) * std::cos(k * z));
    return values;
}

struct SurfaceBench {
    scenebench::Bench bench;
    SurfaceRenderData* surfaces = nullptr;
    std::uint32_t id = 0;

    bool open(std::uint32_t n) {
        if (!bench.open(300, nullptr)) return false;
        Structure& s = *bench.shown;
        SurfaceHandle surface = s.surfaceManager.create();
        id = surface.entity;
        {
            std::unique_lock lock(s.registryMutex);
            if (!surface.setSurfaceGridSize(n, n, n)) return false;
            surface.volumetricData() = lobes(n);
            surface.setIsoValue(0.25f);
            const double step = 10.0 / double(n - 1);
            surface.surfaceGridVectors() = {Scene::Vec3d{step, 0, 0}, Scene::Vec3d{0, step, 0}, Scene::Vec3d{0, 0, step}};
            surface.updateSurfaceModelMatrix();
        }
        updateStructure(s);
        std::shared_ptr<Viewport> viewport = bench.binding->viewport.lock();
        auto* data = viewport ? dynamic_cast<ViewportRenderDataImpl*>(viewport->renderData.get()) : nullptr;
        if (!data) return false;
        surfaces = &data->surfaces();
        for (int i = 0; i < 3; ++i)
            if (!bench.frame()) return false;
        return surfaces->isReady(id);
    }

    void request(std::int32_t bits) {
        std::unique_lock lock(bench.shown->registryMutex);
        SurfaceHandle(bench.shown.get(), id).setUpdateRequest(bits);
    }
};

// Count and generate of the whole grid, as a data change runs them (the grid is on the GPU).
void countAndGenerate(benchmark::State& state) {
    SurfaceBench b;
    const auto n = static_cast<std::uint32_t>(state.range(0));
    if (!b.open(n)) {
        state.SkipWithError("no Vulkan device, view or surface");
        return;
    }
    const std::vector<std::uint32_t> ids{b.id};
    for (auto _ : state) {
        b.request(1);
        if (!b.surfaces->updateData(*b.bench.shown, ids)) state.SkipWithError("no vertices generated");
    }
    state.counters["grid_points"] = double(n) * n * n;
    state.counters["vertices"] = b.surfaces->vertexCount(b.id);
}

// Colours, visibility and placement rewritten over the generated vertices.
void refresh(benchmark::State& state) {
    SurfaceBench b;
    if (!b.open(static_cast<std::uint32_t>(state.range(0)))) {
        state.SkipWithError("no Vulkan device, view or surface");
        return;
    }
    const std::vector<std::uint32_t> ids{b.id};
    for (auto _ : state) {
        b.request(2);
        b.surfaces->updateGeometry(*b.bench.shown, ids);
    }
    state.counters["vertices"] = b.surfaces->vertexCount(b.id);
}

// A frame with nothing changed: the time of its surface step and the surface jobs it ran.
void unchangedFrame(benchmark::State& state) {
    SurfaceBench b;
    if (!b.open(static_cast<std::uint32_t>(state.range(0)))) {
        state.SkipWithError("no Vulkan device, view or surface");
        return;
    }
    SurfaceGeometryPass& pass = b.bench.scene->surfaceGeometry();
    const std::uint64_t before = pass.countJobs() + pass.generateJobs() + pass.refreshJobs();
    const std::vector<std::uint32_t> ids = gatherVisibleSurfaces(*b.bench.shown);
    double stepMs = 1e300;
    for (auto _ : state) {
        if (!b.bench.frame()) {
            state.SkipWithError("a frame failed");
            break;
        }
        QElapsedTimer timer;
        timer.start();
        b.surfaces->addNew(*b.bench.shown, ids);
        b.surfaces->updateData(*b.bench.shown, ids);
        b.surfaces->updateGeometry(*b.bench.shown, ids);
        stepMs = std::min(stepMs, double(timer.nsecsElapsed()) * 1e-6);
    }
    state.counters["surface_jobs"] = double(pass.countJobs() + pass.generateJobs() + pass.refreshJobs() - before);
    state.counters["surface_step_ms"] = stepMs;
}

} // namespace

BENCHMARK(countAndGenerate)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(refresh)->Arg(128)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(unchangedFrame)->Arg(128)->Unit(benchmark::kMillisecond)->UseRealTime();
