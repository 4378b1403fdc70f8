/*
 * Checks how FillCellRange turns the atoms of a unit cell into displayed copies over a range of
 * fractional coordinates. Most tests build a small periodic structure, run the fill and compare
 * the displayed atoms with counts, coordinates or matrices worked out independently. A copy can
 * read values from its unit-cell atom, its site, through the registry, so some tests separate what
 * a copy stores from what it reads. Registry access in the tests goes under registryMutex, with a
 * unique lock for edits and a shared one for reading.
 */
#include "scene/operations/CellFilling.h"

#include <algorithm>
#include <cmath>
#include <set>

#include <gtest/gtest.h>

#include "scene/entities/AtomGeometry.h"
#include "scene/operations/OperationsTestSupport.h"
#include "scene/operations/UpdateOperations.h"

namespace {

using namespace optest;

// Reads through get, which also answers for a copy that stores no fraction of its own by going to
// its site. The result follows the display list, which is not the order in which the copies were
// made.
std::vector<std::array<double, 3>> displayedFractional(Structure& s) {
    std::vector<std::array<double, 3>> out;
    const EntityList displayed = atoms(s);
    std::shared_lock lock(s.registryMutex);
    for (std::uint32_t a : displayed) out.push_back(s.registry.get<Scene::FractionalCoordinateComponent>(toEntity(a)).value);
    return out;
}

struct FillCase {
    const char* name;
    std::array<double, 3> site;
    std::size_t copies;
};

class FillCellRangeCountTest : public ::testing::TestWithParam<FillCase> {};

// The default range runs from 0 to 1 with both ends included. The second fill must give the same
// count, so a repeated fill may not pile new copies on the earlier ones.
TEST_P(FillCellRangeCountTest, CopiesInsideTheClosedRange) {
    auto s = periodicStructure(5, 6, 7, 90, 90, 90, {{6, GetParam().site, "C1"}});
    FillCellRange fill;
    EXPECT_TRUE(fill.execute(*s));
    EXPECT_EQ(atoms(*s).size(), GetParam().copies);
    FillCellRange again;
    EXPECT_TRUE(again.execute(*s));
    EXPECT_EQ(atoms(*s).size(), GetParam().copies);
}

// A corner site has images at 0 and 1 on each axis, so 2 x 2 x 2 = 8 copies. 0.0003 is taken as 0
// and therefore appears at both ends, giving 2, while 0.9996 gets a single copy because no image
// of it appears at the low end. The face site doubles along a only.
INSTANTIATE_TEST_SUITE_P(Sites, FillCellRangeCountTest,
                         ::testing::Values(FillCase{"Corner", {0, 0, 0}, 8}, FillCase{"BodyCentre", {0.5, 0.5, 0.5}, 1},
                                           FillCase{"JustBelowOne", {0.9996, 0.5, 0.5}, 1},
                                           FillCase{"JustAboveZero", {0.0003, 0.5, 0.5}, 2},
                                           FillCase{"FaceAndQuarter", {0.0, 0.5, 0.25}, 2}),
                         [](const ::testing::TestParamInfo<FillCase>& row) { return std::string(row.param.name); });

struct RangeCase {
    const char* name;
    double x;  // the site's a coordinate; b and c are 0.5
    float aMin, aMax;
    std::size_t copies;
};

// Only a varies: b and c stay at 0.5 with the default range, which holds one image each, so the
// count is that of the images along a.
class FillCellRangeAlongATest : public ::testing::TestWithParam<RangeCase> {};

// One copy per cell whose image of the site lies in the range, for ranges over negative
// cells, ending inside a cell, and wider than eight cells.
TEST_P(FillCellRangeAlongATest, CopiesEveryImageInTheRange) {
    const RangeCase& c = GetParam();
    auto s = periodicStructure(5, 6, 7, 90, 90, 90, {{6, {c.x, 0.5, 0.5}, "C1"}});
    FillCellRange fill;
    fill.aMin = c.aMin;
    fill.aMax = c.aMax;
    // A range that holds no image is still a successful fill; it just displays nothing.
    ASSERT_TRUE(fill.execute(*s));
    EXPECT_EQ(atoms(*s).size(), c.copies);
    for (const auto& f : displayedFractional(*s)) {
        EXPECT_GE(f[0], c.aMin);
        EXPECT_LE(f[0], c.aMax);
    }
}

INSTANTIATE_TEST_SUITE_P(Ranges, FillCellRangeAlongATest,
                         ::testing::Values(RangeCase{"AcrossZero", 0.25, -1.5f, 1.5f, 3},
                                           RangeCase{"EndsInsideACell", 0.25, -0.8f, 0.3f, 2},
                                           RangeCase{"NegativeOnly", 0.25, -3.0f, -1.0f, 2},
                                           RangeCase{"FaceSiteOnBothEnds", 0.0, -2.0f, 2.0f, 5},
                                           RangeCase{"EightCellsToTheLast", 0.0, -3.9f, 3.0f, 7},
                                           RangeCase{"WiderThanEightCells", 0.25, -4.0f, 70.0f, 74},
                                           RangeCase{"NoImageInside", 0.25, 0.3f, 0.9f, 0}),
                         [](const ::testing::TestParamInfo<RangeCase>& row) { return std::string(row.param.name); });

// The copies are made cell by cell along the range and, within a cell, in the order of
// the unit-cell atoms: the order a saved document keeps. Both for ranges whose
// cells are looked up per atom and for those wider than eight cells.
TEST(FillCellRangeTest, CopiesComeCellByCellInTheOrderOfTheUnitCellAtoms) {
    // The sites are deliberately not in ascending order, so copies sorted by coordinate would
    // fail. These fractions are exact in binary, which allows the sums to be compared with plain
    // equality.
    const std::array<double, 3> sites{0.75, 0.0, 0.25};
    for (const auto& [aMin, aMax] : {std::pair{-1.5f, 1.5f}, std::pair{-2.0f, 70.0f}}) {
        SCOPED_TRACE(aMax);
        auto s = periodicStructure(5, 6, 7, 90, 90, 90,
                                   {{8, {sites[0], 0.5, 0.5}, "O1"}, {6, {sites[1], 0.5, 0.5}, "C2"},
                                    {7, {sites[2], 0.5, 0.5}, "N3"}});
        FillCellRange fill;
        fill.aMin = aMin;
        fill.aMax = aMax;
        ASSERT_TRUE(fill.execute(*s));
        std::vector<double> expected;
        // For -1.5 to 1.5 the loop visits cells -2 to 2 and expects -1.25, then -0.25, -1, -0.75,
        // then 0.75, 0, 0.25, then 1, 1.25. Cell 2 adds nothing; rounding outwards just makes sure
        // that no cell is missed.
        for (int cell = static_cast<int>(std::floor(aMin)); cell <= static_cast<int>(std::ceil(aMax)); ++cell)
            for (double x : sites)
                if (x + cell >= aMin && x + cell <= aMax) expected.push_back(x + cell);
        // The list keeps the copies of one atom together; the entities tell the order made.
        std::vector<std::pair<std::uint32_t, double>> made;
        const EntityList displayed = atoms(*s);
        {
            std::shared_lock lock(s->registryMutex);
            for (std::uint32_t a : displayed)
                made.emplace_back(a, s->registry.get<Scene::FractionalCoordinateComponent>(toEntity(a)).value[0]);
        }
        // Sorting by entity id restores the order of creation, on the premise that ids rise as
        // copies are made.
        std::sort(made.begin(), made.end());
        std::vector<double> got;
        for (const auto& [entity, x] : made) got.push_back(x);
        EXPECT_EQ(got, expected);
    }
}

TEST(FillCellRangeTest, SnapsNearlyWholeCoordinatesDownAndSetsCellAndPosition) {
    auto s = periodicStructure(5, 6, 7, 90, 90, 90, {{6, {0.0003, 0.5, 0.5}, "C1"}});
    FillCellRange fill;
    ASSERT_TRUE(fill.execute(*s));
    std::set<double> xs;
    const EntityList displayed = atoms(*s);
    std::shared_lock lock(s->registryMutex);
    for (std::uint32_t a : displayed) {
        const auto e = toEntity(a);
        const double x = s->registry.get<Scene::FractionalCoordinateComponent>(e).value[0];
        xs.insert(x);
        // The cast is exact here because snapping has left whole numbers: x = 1 must belong to
        // cell 1, not to cell 0 with a fraction just below one.
        EXPECT_EQ(s->registry.get<Scene::CellTupleComponent>(e).value[0], static_cast<int>(x));
        EXPECT_NEAR(s->registry.get<Scene::CoordinateComponent>(e).value[0], 5.0 * x, 1e-9);
    }
    // Exact equality shows that 0.0003 was replaced by 0 before the shift, since otherwise 0.0003
    // and 1.0003 would be found.
    EXPECT_EQ(xs, (std::set<double>{0.0, 1.0}));
}

// A copy in its unit-cell atom's own place reads the atom's fraction and cell instead of
// holding them; a copy in another cell holds its own. An edit of the atom afterwards leaves
// what its copies read as it was.
TEST(FillCellRangeTest, CopiesHoldTheirFractionAndCellOnlyWhereTheyDifferFromTheirAtom) {
    auto s = periodicStructure(5, 6, 7, 90, 90, 90, {{6, {0.25, 0.5, 0.5}, "C1"}});
    FillCellRange fill;
    fill.aMax = 1.5f;
    ASSERT_TRUE(fill.execute(*s));
    const EntityList displayed = atoms(*s);
    const EntityList unitCell = s->entityLists.copy(&EntityListCache::unitCellAtoms);
    ASSERT_EQ(displayed.size(), 2u);
    ASSERT_EQ(unitCell.size(), 1u);
    const ecs::Entity site = toEntity(unitCell[0]);
    // A unique lock, because the site is edited further down while the same lock is held.
    std::unique_lock lock(s->registryMutex);
    ecs::Registry& r = s->registry;
    // The component pools are asked directly, since get would hide whether a value is the copy's
    // own or comes from the site.
    const auto& fractions = *r.find<Scene::FractionalCoordinateComponent>();
    const auto& cells = *r.find<Scene::CellTupleComponent>();
    for (std::uint32_t a : displayed) {
        const ecs::Entity e = toEntity(a);
        const double x = r.get<Scene::FractionalCoordinateComponent>(e).value[0];
        SCOPED_TRACE(x);
        ASSERT_EQ(r.siteOf(e), site);
        // 0.25 is exact in binary, so equality picks out the copy in the site's own place; the
        // other one is at 1.25.
        const bool home = x == 0.25;
        EXPECT_EQ(fractions.contains(e), !home);
        EXPECT_EQ(cells.contains(e), !home);
        EXPECT_EQ(r.get<Scene::CellTupleComponent>(e).value[0], home ? 0 : 1);
        EXPECT_NEAR(r.get<Scene::CoordinateComponent>(e).value[0], 5.0 * x, 1e-9);
    }
    // The home copy was reading this very value. It must go on reading 0.25, so the edit has to
    // leave it with the old fraction instead of passing on 0.5.
    r.emplaceOrReplace<Scene::FractionalCoordinateComponent>(site, Scene::Vec3d{0.5, 0.5, 0.5});
    std::multiset<double> read;
    for (std::uint32_t a : displayed) read.insert(r.get<Scene::FractionalCoordinateComponent>(toEntity(a)).value[0]);
    EXPECT_EQ(read, (std::multiset<double>{0.25, 1.25}));
}

// Each drawn ellipsoid, in its site's own place or in another cell, keeps the matrix of its
// own position and the displacement it reads. After edits (the site's tensor and probability,
// and one copy's own tensor) an update leaves every copy the matrix of what it reads then.
TEST(FillCellRangeTest, EllipsoidCopiesKeepTheMatrixOfTheirPlaceAndTheValuesTheyRead) {
    // The oblique angles make the displacement matrix depend on the whole cell, so an ellipsoid
    // drawn without the conversion to Cartesian axes would not match.
    auto s = periodicStructure(5, 6, 7, 80, 100, 95, {{6, {0.25, 0.5, 0.5}, "C1"}});
    const ecs::Entity site = toEntity(s->entityLists.copy(&EntityListCache::unitCellAtoms).at(0));
    {
        std::unique_lock lock(s->registryMutex);
        AtomHandle atom(s.get(), toId(site));
        atom.setAnisotropicDisplacement(0.02, 0.01, 0.03, 0.001, 0.002, -0.003);
        atom.setAtomStyle(2);
    }
    FillCellRange fill;
    fill.aMax = 1.5f;
    ASSERT_TRUE(fill.execute(*s));
    const EntityList displayed = atoms(*s);
    ASSERT_EQ(displayed.size(), 2u);
    // The matrices the copies keep, each checked against one worked out afresh.
    const auto keptMatrices = [&](const char* when) {
        SCOPED_TRACE(when);
        std::shared_lock lock(s->registryMutex);
        const ecs::Registry& r = s->registry;
        const auto m = displacementMatrixOf(*s);
        std::vector<Scene::Mat4f> kept;
        std::set<double> xs;
        for (std::uint32_t a : displayed) {
            const ecs::Entity e = toEntity(a);
            xs.insert(r.get<Scene::FractionalCoordinateComponent>(e).value[0]);
            const auto* matrix = r.tryGet<Scene::ModelMatrixComponent>(e);
            if (matrix == nullptr || !m) {
                ADD_FAILURE() << "no matrix kept or no cell";
                return kept;
            }
            const Scene::DisplacementEllipsoid drawn =
                Scene::cartesianEllipsoid(r.get<Scene::AtomDisplacementComponent>(e), &*m);
            EXPECT_EQ(matrix->value, Scene::ellipsoidModelMatrix(r.get<Scene::CoordinateComponent>(e).value, drawn,
                                                                 AtomHandle(s.get(), a).atomProbability()));
            kept.push_back(matrix->value);
        }
        // Confirms that both cases were covered, the copy in the site's place and the one a cell
        // further along a.
        EXPECT_EQ(xs, (std::set<double>{0.25, 1.25}));
        return kept;
    };
    const std::vector<Scene::Mat4f> first = keptMatrices("after the fill");
    ASSERT_EQ(first.size(), 2u);
    for (std::uint32_t a : displayed) {
        std::shared_lock lock(s->registryMutex);
        EXPECT_EQ(s->registry.siteOf(toEntity(a)), site);
    }
    // Both copies have the same tensor at this point, so the difference comes from their
    // positions.
    EXPECT_NE(first[0], first[1]);
    {
        // The lock must end with this block, because keptMatrices takes the same mutex again
        // below.
        std::unique_lock lock(s->registryMutex);
        AtomHandle(s.get(), toId(site)).setAnisotropicDisplacement(0.04, 0.02, 0.01, -0.002, 0.001, 0.004);
        s->registry.emplaceOrReplace<Scene::AtomProbabilityComponent>(site, 0.9);
        // Gives one copy a tensor of its own, so the update has to work from what this copy reads
        // and not from the site alone.
        AtomHandle(s.get(), displayed[1]).setAnisotropicDisplacement(0.01, 0.03, 0.02, 0.003, -0.001, 0.002);
    }
    UpdateAtomTransforms{}.execute(*s);
    const std::vector<Scene::Mat4f> second = keptMatrices("after the edits");
    ASSERT_EQ(second.size(), 2u);
    EXPECT_NE(second[1], first[1]);
}

// An inverted range is refused before anything is displayed, and a structure without a cell is
// refused both by the fill and by RebuildCellIndex.
TEST(FillCellRangeTest, RefusesInvertedRangesAndNonPeriodicStructures) {
    auto s = periodicStructure(5, 5, 5, 90, 90, 90, {{6, {0.5, 0.5, 0.5}, "C1"}});
    FillCellRange inverted;
    inverted.aMin = 0.5f;
    inverted.aMax = 0.4f;
    EXPECT_FALSE(inverted.execute(*s));
    EXPECT_TRUE(atoms(*s).empty());

    auto plain = scenetest::emptyStructure(&scenetest::elementCallbacks());
    addAtom(*plain, 6, {0, 0, 0});
    EXPECT_FALSE(FillCellRange{}.execute(*plain));
    EXPECT_FALSE(RebuildCellIndex{}.execute(*plain));
}

// In mode 1 the oxygen, given symmetry operation 1, is left out, and the carbon is moved by its
// cell shift (1, 0, -1): 0.2, 0.3, 0.4 becomes 1.2, 0.3, -0.6. The range neither repeats the atom,
// although it reaches to 5, nor drops it for lying below zero along c.
TEST(FillCellRangeTest, IdentityModeUnwrapsByTheCellShift) {
    auto s = periodicStructure(5, 5, 5, 90, 90, 90, {{6, {0.2, 0.3, 0.4}, "C1"}, {8, {0.6, 0.6, 0.6}, "O1"}});
    const EntityList unitCell = s->entityLists.copy(&EntityListCache::unitCellAtoms);
    {
        std::unique_lock lock(s->registryMutex);
        for (std::uint32_t a : unitCell) {
            if (s->registry.get<Scene::AtomDataComponent>(toEntity(a)).atomicNumber == 8)
                s->registry.update<Scene::AtomDataComponent>(toEntity(a), [](Scene::AtomDataComponent& d) { d.symmetryOperation = 1; });
            else s->registry.emplace<Scene::CellShiftComponent>(toEntity(a), std::array<std::int32_t, 3>{1, 0, -1});
        }
    }
    FillCellRange fill;
    fill.mode = 1;
    fill.aMax = fill.bMax = fill.cMax = 5.0f;
    ASSERT_TRUE(fill.execute(*s));
    const auto positions = displayedFractional(*s);
    ASSERT_EQ(positions.size(), 1u);
    EXPECT_NEAR(positions[0][0], 1.2, 1e-12);
    EXPECT_NEAR(positions[0][1], 0.3, 1e-12);
    EXPECT_NEAR(positions[0][2], -0.6, 1e-12);
    const std::uint32_t atom = atoms(*s)[0];
    std::shared_lock lock(s->registryMutex);
    // The shift is already contained in the copy's fraction, so the copy must not carry it as
    // well.
    EXPECT_FALSE(s->registry.contains<Scene::CellShiftComponent>(toEntity(atom)));
}

// In an oblique cell the range of a sphere must hold every image inside it.
TEST(FillCellRangeTest, SphericalRangeOfAnObliqueCellHoldsTheWholeSphere) {
    auto s = periodicStructure(4, 4.5, 5, 70, 70, 70, {{6, {0.1, 0.2, 0.3}, "C1"}, {8, {0.7, 0.5, 0.9}, "O1"}});
    const std::array<double, 3> centre{1.0, 2.0, 3.0};
    const double radius = 6.0;
    // The range is a box in fractional axes around the sphere. A box that is too large costs only
    // time, because the filter below trims it, but one that is too small would lose images near
    // its faces.
    const auto range = fractionalRangeOfSphere(*s->unitCellContext(), centre, radius);
    FillCellRange fill;
    fill.aMin = range.min[0], fill.bMin = range.min[1], fill.cMin = range.min[2];
    fill.aMax = range.max[0], fill.bMax = range.max[1], fill.cMax = range.max[2];
    auto inside = [&](double x, double y, double z) {
        const double dx = x - centre[0], dy = y - centre[1], dz = z - centre[2];
        return dx * dx + dy * dy + dz * dz <= radius * radius;
    };
    // The filter receives Cartesian coordinates, and the same test serves the count below, so that
    // a difference can come only from the range or the fill.
    fill.cartesianFilter = inside;
    ASSERT_TRUE(fill.execute(*s));

    // Counts by brute force, without the computed range. The lattice planes are at least about 3.6
    // apart and the sphere ends less than 10 from the origin, so it stays within three cells and
    // ten each way are ample.
    std::size_t expected = 0;
    const auto& cell = *s->unitCellContext();
    for (const auto& f : {std::array<double, 3>{0.1, 0.2, 0.3}, {0.7, 0.5, 0.9}})
        for (int i = -10; i <= 10; ++i)
            for (int j = -10; j <= 10; ++j)
                for (int k = -10; k <= 10; ++k) {
                    const auto c = cell.fractionalToCartesian({f[0] + i, f[1] + j, f[2] + k});
                    if (inside(c[0], c[1], c[2])) ++expected;
                }
    // Guards against the two counts agreeing merely because both are nearly empty.
    EXPECT_GT(expected, 20u);
    EXPECT_EQ(atoms(*s).size(), expected);
}

}  // namespace
