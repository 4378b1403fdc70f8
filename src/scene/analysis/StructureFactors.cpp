/*
 * Turns a structure's unit-cell atoms into structure factors and intensities for the merged
 * reflections of a powder pattern. Atoms are first copied out of the registry under its locks into
 * two parallel arrays, positions with occupancies and form-factor coefficients, so the summation
 * needs no lock. The reflections are then split into disjoint index ranges that tasks fill in
 * place. Scaling to a largest intensity of 100 has to wait for all ranges, since it needs the
 * overall maximum. Form factors come from a table built on first use and only read afterwards.
 */
#include "scene/analysis/StructureFactors.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <mutex>
#include <numbers>
#include <shared_mutex>
#include <thread>
#include <unordered_map>

#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/analysis/PowderPattern.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/CommonComponents.h"

namespace {

struct FormFactorRow {
    std::uint8_t element;
    std::int8_t charge;
    double values[9];  // a1 b1 a2 b2 a3 b3 a4 b4 c
};

constexpr FormFactorRow formFactorRows[] = {
#include "scene/analysis/FormFactorTable.inc"
};

// Keys stay distinct while charges lie within the ±10 that the lookup clamps to: element 26 with
// charge 3 gives 2603, with charge -2 gives 2598, and element 27 starts no lower than 2690.
int formFactorKey(int element, int charge) { return element * 100 + charge; }

const std::unordered_map<int, FormFactorCoefficients>& formFactorTable() {
    // Initialisation of a local static runs once even when several threads arrive together, so
    // later readers need no lock.
    static const std::unordered_map<int, FormFactorCoefficients> table = [] {
        std::unordered_map<int, FormFactorCoefficients> map;
        for (const FormFactorRow& row : formFactorRows) {
            const double* v = row.values;
            // The row interleaves a and b, while the coefficients take the four a first, then the
            // four b, then c. If a key occurs twice, emplace keeps the earlier row.
            map.emplace(formFactorKey(row.element, row.charge),
                        FormFactorCoefficients{v[0], v[2], v[4], v[6], v[1], v[3], v[5], v[7], v[8], row.element,
                                               row.charge});
        }
        return map;
    }();
    return table;
}

double formFactor(const FormFactorCoefficients& f, double s2) {
    return f.a1 * std::exp(-f.b1 * s2) + f.a2 * std::exp(-f.b2 * s2) + f.a3 * std::exp(-f.b3 * s2) +
           f.a4 * std::exp(-f.b4 * s2) + f.c;
}

void structureFactorRange(PowderPattern& pattern, std::size_t first, std::size_t end,
                          std::span<const ScatteringAtom> atoms, std::span<const FormFactorCoefficients> coefficients) {
    const double twoPi = 2.0 * std::numbers::pi;
    for (std::size_t n = first; n < end; ++n) {
        MergedReflection& r = pattern.mergedReflections[n];
        // twoTheta is in radians; s is sin θ / λ, and its square is what the exponentials of the
        // form factor take.
        const double s = std::sin(r.twoTheta / 2.0) / pattern.wavelength;
        const double s2 = s * s;
        double a = 0.0, b = 0.0;
        for (std::size_t i = 0; i < atoms.size(); ++i) {
            const ScatteringAtom& atom = atoms[i];
            const double g = atom.occupancy * formFactor(coefficients[i], s2);
            // Positions are fractions of the cell, so h·x counts whole periods: an atom at x = 0.5
            // gives φ = π for reflection 1 0 0 and adds -g to the real part.
            const double phi = twoPi * (r.h * atom.x + r.k * atom.y + r.l * atom.z);
            a += g * std::cos(phi);
            b += g * std::sin(phi);
        }
        r.fReal = a;
        r.fImag = b;
        r.fSquared = a * a + b * b;
        r.intensity = r.fSquared * r.multiplicity;
    }
    if (pattern.lorentzPolarization) {
        for (std::size_t n = first; n < end; ++n) {
            MergedReflection& r = pattern.mergedReflections[n];
            const double theta = r.twoTheta / 2.0;
            // At θ = 0 or π/2 the divisor vanishes, so the intensity becomes NaN instead of
            // infinite. Inside the range, 2θ = 90° gives 1 / (0.7071 · 0.5) ≈ 2.83.
            if (theta > 0.0 && theta < std::numbers::pi / 2.0) {
                const double c2 = std::cos(r.twoTheta), st = std::sin(theta);
                r.intensity *= (1.0 + c2 * c2) / (std::cos(theta) * st * st);
            } else {
                r.intensity = std::nan("");
            }
        }
    }
    for (std::size_t n = first; n < end; ++n) {
        MergedReflection& r = pattern.mergedReflections[n];
        // Rounding residue would otherwise decide the phase: with a real part of -5, an imaginary
        // part of -1e-12 would give -180° where 0 gives 180°. fSquared and the intensity already
        // hold the unrounded sums.
        if (std::abs(r.fReal) < 1e-8) r.fReal = 0.0;
        if (std::abs(r.fImag) < 1e-8) r.fImag = 0.0;
        r.phase = std::atan2(r.fImag, r.fReal) * 180.0 / std::numbers::pi;
    }
}

}  // namespace

