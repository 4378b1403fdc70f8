// The unit cell, symmetry operation, view, style and surface pages of the Inspector,
// headless, one frame each on a P 21/c crystal with a view and a 40³ surface; and the
// atoms' scale factor committed on 10^3 to 10^5 atoms (every model matrix recomputed),
// with its undo snapshot timed apart.
#include "appcore/StructureList.h"
#include "commands/EventBus.h"
#include "commands/Events.h"
#include "commands/MainWindowServices.h"
#include "commands/UndoJobs.h"
#include "scene/EntityHandle.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/reference/UnitCell.h"
#include "ui/inspector/InspectorWindow.h"
#include "ui/inspector/StyleRules.h"
#include "ui/shell/LayerStack.h"

#include "BenchMainWindow.h"
#include "BenchStructure.h"
#include "HeadlessImGui.h"

#include <QElapsedTimer>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <imgui.h>

#include <filesystem>
#include <memory>
#include <mutex>

namespace {

// Two benchmarks share TabScene, which builds a structure with atoms, one view and one surface
// before timing starts. The frame benchmark points an inspector at one of five pages and times
// whole ImGui frames, so layout and drawing are both in its figure. The scale benchmark works on
// the style tab directly, without a window, and splits each iteration into edit plus commit and
// undo snapshot. Members are declared so that each object outlives those holding a pointer to it.
const ImVec2 kArea(1280.0f, 800.0f);

struct TabScene {
    StructureList list;
    std::shared_ptr<Structure> structure;
    std::uint32_t view = 0, surface = 0;

    explicit TabScene(std::size_t atoms) {
        structure = openBenchStructure(list, "/bench/crystal.cif");
        Structure& s = *structure;
        *s.unitCellContext() = Scene::UnitCellContext(1400, 5.4321, 9.834, 10.221, 90.0, 104.25, 90.0);
        // Integer division lays the atoms out in rows of 1000: atom 1234 lands at x = 2.34, y =
        // 0.01.
        for (std::size_t i = 0; i < atoms; ++i)
            s.atomManager.create(6, {0.01 * static_cast<double>(i % 1000), 0.01 * static_cast<double>(i / 1000), 0},
                                 fmt::format("C{:d}", i + 1));
        view = s.viewManager.create().entity;
        surface = s.surfaceManager.create().entity;
        {
            // The block releases the lock before updateStructure is called below.
            std::unique_lock lock(s.registryMutex);
            SurfaceHandle(&s, surface).setSurfaceGridSize(40, 40, 40);
        }
        updateStructure(s);
    }
};

// 0 unit cell, 1 symmetry operation, 2 view, 3 styles, 4 surface.
void BM_InspectorTabFrame(benchmark::State& state) {
    const int page = static_cast<int>(state.range(0));
    TabScene scene(1000);
    HeadlessImGui ui(kArea);
    BenchMainWindow mainWindow;
    LayerStack stack(&mainWindow);
    ImGuiLayerInspector inspector(&stack, &scene.list);
    // Both arrays are indexed by the page argument and must stay in step. Pages 2 and 4 share the
    // Entity target, so there the entity id alone selects what is shown.
    const std::uint32_t entities[5] = {0, 2, scene.view, 0, scene.surface};
    const std::uint32_t targets[5] = {InspectTarget::UnitCell, InspectTarget::SymmetryOperation, InspectTarget::Entity,
                                      InspectTarget::Styles, InspectTarget::Entity};
    inspector.inspect(scene.structure, entities[page], targets[page]);
    // The layout host is drawn before the inspector in the same ImGui frame, as in the other
    // window benchmarks.
    auto frame = [&] {
        ImGui::NewFrame();
        stack.tiledLayout.drawHost(ImVec2(0, 0), kArea, 1.0f);
        inspector.onImGuiRender();
        ImGui::Render();
    };
    // Two untimed frames let first-use work and ImGui's window sizes settle before measuring.
    frame();
    frame();
    for (auto _ : state) frame();
    // Read back from the inspector, not copied from the argument.
    state.counters["page"] = static_cast<double>(inspector.lastPage);
}
BENCHMARK(BM_InspectorTabFrame)->DenseRange(0, 4)->ArgName("page")->Unit(benchmark::kMicrosecond);

// The edit and its commit alone, then the snapshot alone, per change of the scale.
void BM_AtomScaleCommit(benchmark::State& state) {
    TabScene scene(static_cast<std::size_t>(state.range(0)));
    Structure& s = *scene.structure;
    // A first snapshot before the loop, so the timed ones are pushed onto a history that already
    // has an entry.
    runPushUndoSnapshotJob(s, PushUndoSnapshotEvent{{scene.structure}, 0, 0, 1}, 0.0);
    StylePanelEntityTab tab;
    tab.setEntity(s, 0xFFFFFFFFu);
    // Borrowed from the tab, which owns the rows and must outlive this pointer.
    PropertyRow* atoms = nullptr;
    for (auto& rows : tab.sectionRows)
        for (auto& row : rows)
            if (row->id == "objAtomScaling") atoms = row.get();
    // Row and table entry are found by the same id; renaming it means changing both lookups.
    const StyleFloatRow& entry = *findStyleFloatRow("objAtomScaling");
    double commitMs = 0.0, snapshotMs = 0.0;
    int n = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // The value alternates, 1.5 for n = 1, 1.0 for n = 2, so each iteration commits a value
        // other than the previous one.
        changeStyleFloat(*atoms, s, entry, ++n % 2 ? 1.5f : 1.0f);
        tab.commitAll(s, 0xFFFFFFFFu);
        commitMs += static_cast<double>(timer.nsecsElapsed()) * 1e-6;
        // Restarting here keeps the commit out of the snapshot's interval; the benchmark's own
        // time covers both.
        timer.restart();
        runPushUndoSnapshotJob(s, PushUndoSnapshotEvent{{scene.structure}, 1, 0, 0}, 0.0);
        snapshotMs += static_cast<double>(timer.nsecsElapsed()) * 1e-6;
    }
    // The lower bound of 1 avoids dividing by zero when the loop body has not run.
    state.counters["commit_ms"] = commitMs / std::max(n, 1);
    state.counters["snapshot_ms"] = snapshotMs / std::max(n, 1);
}
BENCHMARK(BM_AtomScaleCommit)->Arg(1000)->Arg(100000)->ArgName("atoms")->Unit(benchmark::kMillisecond);

} // namespace
