// Whole headless frames of the list and powder windows on large documents: the atom list
// with 10^5 rows and the bond list with 10^6 bonds, each once its rows are built (only the
// visible rows are drawn), and the powder pattern window of a 368-atom cell at step 0.01,
// with the pattern computing on its worker and with the pattern shown.
#include "HeadlessImGui.h"

#include "appcore/AppContext.h"
#include "appcore/StructureList.h"
#include "scene/KindManagers.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/reference/UnitCell.h"
#include "ui/analysis/AtomListWindow.h"
#include "ui/analysis/BondListWindow.h"
#include "ui/analysis/PowderPatternWindow.h"
#include "ui/shell/LayerStack.h"

#include <QByteArray>
#include <QtGlobal>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

const ImVec2 kArea(1280.0f, 800.0f);

// The list windows show the application's current structure, so the frames need the one
// application context; it lives as long as the process.
AppContext& application() {
    static AppContext* context = [] {
        qputenv("VEXORAL_NONINTERACTIVE", "1");
        static char arg0[] = "ui_bench";
        static char* argv[] = {arg0, nullptr};
        return new AppContext(1, argv);
    }();
    return *context;
}

// A file of the application with one structure, current while it lives.
struct CurrentStructure {
    CurrentStructure() {
        StructureList& list = application().structures;
        file = list.appendFile(list.createFile(std::filesystem::path("/bench/large.cif"), 0));
        std::shared_ptr<StructureFile> f = file.lock();
        structure = f->openStructures->create(kNoDefaultView | kNoDefaultLights).lock();
        f->openStructures->setActive(structure);
        list.setActive(file, structure);
    }
    ~CurrentStructure() {
        structure.reset();
        application().structures.removeFile(file);
    }
    std::weak_ptr<StructureFile> file;
    std::shared_ptr<Structure> structure;
};

std::vector<std::uint32_t> addAtoms(Structure& s, std::size_t n) {
    std::vector<std::uint32_t> ids;
    ids.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        ids.push_back(s.atomManager
                          .create(static_cast<std::uint8_t>(1 + i % 100), {double(i % 100), double(i / 100 % 100), double(i / 10000)},
                                  "A" + std::to_string((i * 7919) % n))
                          .entity);
    updateStructure(s);
    return ids;
}

// Frames of the list window of that type in its tile, timed once its rows are built and
// its columns measured; the number of rows the window then lists.
template <class Window>
std::size_t listWindowFrames(benchmark::State& state, std::int32_t type) {
    HeadlessImGui ui(kArea);
    LayerStack stack(nullptr);
    const std::shared_ptr<ImGuiLayer> layer = stack.findByType(type);
    const auto draw = [&] {
        stack.tiledLayout.drawHost(ImVec2(0, 0), kArea, 1.0f);
        layer->onImGuiRender();
    };
    for (int n = 0; n < 3; ++n) ui.frame(draw);
    for (auto _ : state) ui.frame(draw);
    return dynamic_cast<Window&>(*layer).rows.size();
}

void AtomListFrame(benchmark::State& state) {
    CurrentStructure current;
    addAtoms(*current.structure, static_cast<std::size_t>(state.range(0)));
    state.counters["rows"] = double(listWindowFrames<ImGuiLayerAtoms>(state, LayerTypeId::Atoms));
}
BENCHMARK(AtomListFrame)->Arg(100000)->Unit(benchmark::kMillisecond);

// n bonds along a chain of n + 1 atoms.
void BondListFrame(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    CurrentStructure current;
    Structure& s = *current.structure;
    const std::vector<std::uint32_t> ids = addAtoms(s, n + 1);
    std::vector<BondRequest> requests(n);
    for (std::size_t i = 0; i < n; ++i) requests[i] = BondRequest{ids[i], ids[i + 1], 1};
    s.bondManager.createPlain(requests);
    s.entityLists.markStructureChanged();
    updateStructure(s);
    state.counters["rows"] = double(listWindowFrames<ImGuiLayerBonds>(state, LayerTypeId::Bonds));
}
BENCHMARK(BondListFrame)->Arg(1000000)->Unit(benchmark::kMillisecond);

// 368 carbon, nitrogen and oxygen atoms spread through a 15 Å P1 cell.
void fillPowderCell(Structure& s) {
    *s.unitCellContext() = Scene::UnitCellContext(1, 15.0, 15.5, 16.0, 90, 95, 90);
    for (int i = 0; i < 368; ++i)
        s.atomManager.create(static_cast<std::uint8_t>(6 + i % 3),
                             {(i * 0.618) - int(i * 0.618), (i * 0.414) - int(i * 0.414), (i * 0.732) - int(i * 0.732)},
                             "C" + std::to_string(i + 1), AtomKind::UnitCell);
    updateStructure(s);
}

// Range 0: frames while the pattern computes (each finished pattern starts the next,
// untimed); range 1: frames of the finished pattern, plot and reflection table.
void PowderWindowFrame(benchmark::State& state) {
    const bool computing = state.range(0) == 0;
    CurrentStructure current;
    fillPowderCell(*current.structure);
    HeadlessImGui ui(kArea);
    LayerStack stack(nullptr);
    ImGuiLayerPXRD window(&stack);
    window.parameters.twoThetaStep = 0.01;
    window.structure = current.structure;
    const auto draw = [&] { window.onImGuiRender(); };
    ui.frame(draw);
    if (!computing)
        while (!window.haveResult) ui.frame(draw);
    std::int64_t restarts = 0;
    for (auto _ : state) {
        ui.frame(draw);
        if (computing && window.haveResult) {
            state.PauseTiming();
            window.haveResult = false;
            window.needsUpdate = true;
            ui.frame(draw);
            ++restarts;
            state.ResumeTiming();
        }
    }
    state.counters["patterns_done"] = double(restarts);
    state.counters["families"] = double(window.pattern.mergedReflections.size());
    state.counters["grid_points"] = double(window.pattern.gridTwoTheta.size());
}
BENCHMARK(PowderWindowFrame)->Arg(0)->Arg(1)->ArgName("shown")->Unit(benchmark::kMillisecond);

}  // namespace
