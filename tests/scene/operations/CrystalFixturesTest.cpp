#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "scene/ParallelChunks.h"
#include "scene/components/Tags.h"
#include "scene/EntityHandle.h"
#include "scene/operations/BondClassification.h"
#include "scene/operations/BondDetermination.h"
#include "scene/operations/BondNaming.h"
#include "scene/operations/CellFilling.h"
#include "scene/operations/Hybridization.h"
#include "scene/operations/OperationsTestSupport.h"
#include "scene/operations/StructureGrowth.h"

namespace {

using namespace optest;

// What a load does with a periodic structure: fill the cell, find and name the bonds,
// build the neighbour pairs and the molecules, index the cells.
void loadLike(Structure& s) {
    FillCellRange fill;
    ASSERT_TRUE(fill.execute(s));
    determineStructureBonds(s, *s.bondDeterminationSettings(), 1, 1);
    NameBonds names;
    names.execute(s);
    RebuildCellIndex{}.execute(s);
}

std::unique_ptr<Structure> rockSalt() {
    return periodicStructure(5.64, 5.64, 5.64, 90, 90, 90,
                             {{11, {0, 0, 0}, "Na1"}, {11, {0.5, 0.5, 0}, "Na2"}, {11, {0.5, 0, 0.5}, "Na3"},
                              {11, {0, 0.5, 0.5}, "Na4"}, {17, {0.5, 0, 0}, "Cl1"}, {17, {0, 0.5, 0}, "Cl2"},
                              {17, {0, 0, 0.5}, "Cl3"}, {17, {0.5, 0.5, 0.5}, "Cl4"}});
}

// A water molecule cut by the a face of a 12 Å cubic cell: H1 sits across the face.
std::unique_ptr<Structure> waterAcrossTheFace() {
    return periodicStructure(12, 12, 12, 90, 90, 90,
                             {{8, {0.99, 0.5, 0.5}, "O1"}, {1, {0.07, 0.5, 0.5}, "H1"}, {1, {0.97, 0.5775, 0.5}, "H2"}});
}

TEST(CrystalFixturesTest, RockSaltGetsDativeBondsAFrameworkAndNames) {
    auto s = rockSalt();
    loadLike(*s);
    EXPECT_EQ(atoms(*s).size(), 27u);
    const auto views = bondViews(*s);
    EXPECT_EQ(views.size(), 54u);  // nearest-neighbour pairs of a 3 × 3 × 3 grid
    for (const BondView& b : views) EXPECT_EQ(b.type, 12);
    for (std::uint32_t b : bonds(*s)) {
        const std::string name = nameOf(*s, b);
        EXPECT_EQ(name.rfind("Na", 0), 0u) << name;
        EXPECT_NE(name.find("\u2013Cl"), std::string::npos) << name;
    }
    for (std::uint32_t atom : s->entityLists.copy(&EntityListCache::unitCellAtoms)) {
        int bondsOfAtom = 0;
        for (const NeighbourPair& p : s->neighbourPairCache.pairsOf(atom)) bondsOfAtom += p.type == 12;
        EXPECT_EQ(bondsOfAtom, 6);
    }
    ASSERT_EQ(s->moleculeTable.records.size(), 1u);
    EXPECT_EQ(s->moleculeTable.records[0].formula, "Cl4 Na4");
    EXPECT_EQ(s->moleculeTable.records[0].dimensionality, 3);
    EXPECT_EQ(s->moleculeTable.maxDimensionality, 3);
}

TEST(CrystalFixturesTest, MolecularCrystalWithHydrogensAcrossTheCellFace) {
    auto s = waterAcrossTheFace();
    loadLike(*s);
    EXPECT_EQ(atoms(*s).size(), 3u);
    EXPECT_EQ(bonds(*s).size(), 1u);  // O1-H2 inside the cell; O1-H1 only through the face
    ASSERT_EQ(s->moleculeTable.records.size(), 1u);
    const MoleculeRecord& water = s->moleculeTable.records[0];
    EXPECT_EQ(water.formula, "H2 O");
    EXPECT_EQ(water.dimensionality, 0);
    EXPECT_EQ(water.members.size(), 3u);
    EXPECT_NEAR(water.mass, 2 * 1.00794 + 15.9994, 1e-4);

    const EntityList unitCell = s->entityLists.copy(&EntityListCache::unitCellAtoms);
    std::map<std::string, std::uint32_t> byName;
    for (std::uint32_t a : unitCell) byName[nameOf(*s, a)] = a;
    const auto pairs = s->neighbourPairCache.pairsOf(byName["O1"]);
    const auto oh = std::find_if(pairs.begin(), pairs.end(), [&](const NeighbourPair& p) {
        return p.firstAtom == byName["H1"] || p.secondAtom == byName["H1"];
    });
    ASSERT_NE(oh, pairs.end());
    EXPECT_EQ(oh->type, 1);
    EXPECT_NEAR(oh->distance, 0.96f, 1e-4f);
    EXPECT_EQ(oh->shift, (std::array<std::int8_t, 3>{1, 0, 0}));  // from O1, H1 lies one cell up a
    const auto back = s->neighbourPairCache.pairsOf(byName["H1"]);
    const auto ho = std::find_if(back.begin(), back.end(), [&](const NeighbourPair& p) {
        return p.firstAtom == byName["O1"] || p.secondAtom == byName["O1"];
    });
    ASSERT_NE(ho, back.end());
    EXPECT_EQ(ho->shift, (std::array<std::int8_t, 3>{-1, 0, 0}));
}

std::uint32_t displayedNamed(Structure& s, const std::string& name) {
    for (std::uint32_t a : atoms(s))
        if (nameOf(s, a) == name) return a;
    return kNullEntity;
}

TEST(CrystalFixturesTest, CompletingTheCutMoleculeAddsTheOtherHalf) {
    auto s = waterAcrossTheFace();
    loadLike(*s);
    CompleteFragments complete;
    complete.atoms = {displayedNamed(*s, "H1")};
    EXPECT_TRUE(complete.execute(*s));
    EXPECT_EQ(complete.status, 0);
    EXPECT_EQ(complete.createdAtoms, 2u);
    EXPECT_EQ(atoms(*s).size(), 5u);
    EXPECT_EQ(bonds(*s).size(), 3u);  // the new O1 bonds to H1 and to the new H2

    CompleteFragments again;
    again.atoms = {displayedNamed(*s, "H1")};
    EXPECT_FALSE(again.execute(*s));
    EXPECT_EQ(again.status, 3);
    EXPECT_EQ(atoms(*s).size(), 5u);
}

// With fitView the active view is framed on what the completion shows; without, it stays.
TEST(CrystalFixturesTest, CompletionFramesTheViewOnlyWhenAsked) {
    for (const std::uint8_t fit : {std::uint8_t{0}, std::uint8_t{1}}) {
        auto s = waterAcrossTheFace();
        loadLike(*s);
        CameraHandle view = s->viewManager.create();
        s->cameraManager.setActiveCamera(view.entity);
        view.setPositionAndUpdate({5, 6, 400});
        CompleteFragments complete;
        complete.atoms = {displayedNamed(*s, "H1")};
        complete.fitView = fit;
        ASSERT_TRUE(complete.execute(*s));
        const Scene::Vec3f p = view.position();
        if (fit == 1)
            EXPECT_LT(p[2], 100.0f) << "the view moved in to frame the molecule";
        else
            EXPECT_EQ(p, (Scene::Vec3f{5, 6, 400}));
    }
}

TEST(CrystalFixturesTest, CompletionStatuses) {
    auto salt = rockSalt();
    loadLike(*salt);
    CompleteFragments framework;
    framework.atoms = {atoms(*salt).front()};
    EXPECT_FALSE(framework.execute(*salt));
    EXPECT_EQ(framework.status, 4);

    auto water = waterAcrossTheFace();
    loadLike(*water);
    CompleteFragments lone;
    lone.atoms = {addAtom(*water, 6, {1, 1, 1}, "C9")};  // no template
    updateStructure(*water);
    EXPECT_FALSE(lone.execute(*water));
    EXPECT_EQ(lone.status, 1);

    CompleteFragments everything;  // nothing selected: all atoms are seeds, nothing selected after
    EXPECT_TRUE(everything.execute(*water)) << everything.status;
    EXPECT_EQ(everything.selectCreated, 0);
    EXPECT_TRUE(water->entityLists.copy(&EntityListCache::selectedAtoms).empty());

    auto plain = scenetest::emptyStructure(&scenetest::elementCallbacks());
    CompleteFragments none;
    EXPECT_FALSE(none.execute(*plain));
    EXPECT_EQ(none.status, -1);
}

TEST(CrystalFixturesTest, GrowthFollowsTheBondAcrossTheFace) {
    auto s = waterAcrossTheFace();
    loadLike(*s);
    GrowStructure grow;
    grow.atoms = {displayedNamed(*s, "O1")};
    EXPECT_TRUE(grow.execute(*s));
    EXPECT_EQ(grow.status, 0);
    EXPECT_EQ(atoms(*s).size(), 4u);
    std::uint32_t grown = kNullEntity;
    for (std::uint32_t a : atoms(*s)) {
        std::shared_lock lock(s->registryMutex);
        if (s->registry.get<Scene::CellTupleComponent>(toEntity(a)).value == std::array<std::int32_t, 3>{1, 0, 0}) grown = a;
    }
    ASSERT_NE(grown, kNullEntity);
    EXPECT_EQ(nameOf(*s, grown), "H1");
    EXPECT_TRUE(bonded(*s, grown, displayedNamed(*s, "O1")));

    GrowStructure nothingNew;
    nothingNew.atoms = {displayedNamed(*s, "O1")};
    EXPECT_FALSE(nothingNew.execute(*s));
    EXPECT_EQ(nothingNew.status, 2);
}

// Atom ids as a reader numbers them, and spread so far apart that the growth looks the
// templates up by hash instead of by table: the same shells either way.
TEST(CrystalFixturesTest, GrowthShellsOfRockSalt) {
    for (const std::int32_t idStep : {1, 100000}) {
        SCOPED_TRACE(idStep);
        auto s = periodicStructure(5.64, 5.64, 5.64, 90, 90, 90,
                                   {{11, {0, 0, 0}, "Na1"}, {11, {0.5, 0.5, 0}, "Na2"}, {11, {0.5, 0, 0.5}, "Na3"},
                                    {11, {0, 0.5, 0.5}, "Na4"}, {17, {0.5, 0, 0}, "Cl1"}, {17, {0, 0.5, 0}, "Cl2"},
                                    {17, {0, 0, 0.5}, "Cl3"}, {17, {0.5, 0.5, 0.5}, "Cl4"}});
        {
            std::unique_lock lock(s->registryMutex);
            for (Scene::AtomIDComponent& id : s->registry.storage<Scene::AtomIDComponent>().values()) id.id *= idStep;
        }
        s->neighbourPairCache.rebuild();
        s->moleculeTable.rebuild();
        // One displayed sodium: the first shell adds its six chlorides, the second the twelve
        // sodiums around them, as in the octahedral coordination of the lattice.
        FillCellRange fill;
        fill.aMax = fill.bMax = fill.cMax = 0.1f;
        fill.aMin = fill.bMin = fill.cMin = -0.1f;
        ASSERT_TRUE(fill.execute(*s));
        RebuildCellIndex{}.execute(*s);
        ASSERT_EQ(atoms(*s).size(), 1u);
        GrowStructure first;
        EXPECT_TRUE(first.execute(*s));
        EXPECT_EQ(atoms(*s).size(), 7u);
        EXPECT_EQ(bonds(*s).size(), 6u);
        GrowStructure second;
        EXPECT_TRUE(second.execute(*s));
        EXPECT_EQ(atoms(*s).size(), 7u + 12u + 6u);  // 12 edge sodiums and 6 second-shell sodiums straight out

        GrowStructure badMode;
        badMode.mode = 7;
        EXPECT_FALSE(badMode.execute(*s));
        EXPECT_EQ(badMode.status, 1);
        GrowStructure noSeed;
        noSeed.mode = 1;
        EXPECT_FALSE(noSeed.execute(*s));
        EXPECT_EQ(noSeed.status, 1);
    }
}

void ignoreConstruct(ecs::Registry&, ecs::Entity) {}

// The whole scene as an undo snapshot writes it, without the creation time.
std::vector<std::uint8_t> sceneBytes(Structure& s) {
    std::vector<std::uint8_t> bytes;
    std::unique_lock lock(s.registryMutex);
    std::string created;
    std::swap(created, s.sceneContext()->created);
    s.undoHistory.writeScene(bytes);
    std::swap(created, s.sceneContext()->created);
    return bytes;
}

// The copies and their bonds are written storage by storage; a listener on any storage
// makes the growth create them one after another instead. Both must leave the same scene,
// ids, slots and values alike, over two shells that recycle no id and one that does.
TEST(CrystalFixturesTest, GrowthInOneBatchLeavesTheSceneOfOneCreationAfterAnother) {
    std::vector<std::vector<std::uint8_t>> scenes;
    for (const bool listened : {false, true}) {
        SCOPED_TRACE(listened ? "one after another" : "one batch");
        auto s = rockSalt();
        loadLike(*s);
        if (listened) {
            std::unique_lock lock(s->registryMutex);
            s->registry.storage<Scene::MassComponent>().onConstruct().connect<&ignoreConstruct>();
        }
        GrowStructure first;
        ASSERT_TRUE(first.execute(*s));
        GrowStructure second;
        second.mode = 3;
        second.atoms = {displayedNamed(*s, "Cl1")};
        ASSERT_TRUE(second.execute(*s));
        // Deleted atoms leave free ids that the next growth takes again.
        const std::vector<std::uint32_t> shown = atoms(*s);
        std::vector<std::uint32_t> doomed;
        for (std::size_t i = 0; i < shown.size(); i += 3) doomed.push_back(shown[i]);
        s->deletionQueue.markDeleted(doomed);
        updateStructureFrame(*s);
        GrowStructure third;
        ASSERT_TRUE(third.execute(*s));
        scenes.push_back(sceneBytes(*s));
    }
    EXPECT_GT(scenes[0].size(), 1000u);
    EXPECT_TRUE(scenes[0] == scenes[1]);
}

// Both jobs read their seeds, candidates and placements in chunks over the cores: a crystal
// of waters cut at every face, large enough for many chunks, must come out the same on one
// thread and on every core.
TEST(CrystalFixturesTest, GrowthJobsLeaveTheSameSceneOnOneAndManyThreads) {
    struct Job {
        const char* name;
        bool complete;
    };
    for (const Job job : {Job{"grow", false}, Job{"complete", true}}) {
        SCOPED_TRACE(job.name);
        std::vector<std::vector<std::uint8_t>> scenes;
        for (const unsigned threads : {1u, 0u}) {
            auto s = waterAcrossTheFace();
            FillCellRange fill;
            fill.aMax = fill.bMax = fill.cMax = 22.0f;  // 22^3 cells
            ASSERT_TRUE(fill.execute(*s));
            determineStructureBonds(*s, *s->bondDeterminationSettings(), 1, 1);
            RebuildCellIndex{}.execute(*s);
            chunkThreadLimit() = threads;
            if (job.complete) {
                CompleteFragments complete;
                complete.atoms = atoms(*s);
                EXPECT_TRUE(complete.execute(*s));
            } else {
                GrowStructure grow;
                EXPECT_TRUE(grow.execute(*s));
            }
            chunkThreadLimit() = 0;
            EXPECT_GT(atoms(*s).size(), 30000u);
            scenes.push_back(sceneBytes(*s));
        }
        EXPECT_TRUE(scenes[0] == scenes[1]);
    }
}

// Filling works out on every core which copies already stand where their atom's values put
// them, and grows the batch's storages there too; a listener on a storage the batch grows
// makes it fill them one after another. Copies in the cell of their atom and copies in the
// other cells, more than one core's share, must leave the same scene every way.
TEST(CrystalFixturesTest, FillingLeavesTheSameSceneOnOneAndManyThreadsWithOrWithoutListeners) {
    struct Run {
        const char* name;
        unsigned threads;
        bool matrixListened;
        bool tagListened;
    };
    const Run runs[] = {{"one thread", 1, false, false},
                        {"every core", 0, false, false},
                        {"a matrix listener", 0, true, false},
                        {"a tag listener", 0, false, true}};
    std::vector<std::uint8_t> serial;
    for (const Run& run : runs) {
        SCOPED_TRACE(run.name);
        auto s = waterAcrossTheFace();
        {
            std::unique_lock lock(s->registryMutex);
            if (run.matrixListened)
                s->registry.storage<Scene::ModelMatrixComponent>().onConstruct().connect<&ignoreConstruct>();
            if (run.tagListened)
                s->registry.storage<Scene::AtomComponent>().onConstruct().connect<&ignoreConstruct>();
        }
        chunkThreadLimit() = run.threads;
        FillCellRange fill;
        fill.aMax = fill.bMax = fill.cMax = 20.0f;
        const bool filled = fill.execute(*s);
        chunkThreadLimit() = 0;
        ASSERT_TRUE(filled);
        EXPECT_GT(atoms(*s).size(), 20000u);
        const std::vector<std::uint8_t> scene = sceneBytes(*s);
        // Every copy's matrix is that of its position, style and radius as they now read.
        {
            // The list is copied before the registry is locked, in the program's lock order.
            const std::vector<std::uint32_t> copies = atoms(*s);
            std::unique_lock lock(s->registryMutex);
            for (std::uint32_t atom : copies) AtomHandle(s.get(), atom).updateAtomModelMatrix();
        }
        EXPECT_TRUE(sceneBytes(*s) == scene);
        if (serial.empty()) serial = scene;
        else EXPECT_TRUE(scene == serial);
    }
}

TEST(CrystalFixturesTest, CompletingAroundASelectionSelectsTheNewAtoms) {
    auto s = waterAcrossTheFace();
    loadLike(*s);
    s->selection.setSelected(displayedNamed(*s, "H1"), true);
    updateStructure(*s);
    CompleteFragments complete;
    EXPECT_TRUE(complete.execute(*s));
    EXPECT_EQ(complete.selectCreated, 1);
    EXPECT_EQ(complete.createdAtoms, 2u);
    updateStructure(*s);
    EXPECT_EQ(s->entityLists.copy(&EntityListCache::selectedAtoms).size(), 3u);
}

TEST(CrystalFixturesTest, HybridizationOfRockSaltFromTheNeighbourPairs) {
    auto s = rockSalt();
    loadLike(*s);
    ASSERT_TRUE(DetermineHybridization{}.execute(*s));
    std::shared_lock lock(s->registryMutex);
    for (std::uint32_t atom : s->entityLists.unitCellAtoms) {
        const auto e = toEntity(atom);
        const std::uint8_t z = s->registry.get<Scene::AtomDataComponent>(e).atomicNumber;
        const auto* h = s->registry.tryGet<Scene::AtomHybridizationComponent>(e);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->value, z == 11 ? 1 : 8);  // sodium by its group, chloride octahedral
    }
}

