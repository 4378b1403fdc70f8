/*
 * Tests the operations that create and orient reference axes and build the unit-cell entities:
 * box, axis labels and lattice vectors. rotationBetween is checked first on plain vectors, then
 * AlignAxes, then AddReferenceAxes and CreateUnitCellEntities, which produce whole entities.
 * Results are found by name through the entity lists and read from the registry under a shared
 * lock. Several cases run without a valid cell to pin down the fallback.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "scene/operations/OperationsTestSupport.h"
#include "scene/SceneContext.h"
#include "scene/components/ObjectComponents.h"
#include "scene/operations/UnitCellEntities.h"

using namespace Scene;

namespace {

// Elements are compared in storage order. Read as columns, the last three are where the matrix
// sends the z axis.
void expectMatrix(const Mat3f& actual, const Mat3f& expected, const char* what) {
    for (std::size_t i = 0; i < 9; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-6f) << what << " element " << i;
}

Vec3f apply(const Mat3f& m, const Vec3f& v) { return multiply(m, v); }

// Entities with the same name collapse into one entry, so a matching map size also shows that the
// names differ.
std::map<std::string, std::uint32_t> byName(Structure& s, const EntityList EntityListCache::* list) {
    std::map<std::string, std::uint32_t> out;
    for (std::uint32_t e : s.entityLists.copy(list)) out[optest::nameOf(s, e)] = e;
    return out;
}

// Returns a copy, so callers can inspect the rotations without holding the lock.
AxesRotationsComponent rotationsOf(Structure& s, std::uint32_t axes) {
    std::shared_lock lock(s.registryMutex);
    return s.registry.get<AxesRotationsComponent>(toEntity(axes));
}

std::uint8_t typeOf(Structure& s, std::uint32_t axes) {
    std::shared_lock lock(s.registryMutex);
    return s.registry.get<AxesTypeComponent>(toEntity(axes)).coordinateSystem;
}

}  // namespace

// Equal and opposite vectors are the special cases: their cross product is zero and gives no
// rotation axis.
TEST(RotationBetween, TurnsFromOntoToIncludingOppositeAndEqualVectors) {
    struct Case {
        const char* name;
        Vec3f from, to;
    };
    // 1/sqrt(2), which makes the oblique target a unit vector like the others.
    const float h = 0.70710678f;
    const Case cases[] = {
        {"equal", {0, 0, 1}, {0, 0, 1}},
        {"opposite x", {1, 0, 0}, {-1, 0, 0}},
        {"opposite z", {0, 0, 1}, {0, 0, -1}},
        {"quarter turn", {1, 0, 0}, {0, 1, 0}},
        {"oblique", {0, 1, 0}, {h, 0, h}},
    };
    for (const Case& c : cases) {
        const Mat3f r = rotationBetween(c.from, c.to);
        const Vec3f turned = apply(r, c.from);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(turned[i], c.to[i], 1e-6f) << c.name;
        // A rotation keeps the other directions orthonormal: det +1.
        const float det = r[0] * (r[4] * r[8] - r[7] * r[5]) - r[3] * (r[1] * r[8] - r[7] * r[2]) +
                          r[6] * (r[1] * r[5] - r[4] * r[2]);
        EXPECT_NEAR(det, 1.0f, 1e-5f) << c.name;
    }
    // Many half turns take x to -x. This pins the one about y, which keeps y and flips x and z.
    expectMatrix(rotationBetween({1, 0, 0}, {-1, 0, 0}), {-1, 0, 0, 0, 1, 0, 0, 0, -1}, "half turn about y");
}

// The cell is monoclinic with beta = 100, so a matrix that depended on the cell would differ from
// the fixed ones expected here.
TEST(AlignAxes, CartesianTypeStoresTheArrowMatricesAndUnknownTypesAlignLikeIt) {
    auto s = scenetest::emptyStructure(&scenetest::elementCallbacks());
    scenetest::setCell(*s, 5, 7, 9, 90, 100, 90);
    const std::uint32_t axes = s->axesManager.create().entity;
    // 0 is the Cartesian type and 7 is unknown. Both give the same matrices, but the type is
    // stored as it was passed in, not reset to 0.
    for (const std::uint8_t type : {std::uint8_t{0}, std::uint8_t{7}}) {
        AlignAxes align;
        align.axesType = type;
        align.axesEntity = axes;
        ASSERT_TRUE(align.execute(*s));
        const AxesRotationsComponent r = rotationsOf(*s, axes);
        // The last three elements of the matrices are (1, 0, 0), (0, 1, 0) and (0, 0, 1): the
        // three arrows lie along x, y and z.
        expectMatrix(r.rotations[0], {0, 0, 1, 0, 1, 0, 1, 0, 0}, "first arrow");
        expectMatrix(r.rotations[1], {1, 0, 0, 0, 0, -1, 0, 1, 0}, "second arrow");
        expectMatrix(r.rotations[2], {1, 0, 0, 0, 1, 0, 0, 0, 1}, "third arrow");
        EXPECT_EQ(typeOf(*s, axes), type);
        EXPECT_TRUE(EntityHandle(s.get(), axes).hasUpdateRequest());
    }
}

TEST(AlignAxes, CellTypesPointEachArrowAlongItsDirectOrReciprocalAxis) {
    auto s = scenetest::emptyStructure(&scenetest::elementCallbacks());
    // No angle is 90 degrees, so direct and reciprocal axes point in different directions and
    // mixing up types 1 and 2 would fail.
    scenetest::setCell(*s, 5, 7, 9, 80, 100, 110);
    const std::uint32_t first = s->axesManager.create().entity;
    const std::uint32_t second = s->axesManager.create().entity;
    // Both axes are in place and the structure is updated before allAxes is used. The test above
    // names its entity and runs without this step.
    updateStructure(*s);
    for (const std::uint8_t type : {std::uint8_t{1}, std::uint8_t{2}}) {
        AlignAxes align;
        align.axesType = type;
        align.allAxes = 1;
        ASSERT_TRUE(align.execute(*s));
        const auto& cell = *s->unitCellContext();
        // Nine numbers, three per axis: component i of axis k is at 3 * k + i.
        const auto& directions = type == 1 ? cell.axisDirections : cell.reciprocalDirections;
        for (const std::uint32_t axes : {first, second}) {
            EXPECT_EQ(typeOf(*s, axes), type);
            const AxesRotationsComponent r = rotationsOf(*s, axes);
            for (std::size_t k = 0; k < 3; ++k) {
                // An unrotated arrow points along z, so turning (0, 0, 1) gives the direction in
                // which the arrow ends up.
                const Vec3f tip = apply(r.rotations[k], {0, 0, 1});
                for (std::size_t i = 0; i < 3; ++i)
                    EXPECT_NEAR(tip[i], directions[3 * k + i], 1e-5) << "type " << int(type) << " arrow " << k;
            }
        }
    }
}

TEST(AlignAxes, RefusesAnEntityThatIsNoReferenceAxes) {
    auto s = scenetest::emptyStructure(&scenetest::elementCallbacks());
    const std::uint32_t atom = optest::addAtom(*s, 6, {0, 0, 0});
    AlignAxes align;
    align.axesType = 1;
    align.axesEntity = atom;
    EXPECT_FALSE(align.execute(*s));
    std::shared_lock lock(s->registryMutex);
    // The refusal must come before anything is written, so the atom has gained no axes component.
    EXPECT_EQ(s->registry.tryGet<AxesTypeComponent>(toEntity(atom)), nullptr);
}

TEST(AddReferenceAxes, AlignsToTheCellWhenValidElseToCartesianAxes) {
    auto periodic = scenetest::emptyStructure(&scenetest::elementCallbacks());
    scenetest::setCell(*periodic, 5, 7, 9, 90, 100, 90);
    auto plain = scenetest::emptyStructure(&scenetest::elementCallbacks());
    // The lists are read right after execute with no update in the test, so the operation itself
    // has to bring them up to date.
    ASSERT_TRUE(AddReferenceAxes{}.execute(*periodic));
    ASSERT_TRUE(AddReferenceAxes{}.execute(*plain));
    const auto periodicAxes = byName(*periodic, &EntityListCache::axes);
    const auto plainAxes = byName(*plain, &EntityListCache::axes);
    ASSERT_EQ(periodicAxes.count("Reference Axes 1"), 1u);
    ASSERT_EQ(plainAxes.count("Reference Axes 1"), 1u);
    // Type 1 follows the direct cell axes, type 0 the Cartesian ones.
    EXPECT_EQ(typeOf(*periodic, periodicAxes.at("Reference Axes 1")), 1);
    EXPECT_EQ(typeOf(*plain, plainAxes.at("Reference Axes 1")), 0);
}

TEST(CreateUnitCellEntities, CubicTenAngstromCellGetsBoxLabelsAndVectorsSizedFromTheCell) {
    auto s = scenetest::emptyStructure(&scenetest::elementCallbacks());
    scenetest::setCell(*s, 10, 10, 10, 90, 90, 90);
    CreateUnitCellEntities create;
    create.options.unitCellColour = {0.1f, 0.2f, 0.3f, 1.0f};
    // Besides creating entities, the options change the scene: this one has to clear the
    // ShowHydrogen bit in the visibility flags.
    create.options.showHydrogen = false;
    ASSERT_TRUE(create.execute(*s));

    EXPECT_EQ(s->entityLists.copy(&EntityListCache::axes).size(), 1u);
    EXPECT_EQ(s->sceneContext()->visibility & ShowHydrogen, 0u);
    const auto boxes = byName(*s, &EntityListCache::boxes);
    ASSERT_EQ(boxes.size(), 1u);
    ASSERT_EQ(boxes.count("Unit Cell"), 1u);
    const std::uint32_t box = boxes.at("Unit Cell");
    const auto labels = byName(*s, &EntityListCache::labels);
    const auto vectors = byName(*s, &EntityListCache::vectors);
    ASSERT_EQ(labels.size(), 3u);
    ASSERT_EQ(vectors.size(), 3u);

    // Held to the end of the test, because r and children refer straight into the registry. The
    // name maps were filled before it was taken.
    std::shared_lock lock(s->registryMutex);
    const ecs::Registry& r = s->registry;
    EXPECT_FLOAT_EQ(r.get<LineWidthComponent>(toEntity(box)).value, 0.02f);
    EXPECT_EQ(r.get<ColorComponent>(toEntity(box)).value, create.options.unitCellColour);
    EXPECT_EQ(r.get<UnionStyleComponent>(toEntity(box)).value, 0);
    // Stays 1 along each axis although the cell edge is 10, so it isn't a length in ångströms.
    EXPECT_EQ(r.get<BoxLengthComponent>(toEntity(box)).value, (Vec3f{1, 1, 1}));

    struct Expected {
        const char* letter;
        Vec3d position;
        Vec3d direction;
    };
    // Each label stands at the middle of its edge, 5 of 10, and is pushed out of the cell by 0.589
    // along the two other axes. The lattice vectors span the full edge.
    const Expected expected[] = {{"a", {5, -0.589, -0.589}, {10, 0, 0}},
                                 {"b", {-0.589, 5, -0.589}, {0, 10, 0}},
                                 {"c", {-0.589, -0.589, 5}, {0, 0, 10}}};
    const auto& children = r.get<ChildrenComponent>(toEntity(box)).children;
    for (const Expected& e : expected) {
        const std::string labelName = std::string("Unit Cell Axis ") + e.letter;
        ASSERT_EQ(labels.count(labelName), 1u) << labelName;
        const ecs::Entity label = toEntity(labels.at(labelName));
        EXPECT_EQ(r.get<LabelDataComponent>(label).text, e.letter);
        EXPECT_FLOAT_EQ(r.get<LabelDataComponent>(label).sceneFontSize, 0.5f);
        EXPECT_EQ(r.get<UnionStyleComponent>(label).value, 1);
        EXPECT_EQ(r.get<ColorComponent>(label).value, create.options.unitCellColour);
        const Vec3d p = r.get<CoordinateComponent>(label).value;
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], e.position[i], 5e-4) << labelName;
        // The labels must be children of the box entity, which records them by id.
        EXPECT_EQ(children.count(labels.at(labelName)), 1u) << labelName;

        const std::string vectorName = std::string("Lattice Vector ") + e.letter;
        ASSERT_EQ(vectors.count(vectorName), 1u) << vectorName;
        const ecs::Entity vector = toEntity(vectors.at(vectorName));
        EXPECT_FLOAT_EQ(r.get<WidthComponent>(vector).value, 0.04f);
        EXPECT_EQ(r.get<ColorComponent>(vector).value, create.options.unitCellColour);
        const Vec3d d = r.get<DirectionComponent>(vector).value;
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(d[i], e.direction[i], 1e-9) << vectorName;
    }
}

// Compare with the cubic cell of edge 10: the line width rises from 0.02 to about 0.4848 and the
// font size from 0.5 to 20. Axes and vectors are switched off, which also shows that box and
// labels are created without them.
TEST(CreateUnitCellEntities, LargeCellRaisesLabelSizeAndLineWidthAboveTheirFloors) {
    auto s = scenetest::emptyStructure(&scenetest::elementCallbacks());
    scenetest::setCell(*s, 400, 30, 20, 90, 90, 90);
    CreateUnitCellEntities create;
    create.options.createReferenceAxes = false;
    create.options.createUnitCellVectors = false;
    ASSERT_TRUE(create.execute(*s));
    EXPECT_TRUE(s->entityLists.copy(&EntityListCache::axes).empty());
    EXPECT_TRUE(s->entityLists.copy(&EntityListCache::vectors).empty());
    const auto boxes = byName(*s, &EntityListCache::boxes);
    const auto labels = byName(*s, &EntityListCache::labels);
    ASSERT_EQ(boxes.count("Unit Cell"), 1u);
    ASSERT_EQ(labels.count("Unit Cell Axis a"), 1u);
    std::shared_lock lock(s->registryMutex);
    EXPECT_NEAR(s->registry.get<LineWidthComponent>(toEntity(boxes.at("Unit Cell"))).value, 0.4848f, 1e-4f);
    EXPECT_FLOAT_EQ(s->registry.get<LabelDataComponent>(toEntity(labels.at("Unit Cell Axis a"))).sceneFontSize, 20.0f);
}

// A missing cell is no failure: execute returns true and leaves out box, labels and vectors.
// Reference axes are still possible because they can fall back to Cartesian directions.
TEST(CreateUnitCellEntities, WithoutAValidCellCreatesOnlyWhatNeedsNoCell) {
    struct Case {
        const char* name;
        bool referenceAxes;
        std::size_t expectedAxes;
    };
    const Case cases[] = {{"with reference axes", true, 1}, {"without reference axes", false, 0}};
    for (const Case& c : cases) {
        auto s = scenetest::emptyStructure(&scenetest::elementCallbacks());
        // Added without an update, so it appears in the atom list only if execute runs one.
        optest::addAtom(*s, 6, {0, 0, 0});
        CreateUnitCellEntities create;
        create.options.createReferenceAxes = c.referenceAxes;
        ASSERT_TRUE(create.execute(*s)) << c.name;
        // Without axes the level-3 update still runs, so the new atom is listed.
        EXPECT_EQ(optest::atoms(*s).size(), 1u) << c.name;
        EXPECT_EQ(s->entityLists.copy(&EntityListCache::axes).size(), c.expectedAxes) << c.name;
        EXPECT_TRUE(s->entityLists.copy(&EntityListCache::boxes).empty()) << c.name;
        EXPECT_TRUE(s->entityLists.copy(&EntityListCache::labels).empty()) << c.name;
        EXPECT_TRUE(s->entityLists.copy(&EntityListCache::vectors).empty()) << c.name;
    }
}
