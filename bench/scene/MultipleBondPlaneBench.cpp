#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "BenchCallbacks.h"
#include "environment/RendererOptions.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/components/BondComponents.h"
#include "scene/renderdata/GatherTasks.h"
#include "scene/renderdata/RenderListBuilders.h"

namespace {

// A zig-zag polyene of `doubles` double bonds, each between two single ones, in one plane:
// every double bond derives its plane from the neighbours of its two atoms. Built once per
// size, with "Show Multiple Bonds" on.
std::shared_ptr<Structure> polyene(std::size_t doubles) {
    static std::map<std::size_t, std::shared_ptr<Structure>> made;
    auto& s = made[doubles];
    if (s != nullptr) return s;
    s = std::make_shared<Structure>(&benchCallbacks(), kNoDefaultView | kNoDefaultLights);
    s->bondManager.reserve(2 * doubles);
    std::uint32_t previous = s->atomManager.create(6, {0.0, 0.0, 0.0}, "C").entity;
    for (std::size_t i = 1; i <= 2 * doubles; ++i) {
        const double x = 1.25 * double(i);
        const double y = i % 2 == 0 ? 0.0 : 0.75;
        const std::uint32_t atom = s->atomManager.create(6, {x, y, 0.0}, "C").entity;
        s->bondManager.create(previous, atom, i % 2 == 1 ? 2 : 1, BondCreateMode::Plain);
        previous = atom;
    }
    {
        std::unique_lock lock(s->registryMutex);
        s->sceneContext()->visibility |= Scene::ShowMultipleBonds;
    }
    updateStructure(*s);
    return s;
}

// The first build of the bond list: every double bond's plane is derived (and stored), so
// the stored planes are taken away again before each run.
void MultipleBondFirstBuild(benchmark::State& state) {
    auto s = polyene(static_cast<std::size_t>(state.range(0)));
    const RendererOptions options;
    const std::uint16_t list = renderListId(RenderListKind::Bonds, 0);
    const auto ids = gatherRenderList(list, s, options);
    std::vector<InstanceRecord> out;
    for (auto _ : state) {
        state.PauseTiming();
        {
            std::unique_lock lock(s->registryMutex);
            s->registry.clear<Scene::BondPlaneComponent>();
        }
        out.clear();
        state.ResumeTiming();
        buildRenderList(list, s, ids, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["double_bonds"] = static_cast<double>(state.range(0));
    state.counters["records"] = static_cast<double>(out.size());
}

}  // namespace

BENCHMARK(MultipleBondFirstBuild)->Arg(1000)->Arg(4000)->Arg(32000)->Arg(100000)->Unit(benchmark::kMillisecond);
