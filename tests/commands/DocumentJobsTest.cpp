/*
 * Runs document jobs directly on structures and compares the resulting entities, components and
 * grids with values worked out by hand. A test takes either an empty structure or one loaded from
 * a CIF file, runs a job on it, and then reads the cached entity lists or the registry. New
 * entities are found by comparing a list copied before the job with the same list after it.
 * Component reads happen under a shared lock on the registry mutex, taken after the list updates
 * are done. The last test covers the arithmetic that decides whether a grid is too large.
 */
#include "commands/DocumentJobs.h"

#include "appcore/StructureList.h"
#include "io/formats/FormatRegistry.h"
#include "io/formats/LoadDriver.h"
#include "scene/EntityHandle.h"
#include "scene/KindManagers.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/StructureCallbacks.h"
#include "scene/StructureUpdate.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"
#include "scene/operations/CellGridSupport.h"
#include "scene/reference/UnitCell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <shared_mutex>

// The jobs run headless here: with no main window their follow-ups go nowhere, and what
// is checked is what they leave in the structure.
namespace {

// Owns what the structures and jobs depend on. The structures from molecule() keep the address of
// the callbacks member, so they must not outlive the fixture; the tests hold them in local
// pointers, which go first.
class DocumentJobsTest : public ::testing::Test {
protected:
    std::shared_ptr<Structure> molecule() { return std::make_shared<Structure>(&callbacks, 0); }
    // Returns null when the file gives no structure, which the tests catch with an ASSERT. The
    // load result holds weak references, so the pointer has to be locked before it is handed out.
    std::shared_ptr<Structure> rockSalt() {
        LoadResult result;
        FormatRegistry registry(false);
        loadStructureFile(result, registry, loaded, VX_TEST_DATA_DIR "/io/cif/nacl.cif", {}, 0, false);
        return result.structures.empty() ? nullptr : result.structures.front().lock();
    }
    // The frame update runs first so that the cached lists reflect the job just done. The member
    // pointer picks the list, and the result is a copy, so an earlier snapshot stays as it was
    // while the structure changes. The tests call this before they take the registry mutex
    // themselves.
    std::vector<std::uint32_t> listOf(Structure& s, const EntityList EntityListCache::* list) {
        updateStructureFrame(s);
        return s.entityLists.copy(list);
    }
    // The one entity a job added to the list.
    std::uint32_t added(Structure& s, const EntityList EntityListCache::* list, const std::vector<std::uint32_t>& before) {
        std::vector<std::uint32_t> now = listOf(s, list);
        // Drops the ids known before the job: with {5} before and {5, 9} now, {9} remains.
        std::erase_if(now, [&](std::uint32_t id) { return std::find(before.begin(), before.end(), id) != before.end(); });
        // A function that returns a value cannot use ASSERT, so a wrong count is recorded here and
        // an empty result becomes the null id, which callers check before using it.
        EXPECT_EQ(now.size(), 1u);
        return now.empty() ? kNullEntity : now.front();
    }
    // Takes the registry mutex itself, so call it before locking in the test: a standard shared
    // mutex must not be locked again by a thread that already holds it.
    std::string labelText(Structure& s, std::uint32_t label) {
        std::shared_lock lock(s.registryMutex);
        return s.registry.get<Scene::LabelDataComponent>(toEntity(label)).text;
    }

