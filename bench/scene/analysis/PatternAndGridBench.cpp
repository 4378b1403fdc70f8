/*
 * Times the heavier analyses on generated input: a powder pattern, a van der Waals surface, an
 * electron density and a charge equilibration. The powder pattern reads one shared orthorhombic
 * cell, the two grid calculations get a new cubic cell for each run, and the charges are solved
 * for a random cloud of atoms. Fixed random seeds keep the input equal between runs, so that times
 * can be compared.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/analysis/ChargeEquilibration.h"
#include "scene/analysis/PowderPattern.h"
#include "scene/analysis/StructureFactors.h"
#include "scene/operations/ElectronDensity.h"
#include "scene/operations/VdwSurface.h"
#include "scene/reference/SpaceGroupTable.h"
#include "scene/reference/UnitCell.h"

namespace {

constexpr std::uint8_t kElements[] = {6, 7, 8, 16};

// 92 random sites of C, N, O and S in P 21 21 21 with c ≈ 41 Å: 368 atoms in the cell.
struct OrthorhombicCell {
    Scene::UnitCellContext cell{1900, 11.2, 12.2, 41.2, 90, 90, 90};
    // Runs parallel to coefficients: entry n of both belongs to the same atom, so the two must be
    // filled together.
    std::vector<ScatteringAtom> atoms;
    std::vector<FormFactorCoefficients> coefficients;
    OrthorhombicCell() {
        std::mt19937 random(7);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        const SpaceGroupSetting& setting = findSpaceGroupSetting(1900);
        for (int site = 0; site < 92; ++site) {
            const double f[3] = {unit(random), unit(random), unit(random)};
            // Looked up once per site, since all symmetry copies of a site are the same element.
            const FormFactorCoefficients c = lookupFormFactor(kElements[site % 4], 0);
            for (std::size_t n = 0; n < setting.operatorCount; ++n) {
                const SymmetryOperation& op = setting.operators[n];
                double p[3];
                for (int i = 0; i < 3; ++i) {
                    // The rotation is stored row by row in a flat array, so row i starts at 3 * i.
                    p[i] = op.rotation[3 * i] * f[0] + op.rotation[3 * i + 1] * f[1] + op.rotation[3 * i + 2] * f[2] +
                           op.translation[i];
                    // Brings the coordinate back into the cell, into the range from 0 up to 1:
                    // -0.25 becomes 0.75 and 1.3 becomes 0.3.
                    p[i] -= std::floor(p[i]);
                }
                atoms.push_back({p[0], p[1], p[2], 1.0});
                coefficients.push_back(c);
            }
        }
    }
};

const OrthorhombicCell& orthorhombicCell() {
    // Built on the first call and then shared; BM_PowderPattern makes that call before its loop,
    // so the set-up is not timed.
    static const OrthorhombicCell cell;
    return cell;
}

// Arguments: step in hundredths of a degree, task count, largest 2θ.
void BM_PowderPattern(benchmark::State& state) {
    const OrthorhombicCell& input = orthorhombicCell();
    PowderPattern p;
    for (auto _ : state) {
        // Each run starts from an empty pattern, but p itself outlives the loop so that the
        // counters can read the last result.
        p = PowderPattern{};
        p.wavelength = 1.540593;
        p.twoThetaMax = double(state.range(2));
        // An argument of 5 means a step of 0.05 degrees; benchmark arguments are integers, hence
        // the hundredths.
        p.twoThetaStep = double(state.range(0)) / 100.0;
        p.settingCode = input.cell.settingCode;
        p.dSpacing = cellDSpacing(input.cell);
        fitPowderIndexBox(p, input.cell);
        // The stages share the state in p and must keep this order: reflections, multiplicities,
        // structure factors, then peaks and profile. If a stage in a condition fails, the one
        // after the || is not run.
        if (!p.generateReflections() || !p.applyMultiplicities()) state.SkipWithError("no reflections");
        computeStructureFactors(p, input.atoms, input.coefficients, unsigned(state.range(1)));
        if (!p.computePeaks() || !p.computeProfile()) state.SkipWithError("no profile");
    }
    state.counters["atoms"] = double(input.atoms.size());
    state.counters["reflections"] = double(p.reflections.size());
    state.counters["families"] = double(p.mergedReflections.size());
    state.counters["gridPoints"] = double(p.gridTwoTheta.size());
}
BENCHMARK(BM_PowderPattern)
    ->Args({1, 16, 90})
    ->Args({5, 1, 90})
    ->Args({5, 16, 90})
    ->Args({5, 16, 120})
    ->Unit(benchmark::kMillisecond);

// The generated cells hold no hydrogen, so in these benchmarks every atom gets 1.6.
double vdwRadius(std::uint8_t z) { return z == 1 ? 1.1 : 1.6; }

// 368 random atoms in a 20 Å cubic P 1 cell.
std::unique_ptr<Structure> cubicCell() {
    // Static because the structure is handed the address of the callbacks, which therefore have to
    // outlive it.
    static const StructureCallbacks callbacks = [] {
        StructureCallbacks c;
        c.vdwRadius = &vdwRadius;
        return c;
    }();
    auto s = std::make_unique<Structure>(&callbacks, kNoDefaultView | kNoDefaultLights);
    *s->unitCellContext() = Scene::UnitCellContext(100, 20, 20, 20, 90, 90, 90);
    std::mt19937 random(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int n = 0; n < 368; ++n) {
        const Scene::Vec3d f{unit(random), unit(random), unit(random)};
        // In a cubic cell with 20 Å edges the Cartesian position is simply 20 times the fraction,
        // so f = 0.25 lies at 5 Å. Both forms are stored and must agree.
        AtomHandle h = s->atomManager.create(kElements[n % 4], {20 * f[0], 20 * f[1], 20 * f[2]}, "X", AtomKind::UnitCell);
        // Held for the write of the fractional coordinate and released at the end of each round,
        // so it is free again for the next create and for updateStructure.
        std::unique_lock lock(s->registryMutex);
        h.setFractionalCoordinate(f);
    }
    updateStructure(*s);
    return s;
}

void BM_VdwSurface(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        // A new structure for every run, built with the timer paused, so that no run meets what an
        // earlier execute left in it.
        auto s = cubicCell();
        state.ResumeTiming();
        CalculateVdwSurface surface;
        surface.gridResolution = 0.25f;
        surface.taskCount = unsigned(state.range(0));
        if (!surface.execute(*s)) state.SkipWithError("no surface");
    }
    // A constant that follows from the settings: 20 Å at a resolution of 0.25 makes 80 steps, so
    // 81 points per edge. It has to be changed together with the cell edge or the resolution.
    state.counters["gridPoints"] = 81.0 * 81.0 * 81.0;
}
// The number of runs is fixed because each one also builds a structure off the clock, which an
// automatic count would repeat many times.
BENCHMARK(BM_VdwSurface)->Arg(16)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ElectronDensity(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto s = cubicCell();
        state.ResumeTiming();
        CalculateElectronDensity density;
        density.resolution = 0.25f;
        density.taskCount = unsigned(state.range(0));
        if (!density.execute(*s)) state.SkipWithError("no density");
    }
}
BENCHMARK(BM_ElectronDensity)->Arg(16)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ChargeEquilibration(benchmark::State& state) {
    std::mt19937 random(3);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<QeqAtom> atoms;
    // The edge grows with the cube root of the atom count, which keeps the density constant: 100
    // atoms get an edge of about 10.2 and 500 atoms about 17.5.
    const auto side = std::cbrt(double(state.range(0))) * 2.2;
    // Every third atom is oxygen and the others hydrogen, starting with oxygen: 100 atoms are 34 O
    // and 66 H.
    for (std::int64_t n = 0; n < state.range(0); ++n)
        atoms.push_back({side * unit(random), side * unit(random), side * unit(random), std::uint8_t(n % 3 ? 1 : 8)});
    for (auto _ : state) {
        ChargeEquilibration qeq;
        qeq.solve(atoms);
        benchmark::DoNotOptimize(qeq.charges.data());
    }
    state.counters["atoms"] = double(state.range(0));
}
BENCHMARK(BM_ChargeEquilibration)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace
