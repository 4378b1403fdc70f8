/*
 * Times four structure operations on synthetic crystals of chosen size: bond determination, shell
 * growth, neighbour-pair search and the molecule table. A builder creates the atoms and runs
 * updateStructure(); the benchmark then reads the steady clock around one call and hands the
 * elapsed seconds to report(). Because the time reaches the library through SetIterationTime(),
 * the registrations at the end have to keep UseManualTime(). Each pass builds its own structure,
 * so nothing an operation adds carries over to the next one.
 */
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/operations/BondDetermination.h"
#include "scene/operations/CellFilling.h"
#include "scene/operations/StructureGrowth.h"

// Each benchmark builds its structure outside the timed region and reports bonds (or
// records) found and the time per atom; from 10^5 to 10^6 atoms the time per atom should
// stay about the same.
namespace {

// Red rises with the atomic number; for the elements built here it stays within 0 to 1, up to 28 /
// 128 = 0.21875 for nickel.
std::array<float, 4> color(std::uint8_t z) { return {z / 128.0f, 0.5f, 0.5f, 1.0f}; }
double radius(std::uint8_t) { return 0.3; }
// Twice the atomic number is close enough for light elements, 16 for oxygen and 56 for nickel, but
// would give hydrogen 2, hence its own case.
double mass(std::uint8_t z) { return z == 1 ? 1.008 : 2.0 * z; }

const StructureCallbacks& callbacks() {
    // A function-local static is built once and lives until the program ends, so the address that
    // newStructure() passes on stays valid for as long as any structure built here.
    static const StructureCallbacks c = [] {
        StructureCallbacks r;
        r.elementColor = &color;
        r.displayRadius = &radius;
        r.elementMass = &mass;
        return r;
    }();
    return c;
}

std::unique_ptr<Structure> newStructure() { return std::make_unique<Structure>(&callbacks(), kNoDefaultView | kNoDefaultLights); }

// Water molecules on a simple cubic lattice 3.1 Å apart: covalent O-H bonds and
// hydrogen bonds between neighbouring molecules.
std::unique_ptr<Structure> molecularCrystal(std::size_t atoms) {
    auto s = newStructure();
    // The division drops the remainder: 10000 atoms asked for give 3333 molecules and 9999 atoms.
    // determination() therefore reports the size of the atom list, not the argument.
    const std::size_t molecules = atoms / 3;
    const auto side = static_cast<std::size_t>(std::ceil(std::cbrt(static_cast<double>(molecules))));
    std::size_t made = 0;
    // The side is rounded up, so the lattice can have more sites than molecules: 3333 molecules
    // need side 15 with 3375 sites. Every loop level tests the count, so filling stops at once and
    // the last sites stay empty.
    for (std::size_t i = 0; i < side && made < molecules; ++i)
        for (std::size_t j = 0; j < side && made < molecules; ++j)
            for (std::size_t k = 0; k < side && made < molecules; ++k, ++made) {
                const Scene::Vec3d o{3.1 * i, 3.1 * j, 3.1 * k};
                s->atomManager.create(8, o, "O");
                // Along x this hydrogen lies 0.96 Å from its own oxygen and 3.1 - 0.96 = 2.14 Å
                // from the next one, which keeps the covalent and hydrogen-bond distances well
                // apart.
                s->atomManager.create(1, {o[0] + 0.96, o[1], o[2]}, "H");
                s->atomManager.create(1, {o[0] - 0.24, o[1] + 0.93, o[2]}, "H");
            }
    updateStructure(*s);
    return s;
}

// A block of fcc nickel (a = 3.52 Å): twelve equal contacts per atom.
std::unique_ptr<Structure> denseMetal(std::size_t atoms) {
    auto s = newStructure();
    // Four atoms share each cell, so 10000 atoms need 2500 cells and a side of 14, which offers
    // 10976 sites.
    const auto side = static_cast<std::size_t>(std::ceil(std::cbrt(static_cast<double>(atoms) / 4.0)));
    const std::array<std::array<double, 3>, 4> basis{{{0, 0, 0}, {0.5, 0.5, 0}, {0.5, 0, 0.5}, {0, 0.5, 0.5}}};
    std::size_t made = 0;
    for (std::size_t i = 0; i < side; ++i)
        for (std::size_t j = 0; j < side; ++j)
            for (std::size_t k = 0; k < side; ++k)
                for (const auto& b : basis) {
                    // The surplus sites are passed over without leaving the loops, so exactly the
                    // requested number of atoms is created; for 10000 atoms the last 976 sites
                    // stay empty.
                    if (made++ >= atoms) continue;
                    s->atomManager.create(28, {3.52 * (i + b[0]), 3.52 * (j + b[1]), 3.52 * (k + b[2])}, "Ni");
                }
    updateStructure(*s);
    return s;
}

// Rock salt: a periodic cell of k × k × k conventional cells as one unit cell.
std::unique_ptr<Structure> rockSaltCell(std::size_t cellsPerEdge) {
    auto s = newStructure();
    const double a = 5.64;
    const double edge = a * static_cast<double>(cellsPerEdge);
    *s->unitCellContext() = Scene::UnitCellContext(100, edge, edge, edge, 90, 90, 90);
    // The order matters: the first four sites become sodium (11) and the last four chlorine (17),
    // chosen below by b < 4. Reordering the table would mix up the two sublattices.
    const std::array<std::array<double, 3>, 8> basis{
        {{0, 0, 0}, {0.5, 0.5, 0}, {0.5, 0, 0.5}, {0, 0.5, 0.5}, {0.5, 0, 0}, {0, 0.5, 0}, {0, 0, 0.5}, {0.5, 0.5, 0.5}}};
    const double k = static_cast<double>(cellsPerEdge);
    for (std::size_t i = 0; i < cellsPerEdge; ++i)
        for (std::size_t j = 0; j < cellsPerEdge; ++j)
            for (std::size_t l = 0; l < cellsPerEdge; ++l)
                for (std::size_t b = 0; b < basis.size(); ++b) {
                    // Fractions refer to the whole block, not to one conventional cell: with two
                    // cells per edge, i = 1 and a basis value of 0.5 give 0.75. They stay below 1,
                    // so no atom is repeated on the opposite face.
                    const Scene::Vec3d f{(i + basis[b][0]) / k, (j + basis[b][1]) / k, (l + basis[b][2]) / k};
                    // Multiplying each fraction by the edge gives the Cartesian position only
                    // because all three cell angles are 90 degrees.
                    AtomHandle h = s->atomManager.create(b < 4 ? 11 : 17, {f[0] * edge, f[1] * edge, f[2] * edge}, "",
                                                         AtomKind::UnitCell);
                    // The lock covers just the write of the fractional coordinate and ends with
                    // each pass, so this thread does not hold it while create() runs for the next
                    // atom.
                    std::unique_lock lock(s->registryMutex);
                    h.setFractionalCoordinate(f);
                }
    updateStructure(*s);
    return s;
}

double seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Passes the measured time to the library and sets the counters; 0.05 s for 100000 atoms gives 500
// ns per atom. The atom count is a divisor and must not be zero. A later call in the same run
// overwrites the counters.
void report(benchmark::State& state, double elapsed, double atoms, double found) {
    state.SetIterationTime(elapsed);
    state.counters["atoms"] = atoms;
    state.counters["found"] = found;
    state.counters["ns_per_atom"] = elapsed * 1e9 / atoms;
}

template <class Make>
void determination(benchmark::State& state, Make make) {
    for (auto _ : state) {
        // A new structure per pass matters because determineBonds() creates bonds in it; a second
        // call on the same structure would not start from bare atoms.
        auto s = make(static_cast<std::size_t>(state.range(0)));
        const auto atoms = s->entityLists.copy(&EntityListCache::atoms);
        BondDeterminationReport result;
        const auto start = std::chrono::steady_clock::now();
        determineBonds(*s, atoms, *s->bondDeterminationSettings(), 1, 0, &result);
        report(state, seconds(start), static_cast<double>(atoms.size()), static_cast<double>(result.createdBonds));
    }
}

void DetermineBondsMolecularCrystal(benchmark::State& state) { determination(state, molecularCrystal); }
void DetermineBondsDenseMetal(benchmark::State& state) { determination(state, denseMetal); }

// One shell grown around a displayed block of rock salt from an eight-atom cell; the
// count is of the displayed atoms before growth.
void GrowRockSalt(benchmark::State& state) {
    for (auto _ : state) {
        auto s = rockSaltCell(1);
        s->neighbourPairCache.rebuild();
        // The eight-atom cell is repeated to reach the requested count: 1000000 atoms give an edge
        // of 50 cells. Taking off 0.01 ends the range at 49.99, just short of the next whole cell.
        const double edge = std::cbrt(static_cast<double>(state.range(0)) / 8.0);
        FillCellRange fill;
        fill.aMax = fill.bMax = fill.cMax = static_cast<float>(edge) - 0.01f;
        fill.execute(*s);
        // The index is rebuilt after the fill has added atoms and before growth starts, outside
        // the timed part.
        RebuildCellIndex{}.execute(*s);
        // Counted after the fill, so the time per atom refers to the displayed block, while the
        // found counter is the number of atoms that growth adds.
        const auto before = s->entityLists.copy(&EntityListCache::atoms).size();
        GrowStructure grow;
        const auto start = std::chrono::steady_clock::now();
        grow.execute(*s);
        const auto after = s->entityLists.copy(&EntityListCache::atoms).size();
        report(state, seconds(start), static_cast<double>(before), static_cast<double>(after - before));
    }
}

// The molecule table of a rock-salt cell of the given atom count; the neighbour pairs are
// built first (untimed).
void MoleculeTableRockSalt(benchmark::State& state) {
    for (auto _ : state) {
        // Only whole cells can be built, so the edge is rounded: 10000 gives 10.77, hence 11 cells
        // and 10648 atoms, and that real count goes to report(). Rounding to nearest also keeps an
        // exact edge such as 50 from dropping to 49 through floating-point error.
        const auto perEdge = static_cast<std::size_t>(std::llround(std::cbrt(static_cast<double>(state.range(0)) / 8.0)));
        auto s = rockSaltCell(perEdge);
        s->neighbourPairCache.rebuild();
        const auto start = std::chrono::steady_clock::now();
        s->moleculeTable.rebuild();
        report(state, seconds(start), static_cast<double>(8 * perEdge * perEdge * perEdge),
               static_cast<double>(s->moleculeTable.records.size()));
    }
}

void NeighbourPairsRockSalt(benchmark::State& state) {
    for (auto _ : state) {
        const auto perEdge = static_cast<std::size_t>(std::llround(std::cbrt(static_cast<double>(state.range(0)) / 8.0)));
        auto s = rockSaltCell(perEdge);
        const auto start = std::chrono::steady_clock::now();
        // The search runs here for the first time on this structure by this function's doing,
        // whereas the growth and molecule-table benchmarks call it before their clock starts.
        s->neighbourPairCache.rebuild();
        report(state, seconds(start), static_cast<double>(8 * perEdge * perEdge * perEdge),
               static_cast<double>(s->neighbourPairCache.allPairs().size()));
    }
}

}  // namespace

// One iteration is fixed because the library otherwise repeats until enough manual time has built
// up, and every repeat would also pay for the untimed construction of up to a million atoms.
BENCHMARK(DetermineBondsMolecularCrystal)->Arg(10000)->Arg(100000)->Arg(1000000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(DetermineBondsDenseMetal)->Arg(10000)->Arg(100000)->Arg(1000000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(GrowRockSalt)->Arg(10000)->Arg(100000)->Arg(1000000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(NeighbourPairsRockSalt)->Arg(10000)->Arg(100000)->Arg(1000000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(MoleculeTableRockSalt)->Arg(10000)->Arg(100000)->Arg(1000000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
