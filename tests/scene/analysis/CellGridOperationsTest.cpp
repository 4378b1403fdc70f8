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

struct Grid {
    std::array<std::uint32_t, 3> size{};
    Scene::GridValues values;
    std::array<Scene::Vec3d, 3> vectors{};
    std::string name, note;
};

// The surface the last operation created: the one no earlier call has returned.
std::set<std::uint32_t> seen;
Grid lastSurface(Structure& s) {
    updateStructure(s);
    std::uint32_t created = kNullEntity;
    for (std::uint32_t e : s.entityLists.copy(&EntityListCache::surfaces))
        if (seen.insert(e).second) created = e;
    EXPECT_NE(created, kNullEntity);
    if (created == kNullEntity) return {};
    SurfaceHandle h(&s, created);
    Grid g;
    g.name = h.name();
    g.note = std::string(h.noteView());
    std::shared_lock lock(s.registryMutex);
    g.size = s.registry.get<Scene::SurfaceGridSizeComponent>(toEntity(h.entity)).value;
    g.values = s.registry.get<Scene::SurfaceVolumetricDataComponent>(toEntity(h.entity)).values;
    g.vectors = s.registry.get<Scene::SurfaceGridVectorsComponent>(toEntity(h.entity)).value;
    return g;
}

std::unique_ptr<Structure> fresh(double a, double b, double c, double alpha, double beta, double gamma,
                                 const std::vector<Site>& sites) {
    seen.clear();
    return periodicStructure(a, b, c, alpha, beta, gamma, sites);
}

std::size_t surfaceCount(Structure& s) {
    updateStructure(s);
    return s.entityLists.copy(&EntityListCache::surfaces).size();
}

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
    EXPECT_NEAR(g.values[0], 1.4797, 1e-4);
    EXPECT_NEAR(g.values[0], peakDensity(1, 0), 1e-5);
    EXPECT_EQ(g.values[std::size_t(40) * 41 * 41], g.values[0]);  // the closing face repeats the first
    // Half a cell away only the tails of the Gaussians remain.
    EXPECT_LT(g.values[(20 * 41 + 20) * 41 + 20], 1e-6);
}

TEST(CellGridOperationsTest, DensityUsesTheIonAndSplitsWithoutChangingValues) {
    auto s = fresh(6, 7, 8, 90, 100, 90, {{8, {0, 0, 0}, "O1"}, {26, {0.4, 0.5, 0.3}, "Fe1"}});
    for (std::uint32_t atom : s->entityLists.copy(&EntityListCache::unitCellAtoms)) {
        std::unique_lock lock(s->registryMutex);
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
    EXPECT_EQ(a.values, b.values);
    // At the oxide's site its own peak dominates: the O1- coefficients, not neutral O.
    EXPECT_NEAR(a.values[0], peakDensity(8, -1), 0.05 * peakDensity(8, -1));
    EXPECT_GT(std::abs(peakDensity(8, -1) - peakDensity(8, 0)), 1.0);
}

TEST(CellGridOperationsTest, DensityRefusals) {
    struct Case {
        const char* name;
        float resolution;
        std::int32_t mode;
        bool periodic;
    };
    const Case cases[] = {
        {"two points per axis", 10.0f, 0, true},
        {"resolution 0", 0.0f, 0, true},
        {"no cell", 0.5f, 0, false},
        {"selected atoms with nothing selected", 0.5f, 1, true},
        {"a grid above the cap", 0.001f, 0, true},
    };
    for (const Case& c : cases) {
        auto s = fresh(10, 10, 10, 90, 90, 90, {{6, {0.1, 0.2, 0.3}, "C1"}});
        if (!c.periodic) scenetest::setCell(*s, 10, 10, 10, 90, 90, 90, 0);
        CalculateElectronDensity density;
        density.resolution = c.resolution;
        density.mode = c.mode;
        EXPECT_FALSE(density.execute(*s)) << c.name;
        EXPECT_EQ(surfaceCount(*s), 0u) << c.name;
    }
    auto s = fresh(10, 10, 10, 90, 90, 90, {{6, {0.1, 0.2, 0.3}, "C1"}});
    CalculateElectronDensity coarse;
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
    seen.clear();
    auto s = scenetest::emptyStructure(&scenetest::elementCallbacks());
    scenetest::setCell(*s, 7.0, 8.0, 9.0, 90, 104, 90, 200);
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
    CalculateVdwSurface full = shortcut;  // excluding nothing: every atom, computed whole
    full.filterMode = 2;
    ASSERT_TRUE(full.execute(*s));
    const Grid whole = lastSurface(*s);
    ASSERT_EQ(half.values.size(), whole.values.size());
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
    CalculateVdwSurface voids = vdw;
    voids.surfaceType = 1;
    voids.probeRadius = 0.0f;
    voids.taskCount = 16;
    ASSERT_TRUE(voids.execute(*s));
    EXPECT_EQ(lastSurface(*s).name, "Void Space");
    EXPECT_DOUBLE_EQ(vdw.percentage + voids.percentage, 100.0);
    EXPECT_NEAR(vdw.volume + voids.volume, s->unitCellContext()->volume, 1e-9);

    CalculateVdwSurface probe = voids;
    probe.probeRadius = 1.0f;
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
    auto dummies = fresh(10, 10, 10, 90, 90, 90, {{0, {0.1, 0.2, 0.3}, "Q1"}});
    CalculateVdwSurface surface;
    EXPECT_FALSE(surface.execute(*dummies));
}

}  // namespace