    StructureCallbacks callbacks;
    OpenStructures loaded;
    StructureEvent head;
    // Must stay below head, because members are initialised in the order of their declaration.
    JobFollowUps then{head};
};

TEST_F(DocumentJobsTest, RemovingPeriodicityMakesFractionalCoordinatesCartesianAndDropsTheCellDecoration) {
    const auto s = rockSalt();
    ASSERT_TRUE(s);
    ASSERT_FALSE(listOf(*s, &EntityListCache::unitCellAtoms).empty());
    const std::uint32_t atom = s->atomManager.create(6, {-0.5, 2.3, 7.0}, "C9").entity;
    // A box with exactly this name goes away with the cell, while "Unit Cell 2" below stays, so
    // boxes are not matched by prefix.
    s->boxManager.create("Unit Cell");
    const std::uint32_t edge = s->labelManager.create(2).entity;
    EntityHandle(s.get(), edge).setName("Unit Cell Axis a");
    const std::uint32_t keptLabel = s->labelManager.create(2).entity;
    EntityHandle(s.get(), keptLabel).setName("Unit Cell"); // nine characters: not an edge label
    const std::uint32_t keptBox = s->boxManager.create("Unit Cell 2").entity;
    updateStructure(*s);

    runRemovePeriodicityJob(*s, then);

    EXPECT_FALSE(hasValidUnitCell(*s));
    EXPECT_TRUE(listOf(*s, &EntityListCache::unitCellAtoms).empty());
    EXPECT_TRUE(listOf(*s, &EntityListCache::asymmetricUnitAtoms).empty());
    EXPECT_EQ(listOf(*s, &EntityListCache::labels), std::vector<std::uint32_t>{keptLabel});
    EXPECT_EQ(listOf(*s, &EntityListCache::boxes), std::vector<std::uint32_t>{keptBox});
    std::shared_lock lock(s->registryMutex);
    // The atom was created at Cartesian (-0.5, 2.3, 7.0); with no cell left, its fractional
    // coordinates are those same numbers.
    const auto& fractional = s->registry.get<Scene::FractionalCoordinateComponent>(toEntity(atom)).value;
    EXPECT_DOUBLE_EQ(fractional[0], -0.5);
    EXPECT_DOUBLE_EQ(fractional[1], 2.3);
    EXPECT_DOUBLE_EQ(fractional[2], 7.0);
    // The cell index is the coordinate rounded down, not cut towards zero: -0.5 gives -1, 2.3
    // gives 2 and 7.0 gives 7.
    EXPECT_EQ(s->registry.get<Scene::CellTupleComponent>(toEntity(atom)).value, (std::array<std::int32_t, 3>{-1, 2, 7}));
    EXPECT_EQ(s->sceneContext()->redrawRequested, 1);
}

TEST_F(DocumentJobsTest, LabelsTakeTheBondLengthTheSourceLabelOrTheName) {
    const auto s = molecule();
    const std::uint32_t a = s->atomManager.create(6, {0, 0, 0}, "C1").entity;
    const std::uint32_t b = s->atomManager.create(6, {1.54, 0, 0}, "C2").entity;
    const std::uint32_t bond = s->bondManager.create(a, b, 1, BondCreateMode::Plain).entity;
    const std::uint32_t source = s->labelManager.create(1).entity;
    {
        std::unique_lock lock(s->registryMutex);
        LabelHandle(s.get(), source).setLabelText("Cl1").setCoordinate({3.0, 2.0, 1.0});
    }
    updateStructure(*s);

    // The atoms are 1.54 apart on x, so the bond text has three decimals and the unit. Labels made
    // from the bond or the atom get style 2, while the copy of a label keeps the 1 its source was
    // created with.
    const struct {
        const char* name;
        std::uint32_t entity;
        std::string text;
        std::int32_t style;
    } cases[] = {
        {"a bond is labelled with its length", bond, "1.540 Å", 2},
        {"an atom is labelled with its name", a, "C1", 2},
        {"a label is copied with its style", source, "Copy of Cl1", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken afresh in each pass, since the earlier cases have already added labels to the
        // list.
        const std::vector<std::uint32_t> before = listOf(*s, &EntityListCache::labels);
        runAddLabelJob(*s, AddLabelsToSelectionEvent{{s}, c.entity}, then);
        const std::uint32_t label = added(*s, &EntityListCache::labels, before);
        ASSERT_FALSE(isNullEntity(label));
        EXPECT_EQ(labelText(*s, label), c.text);
        EXPECT_EQ(EntityHandle(s.get(), label).parent(), c.entity);
        std::shared_lock lock(s->registryMutex);
        EXPECT_EQ(s->registry.get<Scene::UnionStyleComponent>(toEntity(label)).value, c.style);
        // The label handle is used here only to read a coordinate, also from the bond and the
        // atom: the new label must sit exactly where its source is.
        EXPECT_EQ(LabelHandle(s.get(), label).coordinate(), LabelHandle(s.get(), c.entity).coordinate());
    }

    const std::size_t before = listOf(*s, &EntityListCache::labels).size();
    runAddLabelJob(*s, AddLabelsToSelectionEvent{{s}, kNullEntity}, then);
    runAddLabelJob(*s, AddLabelsToSelectionEvent{{s}, 0x00ABCDEFu}, then);
    EXPECT_EQ(listOf(*s, &EntityListCache::labels).size(), before) << "null and dead ids create nothing";
}

// Axes are drawn on screen, so their label is placed in screen coordinates where they are.
TEST_F(DocumentJobsTest, AReferenceAxesLabelSitsAtTheAxesScreenPosition) {
    const auto s = molecule();
    const std::uint32_t axes = s->axesManager.create().entity;
    EntityHandle(s.get(), axes).setName("Axes 1");
    updateStructure(*s);
    const std::vector<std::uint32_t> before = listOf(*s, &EntityListCache::labels);
    runAddLabelJob(*s, AddLabelsToSelectionEvent{{s}, axes}, then);
    const std::uint32_t label = added(*s, &EntityListCache::labels, before);
    ASSERT_FALSE(isNullEntity(label));
    EXPECT_EQ(labelText(*s, label), "Axes 1");
    EXPECT_EQ(EntityHandle(s.get(), label).parent(), axes);
    std::shared_lock lock(s->registryMutex);
    EXPECT_EQ(s->registry.get<Scene::UnionStyleComponent>(toEntity(label)).value, 0);
    // The position is stored as floats and widening to double is exact, so the comparison below
    // needs no wider tolerance.
    const Scene::Vec2f screen = s->registry.get<Scene::AxesStyleComponent>(toEntity(axes)).position2D;
    const Scene::Vec3d at = LabelHandle(s.get(), label).coordinate();
    EXPECT_DOUBLE_EQ(at[0], screen[0]);
    EXPECT_DOUBLE_EQ(at[1], screen[1]);
    EXPECT_DOUBLE_EQ(at[2], 0.0);
}

TEST_F(DocumentJobsTest, VectorsTakeTheAbsoluteLengthAndTheDirectionInTheChosenBasis) {
    const auto s = rockSalt();
    ASSERT_TRUE(s);
    // Cartesian (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8). A zero direction has no length
    // to divide by and must come back as zeros, not NaN. In a cubic cell the edge length cancels
    // out on normalising, so [110] and (001) have the same expected values whatever the cell size.
    const struct {
        const char* name;
        std::array<double, 3> direction;
        std::int32_t coordinateType;
        Scene::Vec3d expected;
    } cases[] = {
        {"Cartesian, normalised", {0.0, 3.0, 4.0}, 0, {0.0, 0.6, 0.8}},
        {"a zero direction stays zero", {0.0, 0.0, 0.0}, 0, {0.0, 0.0, 0.0}},
        {"[110] of a cubic cell", {1.0, 1.0, 0.0}, 1, {std::sqrt(0.5), std::sqrt(0.5), 0.0}},
        {"(001) of a cubic cell", {0.0, 0.0, 2.0}, 2, {0.0, 0.0, 1.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AddVectorEvent event{{s}};
        event.direction = c.direction;
        event.coordinateType = c.coordinateType;
        // The sign is dropped, not used to flip the arrow: the stored length is 2.5 and the
        // direction stays as listed.
        event.length = -2.5;
        event.width = 0.3f;
        event.hasWidth = 1;
        const std::vector<std::uint32_t> before = listOf(*s, &EntityListCache::vectors);
        runAddVectorJob(*s, event, then);
        const std::uint32_t vector = added(*s, &EntityListCache::vectors, before);
        ASSERT_FALSE(isNullEntity(vector));
        std::shared_lock lock(s->registryMutex);
        const Scene::Vec3d d = VectorHandle(s.get(), vector).vectorDirection();
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(d[k], c.expected[k], 1e-9);
        EXPECT_FLOAT_EQ(s->registry.get<Scene::LengthComponent>(toEntity(vector)).value, 2.5f);
        EXPECT_FLOAT_EQ(s->registry.get<Scene::WidthComponent>(toEntity(vector)).value, 0.3f);
    }
}

TEST_F(DocumentJobsTest, TheGridSurfaceIsPositiveAlongZAndNegativeAlongX) {
    const double onZ = gridSurfaceValue(0, 0, 0.5);
    // On the z axis at 0.5 the radius and z are both 0.5, so the exponential and the linear factor
    // use the same number; the value is about 0.44.
    EXPECT_DOUBLE_EQ(onZ, std::exp(-5.165253465916571 * 0.5) * 0.5 * 11.739171751974272);
    EXPECT_LT(gridSurfaceValue(0.5, 0, 0), 0.0);

    const auto s = molecule();
    runCreateGridSurfaceJob(*s, then);
    const std::vector<std::uint32_t> surfaces = listOf(*s, &EntityListCache::surfaces);
    ASSERT_EQ(surfaces.size(), 1u);
    SurfaceHandle surface(s.get(), surfaces[0]);
    std::shared_lock lock(s->registryMutex);
    // 40 points along each axis give 64000. This is an ASSERT because the next check indexes into
    // the data.
    ASSERT_EQ(surface.surfaceGridPointCount(), 64000u);
    // Grid point (20, 20, 25) is z = 0.5 Å, x = y = 0.
    EXPECT_DOUBLE_EQ(surface.volumetricData()[(20 * 40 + 20) * 40 + 25], onZ);
    // With a step of 0.1 and index 20 at the origin, index 25 lies at 0.5. The last index runs
    // fastest, so the point is element (20 * 40 + 20) * 40 + 25 = 32825.
    EXPECT_DOUBLE_EQ(surface.surfaceGridVectors()[2][2], 0.1);
    EXPECT_GT(surface.surfaceMaxValue(), 0.0);
    EXPECT_LT(surface.surfaceMinValue(), 0.0);
}

TEST_F(DocumentJobsTest, GridsAboveTheCapAreRefusedBeforeAnythingIsAllocated) {
    const auto s = molecule();
    {
        std::unique_lock lock(s->registryMutex);
        s->unitCellContext()->setParameters(60.0, 60.0, 60.0, 90.0, 90.0, 90.0);
    }
    // 60 / 0.25 gives 240 steps, and both ends count, so there are 241 points along each edge.
    EXPECT_EQ(cellGridPoints(*s, 0.25f), 241ull * 241 * 241);
    // A spacing of zero counts as no points instead of dividing by zero.
    EXPECT_EQ(cellGridPoints(*s, 0.0f), 0u);
    EXPECT_FALSE(gridIsTooLarge(*s, 0.25f));
    EXPECT_TRUE(gridIsTooLarge(*s, 0.05f)) << "1201³ points";
    // About 6e31 points per edge, whose product fits no 64-bit integer; the answer must still be
    // "too large" and not a small number left by overflow.
    EXPECT_TRUE(gridIsTooLarge(*s, 1e-30f));
}

} // namespace
