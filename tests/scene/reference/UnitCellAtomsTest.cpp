/*
 * Follows atoms of a periodic structure from the sites of the asymmetric unit to their images in
 * the unit cell and back. Sites are derived from displayed atoms or entered directly, brought into
 * the cell, given their Wyckoff record, and multiplied by the operators of the space group.
 * Displayed atoms are then linked to the images they coincide with. Deletion runs the other way:
 * marking a site or one image takes the whole site along and closes the gap in the numbering. The
 * fixture creates atoms at fractional positions and reads results back through entity lists that
 * are refreshed first.
 */
#include "scene/reference/UnitCellAtoms.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scene/EntityHandle.h"
#include "scene/ParallelChunks.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/Tags.h"
#include "scene/operations/CellFilling.h"
#include "scene/reference/UnitCell.h"
#include "scene/undo/UndoHistory.h"

using namespace Scene;

namespace {

// A plain copy of what the tests compare, so that no reference into the registry outlives the lock
// taken to read it. For an image, id numbers the unit-cell atom, idAU the site it came from, and
// symOp is the operator's index in the row of the space group.
struct AtomState {
    std::uint32_t id, idAU;
    int symOp;
    Vec3d f;
    std::string label;
    std::string site;
};

class UnitCellAtomsTest : public ::testing::Test {
protected:
    Structure s{nullptr, kNoDefaultView | kNoDefaultLights};

    void setCell(std::int16_t code, double a, double b, double c, double alpha = 90, double beta = 90,
                 double gamma = 90) {
        *s.unitCellContext() = UnitCellContext(code, a, b, c, alpha, beta, gamma);
    }

    // Position and ids are set after creation because create takes a Cartesian place, here just
    // the origin. Displayed atoms get no id from this helper: the tests expect the linking step to
    // supply it.
    std::uint32_t atom(std::uint8_t z, const Vec3d& f, AtomKind kind, std::uint32_t id = 0, float occupancy = 1.0f) {
        const AtomHandle h = s.atomManager.create(z, {0, 0, 0}, "A", kind);
        std::unique_lock lock(s.registryMutex);
        AtomHandle(&s, h.entity).setFractionalCoordinate(f);
        // The same number goes into both id fields, so a site is its own origin. The cast to a
        // signed field keeps the bits, and state() casts back, so even 0xFFFFFFF0 survives the
        // round trip.
        if (kind != AtomKind::Atom)
            s.registry.emplaceOrReplace<AtomIDComponent>(toEntity(h.entity), static_cast<std::int32_t>(id),
                                                         static_cast<std::int32_t>(id));
        if (occupancy != 1.0f) s.registry.emplace<OccupancyComponent>(toEntity(h.entity), occupancy);
        return h.entity;
    }

    // The lists are caches, so the pending update must run before they are read, or atoms just
    // created would be absent. The result is a copy and stays usable as a record of the old order
    // while later steps delete or renumber atoms.
    EntityList list(const EntityList EntityListCache::* which) {
        ApplyPendingUpdate{}.execute(s);
        return s.entityLists.copy(which);
    }

    AtomState state(std::uint32_t atom) {
        std::shared_lock lock(s.registryMutex);
        const ecs::Entity e = toEntity(atom);
        AtomState st{};
        const auto& id = s.registry.get<AtomIDComponent>(e);
        st.id = static_cast<std::uint32_t>(id.id);
        st.idAU = static_cast<std::uint32_t>(id.serial);
        st.symOp = s.registry.get<AtomDataComponent>(e).symmetryOperation;
        st.f = s.registry.get<FractionalCoordinateComponent>(e).value;
        // The record is optional: for an atom without one, label and site stay empty.
        if (const auto* w = s.registry.tryGet<WyckoffPositionComponent>(e)) {
            // The characters sit in fixed arrays, and a text that fills its array has no
            // terminating zero. strnlen stops at the array's length in that case.
            st.label.assign(w->label.data(), strnlen(w->label.data(), 4));
            st.site.assign(w->siteSymmetry.data(), strnlen(w->siteSymmetry.data(), 8));
        }
        return st;
    }

    std::vector<AtomState> states(const EntityList EntityListCache::* which) {
        std::vector<AtomState> out;
        for (std::uint32_t a : list(which)) out.push_back(state(a));
        return out;
    }

    // Looks at the mark, not at whether the entity exists. Marked entities stay in the registry
    // until the deletion queue is purged, so this has to be asked before the purge.
    bool deleted(std::uint32_t e) {
        std::shared_lock lock(s.registryMutex);
        return s.registry.contains<DeletedComponent>(toEntity(e));
    }
};

// Does nothing on purpose: what matters to the large test is that a listener is connected at all.
void ignoreEntity(ecs::Registry&, ecs::Entity) {}

void expectNear(const Vec3d& a, const Vec3d& b) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], 1e-12) << i;
}

// No cell is set here. Each step must report false, and the displayed atom must not be turned into
// a site.
TEST_F(UnitCellAtomsTest, NonPeriodicStructuresAreLeftAlone) {
    atom(6, {0.1, 0.2, 0.3}, AtomKind::Atom);
    EXPECT_FALSE(finalizeAsymmetricUnit(s));
    EXPECT_FALSE(normalizeAsymmetricUnit(s));
    EXPECT_FALSE(assignWyckoffPositions(s));
    EXPECT_FALSE(generateUnitCellAtoms(s));
    EXPECT_FALSE(propagateSymmetryDeletions(s));
    EXPECT_TRUE(list(&EntityListCache::asymmetricUnitAtoms).empty());
}

TEST_F(UnitCellAtomsTest, ImagesOfGeneralAndSpecialPositions) {
    setCell(1400, 5.0, 6.0, 7.0, 90, 100, 90);
    atom(6, {0.1, 0.2, 0.3}, AtomKind::AsymmetricUnit, 1);
    atom(8, {0.0, 0.5, 0.5}, AtomKind::AsymmetricUnit, 2);
    ASSERT_TRUE(assignWyckoffPositions(s));
    ASSERT_TRUE(generateUnitCellAtoms(s));
    const auto uc = states(&EntityListCache::unitCellAtoms);
    // The first atom has four images, the second two: from (0, 1/2, 1/2) the operators reach that
    // place again and (0, 0, 0), each twice, and places reached twice are kept once.
    ASSERT_EQ(uc.size(), 6u);
    // Operator 1, −x, y+1/2, −z+1/2, takes (0.1, 0.2, 0.3) to (-0.1, 0.7, 0.2), and the wrap makes
    // the first 0.9. The order of this list is the order of the operators, which is why symOp
    // equals i.
    const Vec3d expected[] = {{0.1, 0.2, 0.3}, {0.9, 0.7, 0.2}, {0.9, 0.8, 0.7}, {0.1, 0.3, 0.8}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(uc[i].id, static_cast<std::uint32_t>(i + 1));
        EXPECT_EQ(uc[i].idAU, 1u);
        EXPECT_EQ(uc[i].symOp, i);
        expectNear(uc[i].f, expected[i]);
        EXPECT_EQ(uc[i].label, "4e");
    }
    EXPECT_EQ(uc[4].idAU, 2u);
    EXPECT_EQ(uc[5].idAU, 2u);
    EXPECT_EQ(uc[5].id, 6u);
    EXPECT_EQ(uc[4].label, "2a");
    EXPECT_EQ(uc[4].site, "-1");

    // Running it again replaces every unit-cell atom.
    ASSERT_TRUE(generateUnitCellAtoms(s));
    EXPECT_EQ(list(&EntityListCache::unitCellAtoms).size(), 6u);
}

// Every copy of a site carries its own look: a colour given to one drawn copy stays on
// that copy alone, a colour given to the site afterwards reaches none of its copies, and
// undo brings the copy's colour back. A design that lets copies share their site's data
// must keep all of this.
TEST_F(UnitCellAtomsTest, EditingOneCopysColourLeavesItsSiblings) {
    setCell(200, 5.0, 5.0, 5.0);
    const std::uint32_t site = atom(6, {0.1, 0.2, 0.3}, AtomKind::AsymmetricUnit, 1);
    ASSERT_TRUE(generateUnitCellAtoms(s));
    // Filling two cells along each axis draws several copies of the site, so there are siblings
    // that could wrongly pick up a colour.
    FillCellRange fill;
    fill.aMax = fill.bMax = fill.cMax = 2.0f;
    ASSERT_TRUE(fill.execute(s));
    const EntityList drawn = list(&EntityListCache::atoms);
    const EntityList unitCell = list(&EntityListCache::unitCellAtoms);
    ASSERT_GE(drawn.size(), 4u);
    ASSERT_EQ(unitCell.size(), 2u);
    const auto colour = [&](std::uint32_t e) {
        std::shared_lock lock(s.registryMutex);
        return AtomHandle(&s, e).rawColor();
    };
    const Color original = colour(site);
    // Walks every drawn copy and both unit-cell atoms, expecting the edited colour on one drawn
    // copy and the original elsewhere. The site is left out because its own colour changes during
    // the test.
    const auto expectColours = [&](std::uint32_t edited, const Color& editedColour, const char* when) {
        for (const std::uint32_t e : drawn) EXPECT_EQ(colour(e), e == edited ? editedColour : original) << when;
        for (const std::uint32_t e : unitCell) EXPECT_EQ(colour(e), original) << when;
    };
    // The state before the edits is the first of three snapshots, the red copy the second, the
    // blue site the third. Without this first one the second undo would have nothing to return to.
    ASSERT_TRUE(s.undoHistory.push(static_cast<std::uint16_t>(SnapshotKind::WholeScene), 1.0, false, true));

    const Color red{1.0f, 0.0f, 0.0f, 1.0f};
    {
        std::unique_lock lock(s.registryMutex);
        AtomHandle(&s, drawn[1]).setColor(red);
    }
    ASSERT_TRUE(s.undoHistory.push(static_cast<std::uint16_t>(SnapshotKind::WholeScene), 2.0, true, false));
    expectColours(drawn[1], red, "after the edit");
    EXPECT_EQ(colour(site), original);

    {
        std::unique_lock lock(s.registryMutex);
        AtomHandle(&s, site).setColor({0.0f, 0.0f, 1.0f, 1.0f});
    }
    expectColours(drawn[1], red, "after the site's edit");
    ASSERT_TRUE(s.undoHistory.push(static_cast<std::uint16_t>(SnapshotKind::WholeScene), 3.0, true, false));

    // The first undo takes back the blue site and leaves the red copy. The second takes back the
    // red.
    ASSERT_TRUE(s.undoHistory.undo());
    expectColours(drawn[1], red, "after one undo");
    EXPECT_EQ(colour(site), original);
    ASSERT_TRUE(s.undoHistory.undo());
    expectColours(drawn[1], original, "after two undos");
}

// Assigning again gives each atom the record of where it stands now, whether it held one
// before or not, and its images read that record.
TEST_F(UnitCellAtomsTest, AssigningAgainFollowsTheAtomsToTheirNewSites) {
    setCell(1400, 5.0, 6.0, 7.0, 90, 100, 90);
    const std::uint32_t first = atom(6, {0.1, 0.2, 0.3}, AtomKind::AsymmetricUnit, 1);
    const std::uint32_t second = atom(8, {0.0, 0.5, 0.5}, AtomKind::AsymmetricUnit, 2);
    ASSERT_TRUE(assignWyckoffPositions(s));
    EXPECT_EQ(state(first).label, "4e");
    EXPECT_EQ(state(second).label, "2a");
    // Added after the first assignment, so it holds no record yet, while the other two hold
    // records that the moves below make out of date.
    const std::uint32_t third = atom(7, {0.0, 0.5, 0.5}, AtomKind::AsymmetricUnit, 3);
    {
        std::unique_lock lock(s.registryMutex);
        AtomHandle(&s, first).setFractionalCoordinate({0.0, 0.5, 0.5});
        AtomHandle(&s, second).setFractionalCoordinate({0.2, 0.3, 0.4});
    }
    ASSERT_TRUE(assignWyckoffPositions(s));
    EXPECT_EQ(state(first).label, "2a");
    EXPECT_EQ(state(first).site, "-1");
    EXPECT_EQ(state(second).label, "4e");
    EXPECT_EQ(state(third).label, "2a");
    ASSERT_TRUE(generateUnitCellAtoms(s));
    const auto uc = states(&EntityListCache::unitCellAtoms);
    // Sites 1 and 3 now share a special position with two images each, site 2 has four on a
    // general one: 2 + 4 + 2 = 8. The two at the same place are not merged, being different
    // elements.
    ASSERT_EQ(uc.size(), 8u);
    for (const AtomState& image : uc) EXPECT_EQ(image.label, image.idAU == 2 ? "4e" : "2a") << image.id;
}

TEST_F(UnitCellAtomsTest, RockSaltHasFourImagesPerSite) {
    setCell(22500, 5.64, 5.64, 5.64);
    atom(11, {0.0, 0.0, 0.0}, AtomKind::AsymmetricUnit, 1);
    atom(17, {0.5, 0.5, 0.5}, AtomKind::AsymmetricUnit, 2);
    ASSERT_TRUE(assignWyckoffPositions(s));
    ASSERT_TRUE(generateUnitCellAtoms(s));
    const auto uc = states(&EntityListCache::unitCellAtoms);
    // Of the 192 operators, 48 lead to each of the four places a site occupies, so eight atoms
    // remain for two sites.
    ASSERT_EQ(uc.size(), 8u);
    // Images are grouped by site and the ids run on across the groups: 1 to 4 for the first site,
    // 5 to 8 for the second.
    for (std::size_t i = 0; i < uc.size(); ++i) {
        EXPECT_EQ(uc[i].id, i + 1);
        EXPECT_EQ(uc[i].idAU, i < 4 ? 1u : 2u);
        EXPECT_EQ(uc[i].label, i < 4 ? "4a" : "4b");
        EXPECT_EQ(uc[i].site, "m-3m");
    }
    EXPECT_EQ(uc[0].symOp, 0);
}

TEST_F(UnitCellAtomsTest, PrimitiveCellGivesOneImagePerAtom) {
    setCell(100, 4.0, 5.0, 6.0, 80, 85, 95);
    atom(6, {0.1, 0.2, 0.3}, AtomKind::AsymmetricUnit, 1);
    atom(7, {0.4, 0.5, 0.6}, AtomKind::AsymmetricUnit, 2);
    // No Wyckoff records were assigned before this call: generating the images works without them.
    ASSERT_TRUE(generateUnitCellAtoms(s));
    const auto uc = states(&EntityListCache::unitCellAtoms);
    ASSERT_EQ(uc.size(), 2u);
    EXPECT_EQ(uc[0].symOp, 0);
    EXPECT_EQ(uc[1].symOp, 0);
}

// Images near a cell face: one at 0.00005 lands on exactly 0, and one within 1e-4 of 1
// is kept at 0 rather than lost.
TEST_F(UnitCellAtomsTest, ImagesNearTheCellFaces) {
    setCell(200, 5.0, 5.0, 5.0);
    atom(6, {0.00003, 0.2, 0.3}, AtomKind::AsymmetricUnit, 1);
    ASSERT_TRUE(generateUnitCellAtoms(s));
    const auto uc = states(&EntityListCache::unitCellAtoms);
    ASSERT_EQ(uc.size(), 2u);
    // The image from the identity keeps 0.00003 as it is. The inverted one is at -0.00003, wraps
    // to 0.99997, and being within 1e-4 of 1 is put at exactly 0.
    expectNear(uc[0].f, {0.00003, 0.2, 0.3});
    EXPECT_EQ(uc[1].f[0], 0.0);
    expectNear(uc[1].f, {0.0, 0.8, 0.7});
}

TEST_F(UnitCellAtomsTest, ImageCloseToZeroIsPlacedAtZero) {
    setCell(200, 5.0, 5.0, 5.0);
    atom(6, {0.99995, 0.2, 0.3}, AtomKind::AsymmetricUnit, 1);
    ASSERT_TRUE(generateUnitCellAtoms(s));
    const auto uc = states(&EntityListCache::unitCellAtoms);
    ASSERT_EQ(uc.size(), 2u);
    EXPECT_EQ(uc[1].f[0], 0.0);  // −0.99995 wraps to 0.00005
}

TEST_F(UnitCellAtomsTest, NormalisingWrapsSnapsAndKeepsTheShift) {
    setCell(1400, 5.0, 6.0, 7.0, 90, 100, 90);
    // 1.0833 splits into a shift of 1 and 0.0833, which is 1/12 written to four decimals and so
    // becomes the exact fraction.
    const std::uint32_t a = atom(6, {1.0833, 0.2, 0.3}, AtomKind::AsymmetricUnit, 1);
    // -0.75 becomes 0.25 with a shift of -1. 0.0831 is as close as 2.4e-4 to 1/12, yet 1/12
    // written to four decimals reads 0.0833, so the value is left alone.
    const std::uint32_t b = atom(8, {-0.75, 0.0831, 0.3}, AtomKind::AsymmetricUnit, 2);
    ASSERT_TRUE(normalizeAsymmetricUnit(s));
    expectNear(state(a).f, {1.0 / 12, 0.2, 0.3});
    EXPECT_EQ(state(a).f[0], 1.0 / 12) << "the written 1.0833 stands for 1 + 1/12";
    EXPECT_EQ(state(b).f[0], 0.25);
    EXPECT_EQ(state(b).f[1], 0.0831) << "a refined coordinate near 1/12 stays";
    {
        std::shared_lock lock(s.registryMutex);
        EXPECT_EQ(s.registry.get<CellShiftComponent>(toEntity(a)).value, (std::array<std::int32_t, 3>{1, 0, 0}));
        EXPECT_EQ(s.registry.get<CellShiftComponent>(toEntity(b)).value, (std::array<std::int32_t, 3>{-1, 0, 0}));
        const Vec3d p = s.registry.get<CoordinateComponent>(toEntity(b)).value;
        // The Cartesian place must follow the wrapped coordinate, not the one entered, or the two
        // components would describe different cells.
        const auto expected = s.unitCellContext()->fractionalToCartesian({0.25, 0.0831, 0.3});
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], expected[i], 1e-12);
    }
    ASSERT_TRUE(generateUnitCellAtoms(s));
    for (std::uint32_t uc : list(&EntityListCache::unitCellAtoms)) {
        std::shared_lock lock(s.registryMutex);
        const auto* shift = s.registry.tryGet<CellShiftComponent>(toEntity(uc));
        ASSERT_NE(shift, nullptr);
        // Images take over the shift of their site: 1 for those of the first, -1 for those of the
        // second.
        EXPECT_EQ(shift->value[0], state(uc).idAU == 1 ? 1 : -1);
    }
}

// Normalising stores each place on every core where that changes no storage's layout and
// the rest (a shift to add, a copy reading the atom, a listener) one after another; over
// more atoms than one core's share, of every such kind, the scene must come out the same.
TEST(UnitCellAtomsLargeTest, NormalisingLeavesTheSameSceneOnOneAndManyThreads) {
    // One way of running the same normalisation. The first run, on one thread, sets the reference,
    // and a thread limit of 0 means no limit.
    struct Run {
        const char* name;
        unsigned threads;
        bool copiesFirst;  // unit-cell atoms made before, reading the sites
        bool listened;
    };
    const Run runs[] = {{"one thread", 1, false, false},
                        {"every core", 0, false, false},
                        {"copies reading the sites", 0, true, false},
                        {"a listener", 0, false, true}};
    std::vector<std::uint8_t> expected[2];  // without and with the copies made first
    for (const Run& run : runs) {
        SCOPED_TRACE(run.name);
        Structure s{nullptr, kNoDefaultView | kNoDefaultLights};
        *s.unitCellContext() = UnitCellContext(4700, 5.0, 6.0, 7.0, 90, 90, 90);  // P m m m
        std::vector<std::uint8_t> elements;
        std::vector<Vec3d> places;
        std::vector<std::string_view> names;
        constexpr std::size_t kSites = 20000;
        for (std::size_t k = 0; k < kSites; ++k) {
            const double t = static_cast<double>(k) / kSites;
            // Every fourth a cell beyond (a shift to keep), every third on a mirror plane
            // but for rounding noise, the rest on general positions.
            const double x = k % 3 == 0 ? 0.5 + 1e-10 : 0.05 + 0.4 * t;
            const double y = 0.11 + 0.7 * t + (k % 4 == 0 ? 1.0 : 0.0);
            elements.push_back(k % 2 == 0 ? 6 : 8);
            places.push_back({x, y, 0.17 + 0.6 * t});
            names.push_back("A");
        }
        const std::vector<std::uint32_t> sites =
            s.atomManager.createMany(elements, places, names, AtomKind::AsymmetricUnit);
        {
            std::unique_lock lock(s.registryMutex);
            for (std::size_t k = 0; k < sites.size(); ++k) {
                const auto id = static_cast<std::int32_t>(k + 1);
                s.registry.emplaceOrReplace<AtomIDComponent>(toEntity(sites[k]), id, id);
                if (k % 8 == 4) s.registry.emplace<CellShiftComponent>(toEntity(sites[k]), std::array<std::int32_t, 3>{2, 0, 0});
            }
            if (run.listened) s.registry.storage<CoordinateComponent>().onUpdate().connect<&ignoreEntity>();
        }
        if (run.copiesFirst) {
            ASSERT_TRUE(makeUnitCellAtoms(s));
        }
        // The limit is shared by the whole process. It is set back before the result is asserted,
        // because a failing ASSERT leaves the test at once and would pass the limit on to later
        // tests.
        chunkThreadLimit() = run.threads;
        const bool normalised = normalizeAsymmetricUnit(s);
        chunkThreadLimit() = 0;
        ASSERT_TRUE(normalised);
        std::vector<std::uint8_t> scene;
        {
            std::unique_lock lock(s.registryMutex);
            std::string created;
            // The created text is taken out while the scene is written and put back afterwards, so
            // a value that differs between runs cannot upset the byte comparison.
            std::swap(created, s.sceneContext()->created);
            s.undoHistory.writeScene(scene);
            std::swap(created, s.sceneContext()->created);
            const ecs::Registry& r = s.registry;
            // Exactly 1/2, with the noise of 1e-10 gone. The y of this site was 1.11, hence the
            // shift of one cell along the second axis below.
            EXPECT_EQ(r.get<FractionalCoordinateComponent>(toEntity(sites[0])).value[0], 0.5);
            EXPECT_EQ(r.get<CellShiftComponent>(toEntity(sites[0])).value, (std::array<std::int32_t, 3>{0, 1, 0}));
            EXPECT_EQ(r.get<CellShiftComponent>(toEntity(sites[4])).value, (std::array<std::int32_t, 3>{2, 0, 0}));
            const auto* w = r.tryGet<WyckoffPositionComponent>(toEntity(sites[3]));
            ASSERT_NE(w, nullptr);
            // Normalising leaves a Wyckoff record as well. P m m m has eight operators: on a
            // mirror plane two of them lead to each place, giving 4, while site 1 lies on a
            // general position and keeps 8.
            EXPECT_EQ(w->multiplicity, 4) << "on a mirror plane";
            EXPECT_EQ(r.get<WyckoffPositionComponent>(toEntity(sites[1])).multiplicity, 8);
        }
        // Runs with copies made first have a slot of their own, because their scene holds
        // additional atoms and could not equal the others byte for byte.
        std::vector<std::uint8_t>& same = expected[run.copiesFirst ? 1 : 0];
        if (same.empty()) same = scene;
        else EXPECT_TRUE(scene == same);
    }
}

TEST_F(UnitCellAtomsTest, PlaceholderCellCopiesFractionalIntoCartesian) {
    // A cell of 1, 1, 1 with right angles counts as a placeholder. Wrapping is skipped, so 1.5
    // stays 1.5, and the fractional values double as Cartesian ones.
    setCell(100, 1.0, 1.0, 1.0);
    const std::uint32_t a = atom(6, {1.5, 0.2, 0.3}, AtomKind::AsymmetricUnit, 1);
    ASSERT_TRUE(normalizeAsymmetricUnit(s));
    std::shared_lock lock(s.registryMutex);
    EXPECT_EQ(s.registry.get<CoordinateComponent>(toEntity(a)).value, (Vec3d{1.5, 0.2, 0.3}));
    EXPECT_EQ(s.registry.get<FractionalCoordinateComponent>(toEntity(a)).value, (Vec3d{1.5, 0.2, 0.3}));
}

TEST_F(UnitCellAtomsTest, DisplacementOfImages) {
    setCell(300, 5.0, 6.0, 7.0, 90, 100, 90);
    const std::uint32_t aniso = atom(6, {0.1, 0.2, 0.3}, AtomKind::AsymmetricUnit, 1);
    const std::uint32_t iso = atom(8, {0.3, 0.2, 0.1}, AtomKind::AsymmetricUnit, 2);
    {
        std::unique_lock lock(s.registryMutex);
        AtomHandle(&s, aniso).setAnisotropicDisplacement(0.02, 0.03, 0.04, 0.001, 0.002, 0.003);
        AtomHandle(&s, iso).setAnisotropicDisplacement(0.02, 0.02, 0.02, 0.0, 0.0, 0.0);
    }
    ASSERT_TRUE(generateUnitCellAtoms(s));
    const auto uc = list(&EntityListCache::unitCellAtoms);
    ASSERT_EQ(uc.size(), 4u);
    std::shared_lock lock(s.registryMutex);
    const auto& u = s.registry.get<AtomDisplacementComponent>(toEntity(uc[1])).tensor;  // −x, y, −z
    // A tensor turns as R·U·Rᵀ. Under −x, y, −z each term gets the product of two signs: the
    // diagonal stays, the x–z term stays since both change, and the two terms joining y to another
    // axis flip.
    const std::array<double, 6> expected{0.02, 0.03, 0.04, -0.001, 0.002, -0.003};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(u[i], expected[i], 1e-12) << i;
    const auto& v = s.registry.get<AtomDisplacementComponent>(toEntity(uc[3])).tensor;
    // Equality is exact here: an isotropic tensor must come through without rounding noise in the
    // zeros.
    EXPECT_EQ(v, (std::array<double, 6>{0.02, 0.02, 0.02, 0.0, 0.0, 0.0}));
}

TEST_F(UnitCellAtomsTest, DerivingTheAsymmetricUnit) {
    struct Case {
        const char* what;
        std::int16_t code;
        std::vector<std::pair<Vec3d, float>> atoms;  // position, occupancy (all carbon)
        std::size_t sites;
    };
    // Atoms merge into one site when an operator brings them within 1e-3 of each other and the
    // occupancies agree. Under inversion (0.1, 0.2, 0.3) goes to (0.9, 0.8, 0.7), so 0.7009 is
    // 9e-4 off and merges, 0.7011 does not. Distance is measured across cell faces, so 0.0 and
    // 0.9999999 are 1e-7 apart. Unequal occupancies keep two atoms apart even at the same place.
    const Case cases[] = {
        {"equal occupancy", 100, {{{0.1, 0.2, 0.3}, 0.5f}, {{0.1, 0.2, 0.3}, 0.5f}}, 1},
        {"mixed occupancy", 100, {{{0.1, 0.2, 0.3}, 0.6f}, {{0.1, 0.2, 0.3}, 0.4f}}, 2},
        {"equivalent within 1e-3", 200, {{{0.1, 0.2, 0.3}, 1.0f}, {{0.9, 0.8, 0.7009}, 1.0f}}, 1},
        {"1.1e-3 apart", 200, {{{0.1, 0.2, 0.3}, 1.0f}, {{0.9, 0.8, 0.7011}, 1.0f}}, 2},
        {"across the cell face", 100, {{{0.0, 0.2, 0.3}, 1.0f}, {{0.9999999, 0.2, 0.3}, 1.0f}}, 1},
        {"below the cell face", 100, {{{0.9999999, 0.2, 0.3}, 1.0f}, {{-1e-7, 0.2, 0.3}, 1.0f}}, 1},
        {"a general position and its images", 1400,
         {{{0.1, 0.2, 0.3}, 1.0f}, {{0.9, 0.7, 0.2}, 1.0f}, {{-0.1, -0.2, -0.3}, 1.0f}, {{0.1, 1.3, 0.8}, 1.0f}}, 1},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh structure, so no site of an earlier case can be counted.
        Structure t(nullptr, kNoDefaultView | kNoDefaultLights);
        *t.unitCellContext() = UnitCellContext(c.code, 5.0, 6.0, 7.0, 90, 90, 90);
        for (const auto& [f, occupancy] : c.atoms) {
            const AtomHandle h = t.atomManager.create(6, {0, 0, 0}, "C");
            std::unique_lock lock(t.registryMutex);
            AtomHandle(&t, h.entity).setFractionalCoordinate(f);
            t.registry.emplace<OccupancyComponent>(toEntity(h.entity), occupancy);
        }
        ASSERT_TRUE(finalizeAsymmetricUnit(t)) << c.what;
        ApplyPendingUpdate{}.execute(t);
        const EntityList au = t.entityLists.copy(&EntityListCache::asymmetricUnitAtoms);
        EXPECT_EQ(au.size(), c.sites) << c.what;
        std::shared_lock lock(t.registryMutex);
        for (std::size_t i = 0; i < au.size(); ++i) {
            const auto& id = t.registry.get<AtomIDComponent>(toEntity(au[i]));
            EXPECT_EQ(id.id, static_cast<std::int32_t>(i + 1)) << c.what;
            EXPECT_EQ(id.serial, static_cast<std::int32_t>(i + 1)) << c.what;
            const Vec3d f = t.registry.get<FractionalCoordinateComponent>(toEntity(au[i])).value;
            // Sites must lie in [0, 1), also when they come from an atom at -1e-7 or 1.3.
            for (double x : f) EXPECT_TRUE(x >= 0.0 && x < 1.0) << c.what;
        }
    }
}

TEST_F(UnitCellAtomsTest, DisplayedAtomsLinkToTheirUnitCellAtoms) {
    setCell(1400, 5.0, 6.0, 7.0, 90, 100, 90);
    const std::uint32_t inCell = atom(6, {0.1, 0.2, 0.3}, AtomKind::Atom);
    // Without its cell (0, 1, 0) this is (0.9, 0.8, 0.7), the image of the first atom under
    // operator 2. It must not become a site of its own, but link to site 1 as unit-cell atom 3.
    const std::uint32_t neighbour = atom(6, {0.9, 1.8, 0.7}, AtomKind::Atom);  // cell (0, 1, 0)
    const std::uint32_t other = atom(8, {0.1, 0.2, 0.3}, AtomKind::Atom);      // another element, same place
    const std::uint32_t far = atom(6, {0.5, 0.5, 0.55}, AtomKind::Atom);
    ASSERT_TRUE(finalizeAsymmetricUnit(s));
    ASSERT_TRUE(generateUnitCellAtoms(s));
    const AtomState a = state(inCell), b = state(neighbour), c = state(other), d = state(far);
    EXPECT_EQ(a.idAU, 1u);
    EXPECT_EQ(a.symOp, 0);
    EXPECT_EQ(a.label, "4e");
    EXPECT_EQ(b.idAU, 1u);
    EXPECT_EQ(b.symOp, 2);
    EXPECT_EQ(b.id, 3u);
    EXPECT_EQ(c.idAU, 2u);
    EXPECT_EQ(d.idAU, 3u);
    // Three sites, all on general positions with four images: the first two atoms share one, the
    // oxygen and the distant carbon have one each.
    EXPECT_EQ(list(&EntityListCache::unitCellAtoms).size(), 12u);
}

TEST_F(UnitCellAtomsTest, SnapAndSiteTests) {
    struct Case {
        double in, out;
    };
    // The reach lies between 4e-4 and 6e-4: 0.0004 goes to 0 and 0.2506 stays. 0.9996 goes to 0,
    // not 1, to remain inside the cell.
    const Case cases[] = {{0.0004, 0.0}, {0.9996, 0.0}, {0.2502, 0.25}, {0.3331, 1.0 / 3.0}, {0.0834, 1.0 / 12.0},
                          {0.9163, 11.0 / 12.0}, {0.2, 0.2}, {0.2506, 0.2506}, {-0.0002, 0.0}};
    for (const Case& c : cases) EXPECT_EQ(snapFractionalCoordinate({c.in, 0.5, 0.5})[0], c.out) << c.in;

    // Written coordinates snap only where the special fraction, rounded at their last digit,
    // gives the digits written.
    struct Written {
        // The number of decimals is passed separately because a double cannot hold a trailing
        // zero. 0.3330 with four decimals stays, as 1/3 would be written 0.3333, while the same
        // number with three becomes 1/3.
        double in;
        int decimals;
        double out;
    };
    // Whole cells are kept: 1.167 becomes 1 + 1/6. A single decimal is too coarse to be evidence:
    // 1/12 would round to 0.1, yet 0.1 is left alone.
    const Written written[] = {{0.0833, 4, 1.0 / 12},  {1.167, 3, 1.0 + 1.0 / 6}, {0.0831, 4, 0.0831},
                               {0.08327, 5, 0.08327},  {-0.0005, 4, -0.0005},     {0.3330, 4, 0.3330},
                               {0.333, 3, 1.0 / 3},    {-0.25, 2, -0.25},         {0.9167, 4, 11.0 / 12},
                               {0.5, 1, 0.5},          {0.1, 1, 0.1},             {0.0004, 4, 0.0004},
                               {1.0 / 3 + 1e-12, 17, 1.0 / 3}};
    for (const Written& w : written) EXPECT_EQ(snapWrittenCoordinate(w.in, w.decimals), w.out) << w.in;
    EXPECT_EQ(writtenDecimals(0.0831), 4);
    EXPECT_EQ(writtenDecimals(1e-7), 7);
    EXPECT_EQ(writtenDecimals(12.5), 1);
    EXPECT_EQ(writtenDecimals(3.0), 0);
    // Removes floating-point noise and nothing more: 0.3333 is a legitimate value and is not
    // pulled to 1/3, whereas 1/3 + 4e-16 is.
    EXPECT_EQ(snapRoundingNoise(0.33330), 0.3333);
    EXPECT_EQ(snapRoundingNoise(1.0 / 3 + 4e-16), 1.0 / 3);

    WyckoffRecord xxz{};  // x, x, z+1/4
    // Ordered by variable, unlike the rotations: the first triple is what x adds to each of the
    // three coordinates, so {1, 1, 0} puts x into the first and the second. Read row by row it
    // would mean x + y, 0, z.
    xxz.coordinates = {1, 1, 0, 0, 0, 0, 0, 0, 1};
    xxz.translation = {0, 0, 0.25};
    // Any z satisfies z+1/4 with a free z, so x = y alone decides. A whole cell between them, 1.3
    // against 0.3, is allowed, a difference of 0.01 is not.
    EXPECT_TRUE(isInvariantUnder({0.3, 0.3, 0.9}, xxz));
    EXPECT_TRUE(isInvariantUnder({1.3, 0.3, 0.9}, xxz));
    EXPECT_FALSE(isInvariantUnder({0.3, 0.31, 0.9}, xxz));
}

TEST_F(UnitCellAtomsTest, BoundingBox) {
    EXPECT_EQ(atomBoundingBox({}, s), (std::array<float, 6>{}));
    setCell(100, 10.0, 10.0, 10.0);
    const std::uint32_t a = s.atomManager.create(6, {1, -2, 3}, "A").entity;
    const std::uint32_t b = s.atomManager.create(6, {-1, 5, 0.5}, "B").entity;
    // The three minima come first, then the three maxima, taken axis by axis: -1 comes from the
    // second atom and -2 from the first. An empty list gives six zeros.
    EXPECT_EQ(atomBoundingBox({a, b}, s), (std::array<float, 6>{-1, -2, 0.5f, 1, 5, 3}));
}

// The site of a position is the first unit-cell atom in list order within 1e-4 of it with
// its element and occupancy: also where an earlier atom lies within reach or one just out
// of it, and where the two lie on either side of a multiple of 1e-3 along any axis.
TEST_F(UnitCellAtomsTest, FindingTheSiteOfAPosition) {
    std::vector<std::uint32_t> uc;
    uc.push_back(atom(6, {0.1, 0.2, 0.3}, AtomKind::UnitCell, 1));
    uc.push_back(atom(6, {0.1 + 5e-5, 0.2, 0.3}, AtomKind::UnitCell, 2));   // within reach of the first
    uc.push_back(atom(8, {0.5, 0.5, 0.5}, AtomKind::UnitCell, 3));
    uc.push_back(atom(8, {0.5 + 1.5e-4, 0.5, 0.5}, AtomKind::UnitCell, 4));  // out of reach of the third
    uc.push_back(atom(6, {0.7, 0.7, 0.7}, AtomKind::UnitCell, 5, 0.5f));
    uc.push_back(atom(6, {0.7, 0.7, 0.7}, AtomKind::UnitCell, 6));           // the same place, full
    uc.push_back(atom(7, {0.9, 0.1, 0.4}, AtomKind::UnitCell, 6));           // a second image of id 6
    uc.push_back(atom(9, {0.19996, 0.30004, 0.0}, AtomKind::UnitCell, 7));
    uc.push_back(atom(9, {0.6, 0.6, 0.999999}, AtomKind::UnitCell, 8));
    struct Case {
        Vec3d f;
        std::uint8_t type;
        float occupancy;
        int expected;  // position in `uc`, -1 for none
    };
    // The second atom is reached where the first is not: 0.1 + 1.2e-4 is 1.2e-4 from the first and
    // 7e-5 from the second. At 0.5 + 0.75e-4 both oxygens are 7.5e-5 away and the earlier wins.
    // 1.0000009 is found from 0.999999 across the whole number, while 0.99989 is 1.09e-4 away and
    // finds nothing.
    const Case cases[] = {
        {{0.1, 0.2, 0.3}, 6, 1.0f, 0},
        {{0.1 + 5e-5, 0.2, 0.3}, 6, 1.0f, 0},
        {{0.1 + 1.2e-4, 0.2, 0.3}, 6, 1.0f, 1},
        {{0.5 + 0.75e-4, 0.5, 0.5}, 8, 1.0f, 2},
        {{0.5 + 1.4e-4, 0.5, 0.5}, 8, 1.0f, 3},
        {{0.5 + 1.4e-4, 0.5, 0.5}, 6, 1.0f, -1},
        {{0.7, 0.7, 0.7}, 6, 1.0f, 5},
        {{0.7, 0.7, 0.7}, 6, 0.5f, 4},
        {{0.7, 0.7, 0.7}, 6, 0.75f, -1},
        {{0.9, 0.1, 0.4 - 9e-5}, 7, 1.0f, 6},
        {{0.9, 0.1, 0.4}, 8, 1.0f, -1},
        {{0.20002, 0.29998, 0.00005}, 9, 1.0f, 7},
        {{0.20002, 0.29998, -0.00005}, 9, 1.0f, 7},
        {{0.20008, 0.3, 0.0}, 9, 1.0f, -1},
        {{0.6, 0.6, 1.0000009}, 9, 1.0f, 8},
        {{0.6, 0.6, 0.99989}, 9, 1.0f, -1},
    };
    std::shared_lock lock(s.registryMutex);
    // The lock is taken before the lookup is built and held through the searches, so the registry
    // cannot change between the two.
    const UnitCellSites sites(s.registry, uc);
    for (const Case& c : cases) {
        // The expectation is an entity and not an id, since two atoms in the list share id 6.
        const std::uint32_t expected = c.expected < 0 ? kNullEntity : uc[static_cast<std::size_t>(c.expected)];
        EXPECT_EQ(sites.find(c.f, c.type, c.occupancy), expected) << c.f[0] << " " << c.f[1] << " " << c.f[2];
    }
}

class SymmetryDeletionTest : public UnitCellAtomsTest {
protected:
    // Five carbon sites on general positions of P m m m, eight images each, with one
    // displayed atom per site.
    void buildFiveSites() {
        // P m m m has its mirror planes at 0 and 1/2 along each axis. The coordinates stay between
        // 0.05 and 0.27, so every site keeps eight images, and ids 8k - 7 to 8k belong to site k.
        setCell(4700, 5.0, 6.0, 7.0);
        for (std::uint32_t k = 1; k <= 5; ++k) {
            au.push_back(atom(6, {0.05 * k, 0.11 + 0.03 * k, 0.17 + 0.02 * k}, AtomKind::AsymmetricUnit, k));
            displayed.push_back(atom(6, {0.05 * k, 0.11 + 0.03 * k, 0.17 + 0.02 * k}, AtomKind::Atom));
        }
        ASSERT_TRUE(generateUnitCellAtoms(s));
        ASSERT_EQ(list(&EntityListCache::unitCellAtoms).size(), 40u);
    }
    // Sets the mark on a single entity. Spreading it to images, bonds and children is left to
    // propagateSymmetryDeletions, which is what these tests examine.
    void markDeleted(std::uint32_t e) {
        std::unique_lock lock(s.registryMutex);
        s.registry.emplace<DeletedComponent>(toEntity(e));
    }
    std::vector<std::uint32_t> au, displayed;
};

TEST_F(SymmetryDeletionTest, ASiteGoesWholeAndIdsStayDense) {
    buildFiveSites();
    const std::uint32_t bond = s.bondManager.create(displayed[0], displayed[1], 1, BondCreateMode::Plain).entity;
    const std::uint32_t keptBond = s.bondManager.create(displayed[2], displayed[3], 1, BondCreateMode::Plain).entity;
    const EntityList uc = list(&EntityListCache::unitCellAtoms);
    // Images are listed site by site, eight each, so indices 8 to 15 are site 2. Marking one in
    // the middle shows that any image takes its site along, not just the first.
    markDeleted(uc[8 + 3]);  // one image of site 2
    ASSERT_TRUE(propagateSymmetryDeletions(s));
    for (int k = 0; k < 8; ++k) EXPECT_TRUE(deleted(uc[8 + k]));
    EXPECT_TRUE(deleted(au[1]));
    EXPECT_TRUE(deleted(displayed[1]));
    // A bond goes as soon as one end does: displayed[0] survives, the bond to displayed[1] does
    // not.
    EXPECT_TRUE(deleted(bond));
    EXPECT_FALSE(deleted(keptBond));
    EXPECT_FALSE(deleted(displayed[0]));

    EXPECT_EQ(state(au[2]).idAU, 2u);
    EXPECT_EQ(state(au[2]).id, 2u);
    EXPECT_EQ(state(displayed[2]).idAU, 2u);
    // Site 3 moves up to 2 and its images from 17–24 to 9–16. The displayed atom is linked to the
    // first of them, so its id follows from 17 to 9.
    EXPECT_EQ(state(displayed[2]).id, 9u);
    EXPECT_EQ(state(uc[16]).id, 9u);
    EXPECT_EQ(state(uc[39]).id, 32u);
    // The last image belonged to site 5 and had id 40. With eight atoms and one site gone it
    // becomes 32 of site 4.
    EXPECT_EQ(state(uc[39]).idAU, 4u);
    EXPECT_EQ(state(uc[0]).id, 1u);

    EXPECT_TRUE(s.deletionQueue.purge());
    EXPECT_EQ(list(&EntityListCache::unitCellAtoms).size(), 32u);
    EXPECT_EQ(list(&EntityListCache::asymmetricUnitAtoms).size(), 4u);
    // The purge has removed the marked entities, so a repeated call finds no work and reports
    // false.
    EXPECT_FALSE(propagateSymmetryDeletions(s));  // nothing marked any more
}

TEST_F(SymmetryDeletionTest, DeletingSitesTwoAndFourRenumbersTheRest) {
    buildFiveSites();
    markDeleted(au[1]);
    markDeleted(au[3]);
    ASSERT_TRUE(propagateSymmetryDeletions(s));
    EXPECT_EQ(state(au[0]).idAU, 1u);
    // Each survivor drops by the number of deleted sites below it: site 3 by one to 2, site 5 by
    // two to 3.
    EXPECT_EQ(state(au[2]).idAU, 2u);
    EXPECT_EQ(state(au[4]).idAU, 3u);
    EXPECT_EQ(state(displayed[4]).idAU, 3u);
    EXPECT_TRUE(deleted(displayed[3]));
    ASSERT_TRUE(s.deletionQueue.purge());
    std::vector<std::uint32_t> ids;
    for (std::uint32_t e : list(&EntityListCache::unitCellAtoms)) ids.push_back(state(e).id);
    // Sorted first, because the claim is that 24 ids cover 1 to 24 without a gap or a repeat,
    // whatever the list's order.
    std::sort(ids.begin(), ids.end());
    ASSERT_EQ(ids.size(), 24u);
    for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], i + 1);
}

TEST_F(SymmetryDeletionTest, UnlinkedDisplayedAtomsKeepTheirIds) {
    buildFiveSites();
    const std::uint32_t loose = atom(8, {0.5, 0.5, 0.5}, AtomKind::Atom);
    {
        std::unique_lock lock(s.registryMutex);
        // Site number 0 means that the atom belongs to no site, so neither its id 77 nor the 0 may
        // be touched when others are renumbered.
        s.registry.emplaceOrReplace<AtomIDComponent>(toEntity(loose), 77, 0);
    }
    markDeleted(au[0]);
    ASSERT_TRUE(propagateSymmetryDeletions(s));
    EXPECT_FALSE(deleted(loose));
    EXPECT_EQ(state(loose).id, 77u);
    EXPECT_EQ(state(loose).idAU, 0u);
}

// Ids from a document need not be dense: a site id far beyond the number of atoms is
// renumbered like any other.
TEST_F(SymmetryDeletionTest, SparseIdsFromDocuments) {
    setCell(100, 5.0, 5.0, 5.0);
    const std::uint32_t a = atom(6, {0.1, 0.1, 0.1}, AtomKind::AsymmetricUnit, 1);
    const std::uint32_t b = atom(6, {0.2, 0.2, 0.2}, AtomKind::AsymmetricUnit, 2);
    const std::uint32_t c = atom(6, {0.3, 0.3, 0.3}, AtomKind::AsymmetricUnit, 900);
    const std::uint32_t ucOfC = atom(6, {0.3, 0.3, 0.3}, AtomKind::UnitCell, 900);
    const std::uint32_t ucHuge = atom(6, {0.4, 0.4, 0.4}, AtomKind::UnitCell, 0xFFFFFFF0u);
    markDeleted(b);
    ASSERT_TRUE(propagateSymmetryDeletions(s));
    EXPECT_EQ(state(a).idAU, 1u);
    // One deleted site lies below 900, so it becomes 899. Gaps that were there before are not
    // closed.
    EXPECT_EQ(state(c).idAU, 899u);
    EXPECT_EQ(state(ucOfC).idAU, 899u);
    EXPECT_FALSE(deleted(ucHuge));
    // No site carries this number, so marking the atom must not reach any other. It also shows
    // that ids near the top of the 32-bit range are handled.
    markDeleted(ucHuge);
    ASSERT_TRUE(propagateSymmetryDeletions(s));
    EXPECT_FALSE(deleted(c));
}

TEST_F(SymmetryDeletionTest, DisplayedAtomsAloneChangeNothing) {
    buildFiveSites();
    markDeleted(displayed[0]);
    // A displayed atom is one drawn copy. Deleting it leaves the site, its images and their
    // numbering as they are, and false reports that nothing was done.
    EXPECT_FALSE(propagateSymmetryDeletions(s));
    EXPECT_FALSE(deleted(au[0]));
    EXPECT_EQ(state(au[1]).idAU, 2u);
}

TEST_F(SymmetryDeletionTest, ChildrenOfDeletedAtomsAreMarked) {
    buildFiveSites();
    const std::uint32_t label = s.labelManager.create().entity;
    // The label hangs on the displayed atom while the site is what gets marked, so the mark has to
    // travel two steps: from the site to its displayed atom, and from there to the child.
    AtomHandle(&s, displayed[0]).addChild(label);
    markDeleted(au[0]);
    ASSERT_TRUE(propagateSymmetryDeletions(s));
    EXPECT_TRUE(deleted(label));
}

}  // namespace