// Fragments heaviest first, equal masses in the order their first atoms are listed, each
// fragment's members in the order the walk reaches them: CO, water, O, then the two carbons.
TEST(CrystalFixturesTest, MoleculesHeaviestFirstWithTiesInListOrder) {
    auto s = periodicStructure(20, 20, 20, 90, 90, 90,
                               {{6, {0.1, 0.1, 0.1}, "C1"}, {8, {0.5, 0.5, 0.5}, "O1"},
                                {8, {0.3, 0.3, 0.3}, "O2"}, {1, {0.3 + 0.048, 0.3, 0.3}, "H1"},
                                {1, {0.3 - 0.012, 0.3 + 0.0464, 0.3}, "H2"}, {6, {0.7, 0.7, 0.7}, "C2"},
                                {6, {0.1, 0.7, 0.1}, "C3"}, {8, {0.1 + 0.0565, 0.7, 0.1}, "O3"}});
    s->neighbourPairCache.rebuild();
    s->moleculeTable.rebuild();
    const std::vector<MoleculeRecord>& records = s->moleculeTable.records;
    ASSERT_EQ(records.size(), 5u);
    const auto names = [&](const MoleculeRecord& r) {
        std::string text;
        for (std::uint64_t m : r.members) text += nameOf(*s, moleculeMemberAtom(m)) + " ";
        return text;
    };
    const EntityList list = s->entityLists.copy(&EntityListCache::unitCellAtoms);
    const auto listed = [&](const char* name) {
        return std::find_if(list.begin(), list.end(), [&](std::uint32_t a) { return nameOf(*s, a) == name; }) -
               list.begin();
    };
    EXPECT_EQ(records[0].formula, "C O");
    EXPECT_EQ(records[1].formula, "H2 O");
    EXPECT_EQ(names(records[1]).substr(0, 3), "O2 ");  // from the oxygen, listed before its hydrogens
    EXPECT_EQ(records[2].formula, "O");
    const bool c1First = listed("C1") < listed("C2");
    EXPECT_EQ(names(records[3]), c1First ? "C1 " : "C2 ");
    EXPECT_EQ(names(records[4]), c1First ? "C2 " : "C1 ");
    for (std::size_t i = 1; i < records.size(); ++i) EXPECT_GE(records[i - 1].mass, records[i].mass);
}

