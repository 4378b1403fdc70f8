/*
 * Times selection, deletion and clipboard jobs on generated molecules, together with the snapshot
 * pushed after them; copying is timed without one. Most benchmarks use a water grid framed by a
 * camera, while the molecule search uses one long bonded chain. What a job needs to find, such as
 * a full selection, a single seed atom or a filled clipboard, is set up before the loop or with
 * the timing paused. The structure is updated before the selected atoms are counted.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <QClipboard>
#include <QGuiApplication>
#include <QtGlobal>

#include "commands/ClipboardJobs.h"
#include "commands/SelectionJobs.h"
#include "scene/EntityHandle.h"
#include "scene/EntityListCache.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/camera/ViewFraming.h"
#include "scene/undo/HistorySnapshot.h"

// Each selection job with the snapshot its listener pushes (Selection, or WholeScene for
// Delete and Paste); the jobs run headless, so messages and refreshes go nowhere. The
// target is job + push within the push alone + 50 ms (BM_PushSelectionSnapshot).
namespace {

const StructureEvent kHead;

// Water-like molecules on a 3 Å grid centred on the origin, two bonds each, seen by the
// default view framed to fit them.
std::shared_ptr<Structure> framedWater(std::size_t atoms) {
    // The structure keeps being used after this call returns and was given the address of the
    // callbacks, so they are static.
    static StructureCallbacks callbacks;
    // Unlike chain(), this keeps the default view, because the rectangle selection needs an active
    // camera.
    auto s = std::make_shared<Structure>(&callbacks, kNoDefaultLights);
    const std::size_t molecules = atoms / 3;
    const auto side = static_cast<std::size_t>(std::cbrt(static_cast<double>(molecules))) + 1;
    // The grid spans 3 · (side - 1) Å, and half of that is taken off every coordinate. For 10000
    // atoms side is 15 and half is 21, so the oxygens run from -21 to 21 on x.
    const double half = 1.5 * static_cast<double>(side - 1);
    for (std::size_t m = 0; m < molecules; ++m) {
        const double x = 3.0 * double(m % side) - half, y = 3.0 * double(m / side % side) - half,
                     z = 3.0 * double(m / side / side) - half;
        const auto o = s->atomManager.create(8, {x, y, z}, "O").entity;
        const auto h1 = s->atomManager.create(1, {x + 0.96, y, z}, "H").entity;
        const auto h2 = s->atomManager.create(1, {x - 0.24, y + 0.93, z}, "H").entity;
        s->bondManager.create(o, h1, 1, BondCreateMode::Plain);
        s->bondManager.create(o, h2, 1, BondCreateMode::Plain);
    }
    updateStructure(*s);
    const std::uint32_t view = s->cameraManager.activeCamera();
    CameraHandle(s.get(), view).update();
    // The view is fitted to the atoms, so this must come after they are created and the structure
    // is updated.
    FitView(view, 0.1f, 1).execute(*s);
    updateStructure(*s);
    setSelectionMode(*s, 1);
    return s;
}

// Carbon atoms 1.5 Å apart in a zig-zag, each bonded to the one before: one molecule.
std::shared_ptr<Structure> chain(std::size_t atoms) {
    static StructureCallbacks callbacks;
    auto s = std::make_shared<Structure>(&callbacks, kNoDefaultView | kNoDefaultLights);
    std::uint32_t previous = kNullEntity;
    for (std::size_t i = 0; i < atoms; ++i) {
        // A step of 1.3 Å along x and 0.75 Å across gives a distance of 1.50 Å between neighbours.
        const auto atom = s->atomManager.create(6, {1.3 * double(i), i % 2 ? 0.75 : 0.0, 0.0}, "C").entity;
        // The null entity marks the first atom, which has none before it, so n atoms get n - 1
        // bonds.
        if (previous != kNullEntity) s->bondManager.create(previous, atom, 1, BondCreateMode::Plain);
        previous = atom;
    }
    updateStructure(*s);
    setSelectionMode(*s, 1);
    return s;
}

void push(Structure& s, SnapshotKind kind) { s.undoHistory.push(static_cast<std::uint16_t>(kind), 0.0, true, false); }

// This reads a cached list, so callers run updateStructure first; otherwise the count may not show
// the job's latest changes.
std::size_t selectedAtoms(Structure& s) { return s.entityLists.copy(&EntityListCache::selectedAtoms).size(); }

// The copy and paste jobs go through the system clipboard.
void ensureClipboard() {
    if (QGuiApplication::instance()) return;
    // Qt reads the platform name while the application is constructed, so it must be set before
    // that. The offscreen platform needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The application refers to argc and argv for as long as it lives, here until the process
    // ends, so they are static.
    static int argc = 1;
    static char name[] = "commands_bench";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
}

void BM_PushSelectionSnapshot(benchmark::State& state) {
    auto s = framedWater(static_cast<std::size_t>(state.range(0)));
    // The baseline for the selection jobs: the same push with no job before it.
    for (auto _ : state) push(*s, SnapshotKind::Selection);
    state.counters["atoms"] = static_cast<double>(state.range(0));
}

void BM_SelectAll(benchmark::State& state) {
    auto s = framedWater(static_cast<std::size_t>(state.range(0)));
    const JobFollowUps then(kHead);
    bool select = true;
    for (auto _ : state) {
        runSelectAllJob(*s, select, then);
        push(*s, SnapshotKind::Selection);
        // Alternating the flag gives each run a change to make; selecting everything twice would
        // leave the second run with nothing new to select.
        select = !select;
    }
    state.counters["atoms"] = static_cast<double>(state.range(0));
}

// Half of the atoms selected, so each inversion flips every entity.
void BM_InvertSelection(benchmark::State& state) {
    auto s = framedWater(static_cast<std::size_t>(state.range(0)));
    const JobFollowUps then(kHead);
    // The starting selection is made before the loop, and each run then inverts what the one
    // before left.
    runSelectKindJob(*s, SelectionKind::Atoms, true, then);
    updateStructure(*s);
    for (auto _ : state) {
        runInvertSelectionJob(*s, then);
        push(*s, SnapshotKind::Selection);
    }
    state.counters["atoms"] = static_cast<double>(state.range(0));
}

// A fresh, wholly selected structure per run: undo does not bring the selection back.
void BM_DeleteSelection(benchmark::State& state) {
    const JobFollowUps then(kHead);
    std::size_t deleted = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto s = framedWater(static_cast<std::size_t>(state.range(0)));
        runSelectAllJob(*s, true, then);
        updateStructure(*s);
        // The count is taken before the job, while the atoms to be deleted are still there and
        // selected.
        deleted = selectedAtoms(*s);
        state.ResumeTiming();
        // The job is an argument of the push, so it runs first, and the kind it returns decides
        // which snapshot is taken. Both are timed.
        push(*s, static_cast<SnapshotKind>(runDeleteSelectionJob(*s, then)));
        state.PauseTiming();
        // Releasing the structure here keeps its destruction out of the timing; left to the end of
        // the loop body, it would be timed.
        s.reset();
        state.ResumeTiming();
    }
    state.counters["atoms"] = static_cast<double>(state.range(0));
    state.counters["deleted"] = static_cast<double>(deleted);
}

// The middle quarter of a 1600 × 1200 image.
void BM_RectangleSelection(benchmark::State& state) {
    auto s = framedWater(static_cast<std::size_t>(state.range(0)));
    const JobFollowUps then(kHead);
    const std::uint32_t camera = s->cameraManager.activeCamera();
    // The band covers 800 of the 1600 pixels across and 600 of the 1200 down, a quarter of the
    // area.
    const SelectionRectangle band{400, 300, 1200, 900};
    for (auto _ : state) {
        // The job returns false when nothing is selected, and the benchmark then stops with an
        // error, since it would otherwise time an empty result.
        if (!runRectangleSelectionJob(*s, band, 1600, 1200, camera, false, then)) {
            state.SkipWithError("the rectangle selected nothing");
            return;
        }
        push(*s, SnapshotKind::Selection);
    }
    updateStructure(*s);
    state.counters["atoms"] = static_cast<double>(state.range(0));
    state.counters["picked"] = static_cast<double>(selectedAtoms(*s));
}

// The molecule of one end atom; range(1) 0 seeds at the first atom made, 1 at the last.
void BM_SelectMoleculeOfChain(benchmark::State& state) {
    const auto atoms = static_cast<std::size_t>(state.range(0));
    auto s = chain(atoms);
    const JobFollowUps then(kHead);
    const EntityList all = s->entityLists.copy(&EntityListCache::atoms);
    // The ends are found by the smallest and largest entity value, not by their place in the list.
    // This relies on the values growing in the order chain() creates the atoms.
    const std::uint32_t first = *std::min_element(all.begin(), all.end());
    const std::uint32_t last = *std::max_element(all.begin(), all.end());
    const std::uint32_t seed = state.range(1) == 0 ? first : last;
    std::size_t reached = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The last run left the whole molecule selected, so the selection is cut back to the
        // single seed; otherwise the search would start from every atom.
        s->selection.clearAll();
        s->selection.selectList({seed}, true);
        updateStructure(*s);
        state.ResumeTiming();
        runSelectMoleculesJob(*s, then);
        push(*s, SnapshotKind::Selection);
        state.PauseTiming();
        updateStructure(*s);
        // The chain is one molecule, so a complete search reaches as many atoms as were made,
        // 100000 with the arguments below.
        reached = selectedAtoms(*s);
        state.ResumeTiming();
    }
    state.counters["atoms"] = static_cast<double>(atoms);
    state.counters["reached"] = static_cast<double>(reached);
}

void BM_CopySelection(benchmark::State& state) {
    ensureClipboard();
    auto s = framedWater(static_cast<std::size_t>(state.range(0)));
    const JobFollowUps then(kHead);
    runSelectAllJob(*s, true, then);
    updateStructure(*s);
    // Copying leaves the structure as it is, so nothing has to be restored between runs.
    for (auto _ : state) runCopySelectionJob(*s, false, then);
    state.counters["atoms"] = static_cast<double>(state.range(0));
    // The size is that of the text the last run left on the clipboard, counted in UTF-8 bytes.
    state.counters["bytes"] = static_cast<double>(QGuiApplication::clipboard()->text().toUtf8().size());
}

void BM_PasteSelection(benchmark::State& state) {
    ensureClipboard();
    auto s = framedWater(static_cast<std::size_t>(state.range(0)));
    const JobFollowUps then(kHead);
    runSelectAllJob(*s, true, then);
    updateStructure(*s);
    // The clipboard is filled once here, and all the runs paste the same text.
    runCopySelectionJob(*s, false, then);
    // The undo at the end of the first run needs this state to go back to.
    push(*s, SnapshotKind::WholeScene);
    const PasteSelectionSpecialEvent paste = defaultPasteEvent(kHead);
    std::size_t pasted = 0;
    for (auto _ : state) {
        runPasteSelectionJob(*s, paste, then);
        push(*s, SnapshotKind::WholeScene);
        state.PauseTiming();
        updateStructure(*s);
        // The pasted atoms are counted by the selection after the paste, before the undo takes
        // them away. Without that undo the structure would grow from run to run.
        pasted = selectedAtoms(*s);
        s->undoHistory.undo();
        updateStructureFrame(*s);
        state.ResumeTiming();
    }
    state.counters["atoms"] = static_cast<double>(state.range(0));
    state.counters["pasted"] = static_cast<double>(pasted);
}

BENCHMARK(BM_PushSelectionSnapshot)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectAll)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InvertSelection)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
// The run count is fixed because time spent paused does not count towards the library's minimum,
// so it could otherwise rebuild the large structure many times.
BENCHMARK(BM_DeleteSelection)->Arg(10000)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RectangleSelection)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectMoleculeOfChain)->Args({100000, 0})->Args({100000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopySelection)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PasteSelection)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
