// What the undo history holds after many edits, against its byte bound: edits of a crystal
// of 10^5 sites, and whole-scene entries of a document with one large surface grid, which
// the entries share with the document instead of copying it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "../BenchCallbacks.h"
#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/components/SurfaceComponents.h"
#include "scene/undo/UndoHistory.h"

namespace {

constexpr std::uint16_t kWholeScene = static_cast<std::uint16_t>(SnapshotKind::WholeScene);
constexpr std::uint16_t kVisibility = static_cast<std::uint16_t>(SnapshotKind::Visibility);
constexpr std::uint16_t kSelection = static_cast<std::uint16_t>(SnapshotKind::Selection);
constexpr double kMiB = 1024.0 * 1024.0;

double residentMiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / kMiB;
}

// A cubic cell filled with `sites` atoms of four elements on a grid, each second one
// bonded to the one before.
std::unique_ptr<Structure> crystal(std::int64_t sites) {
    auto s = std::make_unique<Structure>(&benchCallbacks(), kNoDefaultView | kNoDefaultLights);
    const int side = static_cast<int>(std::ceil(std::cbrt(static_cast<double>(sites))));
    const double step = 1.6;
    s->unitCellContext()->setParameters(side * step, side * step, side * step, 90, 90, 90);
    s->unitCellContext()->formatCellParameters();
    std::uint32_t previous = 0xFFFFFFFFu;
    for (std::int64_t i = 0; i < sites; ++i) {
        const double x = static_cast<double>(i % side) * step;
        const double y = static_cast<double>((i / side) % side) * step;
        const double z = static_cast<double>(i / (side * side)) * step;
        const std::uint32_t atom = s->atomManager.create(static_cast<std::uint8_t>(1 + i % 4 * 6), {x, y, z}, "A").entity;
        if (i % 2 == 1) s->bondManager.create(previous, atom, 1, BondCreateMode::Plain);
        previous = atom;
    }
    s->boxManager.create("Unit Cell");
    updateStructure(*s);
    return s;
}

// One edit as the program records it: a rename or a lighting change (whole scene), a hidden
// site (visibility) or a selected one (selection), then the push.
void edit(Structure& s, int i) {
    const auto& atoms = s.entityLists.atoms;
    const std::uint32_t atom = atoms[static_cast<std::size_t>(i) * 997 % atoms.size()];
    EntityHandle handle(&s, atom);
    std::uint16_t kind = kWholeScene;
    switch (i % 4) {
        case 0:
            handle.setName("edited " + std::to_string(i));
            break;
        case 1:
            handle.toggleLighting();
            break;
        case 2:
            handle.setVisible(false);
            kind = kVisibility;
            break;
        default:
            handle.setSelected(true);
            kind = kSelection;
            break;
    }
    {
        std::unique_lock lock(s.registryMutex);
        s.sceneContext()->modified = 1;
    }
    s.undoHistory.push(kind, 0.0, true, false);
}

// 100 edits of a 10^5-site crystal after the base push. The argument is the bound in MiB
// (0: the program's own, the "Undo/MaxBytes" setting or a quarter of memory). Reports the
// bytes held after the edits and the most at any push, against the bound, and how far back
// undo still reaches.
void BM_HundredEditsOfACrystal(benchmark::State& state) {
    auto s = crystal(100000);
    UndoHistory& h = s->undoHistory;
    h.maxBytes = static_cast<std::uint64_t>(state.range(0)) << 20;
    const std::uint64_t bound = h.maxBytes != 0 ? h.maxBytes : undoByteBudget();
    double most = 0.0;
    double wholeScene = 0.0;
    bool withinBound = true;
    for (auto _ : state) {
        h.push(kWholeScene, 0.0, false, true);
        wholeScene = static_cast<double>(h.entries.front().payload.size()) / kMiB;
        for (int i = 0; i < 100; ++i) {
            edit(*s, i);
            const std::uint64_t held = h.storedBytes();
            withinBound = withinBound && held <= bound;
            most = std::max(most, static_cast<double>(held) / kMiB);
        }
    }
    state.counters["boundMiB"] = static_cast<double>(bound) / kMiB;
    state.counters["heldMiB"] = static_cast<double>(h.storedBytes()) / kMiB;
    state.counters["mostHeldMiB"] = most;
    state.counters["withinBound"] = withinBound ? 1 : 0;
    state.counters["wholeSceneMiB"] = wholeScene;
    state.counters["entries"] = static_cast<double>(h.entryCount());
    state.counters["anchored"] = static_cast<double>(h.anchor.size());
    int undos = 0;
    while (h.canUndo() && h.undo()) ++undos;
    state.counters["undosLeft"] = undos;
}

