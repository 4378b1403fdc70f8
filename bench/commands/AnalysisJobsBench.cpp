#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "appcore/StructureList.h"
#include "commands/DocumentJobs.h"
#include "commands/JobFrame.h"
#include "commands/UndoJobs.h"
#include "io/formats/FormatRegistry.h"
#include "io/formats/LoadDriver.h"
#include "scene/Structure.h"
#include "scene/RegistryIds.h"
#include "scene/StructureUpdate.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"
#include "scene/components/SurfaceComponents.h"
#include "scene/undo/UndoHistory.h"

// The polyhedron, charge, growth and calculation jobs, each with the WholeScene push its
// listener makes. Every benchmark also reports the push alone on the same structure
// (snapshotMs): the target is job + push within the push + 50 ms.
namespace {

struct Site {
    const char* symbol;
    double x, y, z;  // fractional, in the cell of one repeat
};

// A P 1 supercell of na × nb × nc copies of a cube of edge `edge` Å holding `sites`,
// written as CIF and read as the program reads a file, bonds and unit cell included.
std::shared_ptr<Structure> loadSupercell(const std::vector<Site>& sites, double edge, std::array<int, 3> n,
                                         OpenStructures& file) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "vexoral-analysis-jobs-bench.cif";
    {
        std::ofstream out(path);
        out << "data_bench\n_cell_length_a " << edge * n[0] << "\n_cell_length_b " << edge * n[1]
            << "\n_cell_length_c " << edge * n[2]
            << "\n_cell_angle_alpha 90\n_cell_angle_beta 90\n_cell_angle_gamma 90\n"
               "_symmetry_space_group_name_H-M 'P 1'\nloop_\n_symmetry_equiv_pos_as_xyz\n'x, y, z'\n"
               "loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n"
               "_atom_site_fract_z\n";
        std::size_t label = 0;
        const auto wrap = [&](double f, int i, int axis) {
            const double v = (f + i) / n[axis];
            return v - std::floor(v);
        };
        for (int i = 0; i < n[0]; ++i)
            for (int j = 0; j < n[1]; ++j)
                for (int k = 0; k < n[2]; ++k)
                    for (const Site& s : sites)
                        out << s.symbol << ++label << ' ' << s.symbol << ' ' << wrap(s.x, i, 0) << ' '
                            << wrap(s.y, j, 1) << ' ' << wrap(s.z, k, 2) << '\n';
    }
    LoadResult result;
    FormatRegistry registry(false);
    loadStructureFile(result, registry, file, path.string(), {}, 0, false);
    std::filesystem::remove(path);
    return result.structures.empty() ? nullptr : result.structures.front().lock();
}

// Cubic perovskite: a TiO6 octahedron per 3.9 Å cell, five atoms each.
const std::vector<Site> kPerovskite = {
    {"Sr", 0.0, 0.0, 0.0}, {"Ti", 0.5, 0.5, 0.5}, {"O", 0.5, 0.5, 0.0}, {"O", 0.5, 0.0, 0.5}, {"O", 0.0, 0.5, 0.5}};
// One water per 3 Å cell, its hydrogens past the cell faces, so the molecules on the
// supercell's faces are cut in two.
const std::vector<Site> kWater = {{"O", 0.85, 0.85, 0.5}, {"H", 0.85 + 0.96 / 3.0, 0.85, 0.5},
                                  {"H", 0.85 - 0.24 / 3.0, 0.85 + 0.93 / 3.0, 0.5}};

std::array<int, 3> repeatsFor(std::size_t atoms, std::size_t perCell) {
    const int n = static_cast<int>(std::lround(std::cbrt(static_cast<double>(atoms) / static_cast<double>(perCell))));
    return {n, n, n};
}

void pushWholeScene(Structure& s) { s.undoHistory.push(static_cast<std::uint16_t>(SnapshotKind::WholeScene), 0.0, true, false); }