// Formulas and masses are filled on every core: one thread and many give the same table.
TEST(CrystalFixturesTest, MoleculeTableIsTheSameOnOneAndManyThreads) {
    std::vector<Site> sites;
    const std::uint8_t elements[] = {6, 7, 8, 1, 16};
    for (int i = 0; i < 12; ++i)
        for (int j = 0; j < 12; ++j)
            for (int k = 0; k < 6; ++k)
                sites.push_back({elements[(i + 2 * j + 3 * k) % 5], {(i + 0.5) / 12.0, (j + 0.5) / 12.0, (k + 0.5) / 6.0},
                                 "X" + std::to_string(sites.size())});
    auto s = periodicStructure(60, 60, 30, 90, 90, 90, sites);
    s->neighbourPairCache.rebuild();
    const auto table = [&](unsigned threads) {
        chunkThreadLimit() = threads;
        s->moleculeTable.rebuild();
        chunkThreadLimit() = 0;
        std::vector<std::tuple<std::vector<std::uint64_t>, std::string, double>> rows;
        for (const MoleculeRecord& r : s->moleculeTable.records) rows.emplace_back(r.members, r.formula, r.mass);
        return rows;
    };
    const auto serial = table(1);
    ASSERT_EQ(serial.size(), sites.size());
    EXPECT_EQ(table(8), serial);
}

