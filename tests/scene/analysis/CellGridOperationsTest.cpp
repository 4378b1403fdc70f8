/*
 * Runs the electron density and van der Waals surface operations on small periodic structures and
 * checks the grids they store as surface entities. A test builds a structure, sets an operation's
 * fields, calls execute and fetches the result with lastSurface, which recognises it as the id not
 * yet in the shared set seen. That set has to be cleared for each new structure, and each result
 * fetched before the next operation runs. The later tests compare every examined grid value with a
 * slow reference computed directly from the atoms.
 */
#include <cmath>
#include <set>
#include <mutex>
#include <shared_mutex>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "scene/EntityHandle.h"
#include "scene/analysis/StructureFactors.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/SurfaceComponents.h"
#include "scene/operations/ElectronDensity.h"
#include "scene/operations/OperationsTestSupport.h"
#include "scene/operations/VdwSurface.h"

namespace {

using namespace optest;

// What the tests need from one surface entity. size counts points, including the closing face, and
// vectors are the steps between neighbouring points: a 10 Å edge at 0.25 Å has 40 steps and 41
// points. Point (i, j, k) is at (i * size[1] + j) * size[2] + k, so the last axis runs fastest.
struct Grid {
    std::array<std::uint32_t, 3> size{};
    Scene::GridValues values;
    std::array<Scene::Vec3d, 3> vectors{};
    std::string name, note;
};

// The surface the last operation created: the one no earlier call has returned.
std::set<std::uint32_t> seen;
// The lists are refreshed first, as the new surface is looked up there.
Grid lastSurface(Structure& s) {
    updateStructure(s);
    std::uint32_t created = kNullEntity;
    // The loop runs to the end so that every listed surface is marked as seen. If two were new,
    // the later one in the list would be returned.
    for (std::uint32_t e : s.entityLists.copy(&EntityListCache::surfaces))
        if (seen.insert(e).second) created = e;
    EXPECT_NE(created, kNullEntity);
    // ASSERT macros work only in functions returning void, so the failure is recorded above and an
    // empty grid returned here.
    if (created == kNullEntity) return {};
    SurfaceHandle h(&s, created);
    Grid g;
    g.name = h.name();
    g.note = std::string(h.noteView());
    // Held until the function returns, covering all three component reads.
    std::shared_lock lock(s.registryMutex);
    g.size = s.registry.get<Scene::SurfaceGridSizeComponent>(toEntity(h.entity)).value;
    g.values = s.registry.get<Scene::SurfaceVolumetricDataComponent>(toEntity(h.entity)).values;
    g.vectors = s.registry.get<Scene::SurfaceGridVectorsComponent>(toEntity(h.entity)).value;
    return g;
}

std::unique_ptr<Structure> fresh(double a, double b, double c, double alpha, double beta, double gamma,
                                 const std::vector<Site>& sites) {
    // Entity ids belong to one registry. A new structure may hand out an id that an earlier one
    // used for a surface, and lastSurface would then take the new surface for an old one.
    seen.clear();
    return periodicStructure(a, b, c, alpha, beta, gamma, sites);
}

// Leaves seen alone, so it can be called without affecting a later lastSurface.
std::size_t surfaceCount(Structure& s) {
    updateStructure(s);
    return s.entityLists.copy(&EntityListCache::surfaces).size();
}

// Density at the centre of a lone atom. A form factor term a * exp(-b * s²), with s = sin θ / λ,
// transforms to a * (4π / b)^1.5 * exp(-4π² r² / b), and at r = 0 the exponential is 1. Terms
// whose b is not positive are skipped: 0 would divide by zero, and a negative base makes pow
// return NaN.
double peakDensity(std::uint8_t z, std::int8_t charge) {
    const FormFactorCoefficients f = lookupFormFactor(z, charge);
    double sum = 0;
    for (auto [a, b] : {std::pair{f.a1, f.b1}, {f.a2, f.b2}, {f.a3, f.b3}, {f.a4, f.b4}})
        if (b > 0) sum += a * std::pow(4 * M_PI / b, 1.5);
    return sum;
}

TEST(CellGridOperationsTest, LoneHydrogenDensityPeaksAtItsSite) {
    auto s = fresh(10, 10, 10, 90, 90, 90, {{1, {0, 0, 0}, "H1"}});
    CalculateElectronDensity density;
    density.cutoff = 5.0f;
    ASSERT_TRUE(density.execute(*s));
    const Grid g = lastSurface(*s);
    EXPECT_EQ(g.name, "Electron Density");
    EXPECT_EQ(g.note, "Calculated ED of the Promolecule (Resolution: 0.25 \u00c5)");
    ASSERT_EQ(g.size, (std::array<std::uint32_t, 3>{41, 41, 41}));
    EXPECT_NEAR(g.vectors[0][0], 0.25, 1e-6);
    EXPECT_NEAR(g.vectors[1][1], 0.25, 1e-6);
    EXPECT_NEAR(g.vectors[2][2], 0.25, 1e-6);
    // The literal pins the coefficients themselves. The next check takes them from the same lookup
    // function as the test's helper and would not notice a change there.
    EXPECT_NEAR(g.values[0], 1.4797, 1e-4);
    EXPECT_NEAR(g.values[0], peakDensity(1, 0), 1e-5);
    // Index of point (40, 0, 0), at fraction 1 along the first axis, which is a lattice image of
    // the origin.
    EXPECT_EQ(g.values[std::size_t(40) * 41 * 41], g.values[0]);  // the closing face repeats the first
    // Half a cell away only the tails of the Gaussians remain.
    EXPECT_LT(g.values[(20 * 41 + 20) * 41 + 20], 1e-6);
}

TEST(CellGridOperationsTest, DensityUsesTheIonAndSplitsWithoutChangingValues) {
    // The oxygen sits at the origin, so grid value 0 is the density right at its site.
    auto s = fresh(6, 7, 8, 90, 100, 90, {{8, {0, 0, 0}, "O1"}, {26, {0.4, 0.5, 0.3}, "Fe1"}});
    for (std::uint32_t atom : s->entityLists.copy(&EntityListCache::unitCellAtoms)) {
        // Writing a component needs the exclusive lock. The loop walks a copy of the list, so no
        // lock is held between atoms.
        std::unique_lock lock(s->registryMutex);
        // A charge of -1.4 is expected to select the coefficients for -1, the nearest whole
        // charge.
        if (s->registry.get<Scene::AtomDataComponent>(toEntity(atom)).atomicNumber == 8)
            s->registry.emplaceOrReplace<Scene::TotalChargeComponent>(toEntity(atom), -1.4f);
    }
    CalculateElectronDensity one;
    one.resolution = 0.5f;
    one.cutoff = 3.0f;
    one.taskCount = 1;
    CalculateElectronDensity sixteen = one;
    sixteen.taskCount = 16;
    ASSERT_TRUE(one.execute(*s));
    const Grid a = lastSurface(*s);
    ASSERT_TRUE(sixteen.execute(*s));
    const Grid b = lastSurface(*s);
    // Exact equality is intended: the number of tasks must not alter even the last bit of a value.
    EXPECT_EQ(a.values, b.values);
    // At the oxide's site its own peak dominates: the O1- coefficients, not neutral O.
    EXPECT_NEAR(a.values[0], peakDensity(8, -1), 0.05 * peakDensity(8, -1));
    // Keeps the check above meaningful: if the ion and the neutral atom had nearly the same peak,
    // it could not tell which one was used.
    EXPECT_GT(std::abs(peakDensity(8, -1) - peakDensity(8, 0)), 1.0);
}

TEST(CellGridOperationsTest, DensityRefusals) {
    struct Case {
        const char* name;
        float resolution;
        std::int32_t mode;
        bool periodic;
    };
    // With 10 Å edges, resolution 10 gives one step and two points per axis, which is too few.
    // Resolution 0.001 gives 10000 steps per axis, about 10^12 points.
    const Case cases[] = {
        {"two points per axis", 10.0f, 0, true},
        {"resolution 0", 0.0f, 0, true},
        {"no cell", 0.5f, 0, false},
        {"selected atoms with nothing selected", 0.5f, 1, true},
        {"a grid above the cap", 0.001f, 0, true},
    };
    for (const Case& c : cases) {
        auto s = fresh(10, 10, 10, 90, 90, 90, {{6, {0.1, 0.2, 0.3}, "C1"}});
        // Sets the same cell again with space group code 0, which alone makes the structure count
        // as non-periodic.
        if (!c.periodic) scenetest::setCell(*s, 10, 10, 10, 90, 90, 90, 0);
        CalculateElectronDensity density;
        density.resolution = c.resolution;
        density.mode = c.mode;
        EXPECT_FALSE(density.execute(*s)) << c.name;
        // A refused run must not leave a surface entity behind.
        EXPECT_EQ(surfaceCount(*s), 0u) << c.name;
    }
    auto s = fresh(10, 10, 10, 90, 90, 90, {{6, {0.1, 0.2, 0.3}, "C1"}});
    CalculateElectronDensity coarse;
    // 10 / 6 = 1.67 becomes 2 steps and so 3 points per axis, just one more than the refused grid
    // above.
    coarse.resolution = 6.0f;
    ASSERT_TRUE(coarse.execute(*s));
    EXPECT_EQ(lastSurface(*s).size, (std::array<std::uint32_t, 3>{3, 3, 3}));
    CalculateElectronDensity excluded;  // excluding nothing keeps every atom
    excluded.mode = 2;
    excluded.resolution = 1.0f;
    EXPECT_TRUE(excluded.execute(*s));
}

// A centrosymmetric cell: atoms in pairs x, -x about the origin.
std::unique_ptr<Structure> centrosymmetric() {
    // Needed here as in fresh, because this helper builds its structure without it.
    seen.clear();
    auto s = scenetest::emptyStructure(&scenetest::elementCallbacks());
    scenetest::setCell(*s, 7.0, 8.0, 9.0, 90, 104, 90, 200);
    // Each partner is 1 - x on every axis, which equals -x up to a lattice vector: 0.12 pairs with
    // 0.88. Moving one atom without its partner would break the symmetry that the inversion
    // shortcut relies on.
    for (const Site& site : std::vector<Site>{{8, {0.12, 0.2, 0.31}, "O1"}, {8, {0.88, 0.8, 0.69}, "O2"},
                                              {6, {0.4, 0.55, 0.1}, "C1"}, {6, {0.6, 0.45, 0.9}, "C2"}})
        addUnitCellAtom(*s, site);
    updateStructure(*s);
    return s;
}

TEST(CellGridOperationsTest, InversionShortcutEqualsTheFullGrid) {
    auto s = centrosymmetric();
    CalculateVdwSurface shortcut;  // all atoms, origin 0, P -1: the shortcut applies
    shortcut.gridResolution = 0.4f;
    ASSERT_TRUE(shortcut.execute(*s));
    const Grid half = lastSurface(*s);
    // The copy keeps the resolution, so both grids have the same points and can be compared index
    // by index.
    CalculateVdwSurface full = shortcut;  // excluding nothing: every atom, computed whole
    full.filterMode = 2;
    ASSERT_TRUE(full.execute(*s));
    const Grid whole = lastSurface(*s);
    ASSERT_EQ(half.values.size(), whole.values.size());
    // A tolerance is needed because a mirrored value and one computed at its own point may round
    // differently.
    for (std::size_t n = 0; n < half.values.size(); ++n) ASSERT_NEAR(half.values[n], whole.values[n], 1e-5) << n;
    EXPECT_EQ(shortcut.percentage, full.percentage);
}

TEST(CellGridOperationsTest, VolumesOfTheThreeSurfaces) {
    auto s = centrosymmetric();
    CalculateVdwSurface vdw;
    vdw.gridResolution = 0.3f;
    ASSERT_TRUE(vdw.execute(*s));
    const Grid first = lastSurface(*s);
    EXPECT_EQ(first.name, "van-der-Waals Surface");
    EXPECT_EQ(first.note, fmt::format("vdW Volume: {:.2f} \u00c5\u00b3 ({:.1f}% occupied)", vdw.volume, vdw.percentage));
    // Copying vdw keeps its resolution, so the volumes below come from the same grid points.
    CalculateVdwSurface voids = vdw;
    voids.surfaceType = 1;
    // With a probe of radius 0 the void is exactly what the atoms leave over. That is why the two
    // percentages add up to 100 and the two volumes to the cell volume.
    voids.probeRadius = 0.0f;
    voids.taskCount = 16;
    ASSERT_TRUE(voids.execute(*s));
    EXPECT_EQ(lastSurface(*s).name, "Void Space");
    EXPECT_DOUBLE_EQ(vdw.percentage + voids.percentage, 100.0);
    EXPECT_NEAR(vdw.volume + voids.volume, s->unitCellContext()->volume, 1e-9);

    CalculateVdwSurface probe = voids;
    probe.probeRadius = 1.0f;
    // Same settings with one task instead of 16; the grids must match exactly.
    CalculateVdwSurface single = probe;
    single.taskCount = 1;
    ASSERT_TRUE(probe.execute(*s));
    const Grid many = lastSurface(*s);
    ASSERT_TRUE(single.execute(*s));
    EXPECT_EQ(lastSurface(*s).values, many.values);
    CalculateVdwSurface contact = probe;
    contact.surfaceType = 2;
    ASSERT_TRUE(contact.execute(*s));
    EXPECT_EQ(lastSurface(*s).name, "Contact Surface");
    // Only an order is known here, not a value: the contact volume is at least that of the void
    // measured with the same 1 Å probe, and that void is smaller than the one with radius 0.
    EXPECT_GE(contact.volume, probe.volume);
    EXPECT_LT(probe.volume, voids.volume);
}

TEST(CellGridOperationsTest, SurfaceRefusals) {
    struct Case {
        const char* name;
        float resolution;
        std::int32_t filter;
        double edge;
    };
    // edge is the length of the third axis only. 5.9 / 4 = 1.475 steps, just under the 1.5 needed
    // for two steps. Resolution 0.005 gives 2000 steps per axis, about 8 * 10^9 points.
    const Case cases[] = {
        {"resolution 0", 0.0f, 0, 10},
        {"an edge shorter than 1.5 steps", 4.0f, 0, 5.9},
        {"selected atoms with nothing selected", 0.5f, 1, 10},
        {"a grid above the cap", 0.005f, 0, 10},
    };
    for (const Case& c : cases) {
        auto s = fresh(10, 10, c.edge, 90, 90, 90, {{6, {0.1, 0.2, 0.3}, "C1"}});
        CalculateVdwSurface surface;
        surface.gridResolution = c.resolution;
        surface.filterMode = c.filter;
        EXPECT_FALSE(surface.execute(*s)) << c.name;
        EXPECT_EQ(surfaceCount(*s), 0u) << c.name;
    }
    // The only site has atomic number 0. The atom list is not empty, yet execute has to refuse.
    auto dummies = fresh(10, 10, 10, 90, 90, 90, {{0, {0.1, 0.2, 0.3}, "Q1"}});
    CalculateVdwSurface surface;
    EXPECT_FALSE(surface.execute(*dummies));
}

// Cells where a point's nearest atoms are far, across few bins, wrapped or outside the
// cell: each grid value is checked against a sum or minimum over every atom and image.
struct FieldCase {
    const char* name;
    double a, b, c, alpha, beta, gamma;
    std::vector<Site> sites;
    std::array<float, 3> origin;
};

// Built once, on first use, and shared by the distance and density tests. The origin is in
// fractions of the cell, like the sites, and may lie outside 0 to 1.
const std::vector<FieldCase>& fieldCases() {
    static const std::vector<FieldCase> cases = {
        {"two atoms in a wide void", 16, 15, 14, 90, 90, 90, {{8, {0.1, 0.2, 0.3}, "O1"}, {1, {0.15, 0.2, 0.3}, "H1"}}, {0, 0, 0}},
        {"a thin oblique cell one bin across", 13, 3.2, 3.5, 70, 100, 115,
         {{6, {0.13, 0.31, 0.83}, "C1"}, {8, {0.57, 0.93, 0.11}, "O1"}, {1, {0.82, 0.47, 0.44}, "H1"}}, {0, 0, 0}},
        {"atoms outside the cell, far out and an offset origin", 9, 10, 11, 80, 95, 100,
         {{26, {-0.3, 1.7, 0.2}, "Fe1"}, {7, {40.25, 0.5, -20.5}, "N1"}, {6, {0.5, 0.5, 0.5}, "C1"}, {1, {0.9, 0.05, 0.6}, "H1"}},
         {0.37f, -0.6f, 2.25f}},
    };
    return cases;
}

// The vdW distance of a point to each atom's image nearest in fractions, less its radius.
double referenceDistance(Structure& s, const std::array<double, 3>& p) {
    // The matrix is stored by columns, one cell axis after another. With the first axis along x
    // and the second in the xy plane, elements 1, 2 and 5 are zero and are left out of the
    // products below.
    const auto& m = s.unitCellContext()->orthogonalisationF;
    double best = 1e300;
    for (std::uint32_t atom : s.entityLists.copy(&EntityListCache::unitCellAtoms)) {
        std::shared_lock lock(s.registryMutex);
        const auto& f = s.registry.get<Scene::FractionalCoordinateComponent>(toEntity(atom)).value;
        const std::uint8_t z = s.registry.get<Scene::AtomDataComponent>(toEntity(atom)).atomicNumber;
        double d[3];
        // Brings each fractional difference into -0.5 to 0.5: for 0.9 and 0.1 it is 0.8 - 1 =
        // -0.2, and an atom at 40.25 seen from 0 gives -0.25. In an oblique cell another image can
        // be nearer in space, so this choice of image has to stay the same as the operation's.
        for (int axis = 0; axis < 3; ++axis) d[axis] = p[axis] - f[axis] - std::nearbyint(p[axis] - f[axis]);
        const double x = m[0] * d[0] + m[3] * d[1] + m[6] * d[2], y = m[4] * d[1] + m[7] * d[2], z3 = m[8] * d[2];
        // Negative inside an atom's sphere and zero on its surface.
        best = std::min(best, std::sqrt(x * x + y * y + z3 * z3) - s.callbacks->vdwRadius(z));
    }
    return best;
}

TEST(CellGridOperationsTest, DistanceFieldIsTheMinimumOverEveryAtom) {
    for (const FieldCase& c : fieldCases()) {
        auto s = fresh(c.a, c.b, c.c, c.alpha, c.beta, c.gamma, c.sites);
        CalculateVdwSurface surface;
        surface.gridResolution = 0.7f;
        surface.origin = c.origin;
        ASSERT_TRUE(surface.execute(*s)) << c.name;
        const Grid g = lastSurface(*s);
        std::size_t wrong = 0;
        for (std::uint32_t i = 0; i < g.size[0]; ++i)
            for (std::uint32_t j = 0; j < g.size[1]; ++j)
                for (std::uint32_t k = 0; k < g.size[2]; ++k) {
                    // n points span n - 1 steps, so the last index lies exactly one cell beyond
                    // the origin.
                    const std::array<double, 3> p = {c.origin[0] + double(i) / (g.size[0] - 1),
                                                     c.origin[1] + double(j) / (g.size[1] - 1),
                                                     c.origin[2] + double(k) / (g.size[2] - 1)};
                    const double value = g.values[(std::size_t(i) * g.size[1] + j) * g.size[2] + k];
                    // Deviating points are counted rather than reported one by one, so a broken
                    // field gives one message per case.
                    wrong += std::abs(value - referenceDistance(*s, p)) > 1e-4;
                }
        EXPECT_EQ(wrong, 0u) << c.name;
    }
}

// The promolecule density by brute force: every lattice image of every atom within the
// cut-off of the point, over shifts wide enough for any cell shape (the cut-off over the
// smallest cell height, plus the span of the atoms' own fractions).
double referenceDensity(Structure& s, const std::array<double, 3>& q, double cutoff) {
    // Unlike referenceDistance, this sums over all images in range instead of picking one, since
    // densities add up.
    const Scene::UnitCellContext& cell = *s.unitCellContext();
    const auto cartesian = [&](const std::array<double, 3>& f) {
        const auto& o = cell.orthogonalisationF;
        return std::array<double, 3>{o[0] * f[0] + o[3] * f[1] + o[6] * f[2], o[1] * f[0] + o[4] * f[1] + o[7] * f[2],
                                     o[2] * f[0] + o[5] * f[1] + o[8] * f[2]};
    };
    const auto& o = cell.orthogonalisationF;
    // Heights from the cell volume over each face's area, computed here independently.
    const auto cross = [](const std::array<double, 3>& u, const std::array<double, 3>& v) {
        return std::array<double, 3>{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    };
    const std::array<double, 3> ea{o[0], o[1], o[2]}, eb{o[3], o[4], o[5]}, ec{o[6], o[7], o[8]};
    const auto bc = cross(eb, ec), ca = cross(ec, ea), ab = cross(ea, eb);
    const double volume = std::abs(ea[0] * bc[0] + ea[1] * bc[1] + ea[2] * bc[2]);
    const auto norm = [](const std::array<double, 3>& u) { return std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]); };
    // A height is the distance between opposite faces: volume over face area, 1000 / 100 = 10 for
    // a 10 Å cube. In the steeply oblique case of the density test the first edge is 6 Å but its
    // height only about 4.8 Å.
    const double heights[3] = {volume / norm(bc), volume / norm(ca), volume / norm(ab)};
    const auto x = cartesian(q);
    double sum = 0;
    for (std::uint32_t atom : s.entityLists.copy(&EntityListCache::unitCellAtoms)) {
        std::shared_lock lock(s.registryMutex);
        const auto& f = s.registry.get<Scene::FractionalCoordinateComponent>(toEntity(atom)).value;
        // Always the neutral atom, which fits these structures because the test puts no charges on
        // their atoms.
        const FormFactorCoefficients ff = lookupFormFactor(s.registry.get<Scene::AtomDataComponent>(toEntity(atom)).atomicNumber, 0);
        int low[3], high[3];
        for (int axis = 0; axis < 3; ++axis) {
            // Moves the atom into the cell, so -0.3 becomes 0.7 and the shifts below stay small
            // even for a site at 40.25.
            const double base = f[axis] - std::floor(f[axis]);
            // A sphere of radius cutoff reaches cutoff / height fractions to either side. For q
            // 0.5, base 0, cut-off 4.5 and height 10, that is 0.05 to 0.95, rounded outwards to 0
            // and 1. The extra shift at each end is a margin, giving -1 to 2.
            low[axis] = int(std::floor(q[axis] - base - cutoff / heights[axis])) - 1;
            high[axis] = int(std::ceil(q[axis] - base + cutoff / heights[axis])) + 1;
        }
        for (int i = low[0]; i <= high[0]; ++i)
            for (int j = low[1]; j <= high[1]; ++j)
                for (int k = low[2]; k <= high[2]; ++k) {
                    const std::array<double, 3> p = {f[0] - std::floor(f[0]) + i, f[1] - std::floor(f[1]) + j, f[2] - std::floor(f[2]) + k};
                    const auto y = cartesian(p);
                    const double r2 = (x[0] - y[0]) * (x[0] - y[0]) + (x[1] - y[1]) * (x[1] - y[1]) + (x[2] - y[2]) * (x[2] - y[2]);
                    // An image exactly at the cut-off does not count.
                    if (r2 >= cutoff * cutoff) continue;
                    // The same transform as in peakDensity, here with the decay for distance r.
                    for (auto [a, b] : {std::pair{ff.a1, ff.b1}, {ff.a2, ff.b2}, {ff.a3, ff.b3}, {ff.a4, ff.b4}})
                        if (b > 0) sum += a * std::pow(4 * M_PI / b, 1.5) * std::exp(-4 * M_PI * M_PI / b * r2);
                }
    }
    return sum;
}

TEST(CellGridOperationsTest, DensitySumsEveryImageWithinTheCutoff) {
    // A copy, so that the extra case stays out of the table shared with the distance test.
    std::vector<FieldCase> cases = fieldCases();
    // Steeply oblique: each cell height is well under its edge length, so an image range
    // sized by the lengths misses images within a short cut-off.
    cases.push_back({"a steeply oblique cell", 6, 6.5, 7, 50, 55, 60,
                     {{6, {0.1, 0.2, 0.3}, "C1"}, {8, {0.6, 0.7, 0.8}, "O1"}, {1, {0.35, 0.9, 0.55}, "H1"}}, {0, 0, 0}});
    for (const FieldCase& c : cases)
        for (const float cutoff : {4.5f, 2.0f}) {  // 4.5: more than the thin cell's short edges
            auto s = fresh(c.a, c.b, c.c, c.alpha, c.beta, c.gamma, c.sites);
            CalculateElectronDensity density;
            density.resolution = 0.7f;
            density.cutoff = cutoff;
            density.origin = c.origin;
            ASSERT_TRUE(density.execute(*s)) << c.name;
            const Grid g = lastSurface(*s);
            std::size_t wrong = 0;
            // The last index on each axis is left out: those faces repeat the first ones, and the
            // brute-force sum is slow.
            for (std::uint32_t i = 0; i + 1 < g.size[0]; ++i)
                for (std::uint32_t j = 0; j + 1 < g.size[1]; ++j)
                    for (std::uint32_t k = 0; k + 1 < g.size[2]; ++k) {
                        const std::array<double, 3> q = {c.origin[0] + double(i) / (g.size[0] - 1),
                                                         c.origin[1] + double(j) / (g.size[1] - 1),
                                                         c.origin[2] + double(k) / (g.size[2] - 1)};
                        const double value = g.values[(std::size_t(i) * g.size[1] + j) * g.size[2] + k];
                        const double expected = referenceDensity(*s, q, density.cutoff);
                        // The relative part allows for rounding in large values, the absolute part
                        // covers points where the expected density is zero. An expected 10 may be
                        // off by 0.001001.
                        wrong += std::abs(value - expected) > 1e-4 * expected + 1e-6;
                    }
            EXPECT_EQ(wrong, 0u) << c.name << " at a cut-off of " << cutoff;
        }
}

}  // namespace
