/*
 * Times document jobs, such as bond determination and unit cell filling, on generated structures,
 * mostly together with the whole-scene undo push that follows them. A structure is either built
 * atom by atom or written as CIF and loaded back, in both cases before the timed loop. Removing
 * bonds and filling the cell are undone after each run with the timing paused, which needs a
 * snapshot pushed before the loop. The other jobs carry on from the state the last run left. A
 * weighted checksum over the bonds shows whether two builds of the bond determination agree.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <shared_mutex>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "appcore/StructureList.h"
#include "commands/DocumentJobs.h"
#include "io/formats/FormatRegistry.h"
#include "io/formats/LoadDriver.h"
#include "scene/Structure.h"
#include "scene/RegistryIds.h"
#include "scene/StructureUpdate.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/entities/BondGeometry.h"

// Each job with the follow-up that costs: the WholeScene push its listener would make.
// The jobs run headless, so their other follow-ups (messages, refreshes) go nowhere; the
// target is job + push within the push alone + 50 ms.
namespace {

// Water-like molecules on a 3 Å grid, two bonds each.
std::shared_ptr<Structure> molecularCrystal(std::size_t atoms) {
    // The structure is given the address of the callbacks and outlives this call, so they are
    // static.
    static StructureCallbacks callbacks;
    auto s = std::make_shared<Structure>(&callbacks, kNoDefaultView | kNoDefaultLights);
    const std::size_t molecules = atoms / 3;
    // Rounding down and adding one makes side³ larger than the number of molecules, so no two
    // share a grid point. For 10000 atoms there are 3333 molecules (9999 atoms), the cube root is
    // 14.9 and side is 15, with room for 3375.
    const auto side = static_cast<std::size_t>(std::cbrt(static_cast<double>(molecules))) + 1;
    for (std::size_t m = 0; m < molecules; ++m) {
        // The index is split into base-side digits, x running fastest. With side 15, molecule 250
        // has the digits 10, 1 and 1 and sits at (30, 3, 3).
        const double x = 3.0 * double(m % side), y = 3.0 * double(m / side % side), z = 3.0 * double(m / side / side);
        const auto o = s->atomManager.create(8, {x, y, z}, "O").entity;
        // Both hydrogens lie about 0.96 Å from the oxygen, well inside the 3 Å spacing of the
        // molecules.
        const auto h1 = s->atomManager.create(1, {x + 0.96, y, z}, "H").entity;
        const auto h2 = s->atomManager.create(1, {x - 0.24, y + 0.93, z}, "H").entity;
        s->bondManager.create(o, h1, 1, BondCreateMode::Plain);
        s->bondManager.create(o, h2, 1, BondCreateMode::Plain);
    }
    updateStructure(*s);
    return s;
}

// A P 1 cell of `sites` carbon, nitrogen and oxygen atoms on a grid at about 10 Å³ each,
// read as the program reads a file.
std::shared_ptr<Structure> periodicCell(std::size_t sites, OpenStructures& file) {
    // The volume is 10 Å³ per site: 10000 sites give an edge of 46.4 Å. Rounding up gives 22 grid
    // points per axis, 10648 in all, so some stay empty, and neighbours are about 2.1 Å apart.
    const double edge = std::cbrt(10.0 * static_cast<double>(sites));
    const auto perAxis = static_cast<std::size_t>(std::ceil(std::cbrt(static_cast<double>(sites))));
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "vexoral-commands-bench.cif";
    {
        // The stream is local to this block, so the file is flushed and closed before the loader
        // opens it.
        std::ofstream out(path);
        out << "data_bench\n_cell_length_a " << edge << "\n_cell_length_b " << edge << "\n_cell_length_c " << edge
            << "\n_cell_angle_alpha 90\n_cell_angle_beta 90\n_cell_angle_gamma 90\n"
               "_symmetry_space_group_name_H-M 'P 1'\nloop_\n_symmetry_equiv_pos_as_xyz\n'x, y, z'\n"
               "loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n"
               "_atom_site_fract_z\n";
        static constexpr const char* kElements[3] = {"C", "N", "O"};
        const double step = 1.0 / static_cast<double>(perAxis);
        // The half step puts the atoms at the middle of their grid cells. With 22 per axis the
        // fractions run from 0.023 to 0.977, so no atom lies on a cell face, where it would
        // coincide with a periodic image.
        for (std::size_t i = 0; i < sites; ++i)
            out << kElements[i % 3] << i + 1 << ' ' << kElements[i % 3] << ' ' << (i % perAxis + 0.5) * step << ' '
                << (i / perAxis % perAxis + 0.5) * step << ' ' << (i / perAxis / perAxis + 0.5) * step << '\n';
    }
    LoadResult result;
    FormatRegistry registry(false);
    loadStructureFile(result, registry, file, path.string(), {}, 0, false);
    std::filesystem::remove(path);
    // The result holds weak references, so the caller gets a shared one, or null when nothing was
    // loaded. Callers must test for null.
    return result.structures.empty() ? nullptr : result.structures.front().lock();
}

void pushWholeScene(Structure& s) { s.undoHistory.push(static_cast<std::uint16_t>(SnapshotKind::WholeScene), 0.0, true, false); }

// Back to the state before the job, outside the timing.
void undoJob(benchmark::State& state, Structure& s) {
    state.PauseTiming();
    s.undoHistory.undo();
    // The frame update after the undo also runs with the timing paused, so its cost is not charged
    // to the next run.
    updateStructureFrame(s);
    state.ResumeTiming();
}

const StructureEvent kHead;

// The baseline for the target above: the same push with no job before it.
void BM_PushWholeScene(benchmark::State& state) {
    auto s = molecularCrystal(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) pushWholeScene(*s);
    state.counters["atoms"] = static_cast<double>(state.range(0));
}

void BM_ApplyBondDesignRules(benchmark::State& state) {
    auto s = molecularCrystal(static_cast<std::size_t>(state.range(0)));
    const JobFollowUps then(kHead);
    for (auto _ : state) {
        runApplyBondDesignRulesJob(*s, then);
        pushWholeScene(*s);
    }
    state.counters["atoms"] = static_cast<double>(state.range(0));
}

void BM_SetAtomStyle(benchmark::State& state) {
    auto s = molecularCrystal(static_cast<std::size_t>(state.range(0)));
    std::int32_t style = 0;
    for (auto _ : state) {
        runSetAtomStyleJob(*s, SetAtomStyleEvent{{}, style});
        pushWholeScene(*s);
        // The style alternates between 0 and 3, so no run sets the style that the one before has
        // just set.
        style = 3 - style;
    }
    state.counters["atoms"] = static_cast<double>(state.range(0));
}

// The bonds in list order: their atoms, type, length, model matrix and name, so that a
// faster determination can be checked to make the same bonds in the same order.
double bondChecksumOf(Structure& s) {
    const EntityList bonds = s.entityLists.copy(&EntityListCache::bonds);
    std::shared_lock lock(s.registryMutex);
    double sum = static_cast<double>(bonds.size());
    for (std::size_t i = 0; i < bonds.size(); ++i) {
        const ecs::Entity e = toEntity(bonds[i]);
        // The weight depends on the position in the list, from 1.000 up to 1.976, so swapping two
        // neighbouring bonds with different terms changes the sum. It repeats after 977 bonds:
        // bonds 3 and 980 both have 1.003.
        const double weight = 1.0 + static_cast<double>(i % 977) * 1e-3;
        double term = 0.0;
        // The second atom counts half, so a bond with its ends swapped gives another term: indices
        // 4 and 6 give 7, while 6 and 4 give 8.
        if (const auto* c = s.registry.tryGet<Scene::BondRecordComponent>(e))
            term += static_cast<double>(ecs::toIndex(toEntity(c->first))) +
                    0.5 * static_cast<double>(ecs::toIndex(toEntity(c->second)));
        if (const auto* t = s.registry.tryGet<Scene::BondRecordComponent>(e)) term += 7.0 * t->type + 11.0 * t->fragments;
        // A bond without an axis adds nothing here. The three direction components have different
        // weights, so exchanging two unequal ones shows in the sum.
        if (const std::optional<Scene::BondAxis> axis = Scene::bondAxisOf(s.registry, bonds[i])) {
            term += axis->length;
            for (std::size_t k = 0; k < 3; ++k) term += 1e-2 * static_cast<double>(k + 1) * axis->unit[k];
        }
        // The cast keeps bytes above 127 positive whether or not plain char is signed. The bytes
        // are simply added, so two names with the same letters in another order count alike.
        if (const auto* tag = s.registry.tryGet<Scene::TagComponent>(e))
            for (const char ch : tag->value) term += 1e-3 * static_cast<unsigned char>(ch);
        sum += weight * term;
    }
    return sum;
}

// Replace-mode Determine Bonds with its push, or alone against the target of about 50 ms at
// 10^5 atoms.
void determineBondsReplace(benchmark::State& state, bool withPush) {
    auto s = molecularCrystal(static_cast<std::size_t>(state.range(0)));
    const JobFollowUps then(kHead);
    DetermineBondsEvent event;
    event.settings = *s->bondDeterminationSettings();
    // From the second run on, the bonds replaced are those the previous run determined, not the
    // ones the crystal was built with.
    event.replaceExisting = 1;
    for (auto _ : state) {
        runDetermineBondsJob(*s, event, then);
        if (withPush) pushWholeScene(*s);
        state.PauseTiming();
        updateStructureFrame(*s); // the frame purges the replaced bonds
        state.ResumeTiming();
    }
    state.counters["atoms"] = static_cast<double>(state.range(0));
    if (withPush) state.counters["bonds"] = static_cast<double>(s->entityLists.copy(&EntityListCache::bonds).size());
    char text[64];
    // Seventeen significant digits identify a double exactly, so equal labels mean equal sums. The
    // text needs at most 34 of the 64 characters.
    std::snprintf(text, sizeof text, "checksum=%.17g", bondChecksumOf(*s));
    state.SetLabel(text);
}

void BM_DetermineBondsReplace(benchmark::State& state) { determineBondsReplace(state, true); }
void BM_DetermineBondsReplaceJobOnly(benchmark::State& state) { determineBondsReplace(state, false); }

// The push alone on the structure the job leaves: the determined bonds are named, so its
// snapshot is larger than that of the freshly built crystal.
void BM_PushAfterDetermineBonds(benchmark::State& state) {
    auto s = molecularCrystal(static_cast<std::size_t>(state.range(0)));
    DetermineBondsEvent event;
    event.settings = *s->bondDeterminationSettings();
    event.replaceExisting = 1;
    runDetermineBondsJob(*s, event, JobFollowUps(kHead));
    // The replaced bonds are purged here, before the loop, so the timed pushes see only what the
    // job leaves behind.
    updateStructureFrame(*s);
    for (auto _ : state) pushWholeScene(*s);
    state.counters["atoms"] = static_cast<double>(state.range(0));
    state.counters["bonds"] = static_cast<double>(s->entityLists.copy(&EntityListCache::bonds).size());
}

void BM_RemoveAllBonds(benchmark::State& state) {
    auto s = molecularCrystal(static_cast<std::size_t>(state.range(0)));
    // This gives the undo in the first run a state with bonds to return to; without the bonds
    // back, the next run would have nothing to remove.
    pushWholeScene(*s);
    for (auto _ : state) {
        // The job returns the kind of snapshot to push, and the push must follow before undoJob
        // can take the removal back.
        const std::uint16_t kind = runRemoveAllJob(*s, RemovedKind::Bonds, JobFollowUps(StructureEvent{}, nullptr));
        s->undoHistory.push(kind, 0.0, true, false);
        undoJob(state, *s);
    }
    state.counters["atoms"] = static_cast<double>(state.range(0));
}

void BM_FillUnitCell(benchmark::State& state) {
    OpenStructures file;
    auto s = periodicCell(static_cast<std::size_t>(state.range(0)), file);
    if (!s) {
        state.SkipWithError("the generated cell did not load");
        return;
    }
    const JobFollowUps then(kHead);
    pushWholeScene(*s);
    std::size_t atoms = 0;
    for (auto _ : state) {
        // The range runs from 0 to this value on all three axes, so 2 asks for eight cells.
        const float cells = static_cast<float>(state.range(1));
        runFillUnitCellJob(*s, FillUnitCellEvent{{}, {0, 0, 0}, {cells, cells, cells}, 1, 0}, then);
        pushWholeScene(*s);
        state.PauseTiming();
        // The atoms are counted while the filled cell still exists, since the undo below takes the
        // added ones away again.
        atoms = s->entityLists.copy(&EntityListCache::atoms).size();
        state.ResumeTiming();
        undoJob(state, *s);
    }
    state.counters["cellAtoms"] = static_cast<double>(state.range(0));
    state.counters["filledAtoms"] = static_cast<double>(atoms);
}

// No run count is set in these registrations, so the library chooses it and may call a function
// several times. Each call builds its own structure, outside the timing.
BENCHMARK(BM_PushWholeScene)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyBondDesignRules)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetAtomStyle)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetermineBondsReplace)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetermineBondsReplaceJobOnly)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PushAfterDetermineBonds)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveAllBonds)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
// The cell once (its atoms are shown already) and a 2 × 2 × 2 block, bonds included.
BENCHMARK(BM_FillUnitCell)->Args({1000, 1})->Args({10000, 1})->Args({10000, 2})->Unit(benchmark::kMillisecond);

} // namespace