// Molecules of several sizes (rings, one cut by the cell faces, lone atoms), their atoms
// listed in a shuffled order: on one thread and on many, each record is the walk a plain
// breadth-first search from its first listed atom makes, numbered heaviest first with
// ties in the order the list meets them.
TEST(CrystalFixturesTest, MoleculesAreThePlainWalkFromTheFirstListedAtom) {
    struct Atom {
        std::uint8_t element;
        std::array<double, 3> offset;  // Å from the molecule's place
    };
    const std::vector<std::vector<Atom>> kinds{
        {{6, {0, 0, 0}}, {8, {1.13, 0, 0}}},                                            // carbon monoxide
        {{8, {0, 0, 0}}, {1, {0.96, 0, 0}}, {1, {-0.24, 0.93, 0}}},                      // water
        {{6, {0, 0, 0}}, {6, {1.5, 0, 0}}, {6, {0.75, 1.3, 0}}},                         // three-membered ring
        {{6, {0, 0, 0}}, {6, {1.5, 0, 0}}, {6, {1.5, 1.5, 0}}, {6, {0, 1.5, 0}}, {1, {-0.7, -0.7, 0}}},  // ring and a hydrogen
        {{16, {0, 0, 0}}},                                                                // a lone atom
    };
    constexpr int kPerAxis = 8;
    constexpr double kEdge = 6.0 * kPerAxis;
    std::vector<Site> sites;
    for (int i = 0; i < kPerAxis; ++i)
        for (int j = 0; j < kPerAxis; ++j)
            for (int k = 0; k < kPerAxis; ++k) {
                const std::size_t kind = static_cast<std::size_t>(i + 2 * j + 3 * k) % kinds.size();
                // The first row of places sits on the a face, so its molecules cross it.
                const std::array<double, 3> place{i == 0 ? kEdge - 0.5 : 6.0 * i + 1.0, 6.0 * j + 1.0, 6.0 * k + 1.0};
                for (const Atom& a : kinds[kind]) {
                    std::array<double, 3> f{};
                    for (int d = 0; d < 3; ++d) f[d] = std::fmod((place[d] + a.offset[d]) / kEdge + 1.0, 1.0);
                    sites.push_back({a.element, f, "X" + std::to_string(sites.size())});
                }
            }
    std::uint32_t seed = 987;
    for (std::size_t i = sites.size(); i > 1; --i) {
        seed = seed * 1664525u + 1013904223u;
        std::swap(sites[i - 1], sites[(seed >> 8) % i]);
    }
    auto s = periodicStructure(kEdge, kEdge, kEdge, 90, 90, 90, sites);
    s->neighbourPairCache.rebuild();

    // The plain walk: (members, first position in the list) per molecule, in the order found.
    const EntityList listed = s->entityLists.copy(&EntityListCache::unitCellAtoms);
    std::map<std::uint32_t, std::vector<std::pair<std::uint32_t, std::array<std::int8_t, 3>>>> neighbours;
    for (const NeighbourPair& p : s->neighbourPairCache.bondedPairs()) {
        if (isWeakOrNoBond(p.type)) continue;
        neighbours[p.firstAtom].push_back({p.secondAtom, p.shift});
        neighbours[p.secondAtom].push_back(
            {p.firstAtom, {static_cast<std::int8_t>(-p.shift[0]), static_cast<std::int8_t>(-p.shift[1]),
                           static_cast<std::int8_t>(-p.shift[2])}});
    }
    std::map<std::vector<std::uint64_t>, std::size_t> plain;  // members -> order found
    std::set<std::uint32_t> seen;
    for (const std::uint32_t start : listed) {
        if (!seen.insert(start).second) continue;
        std::vector<std::pair<std::uint32_t, std::array<std::int8_t, 3>>> queue{{start, {0, 0, 0}}};
        std::vector<std::uint64_t> members;
        for (std::size_t head = 0; head < queue.size(); ++head) {
            const auto [x, t] = queue[head];
            members.push_back(packMoleculeMember(x, t));
            for (const auto& [y, d] : neighbours[x]) {
                if (!seen.insert(y).second) continue;
                queue.push_back({y, {static_cast<std::int8_t>(t[0] + d[0]), static_cast<std::int8_t>(t[1] + d[1]),
                                     static_cast<std::int8_t>(t[2] + d[2])}});
            }
        }
        plain.emplace(members, plain.size());
    }
    ASSERT_LT(plain.size(), sites.size());  // some atoms are bonded

    std::vector<std::tuple<std::vector<std::uint64_t>, std::string, double, std::int32_t>> serial;
    for (const unsigned threads : {1u, 8u, 0u}) {
        chunkThreadLimit() = threads;
        s->moleculeTable.rebuild();
        chunkThreadLimit() = 0;
        const std::vector<MoleculeRecord>& records = s->moleculeTable.records;
        ASSERT_EQ(records.size(), plain.size());
        std::vector<std::tuple<std::vector<std::uint64_t>, std::string, double, std::int32_t>> rows;
        for (std::size_t r = 0; r < records.size(); ++r) {
            const auto found = plain.find(records[r].members);
            ASSERT_NE(found, plain.end()) << "record " << r << " is not a plain walk";
            EXPECT_EQ(records[r].dimensionality, 0);
            if (r > 0) {
                const MoleculeRecord& before = records[r - 1];
                EXPECT_GE(before.mass, records[r].mass);
                if (before.mass == records[r].mass) {
                    EXPECT_LT(plain.at(before.members), found->second);
                }
            }
            rows.emplace_back(records[r].members, records[r].formula, records[r].mass, records[r].dimensionality);
        }
        if (serial.empty()) serial = rows;
        EXPECT_EQ(rows, serial) << threads << " threads";
    }
}

