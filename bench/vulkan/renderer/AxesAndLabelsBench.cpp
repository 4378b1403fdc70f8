/*
 * Times the axes update when no triad changed and the forced rebuild of all labels, each on its
 * own scenebench::Bench. The Bench supplies the device and fonts, while the measured objects live
 * in a separate Structure from document(). Each benchmark updates once before timing and releases
 * its render data before the Bench, declared first and so destroyed last, takes the device down.
 */
#include <benchmark/benchmark.h>

#include "SceneBench.h"

#include "scene/components/CommonComponents.h"
#include "vulkan/renderdata/AxesRenderData.h"
#include "vulkan/text/FontManager.h"
#include "vulkan/text/LabelRenderData.h"

#include <fmt/format.h>

#include <memory>
#include <mutex>

// The per-frame share of reference axes and labels on the software device: a frame in
// which no triad changed, and a rebuild of every label (layout and upload), as after a
// document change.
namespace {

// `triads` reference-axes entities and `labels` on-screen labels, with current entity lists.
std::shared_ptr<Structure> document(std::size_t triads, std::size_t labels) {
    auto s = std::make_shared<Structure>(nullptr, kNoDefaultView | kNoDefaultLights);
    for (std::size_t i = 0; i < triads; ++i) s->axesManager.create();
    for (std::size_t i = 0; i < labels; ++i) {
        LabelHandle label = s->labelManager.create(0);
        label.setLabelText(fmt::format("Label {} H~2~O", i));
        // Labels fill rows of 100 in steps of 0.01: i = 1234 lands at (0.34, 0.12, 0). Positions
        // repeat from i = 10000, just past the largest case.
        label.setCoordinate(Scene::Vec3d{double(i % 100) / 100.0, double(i / 100 % 100) / 100.0, 0.0});
    }
    {
        std::lock_guard lock(s->entityLists.updateMutex);
        s->entityLists.pendingUpdateLevel = 3;
    }
    s->entityLists.rebuildEntityLists();
    return s;
}

void UnchangedAxes(benchmark::State& state) {
    scenebench::Bench b;
    if (!b.open(300, nullptr)) return state.SkipWithError("no Vulkan device");
    const auto triads = static_cast<std::size_t>(state.range(0));
    const std::shared_ptr<Structure> s = document(triads, 0);
    AxesRenderData axes(*b.context);
    const auto frame = [&] {
        const std::vector<std::uint32_t> ids = gatherVisibleAxes(*s);
        bool changed = axes.removeStale(ids);
        changed = axes.update(*s, ids) || changed;
        // Cleared by the caller once update() has run, so a refresh requested earlier does not
        // carry into the next frame.
        axes.forceRefresh = false;
        return changed;
    };
    frame();
    bool changed = false;
    for (auto _ : state) changed = frame() || changed;
    state.counters["triads"] = static_cast<double>(triads);
    state.counters["changed"] = changed ? 1.0 : 0.0;
    axes.clear();
}
BENCHMARK(UnchangedAxes)->Arg(1)->Arg(100)->Unit(benchmark::kMicrosecond);

void LabelsBuilt(benchmark::State& state) {
    scenebench::Bench b;
    if (!b.open(300, nullptr)) return state.SkipWithError("no Vulkan device");
    FontManager& fonts = b.scene->fonts();
    if (!fonts.fontAtlas(kDefaultFontName)) return state.SkipWithError("no default font");
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::shared_ptr<Structure> s = document(0, count);
    LabelRenderData labels(*b.context);
    labels.update(*s, fonts);
    for (auto _ : state) {
        // Set before each update, since the document itself stays the same between iterations.
        labels.forceRebuild = true;
        labels.update(*s, fonts);
    }
    state.counters["labels"] = static_cast<double>(count);
    state.counters["uploadsOk"] = labels.uploadsOk ? 1.0 : 0.0;
    labels.release();
}
// Wall time is used, so time the calling thread spends waiting counts as well as its CPU time.
BENCHMARK(LabelsBuilt)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