// Tries the ion, then the neutral atom, and last returns default coefficients, which
// collectScatteringAtoms recognises by element and charge both being 0.
FormFactorCoefficients lookupFormFactor(std::uint8_t element, std::int8_t charge) {
    const auto& table = formFactorTable();
    const int clamped = std::clamp<int>(charge, -10, 10);
    if (clamped != 0)
        if (auto it = table.find(formFactorKey(element, clamped)); it != table.end()) return it->second;
    if (auto it = table.find(formFactorKey(element, 0)); it != table.end()) return it->second;
    return {};
}

void collectScatteringAtoms(Structure& structure, std::vector<ScatteringAtom>& atoms,
                            std::vector<FormFactorCoefficients>& coefficients) {
    atoms.clear();
    coefficients.clear();
    EntityList list;
    {
        // The list is copied and this mutex released before the registry lock is taken, so the two
        // are never held together here.
        std::lock_guard lock(structure.entityLists.updateMutex);
        list = structure.entityLists.unitCellAtoms;
    }
    std::shared_lock lock(structure.registryMutex);
    const ecs::Registry& registry = structure.registry;
    for (std::uint32_t id : list) {
        const ecs::Entity e = toEntity(id);
        const auto* data = registry.tryGet<Scene::AtomDataComponent>(e);
        const auto* position = registry.tryGet<Scene::FractionalCoordinateComponent>(e);
        if (data == nullptr || position == nullptr) continue;
        double occupancy = 1.0;
        if (const auto* o = registry.tryGet<Scene::OccupancyComponent>(e)) occupancy = o->value;
        if (std::abs(occupancy) < 1e-8) continue;
        int charge = 0;
        // Clamping comes before the cast, so a huge charge cannot overflow the integer; halves
        // round away from zero, 2.5 to 3.
        if (const auto* q = registry.tryGet<Scene::TotalChargeComponent>(e))
            charge = static_cast<int>(std::clamp(std::round(static_cast<double>(q->value)), -10.0, 10.0));
        const FormFactorCoefficients f = lookupFormFactor(data->atomicNumber, static_cast<std::int8_t>(charge));
        if (f.element == 0 && f.charge == 0) continue;
        // Both arrays grow together, after the last skip, because the summation pairs them by
        // index.
        atoms.push_back({position->value[0], position->value[1], position->value[2], occupancy});
        coefficients.push_back(f);
    }
}

unsigned structureFactorTaskCount(std::size_t atoms, std::size_t reflections) {
    const unsigned hardware = std::thread::hardware_concurrency();
    if (hardware == 0) return 1;
    // One task per 10000 atom-reflection pairs: 50 atoms and 1000 reflections ask for 5, subject
    // to the hardware and the cap of 16.
    const auto work = static_cast<std::uint32_t>(std::uint64_t(atoms) * std::uint64_t(reflections) / 10000u);
    return std::min({16u, hardware, std::max(1u, work)});
}

void computeStructureFactors(PowderPattern& pattern, std::span<const ScatteringAtom> atoms,
                             std::span<const FormFactorCoefficients> coefficients, unsigned taskCount) {
    const std::size_t atomCount = std::min(atoms.size(), coefficients.size());
    atoms = atoms.first(atomCount);
    coefficients = coefficients.first(atomCount);
    const std::size_t n = pattern.mergedReflections.size();
    unsigned tasks = taskCount == 0 ? structureFactorTaskCount(atomCount, n) : std::clamp(taskCount, 1u, 16u);
    // No more tasks than reflections, but at least one, so an empty pattern gets a single empty
    // range and no division by zero below.
    tasks = static_cast<unsigned>(std::min<std::size_t>(tasks, std::max<std::size_t>(n, 1)));

    std::vector<std::future<void>> futures;
    std::size_t first = 0;
    for (unsigned t = 0; t < tasks; ++t) {
        // The first n % tasks ranges take one extra reflection: 10 over 4 tasks gives 3, 3, 2, 2.
        const std::size_t count = n / tasks + (t < n % tasks ? 1 : 0);
        const std::size_t end = first + count;
        if (tasks == 1) {
            structureFactorRange(pattern, first, end, atoms, coefficients);
        } else {
            // A task that cannot get a thread of its own runs when its future is waited on.
            try {
                futures.push_back(std::async(std::launch::async, structureFactorRange, std::ref(pattern), first, end,
                                             atoms, coefficients));
            } catch (const std::system_error&) {
                futures.push_back(std::async(std::launch::deferred, structureFactorRange, std::ref(pattern), first,
                                             end, atoms, coefficients));
            }
        }
        first = end;
    }
    // Also runs the deferred tasks, on this thread. The spans given to the tasks view the caller's
    // arrays, which must outlive this wait.
    for (auto& f : futures) f.wait();

    if (pattern.normalize) {
        double largest = 0.0;
        // The argument order matters: std::max returns its first argument when the second is NaN,
        // so NaN intensities do not disturb the maximum.
        for (const MergedReflection& r : pattern.mergedReflections) largest = std::max(largest, r.intensity);
        if (largest > 0.0)
            for (MergedReflection& r : pattern.mergedReflections) r.intensity *= 100.0 / largest;
    }
}

void computeStructureFactors(PowderPattern& pattern, Structure& structure, unsigned taskCount) {
    std::vector<ScatteringAtom> atoms;
    std::vector<FormFactorCoefficients> coefficients;
    collectScatteringAtoms(structure, atoms, coefficients);
    computeStructureFactors(pattern, atoms, coefficients, taskCount);
}