struct DimensionCase {
    const char* name;
    std::array<double, 3> lengths;
    std::int32_t dimensionality;
};

class MoleculeDimensionalityTest : public ::testing::TestWithParam<DimensionCase> {};

TEST_P(MoleculeDimensionalityTest, RankOfTheSelfTranslations) {
    const auto& c = GetParam();
    auto s = periodicStructure(c.lengths[0], c.lengths[1], c.lengths[2], 90, 90, 90, {{6, {0.5, 0.5, 0.5}, "C1"}});
    s->neighbourPairCache.rebuild();
    s->moleculeTable.rebuild();
    ASSERT_EQ(s->moleculeTable.records.size(), 1u);
    EXPECT_EQ(s->moleculeTable.records[0].dimensionality, c.dimensionality);
    EXPECT_EQ(s->moleculeTable.records[0].formula, "C");
}

INSTANTIATE_TEST_SUITE_P(
    Chains, MoleculeDimensionalityTest,
    ::testing::Values(DimensionCase{"ChainAlongA", {1.5, 20, 20}, 1}, DimensionCase{"ChainAlongB", {20, 1.5, 20}, 1},
                      DimensionCase{"Layer", {1.5, 1.5, 20}, 2}, DimensionCase{"Framework", {1.5, 1.5, 1.5}, 3},
                      DimensionCase{"Isolated", {3, 20, 20}, 0}),
    [](const ::testing::TestParamInfo<DimensionCase>& row) { return std::string(row.param.name); });

TEST(MoleculeTableTest, WithoutPairsEveryAtomIsItsOwnRecord) {
    auto s = periodicStructure(12, 12, 12, 90, 90, 90,
                               {{8, {0.1, 0.1, 0.1}, "O1"}, {0, {0.5, 0.5, 0.5}, "Q1"}, {6, {0.8, 0.8, 0.8}, "C1"}});
    s->moleculeTable.rebuild();  // the pair cache was never built
    ASSERT_EQ(s->moleculeTable.records.size(), 3u);
    for (const MoleculeRecord& r : s->moleculeTable.records) EXPECT_EQ(r.dimensionality, 0);
    EXPECT_EQ(s->moleculeTable.records.back().formula, "");
    EXPECT_EQ(s->moleculeTable.records.back().mass, 0.0);
}

TEST(NeighbourPairCacheTest, EmptyForPlainStructuresAndNullAtoms) {
    auto s = scenetest::emptyStructure(&scenetest::elementCallbacks());
    addAtom(*s, 6, {0, 0, 0});
    updateStructure(*s);
    s->neighbourPairCache.rebuild();
    EXPECT_TRUE(s->neighbourPairCache.allPairs().empty());
    auto water = waterAcrossTheFace();
    water->neighbourPairCache.rebuild();
    EXPECT_FALSE(water->neighbourPairCache.allPairs().empty());
    EXPECT_TRUE(water->neighbourPairCache.pairsOf(kNullEntity).empty());
}

TEST(NeighbourPairCacheTest, ShortAxisGivesOwnImagePairsBothWays) {
    auto s = periodicStructure(3, 20, 20, 90, 90, 90, {{6, {0.5, 0.5, 0.5}, "C1"}});
    s->neighbourPairCache.rebuild();
    const auto pairs = s->neighbourPairCache.allPairs();
    ASSERT_EQ(pairs.size(), 2u);
    for (const NeighbourPair& p : pairs) {
        EXPECT_EQ(p.firstAtom, p.secondAtom);
        EXPECT_NEAR(p.distance, 3.0f, 1e-5f);
        EXPECT_EQ(std::abs(p.shift[0]), 1);
        EXPECT_EQ(p.type, 255);
    }
}

}  // namespace
