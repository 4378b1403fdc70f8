/*
 * Measures reading CIF text that is generated in memory, so no sample files are needed.
 * readerAlone times the parser on its own, wholeLoad writes the same text to a temporary file and
 * times the complete load, and coincidentSites feeds the parser many sites at one position. Text
 * is made before the timed loop, and a failed read marks the benchmark as an error instead of
 * reporting a rate.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

#include "appcore/StructureList.h"
#include "io/formats/FormatRegistry.h"
#include "io/formats/LoadDriver.h"
#include "io/formats/MemoryStream.h"
#include "io/readers/CifReader.h"
#include "scene/Structure.h"

namespace {

// A P 1 cell with `sites` atoms on a jittered grid at about 10 Å³ per atom, written as
// refinement programs write their site loops.
std::string generatedCif(std::size_t sites) {
    // For 10000 sites the edge is the cube root of 100000, about 46.4 Å, and the grid has 22
    // points per axis, 10648 in all. Rounding up leaves room for every site.
    const double edge = std::cbrt(10.0 * static_cast<double>(sites));
    const std::size_t perAxis = static_cast<std::size_t>(std::ceil(std::cbrt(static_cast<double>(sites))));
    // The fixed seed gives the same text on every run with a given standard library, so timings
    // stay comparable.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> jitter(-0.2, 0.2);
    std::string text;
    // A site line takes 54 bytes at most for 950,000 sites, so 64 per site avoids reallocation.
    text.reserve(sites * 64 + 1024);
    char line[160];
    std::snprintf(line, sizeof(line),
                  "data_generated\n_cell_length_a %.4f\n_cell_length_b %.4f\n_cell_length_c %.4f\n"
                  "_cell_angle_alpha 90\n_cell_angle_beta 90\n_cell_angle_gamma 90\n",
                  edge, edge, edge);
    text += line;
    text += "_symmetry_space_group_name_H-M 'P 1'\nloop_\n_symmetry_equiv_pos_as_xyz\n'x, y, z'\n";
    text += "loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n"
            "_atom_site_fract_z\n_atom_site_U_iso_or_equiv\n_atom_site_adp_type\n_atom_site_occupancy\n";
    static constexpr const char* kElements[3] = {"C", "N", "O"};
    for (std::size_t i = 0; i < sites; ++i) {
        // x runs fastest: with 22 points per axis, i = 23 lands on (1, 1, 0).
        const std::size_t x = i % perAxis;
        const std::size_t y = (i / perAxis) % perAxis;
        const std::size_t z = i / (perAxis * perAxis);
        const double step = 1.0 / static_cast<double>(perAxis);
        // Half a step plus a jitter of at most 0.2 keeps each site within 0.3 to 0.7 of its own
        // grid slot, hence inside the cell and at least 0.6 of a step from its neighbours along an
        // axis. The order in which the three jitter calls run is up to the compiler.
        std::snprintf(line, sizeof(line), "%s%zu %s %.6f %.6f %.6f 0.0123(4) Uiso 1\n", kElements[i % 3], i + 1,
                      kElements[i % 3], (x + 0.5 + jitter(random)) * step, (y + 0.5 + jitter(random)) * step,
                      (z + 0.5 + jitter(random)) * step);
        text += line;
    }
    return text;
}

// The library may call a benchmark function several times while it settles the iteration count;
// the cache generates each size once. References into a std::map stay valid when more sizes are
// added.
const std::string& cifOf(std::size_t sites) {
    static std::map<std::size_t, std::string> cache;
    auto found = cache.find(sites);
    if (found == cache.end()) {
        found = cache.emplace(sites, generatedCif(sites)).first;
    }
    return found->second;
}

// The CIF reader alone over the text, once per iteration; false when it did not read.
bool readEachIteration(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        // New in each iteration, so structures from earlier reads don't pile up. Building and
        // destroying these objects is part of the timing.
        OpenStructures structures;
        CifReader reader;
        ReadResult result;
        MemoryInputStream stream(text.data(), text.size());
        reader.read(result, stream, structures, {}, {});
        if (!result) {
            state.SkipWithError("the generated file did not read");
            // The loop has to be left after SkipWithError, and false keeps the caller from
            // publishing rates.
            return false;
        }
        benchmark::DoNotOptimize(result);
    }
    return true;
}

void readerAlone(benchmark::State& state) {
    const std::size_t sites = static_cast<std::size_t>(state.range(0));
    const std::string& text = cifOf(sites);
    if (!readEachIteration(state, text)) return;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * sites));
    state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}

void wholeLoad(benchmark::State& state) {
    const std::size_t sites = static_cast<std::size_t>(state.range(0));
    const std::string& text = cifOf(sites);
    // The process id keeps benchmarks running at the same time from sharing a file.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("vx_io_bench_" + std::to_string(::getpid()) + ".cif");
    {
        // The inner scope closes the stream, which flushes the text to the file before the first
        // load.
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
    for (auto _ : state) {
        OpenStructures structures;
        FormatRegistry registry(false);
        LoadResult result;
        loadStructureFile(result, registry, structures, path.string(), {}, 0, false);
        if (result.status != LoadStatus::Ok) {
            state.SkipWithError("the generated file did not load");
            // Leaves the loop instead of returning, so the temporary file is still removed.
            break;
        }
        benchmark::DoNotOptimize(result);
    }
    std::filesystem::remove(path);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * sites));
    state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}

// Sites that all share one position, as a file with a site listed over and over gives
// them: the duplicate search keeps the first and must cost a partner per site, not per
// pair. peakMB is the process's peak resident size after the runs.
void coincidentSites(benchmark::State& state) {
    const std::size_t sites = static_cast<std::size_t>(state.range(0));
    std::string text =
        "data_coincident\n_cell_length_a 10\n_cell_length_b 11\n_cell_length_c 12\n_cell_angle_alpha 90\n"
        "_cell_angle_beta 90\n_cell_angle_gamma 90\n_symmetry_space_group_name_H-M 'P 21/c'\nloop_\n"
        "_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n";
    // The labels differ (C1, C2, ...) while the coordinates are identical.
    for (std::size_t i = 0; i < sites; ++i) text += "C" + std::to_string(i + 1) + " C 0.1234 0.2345 0.3456\n";
    if (!readEachIteration(state, text)) return;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * sites));
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is in kilobytes on Linux and never falls, so it includes the peak of benchmarks
    // that ran earlier in the process.
    state.counters["peakMB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace

// Items are atom sites: items_per_second is atoms/s, bytes_per_second the read rate.
BENCHMARK(readerAlone)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(950000)->Unit(benchmark::kMillisecond);
BENCHMARK(wholeLoad)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
// Ten times the sites should take about ten times as long; a search over pairs would take about a
// hundred times.
BENCHMARK(coincidentSites)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