struct SurfaceDocument {
    std::unique_ptr<Structure> s;
    std::uint32_t surface = 0;

    std::shared_ptr<const Scene::GridValues> grid() const {
        std::shared_lock lock(s->registryMutex);
        return s->registry.get<Scene::SurfaceVolumetricDataComponent>(toEntity(surface)).values.share();
    }
};

// A structure with one surface of n^3 grid values beside a few atoms.
SurfaceDocument surfaceDocument(std::uint32_t n) {
    auto s = std::make_unique<Structure>(&benchCallbacks(), kNoDefaultView | kNoDefaultLights);
    for (int i = 0; i < 10; ++i) s->atomManager.create(6, {1.5 * i, 0, 0}, "C");
    SurfaceHandle surface = s->surfaceManager.create();
    {
        std::unique_lock lock(s->registryMutex);
        surface.setSurfaceGridSize(n, n, n);
        Scene::GridValues& values = surface.volumetricData();
        values.resize(std::size_t{n} * n * n);
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = std::sin(0.001 * static_cast<double>(i));
    }
    updateStructure(*s);
    return {std::move(s), surface.entity};
}

// 100 whole-scene edits (renames) of a document with a 160^3 grid (31 MiB). Reports the grid,
// the history's bytes and the process's resident growth over the edits: the grid is held
// once, however many entries have it.
void BM_WholeSceneEntriesShareALargeGrid(benchmark::State& state) {
    const SurfaceDocument document = surfaceDocument(160);
    Structure* s = document.s.get();
    UndoHistory& h = s->undoHistory;
    h.maxBytes = ~std::uint64_t{0};
    const std::uint32_t atom = s->entityLists.atoms.front();
    double growth = 0.0;
    for (auto _ : state) {
        const double before = residentMiB();
        h.push(kWholeScene, 0.0, false, true);
        for (int i = 0; i < 100; ++i) {
            EntityHandle(s, atom).setName("C" + std::to_string(i));
            h.push(kWholeScene, 0.0, true, false);
        }
        growth = residentMiB() - before;
    }
    const std::shared_ptr<const Scene::GridValues> grid = document.grid();
    int holding = 0;
    for (const HistorySnapshot& entry : h.entries)
        holding += std::count(entry.grids.begin(), entry.grids.end(), grid) > 0 ? 1 : 0;
    state.counters["gridMiB"] = static_cast<double>(grid->size() * sizeof(double)) / kMiB;
    state.counters["heldMiB"] = static_cast<double>(h.storedBytes()) / kMiB;
    state.counters["residentGrowthMiB"] = growth;
    state.counters["entries"] = static_cast<double>(h.entryCount());
    state.counters["entriesHoldingTheGrid"] = holding;
    // What one entry would hold with the grid written into its payload.
    std::vector<std::uint8_t> written;
    {
        std::shared_lock lock(s->registryMutex);
        h.writeSnapshot(kWholeScene, written);
    }
    state.counters["entryWithItsOwnGridMiB"] = static_cast<double>(written.size()) / kMiB;
}

// Undo onto a whole-scene entry of the 160^3 grid document, then Redo: the restore takes
// the entry's grid back without copying it. With the argument 1 the same whole scene is
// applied from a payload that holds the values, as a copy of the grid is read back.
void BM_UndoOntoALargeGrid(benchmark::State& state) {
    const SurfaceDocument document = surfaceDocument(160);
    Structure* s = document.s.get();
    UndoHistory& h = s->undoHistory;
    h.maxBytes = ~std::uint64_t{0};
    h.push(kWholeScene, 0.0, false, true);
    std::vector<std::uint8_t> written;
    {
        std::shared_lock lock(s->registryMutex);
        h.writeSnapshot(kWholeScene, written);
    }
    EntityHandle(s, s->entityLists.atoms.front()).setName("renamed");
    h.push(kWholeScene, 0.0, true, false);
    const bool copying = state.range(0) == 1;
    for (auto _ : state) {
        if (copying) {
            SnapshotReader reader(written);
            h.apply(reader, kWholeScene);
        } else {
            h.undo();
        }
        state.PauseTiming();
        h.redo();
        state.ResumeTiming();
    }
    if (!copying) state.counters["sharedWithTheEntries"] = document.grid() == h.entries.back().grids.at(0) ? 1 : 0;
}

BENCHMARK(BM_HundredEditsOfACrystal)->Arg(256)->Arg(1024)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeSceneEntriesShareALargeGrid)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UndoOntoALargeGrid)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