// The push alone, the least of three, in ms.
double snapshotMs(Structure& s) {
    double best = 1e300;
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        pushWholeScene(s);
        best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// Back to the state before the job, outside the timing.
void undoJob(benchmark::State& state, Structure& s) {
    state.PauseTiming();
    s.undoHistory.undo();
    updateStructureFrame(s);
    state.ResumeTiming();
}

const StructureEvent kHead;

// Back to the structure as loaded, its derived data rebuilt as the Undo job does: the
// growth jobs read the cell index and the molecule table, which no snapshot holds. The
// pushes of snapshotMs advance past their entries, so undo() would apply the job's own.
void undoJobAndRebuild(benchmark::State& state, Structure& s) {
    state.PauseTiming();
    s.undoHistory.restore(0);
    rebuildAfterSnapshot(s, UndoJobContext{kHead});
    state.ResumeTiming();
}

std::size_t count(Structure& s, const EntityList EntityListCache::* list) { return s.entityLists.copy(list).size(); }

// A weighted sum of what the job made: atom and polyhedron centres, hull vertices and faces,
// the bond count and the charges, so a faster job can be checked to give the same result.
double checksumOf(Structure& s) {
    const EntityList atoms = s.entityLists.copy(&EntityListCache::atoms);
    const EntityList polyhedra = s.entityLists.copy(&EntityListCache::polyhedra);
    const double bonds = static_cast<double>(s.entityLists.copy(&EntityListCache::bonds).size());
    std::shared_lock lock(s.registryMutex);
    double sum = bonds;
    const auto position = [&](std::uint32_t e) {
        const auto* c = s.registry.tryGet<Scene::CoordinateComponent>(toEntity(e));
        return c ? c->value[0] + 2.0 * c->value[1] + 3.0 * c->value[2] : 0.0;
    };
    for (const std::uint32_t a : atoms) {
        sum += 1e-3 * position(a);
        if (const auto* q = s.registry.tryGet<Scene::TotalChargeComponent>(toEntity(a))) sum += 1e3 * q->value;
    }
    for (const std::uint32_t p : polyhedra) {
        sum += position(p);
        if (const auto* hull = s.registry.tryGet<Scene::PolyhedronHullComponent>(toEntity(p))) {
            sum += static_cast<double>(hull->faces.size() + hull->edges.size());
            for (const Scene::Vec3f& v : hull->vertices) sum += 1e-3 * (v[0] + 2.0f * v[1] + 3.0f * v[2]);
        }
    }
    return sum;
}

// The grid values of every surface, bit for bit (FNV-1a over their patterns), and their sum;
// zero without a surface.
std::pair<std::uint64_t, double> gridChecksumOf(Structure& s) {
    std::shared_lock lock(s.registryMutex);
    std::uint64_t hash = 0;
    double sum = 0.0;
    for (const ecs::Entity e : s.registry.view<Scene::SurfaceVolumetricDataComponent>()) {
        if (hash == 0) hash = 14695981039346656037ull;
        for (const double v : s.registry.get<Scene::SurfaceVolumetricDataComponent>(e).values) {
            std::uint64_t bits = 0;
            std::memcpy(&bits, &v, sizeof bits);
            hash = (hash ^ bits) * 1099511628211ull;
            sum += v;
        }
    }
    return {hash, sum};
}

// FNV-1a over the whole-scene snapshot: every component of every entity, in storage order,
// so a faster job can be checked to leave the same scene in the same order. The creation
// time, which differs from run to run, is left out.
std::uint64_t sceneHashOf(Structure& s) {
    std::vector<std::uint8_t> bytes;
    {
        std::unique_lock lock(s.registryMutex);
        std::string created;
        std::swap(created, s.sceneContext()->created);
        s.undoHistory.writeScene(bytes);
        std::swap(created, s.sceneContext()->created);
    }
    std::uint64_t hash = 14695981039346656037ull;
    for (const std::uint8_t b : bytes) hash = (hash ^ b) * 1099511628211ull;
    return hash;
}

// Printed in full: a counter keeps three digits.
void labelChecksum(benchmark::State& state, Structure& s, bool withScene = false) {
    char text[120];
    const auto [gridHash, gridSum] = gridChecksumOf(s);
    if (withScene)
        std::snprintf(text, sizeof text, "checksum=%.17g scene=%016llx", checksumOf(s),
                      static_cast<unsigned long long>(sceneHashOf(s)));
    else if (gridHash == 0)
        std::snprintf(text, sizeof text, "checksum=%.17g", checksumOf(s));
    else
        std::snprintf(text, sizeof text, "checksum=%.17g grid=%016llx gridSum=%.17g", checksumOf(s),
                      static_cast<unsigned long long>(gridHash), gridSum);
    state.SetLabel(text);
}

template <class Job>
void timeUndoneJob(benchmark::State& state, const std::vector<Site>& sites, double edge, Job job,
                   void (*undo)(benchmark::State&, Structure&) = undoJob) {
    OpenStructures file;
    auto s = loadSupercell(sites, edge, repeatsFor(static_cast<std::size_t>(state.range(0)), sites.size()), file);
    if (!s) {
        state.SkipWithError("the generated cell did not load");
        return;
    }
    state.counters["atoms"] = static_cast<double>(count(*s, &EntityListCache::atoms));
    state.counters["snapshotMs"] = snapshotMs(*s);
    double jobMs = 1e300;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        job(*s);
        jobMs = std::min(jobMs, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        pushWholeScene(*s);
        state.PauseTiming();
        state.counters["jobMs"] = jobMs;  // the least of the runs, without the push
        state.counters["polyhedra"] = static_cast<double>(count(*s, &EntityListCache::polyhedra));
        state.counters["atomsAfter"] = static_cast<double>(count(*s, &EntityListCache::atoms));
        labelChecksum(state, *s, undo == undoJobAndRebuild);
        state.ResumeTiming();
        undo(state, *s);
    }
}

void BM_AddPolyhedra(benchmark::State& state) {
    const JobFollowUps then(kHead);
    timeUndoneJob(state, kPerovskite, 3.9, [&](Structure& s) { runAddPolyhedraJob(s, AddPolyhedraEvent{{}, 0, kNullEntity}, then); },
                  undoJobAndRebuild);
}

void BM_GrowStructure(benchmark::State& state) {
    const JobFollowUps then(kHead);
    GrowStructureEvent event;
    event.title = "Grow Structure";
    timeUndoneJob(state, kWater, 3.0, [&](Structure& s) { runGrowStructureJob(s, event, false, then); },
                  undoJobAndRebuild);
}

void BM_CompleteFragments(benchmark::State& state) {
    const JobFollowUps then(kHead);
    timeUndoneJob(state, kWater, 3.0, [&](Structure& s) {
        CompleteFragmentsEvent event;
        event.atoms = allAtomsOf(s);
        runCompleteFragmentsJob(s, event, then);
    }, undoJobAndRebuild);
}

// Charges at the job's cap: one factorisation is cubic in the atom count, the push linear.
void BM_CalculateCharges(benchmark::State& state) {
    const JobFollowUps then(kHead);
    OpenStructures file;
    auto s = loadSupercell(kWater, 3.0, {11, 5, 3}, file);  // 495 atoms, none on a face
    if (!s) {
        state.SkipWithError("the generated cell did not load");
        return;
    }
    state.counters["atoms"] = static_cast<double>(allAtomsOf(*s).size());
    state.counters["snapshotMs"] = snapshotMs(*s);
    CalculateChargesEvent event;
    event.dipoleMoment = static_cast<std::uint8_t>(state.range(0));
    for (auto _ : state) {
        runCalculateChargesJob(*s, event, then);
        pushWholeScene(*s);
        state.PauseTiming();
        labelChecksum(state, *s);
        state.ResumeTiming();
    }
}

// The calculations on the grid of the whole cell; the step sets the grid size.
void BM_CalculateElectronDensity(benchmark::State& state) {
    const JobFollowUps then(kHead);
    CalculateElectronDensityEvent event;
    event.gridResolution = static_cast<float>(state.range(1)) / 100.0f;
    event.cutoffRadius = 3.0f;
    timeUndoneJob(state, kWater, 3.0, [&](Structure& s) { runCalculateElectronDensityJob(s, event, then); });
    state.counters["gridStep"] = event.gridResolution;
}

void BM_CalculateSurface(benchmark::State& state) {
    const JobFollowUps then(kHead);
    CalculateSurfaceEvent event;
    event.surfaceType = static_cast<std::int32_t>(state.range(2));
    event.gridResolution = static_cast<float>(state.range(1)) / 100.0f;
    event.probeRadius = 1.2f;
    timeUndoneJob(state, kWater, 3.0, [&](Structure& s) { runCalculateSurfaceJob(s, event, then); });
    state.counters["gridStep"] = event.gridResolution;
}

BENCHMARK(BM_AddPolyhedra)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
// The 10^5-atom runs of the slow jobs take seconds each: one run.
BENCHMARK(BM_GrowStructure)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CompleteFragments)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CompleteFragments)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
// Without and with the dipole moment.
BENCHMARK(BM_CalculateCharges)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
// Atoms, grid step in hundredths of an ångström (about 10^5 points at 10^4 and at 10^5 atoms),
// and the surface type (vdW, void space, contact).
BENCHMARK(BM_CalculateElectronDensity)->Args({10000, 100})->Args({100000, 200})->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CalculateSurface)
    ->Args({10000, 100, 0})
    ->Args({10000, 100, 1})
    ->Args({10000, 100, 2})
    ->Args({100000, 200, 0})
    ->Args({100000, 200, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace
