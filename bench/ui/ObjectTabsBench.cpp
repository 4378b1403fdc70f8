// The Inspector's object tabs, headless: one Inspector frame on each kind (structure,
// bond, box, label, light, vector, line, polyhedron, reference axes) of a small scene, and
// "… Bonds of the Same Type" on 10^4 and 10^5 bonds, half of them of the inspected pair of
// elements, with the commit's list rebuild and the undo snapshot timed apart.
#include "appcore/StructureList.h"
#include "commands/EventBus.h"
#include "commands/Events.h"
#include "commands/MainWindowServices.h"
#include "commands/UndoJobs.h"
#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/reference/UnitCell.h"
#include "scene/undo/HistorySnapshot.h"
#include "ui/inspector/InspectorWindow.h"
#include "ui/shell/LayerStack.h"

#include "BenchMainWindow.h"
#include "BenchStructure.h"
#include "HeadlessImGui.h"

#include <QElapsedTimer>

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Scene1 builds one structure holding an example of each inspectable kind, and both benchmarks
// draw on it. The frame benchmark uses a slot of its objects array to choose what the inspector
// shows, then times complete frames. The bond benchmark skips the window: it changes one bond,
// copies that bond's style to its targets, rebuilds the lists and pushes two snapshots, in that
// order. Each stage has its own counter, because the headline time covers the whole loop body.
const ImVec2 kArea = kHeadlessArea;

struct Scene1 {
    StructureList list;
    std::shared_ptr<Structure> structure;
    std::vector<std::uint32_t> atoms, bonds;
    // Slot order must match kKinds, as one benchmark argument indexes both.
    std::uint32_t objects[9] = {};

    // `bondCount` bonds over 2000 atoms: even ones C–O, odd ones C–C.
    explicit Scene1(std::size_t bondCount) {
        structure = openBenchStructure(list, "/bench/objects.cif");
        Structure& s = *structure;
        *s.unitCellContext() = Scene::UnitCellContext(1, 5.0, 6.0, 7.0, 90.0, 100.0, 90.0);
        // Even indices are carbon, odd ones oxygen; the bond pattern below relies on this
        // alternation.
        for (int i = 0; i < 2000; ++i)
            atoms.push_back(s.atomManager.create(i % 2 ? 8 : 6, {0.1 * i, 0, 0}, i % 2 ? "O" : "C").entity);
        for (std::size_t i = 0; i < bondCount; ++i) {
            const std::uint32_t a = atoms[(2 * i) % 2000];
            // Bond 0 joins atoms 0 and 1 (C–O), bond 1 joins atoms 2 and 4 (C–C). The modulo wraps
            // at the end, so bond 999 joins atoms 1998 and 0, and from bond 1000 on the same pairs
            // come round again.
            const std::uint32_t b = i % 2 ? atoms[(2 * i + 2) % 2000] : atoms[(2 * i + 1) % 2000];
            bonds.push_back(s.bondManager.create(a, b, 1, BondCreateMode::Plain).entity);
        }
        // The structure itself is inspected through the null entity.
        objects[0] = kNullEntity;
        // Needs at least one bond, so bondCount must not be zero.
        objects[1] = bonds[0];
        objects[2] = s.boxManager.create("Box").entity;
        objects[3] = s.labelManager.create(0).entity;
        objects[4] = s.lightManager.create().entity;
        objects[5] = s.vectorManager.create({0, 0, 0}, {0, 0, 3}).entity;
        objects[6] = s.lineManager.create({0, 0, 0}, {0, 0, 2}, {0, 0, 0, 1}, 0.05f).entity;
        objects[7] = s.polyhedronManager.create().entity;
        {
            std::unique_lock lock(s.registryMutex);
            std::vector<Scene::Vec3f> cube;
            // The three low bits of i choose the signs of x, y and z: i = 5 (binary 101) gives the
            // corner (1, -1, 1).
            for (int i = 0; i < 8; ++i)
                cube.push_back({(i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f});
            PolyhedronHandle(&s, objects[7]).setPolyhedronHull(cube);
        }
        objects[8] = s.axesManager.create().entity;
        // Runs after every object exists and after the hull's lock is released.
        updateStructure(s);
    }
};

const char* const kKinds[9] = {"structure", "bond", "box", "label", "light", "vector", "line", "polyhedron", "axes"};

void BM_ObjectTabFrame(benchmark::State& state) {
    Scene1 scene(100);
    HeadlessImGui ui;
    BenchMainWindow mainWindow;
    LayerStack stack(&mainWindow);
    ImGuiLayerInspector inspector(&stack, &scene.list);
    // The target is Entity for all nine kinds; the entity id makes the difference.
    inspector.inspect(scene.structure, scene.objects[state.range(0)], InspectTarget::Entity);
    auto draw = [&] {
        stack.tiledLayout.drawHost(ImVec2(0, 0), kArea, 1.0f);
        inspector.onImGuiRender();
    };
    // Untimed frames, so that first-use set-up and window sizing stay out of the result.
    ui.frame(draw);
    ui.frame(draw);
    for (auto _ : state) ui.frame(draw);
    state.SetLabel(kKinds[state.range(0)]);
}
// The upper bound is the last index of both nine-element arrays; a new kind needs all three
// extended.
BENCHMARK(BM_ObjectTabFrame)->DenseRange(0, 8)->ArgName("kind")->Unit(benchmark::kMicrosecond);

// The click (targets and restyle), the commit's list rebuild, and the two snapshots.
void BM_BondsOfTheSameType(benchmark::State& state) {
    Scene1 scene(static_cast<std::size_t>(state.range(0)));
    Structure& s = *scene.structure;
    runPushUndoSnapshotJob(s, PushUndoSnapshotEvent{{scene.structure}, 0, 0, 1}, 0.0);
    BondEntityTab tab;
    // An even-numbered bond, hence C–O: with 10,000 bonds, 5,000 have this pair of elements,
    // itself included.
    const std::uint32_t bond = scene.bonds[0];
    tab.setEntity(s, bond);
    double applyMs = 0.0, rebuildMs = 0.0, snapshotMs = 0.0;
    std::size_t targets = 0;
    int n = 0;
    for (auto _ : state) {
        {
            std::unique_lock lock(s.registryMutex);
            // Cycles through 2, 3, 1, so the source bond differs from the style the previous
            // iteration spread. This change lies outside the three stage timers but inside the
            // benchmark's overall time.
            BondHandle(&s, bond).setBondFragments(static_cast<std::uint8_t>(1 + ++n % 3));
        }
        QElapsedTimer timer;
        timer.start();
        // Choosing the targets is timed together with restyling them.
        const std::vector<std::uint32_t> chosen = bondStyleTargets(BondApplyTarget::SameType, s, bond);
        applyBondStyleTo(s, bond, chosen);
        applyMs += static_cast<double>(timer.nsecsElapsed()) / 1e6;
        targets = chosen.size();
        timer.restart();
        updateStructure(s);
        rebuildMs += static_cast<double>(timer.nsecsElapsed()) / 1e6;
        timer.restart();
        // Both kinds are pushed inside one interval, so snapshots_ms is the cost of the pair, not
        // of one snapshot.
        s.undoHistory.push(static_cast<std::uint16_t>(SnapshotKind::WholeScene), 0.0, true, false);
        s.undoHistory.push(static_cast<std::uint16_t>(SnapshotKind::Bonds), 0.0, true, false);
        snapshotMs += static_cast<double>(timer.nsecsElapsed()) / 1e6;
    }
    // Read after the loop, when the count equals the iterations actually run.
    const double runs = static_cast<double>(state.iterations());
    state.counters["apply_ms"] = applyMs / runs;
    state.counters["rebuild_ms"] = rebuildMs / runs;
    state.counters["snapshots_ms"] = snapshotMs / runs;
    state.counters["targets"] = static_cast<double>(targets);
}
// The fixed count limits each run to ten snapshots pushed in the loop, however fast an iteration
// is.
BENCHMARK(BM_BondsOfTheSameType)->Arg(10000)->Arg(100000)->ArgName("bonds")->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
