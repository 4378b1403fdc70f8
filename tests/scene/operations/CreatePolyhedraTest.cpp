#include "scene/operations/CreatePolyhedra.h"

#include <gtest/gtest.h>

#include <mutex>
#include <span>
#include <string>
#include <vector>
#include <shared_mutex>

#include "scene/ParallelChunks.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"
#include "scene/components/Tags.h"
#include "scene/operations/BondDetermination.h"
#include "scene/operations/CellFilling.h"
#include "scene/operations/OperationsTestSupport.h"

namespace {

using namespace optest;

struct Centre {
    std::uint32_t atom;
    std::vector<std::uint32_t> ligands;
};

// A metal with ligands at 2 Å along the given directions, bonded to them.
Centre addCentre(Structure& s, std::uint8_t z, const Scene::Vec3d& at, const std::vector<Scene::Vec3d>& directions,
                 const std::string& name) {
    Centre c{addAtom(s, z, at, name), {}};
    for (const auto& d : directions) {
        c.ligands.push_back(addAtom(s, 8, {at[0] + 2 * d[0], at[1] + 2 * d[1], at[2] + 2 * d[2]}));
        s.bondManager.create(c.atom, c.ligands.back(), 1, BondCreateMode::Plain);
    }
    return c;
}

const std::vector<Scene::Vec3d> kOctahedron{{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};

// Element by element and out of line: GCC 12 at -O2 drops the rounding of a two-lane
// double→float→double trip that it vectorises.
[[gnu::noinline]] double roundedToFloat(double x) { return static_cast<float>(x); }
Scene::Vec3d roundedToFloat(const Scene::Vec3d& v) { return {roundedToFloat(v[0]), roundedToFloat(v[1]), roundedToFloat(v[2])}; }

std::vector<std::uint32_t> polyhedra(Structure& s) { return s.entityLists.copy(&EntityListCache::polyhedra); }

TEST(CreatePolyhedraTest, OctahedralIronGetsItsOctahedronOnce) {
    auto s = scenetest::emptyStructure(&scenetest::elementCallbacks());
    const Centre fe = addCentre(*s, 26, {1.25, -0.5, 3.0}, kOctahedron, "Fe1");
    addCentre(*s, 6, {20, 0, 0}, kOctahedron, "C1");                      // not a metal
    addCentre(*s, 29, {-20, 0, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, "Cu1");  // three bonds
    updateStructure(*s);

    CreatePolyhedra op;
    EXPECT_TRUE(op.execute(*s));
    const auto made = polyhedra(*s);
    ASSERT_EQ(made.size(), 1u);
    PolyhedronHandle p(s.get(), made[0]);
    EXPECT_EQ(p.name(), "Polyhedron Fe1");
    EXPECT_EQ(p.parent(), fe.atom);
    {
        std::shared_lock lock(s->registryMutex);
        const auto& hull = s->registry.get<Scene::PolyhedronHullComponent>(toEntity(made[0]));
        EXPECT_EQ(hull.status, 1);
        EXPECT_EQ(hull.vertices.size(), 6u);
        EXPECT_EQ(hull.faces.size(), 8u);
        EXPECT_EQ(p.coordinate(), (Scene::Vec3d{1.25, -0.5, 3.0}));
        const Scene::Color colour = p.rawColor();
        EXPECT_EQ(colour[3], 0.5f);
        const Scene::Color metal = AtomHandle(s.get(), fe.atom).rawColor();
        for (int k = 0; k < 3; ++k) EXPECT_EQ(colour[k], metal[k]);
    }
    EXPECT_TRUE(op.execute(*s));
    EXPECT_EQ(polyhedra(*s).size(), 1u);
}

// The polyhedra are made in one batch: each holds the components the manager's own road
// gives one, the name counter moves on by their number, and each sits at its centre in
// single precision (0.1 is not a float), where its hull's vertices were measured from.
TEST(CreatePolyhedraTest, BatchMadePolyhedraMatchOneMadeByTheManager) {
    auto s = scenetest::emptyStructure(&scenetest::elementCallbacks());
    const Centre fe = addCentre(*s, 26, {0.1, 0.2, 0.3}, kOctahedron, "Fe1");
    const Centre co = addCentre(*s, 27, {10.1, -0.2, 0.7}, kOctahedron, "Co1");
    updateStructure(*s);
    const std::uint32_t counter = s->polyhedronManager.nameCounter;
    ASSERT_TRUE(CreatePolyhedra{}.execute(*s));
    const auto made = polyhedra(*s);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(s->polyhedronManager.nameCounter, counter + 2);

    PolyhedronHandle reference = s->polyhedronManager.create();
    AtomHandle(s.get(), fe.ligands[0]).addChild(reference.entity);
    {
        std::unique_lock lock(s->registryMutex);
        reference.setPolyhedronHull({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    }
    std::shared_lock lock(s->registryMutex);
    const ecs::Registry& registry = s->registry;
    for (const std::uint32_t p : made) {
        for (const ecs::SparseSet* storage : registry.storages())
            EXPECT_EQ(storage->contains(toEntity(p)), storage->contains(toEntity(reference.entity)));
        const std::uint32_t centre = registry.get<Scene::ParentComponent>(toEntity(p)).parent;
        ASSERT_TRUE(centre == fe.atom || centre == co.atom);
        EXPECT_TRUE(registry.get<Scene::ChildrenComponent>(toEntity(centre)).children.contains(p));
        EXPECT_EQ(registry.get<Scene::TagComponent>(toEntity(p)).value, centre == fe.atom ? "Polyhedron Fe1" : "Polyhedron Co1");
        const Scene::Vec3d expected = roundedToFloat(registry.get<Scene::CoordinateComponent>(toEntity(centre)).value);
        EXPECT_EQ(registry.get<Scene::CoordinateComponent>(toEntity(p)).value, expected);
    }
}

// Enough centres for many blocks on every core, half of them distorted so that hulls differ,
// and every fifth holding a child already: one thread and all of them give the same ids,
// hulls, names and storage orders.
TEST(CreatePolyhedraTest, AnyThreadCountMakesTheSamePolyhedra) {
    const auto build = [](unsigned threads) {
        auto s = scenetest::emptyStructure(&scenetest::elementCallbacks());
        for (int i = 0; i < 700; ++i) {
            std::vector<Scene::Vec3d> directions = kOctahedron;
            if (i % 2 == 1) directions[i % 6][i % 3] *= 1.0 + 0.01 * (i % 7);
            const Centre c = addCentre(*s, 26, {10.0 * (i % 30), 10.0 * (i / 30), 0.5 * (i % 3)}, directions,
                                       "Fe" + std::to_string(i));
            if (i % 5 == 0) AtomHandle(s.get(), c.atom).addChild(c.ligands[0]);
        }
        updateStructure(*s);
        const unsigned saved = chunkThreadLimit().exchange(threads);
        CreatePolyhedra{}.execute(*s);
        chunkThreadLimit() = saved;
        return s;
    };
    auto serial = build(1);
    auto parallel = build(0);
    const auto made = polyhedra(*serial);
    ASSERT_EQ(made.size(), 700u);
    ASSERT_EQ(polyhedra(*parallel), made);
    std::shared_lock lockSerial(serial->registryMutex);
    std::shared_lock lockParallel(parallel->registryMutex);
    const ecs::Registry& a = serial->registry;
    const ecs::Registry& b = parallel->registry;
    for (const std::uint32_t p : made) {
        const auto& x = a.get<Scene::PolyhedronHullComponent>(toEntity(p));
        const auto& y = b.get<Scene::PolyhedronHullComponent>(toEntity(p));
        EXPECT_EQ(x.vertices, y.vertices);
        EXPECT_EQ(x.edges, y.edges);
        ASSERT_EQ(x.faces.size(), y.faces.size());
        for (std::size_t f = 0; f < x.faces.size(); ++f) EXPECT_EQ(x.faces[f].indices, y.faces[f].indices);
        EXPECT_EQ(a.get<Scene::TagComponent>(toEntity(p)).value, b.get<Scene::TagComponent>(toEntity(p)).value);
    }
    const auto children = [](const ecs::Registry& r) {
        const std::span<const ecs::Entity> ids = r.find<Scene::ChildrenComponent>()->entities();
        return std::vector<ecs::Entity>(ids.begin(), ids.end());
    };
    EXPECT_EQ(children(a), children(b));
}

// Every entity list, so that lists added to in place can be held against a full rebuild.
const std::vector<EntityList EntityListCache::*> kEveryList{
    &EntityListCache::renderables, &EntityListCache::atoms, &EntityListCache::unitCellAtoms, &EntityListCache::bonds,
    &EntityListCache::polyhedra, &EntityListCache::selectableRenderables, &EntityListCache::selectableAtoms,
    &EntityListCache::selectableBonds, &EntityListCache::selectablePolyhedra, &EntityListCache::selectedRenderables,
    &EntityListCache::selectedPolyhedra, &EntityListCache::visibleRenderables, &EntityListCache::visibleAtoms,
    &EntityListCache::visibleBonds, &EntityListCache::visiblePolyhedra};

// A second run finds the lists current and adds its polyhedra to them in place: they come out
// as a full rebuild gives them, the older polyhedron and a hidden one included. With a rebuild
// pending, the run leaves none.
TEST(CreatePolyhedraTest, PolyhedraAddedToCurrentListsMatchAFullRebuild) {
    for (const bool pending : {false, true}) {
        SCOPED_TRACE(pending ? "a rebuild pending" : "lists current");
        auto s = scenetest::emptyStructure(&scenetest::elementCallbacks());
        addCentre(*s, 26, {0, 0, 0}, kOctahedron, "Fe1");
        updateStructure(*s);
        CreatePolyhedra{}.execute(*s);
        const std::uint32_t older = polyhedra(*s).at(0);
        {
            std::unique_lock lock(s->registryMutex);
            s->registry.remove<Scene::VisibleComponent>(toEntity(older));
        }
        for (int i = 0; i < 3; ++i) addCentre(*s, 27, {10.0 * (i + 1), 0, 0}, kOctahedron, "Co" + std::to_string(i));
        updateStructure(*s);
        if (pending) s->entityLists.markStructureChanged();
        CreatePolyhedra{}.execute(*s);
        EXPECT_EQ(s->entityLists.pendingUpdateLevel, 0);
        std::vector<EntityList> added;
        for (const auto list : kEveryList) added.push_back(s->entityLists.copy(list));
        EXPECT_EQ(added[4].size(), 4u);
        updateStructure(*s);
        for (std::size_t i = 0; i < kEveryList.size(); ++i) EXPECT_EQ(s->entityLists.copy(kEveryList[i]), added[i]) << "list " << i;
    }
}

TEST(CreatePolyhedraTest, ModesChooseTheCentres) {
    auto s = scenetest::emptyStructure(&scenetest::elementCallbacks());
    const Centre a = addCentre(*s, 26, {0, 0, 0}, kOctahedron, "Fe1");
    const Centre b = addCentre(*s, 26, {10, 0, 0}, kOctahedron, "Fe2");
    const Centre c = addCentre(*s, 27, {20, 0, 0}, kOctahedron, "Co1");
    EntityHandle(s.get(), c.atom).setVisible(false);
    updateStructure(*s);

    CreatePolyhedra metals;
    metals.execute(*s);
    EXPECT_EQ(polyhedra(*s).size(), 2u);  // the hidden cobalt gets none

    auto t = scenetest::emptyStructure(&scenetest::elementCallbacks());
    const Centre d = addCentre(*t, 26, {0, 0, 0}, kOctahedron, "Fe1");
    addCentre(*t, 26, {10, 0, 0}, kOctahedron, "Fe2");
    addCentre(*t, 28, {20, 0, 0}, kOctahedron, "Ni1");
    updateStructure(*t);
    CreatePolyhedra sameElement;
    sameElement.mode = static_cast<std::uint32_t>(PolyhedraCentreMode::SameElement);
    sameElement.atom = d.atom;
    sameElement.execute(*t);
    EXPECT_EQ(polyhedra(*t).size(), 2u);
    // Without an asymmetric-unit atom the symmetry modes have nothing to match.
    CreatePolyhedra equivalent;
    equivalent.mode = static_cast<std::uint32_t>(PolyhedraCentreMode::SymmetryEquivalent);
    equivalent.atom = d.atom;
    equivalent.execute(*t);
    EXPECT_EQ(polyhedra(*t).size(), 2u);
    CreatePolyhedra unknown;
    unknown.mode = 5;
    EXPECT_TRUE(unknown.execute(*t));
    EXPECT_EQ(polyhedra(*t).size(), 2u);
    (void)a, (void)b;
}

// Rock salt with sodium at the body centre, filled to a 3 × 3 × 3 grid: the central Na has
// all six chlorides, the twelve on the cell edges have four of them and sit at the border.
TEST(CreatePolyhedraTest, PeriodicCentresAtTheBorderOfTheDrawnCellGetNone) {
    auto s = periodicStructure(5.64, 5.64, 5.64, 90, 90, 90,
                               {{11, {0.5, 0.5, 0.5}, "Na1"}, {11, {0.5, 0, 0}, "Na2"}, {11, {0, 0.5, 0}, "Na3"},
                                {11, {0, 0, 0.5}, "Na4"}, {17, {0, 0, 0}, "Cl1"}, {17, {0.5, 0.5, 0}, "Cl2"},
                                {17, {0.5, 0, 0.5}, "Cl3"}, {17, {0, 0.5, 0.5}, "Cl4"}});
    ASSERT_TRUE(FillCellRange{}.execute(*s));
    determineStructureBonds(*s, *s->bondDeterminationSettings(), 1, 1);
    ASSERT_EQ(atoms(*s).size(), 27u);

    EXPECT_TRUE(CreatePolyhedra{}.execute(*s));
    const auto made = polyhedra(*s);
    ASSERT_EQ(made.size(), 1u);
    PolyhedronHandle p(s.get(), made[0]);
    for (const double x : p.coordinate()) EXPECT_NEAR(x, 2.82, 1e-5);
    std::shared_lock lock(s->registryMutex);
    EXPECT_EQ(s->registry.get<Scene::PolyhedronHullComponent>(toEntity(made[0])).vertices.size(), 6u);
}

TEST(CreatePolyhedraTest, MetalTable) {
    const std::pair<std::uint8_t, bool> cases[] = {{0, false}, {1, false}, {3, true},  {5, false}, {13, true},
                                                   {26, true}, {32, false}, {50, true}, {51, false}, {83, true},
                                                   {84, false}, {86, false}, {87, true}, {112, true}, {113, false}};
    for (const auto& [z, metal] : cases) EXPECT_EQ(isPolyhedronMetal(z), metal) << int(z);
}

}  // namespace
