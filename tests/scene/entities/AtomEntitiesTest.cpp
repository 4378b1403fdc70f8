/*
 * Creates atoms in small structures and checks what the atom manager and the atom handles leave in
 * the registry: tags, element values, ids, copies, displacement tensors and model matrices. Atoms
 * are created or copied first, then edited or read through handles under the registry mutex, and a
 * test that needs more atoms later releases the mutex before it creates them. Much of the checking
 * turns on what is stored against what is derived: a sphere's matrix and both displacement
 * ellipsoids are worked out on demand, while an ellipsoid's matrix is kept as a component. The
 * remaining tests call the tensor and quantile functions directly or build structures of their
 * own.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

#include <gtest/gtest.h>

#include "scene/StructureUpdate.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/Tags.h"
#include "scene/entities/AtomGeometry.h"
#include "scene/entities/AtomMatrices.h"
#include "scene/SceneTestSupport.h"

namespace {

using namespace scenetest;

class AtomEntitiesTest : public ::testing::Test {
protected:
    // GoogleTest makes a new fixture object for each test, so ids, names and entities start afresh
    // every time. The element callbacks supply the radii, masses and colours that the expected
    // numbers below rely on.
    void SetUp() override { s = emptyStructure(&elementCallbacks()); }

    // Returning decltype(auto) hands on exactly what get returns, so a reference stays a
    // reference. The entity must have the component, and the caller is the one who holds the
    // registry lock.
    template <class T>
    decltype(auto) component(std::uint32_t id) {
        return s->registry.get<T>(ecs::toEntity(id));
    }

    std::unique_ptr<Structure> s;
};

TEST_F(AtomEntitiesTest, KindsCarryTheirTags) {
    const AtomHandle shown = s->atomManager.create(6, {1, 2, 3}, "C1", AtomKind::Atom);
    const AtomHandle au = s->atomManager.create(6, {1, 2, 3}, "C1", AtomKind::AsymmetricUnit);
    const AtomHandle cell = s->atomManager.create(6, {1, 2, 3}, "C1", AtomKind::UnitCell);
    EXPECT_TRUE(shown.isRenderable() && shown.isVisible() && shown.isSelectable() && shown.hasLighting());
    // The || inside EXPECT_FALSE demands that all three answers are false: an atom of the
    // asymmetric unit is neither drawn nor pickable, though it does carry the lighting tag.
    EXPECT_FALSE(au.isRenderable() || au.isVisible() || au.isSelectable());
    EXPECT_TRUE(au.hasLighting() && cell.hasLighting());
    EXPECT_TRUE(s->atomManager.isAtom(shown.entity));
    // isAtom answers for the drawn kind and not for this one; isAnyAtom below is the wider
    // question, and it must also take the null entity and say no.
    EXPECT_FALSE(s->atomManager.isAtom(au.entity));
    EXPECT_TRUE(s->atomManager.isAsymmetricUnitAtom(au.entity));
    EXPECT_TRUE(s->atomManager.isUnitCellAtom(cell.entity));
    EXPECT_TRUE(s->atomManager.isAnyAtom(cell.entity));
    EXPECT_FALSE(s->atomManager.isAnyAtom(kNullEntity));
}

TEST_F(AtomEntitiesTest, CreationAttachesElementDataAndDefaults) {
    const AtomHandle a = s->atomManager.create(6, {1, 2, 3}, "C1");
    std::shared_lock lock(s->registryMutex);
    EXPECT_EQ(a.coordinate(), (Scene::Vec3d{1, 2, 3}));
    // The default cell is not periodic, so the one position passed in serves as both the Cartesian
    // and the fractional coordinate.
    EXPECT_EQ(a.fractionalCoordinate(), (Scene::Vec3d{1, 2, 3}));
    // Creation leaves the cell tuple at zero even though the fractional coordinate is (1, 2, 3);
    // setFractionalCoordinate is what derives a tuple from the coordinate, as SmallAccessors
    // shows.
    EXPECT_EQ(component<Scene::CellTupleComponent>(a.entity).value, (std::array<std::int32_t, 3>{0, 0, 0}));
    EXPECT_EQ(a.rawColor(), scenetest::color(6));
    // Creation keeps the radius at double precision. The style setter goes through float instead,
    // so its results are compared with double(0.34f), which is about 3.6e-9 larger and would not
    // pass as equal here.
    EXPECT_DOUBLE_EQ(component<Scene::AtomRadiusComponent>(a.entity).value, 0.34);
    EXPECT_DOUBLE_EQ(component<Scene::MassComponent>(a.entity).value, 12.0107);
    EXPECT_EQ(a.atomicNumber(), 6);
    EXPECT_EQ(a.nuclearCharge(), 6.0f);
    EXPECT_EQ(a.electronicCharge(), -6.0f);
    EXPECT_EQ(a.oxidationState(), 0);
    EXPECT_FALSE(a.hasAtomSerial());
    EXPECT_EQ(a.atomProbability(), 0.5f);
    EXPECT_EQ(a.lineWidth(), 0.02f);
    // Sphere matrix: radius × atom scale on the diagonal, the position in column 3; a sphere
    // keeps none of its own.
    EXPECT_FALSE(s->registry.contains<Scene::ModelMatrixComponent>(ecs::toEntity(a.entity)));
    const Scene::Mat4f m = Scene::atomModelMatrix(*s, a.entity).value();
    EXPECT_FLOAT_EQ(m[0], 0.34f);
    EXPECT_FLOAT_EQ(m[10], 0.34f);
    EXPECT_EQ(m[12], 1.0f);
    EXPECT_EQ(m[14], 3.0f);
}

TEST_F(AtomEntitiesTest, WithoutCallbacksEveryElementValueIsOne) {
    auto bare = emptyStructure();
    const AtomHandle a = bare->atomManager.create(8, {0, 0, 0}, "");
    std::unique_lock lock(bare->registryMutex);
    EXPECT_EQ(a.rawColor(), (Scene::Color{1, 1, 1, 1}));
    EXPECT_EQ(bare->registry.get<Scene::AtomRadiusComponent>(ecs::toEntity(a.entity)).value, 1.0);
    EXPECT_EQ(bare->registry.get<Scene::MassComponent>(ecs::toEntity(a.entity)).value, 1.0);
    // Style 3 looks up an element radius, so this shows that the fallback to one also holds when a
    // style is set after creation. The handle is copied because a is const and the setter changes
    // the atom.
    AtomHandle(a).setAtomStyle(3);
    EXPECT_EQ(bare->registry.get<Scene::AtomRadiusComponent>(ecs::toEntity(a.entity)).value, 1.0);
}

TEST_F(AtomEntitiesTest, IdsGrowAndCopiesKeepThem) {
    const auto a1 = s->atomManager.create(6, {0, 0, 0}, "").entity;
    const auto a2 = s->atomManager.create(6, {0, 0, 0}, "").entity;
    const auto a3 = s->atomManager.create(6, {0, 0, 0}, "A3").entity;
    s->deletionQueue.markDeleted(a2);
    // Ids 1, 2 and 3 have been given out when the second atom goes. The next atom must get 4, so
    // neither the freed 2 nor the number of living atoms decides an id.
    s->deletionQueue.purge();
    const AtomHandle a4 = s->atomManager.create(6, {0, 0, 0}, "");
    AtomHandle copy = s->atomManager.createCopy(a3, AtomKind::UnitCell);
    std::shared_lock lock(s->registryMutex);
    EXPECT_EQ(AtomHandle(s.get(), a1).atomId(), 1);
    EXPECT_EQ(a4.atomId(), 4);
    EXPECT_EQ(copy.atomId(), 3);
    // The copy takes the tag of the kind that was asked for, not that of its drawn source, while
    // the id 3 and the name come from the source.
    EXPECT_FALSE(s->registry.contains<Scene::AtomComponent>(ecs::toEntity(copy.entity)));
    EXPECT_TRUE(s->registry.contains<Scene::UnitCellAtomComponent>(ecs::toEntity(copy.entity)));
    EXPECT_EQ(s->registry.get<Scene::TagComponent>(ecs::toEntity(copy.entity)).value, "A3");
}

// Only drawn atoms have a model matrix; a drawn copy of an atom that has none has its own,
// one at a time or in a batch, and edits of the others never add one. A sphere's is derived
// from its coordinate and radius: none keeps one.
TEST_F(AtomEntitiesTest, OnlyDrawnAtomsKeepAModelMatrix) {
    const AtomHandle au = s->atomManager.create(6, {1, 2, 3}, "C1", AtomKind::AsymmetricUnit);
    const AtomHandle cell = s->atomManager.createCopy(au.entity, AtomKind::UnitCell);
    // The source here is a unit-cell atom without a matrix of its own, so the matrix of the drawn
    // copy cannot have been copied and has to be derived.
    const AtomHandle one = s->atomManager.createCopy(cell.entity, AtomKind::Atom);
    const std::vector<std::uint32_t> batch = s->atomManager.createCopies({au.entity, cell.entity}, AtomKind::Atom);
    const std::vector<std::uint32_t> cells = s->atomManager.createCopies({au.entity}, AtomKind::UnitCell);
    std::unique_lock lock(s->registryMutex);
    // A style change is an edit that could refresh a matrix; on an atom that is not drawn it must
    // not add one.
    AtomHandle(s.get(), au.entity).setAtomStyle(0);
    for (const std::uint32_t id : {au.entity, cell.entity, cells[0]})
        EXPECT_FALSE(s->registry.contains<Scene::ModelMatrixComponent>(ecs::toEntity(id)));
    // For atoms that are not drawn, atomModelMatrix gives an empty result rather than an identity
    // matrix, so callers have to test it before use.
    for (const std::uint32_t id : {au.entity, cell.entity, cells[0]}) EXPECT_FALSE(Scene::atomModelMatrix(*s, id));
    for (const std::uint32_t id : {one.entity, batch[0], batch[1]}) {
        EXPECT_FALSE(s->registry.contains<Scene::ModelMatrixComponent>(ecs::toEntity(id)));
        ASSERT_TRUE(Scene::atomModelMatrix(*s, id));
        const Scene::Mat4f m = *Scene::atomModelMatrix(*s, id);
        EXPECT_FLOAT_EQ(m[0], 0.34f);
        EXPECT_FLOAT_EQ(m[10], 0.34f);
        EXPECT_EQ(m[12], 1.0f);
        EXPECT_EQ(m[13], 2.0f);
        EXPECT_EQ(m[14], 3.0f);
    }
}

// A batch leaves the registry as the same atoms made one at a time: the same entities,
// in the same order in every storage, with the same values.
TEST(AtomBatchTest, ManyAtomsAtOnceMatchOneAtATime) {
    // The input mixes repeated elements, a repeated position and an element number of 0, which
    // must go the same way through the batch as through single calls.
    const std::vector<std::uint8_t> elements{6, 1, 8, 6, 0, 26, 1};
    const std::vector<Scene::Vec3d> positions{{0.1, 0.2, 0.3}, {1, 2, 3},    {-0.5, 0, 7}, {0.1, 0.2, 0.3},
                                              {9, 9, 9},       {0.5, 0.5, 0}, {2, -3, 4}};
    // One name is empty, and one has 25 characters, more than common std::string implementations
    // store inside the object, so both short and allocated texts are covered.
    const std::vector<std::string_view> names{"C1", "H1", "O1", "C2", "", "Fe_site_with_a_long_label", "H2"};
    for (const AtomKind kind : {AtomKind::AsymmetricUnit, AtomKind::UnitCell, AtomKind::Atom}) {
        auto single = emptyStructure(&elementCallbacks());
        auto batch = emptyStructure(&elementCallbacks());
        // Both structures already hold one atom, so the batch has to append to filled storages and
        // continue a running name counter instead of starting from nothing.
        for (auto* s : {single.get(), batch.get()}) s->atomManager.create(7, {0, 0, 0}, "N0", AtomKind::Atom);
        std::vector<std::uint32_t> expected;
        for (std::size_t i = 0; i < elements.size(); ++i)
            expected.push_back(single->atomManager.create(elements[i], positions[i], std::string(names[i]), kind).entity);
        // The returned entities are compared in order: the i-th one belongs to the i-th element,
        // position and name.
        EXPECT_EQ(batch->atomManager.createMany(elements, positions, names, kind), expected);
        EXPECT_EQ(batch->atomManager.nameCounter, single->atomManager.nameCounter);
        const auto storagesA = single->registry.storages();
        const auto storagesB = batch->registry.storages();
        ASSERT_EQ(storagesA.size(), storagesB.size());
        for (std::size_t k = 0; k < storagesA.size(); ++k) {
            const ecs::SparseSet& a = *storagesA[k];
            const ecs::SparseSet& b = *storagesB[k];
            ASSERT_EQ(a.typeName(), b.typeName());
            // The four-iterator form of std::equal also fails on different lengths. Equal entity
            // order must be established first, since the byte comparison below pairs the values by
            // index.
            ASSERT_TRUE(std::equal(a.entities().begin(), a.entities().end(), b.entities().begin(), b.entities().end()))
                << a.typeName();
            // Storages without values or entities have no bytes to compare. Tag components hold
            // text, whose object bytes can include addresses that differ between equal strings, so
            // they are compared by value after this loop.
            if (!a.holdsValues() || a.empty() || a.typeName().find("TagComponent") != std::string_view::npos) continue;
            EXPECT_EQ(std::memcmp(a.rawValues(), b.rawValues(), a.size() * a.valueSize()), 0) << a.typeName();
        }
        for (const std::uint32_t id : expected)
            EXPECT_EQ(single->registry.get<Scene::TagComponent>(ecs::toEntity(id)).value,
                      batch->registry.get<Scene::TagComponent>(ecs::toEntity(id)).value);
    }
}

TEST_F(AtomEntitiesTest, CopyOfANonAtomIsTheNullHandle) {
    const auto box = s->boxManager.create().entity;
    EXPECT_EQ(s->atomManager.createCopy(box, AtomKind::Atom).entity, kNullEntity);
    EXPECT_EQ(s->atomManager.createCopy(kNullEntity, AtomKind::Atom).entity, kNullEntity);
    // Only the box is alive: a refused copy must not leave a half-made entity behind.
    EXPECT_EQ(s->registry.alive(), 1u);
}

struct StyleCase {
    // Becomes the last part of the test's name, so it has to be unique in the table and may hold
    // only characters that GoogleTest accepts there.
    const char* name;
    std::int32_t style;
    double radius;  // expected, after starting from 0.5
};

class AtomStyleTest : public ::testing::TestWithParam<StyleCase> {};

TEST_P(AtomStyleTest, StyleSetsTheRadiusItSelects) {
    auto s = emptyStructure(&elementCallbacks());
    AtomHandle a = s->atomManager.create(6, {0, 0, 0}, "");
    std::unique_lock lock(s->registryMutex);
    // None of the styles that set a radius gives 0.5, so finding 0.5 afterwards proves that the
    // style left the radius alone.
    a.setAtomRadius(0.5f);
    a.setAtomStyle(GetParam().style);
    EXPECT_DOUBLE_EQ(s->registry.get<Scene::AtomRadiusComponent>(ecs::toEntity(a.entity)).value, GetParam().radius);
}

// Styles 1 and 2 keep the radius, and the number 9 ends with the same display radius as style 0.
// Expected values are written as double(0.34f) and the like because the radius passes through
// float on its way into the double component.
INSTANTIATE_TEST_SUITE_P(
    Table, AtomStyleTest,
    ::testing::Values(StyleCase{"Style0DisplayRadius", 0, double(0.34f)}, StyleCase{"Style1KeepsRadius", 1, 0.5},
                      StyleCase{"Style2KeepsRadius", 2, 0.5}, StyleCase{"Style3VdwRadius", 3, double(1.7f)},
                      StyleCase{"Style4CovalentRadius", 4, double(0.75f)}, StyleCase{"Style5NormalizedRadius", 5, 1.0},
                      StyleCase{"Style6NoRadius", 6, 0.0}, StyleCase{"Style9DisplayRadius", 9, double(0.34f)}),
    [](const ::testing::TestParamInfo<StyleCase>& row) { return std::string(row.param.name); });

TEST(ChiSquareQuantileTest, MedianAndClampedProbabilities) {
    EXPECT_NEAR(Scene::chiSquareQuantile3(0.5f), 2.366f, 1e-3f);
    const float low = Scene::chiSquareQuantile3(0.01f);
    const float high = Scene::chiSquareQuantile3(0.999f);
    EXPECT_NEAR(low, 0.1148f, 2e-3f);
    // The search stops once the distribution is within 1e-4 of p; in the far tail that
    // leaves the quantile (16.27) a little short.
    EXPECT_NEAR(high, 16.27f, 0.25f);
    // With semi-axes of one at the origin, the first matrix element is the bare scale factor, the
    // square root of the quantile.
    Scene::DisplacementEllipsoid unit;
    unit.semiAxes = {1, 1, 1};
    // A probability of 0 is treated as 0.01, which gives a scale of about 0.34 instead of a
    // vanished ellipsoid; a probability of 1 is treated as 0.999 and gives about 4 instead of
    // growing without bound.
    EXPECT_EQ(Scene::ellipsoidModelMatrix({0, 0, 0}, unit, 0.0f)[0], std::sqrt(low));
    EXPECT_EQ(Scene::ellipsoidModelMatrix({0, 0, 0}, unit, 1.0f)[0], std::sqrt(high));
}

TEST_F(AtomEntitiesTest, DisplacementSetters) {
    AtomHandle a = s->atomManager.create(6, {0, 0, 0}, "");
    std::unique_lock lock(s->registryMutex);
    // An atom without a displacement still answers, with an identity rotation, so readers need no
    // separate test for its absence.
    EXPECT_EQ(a.atomDisplacement().cartesian.rotation, (std::array<double, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    // A negative U has no real square root for a semi-axis; after this call the tensor reads as
    // zero.
    a.setIsotropicDisplacement(-0.01);
    EXPECT_EQ(a.atomDisplacement().crystal.tensor, (std::array<double, 6>{0, 0, 0, 0, 0, 0}));
    a.setAnisotropicDisplacement(0.01, 0.01, 0.01, 0.0, 0.0, 0.0);
    auto d = a.atomDisplacement();
    // Semi-axes are the square roots of the eigenvalues: √0.01 = 0.1.
    for (double axis : d.crystal.semiAxes) EXPECT_NEAR(axis, 0.1, 1e-12);
    for (double axis : d.cartesian.semiAxes) EXPECT_EQ(axis, 0.0);  // the default cell is not periodic
    a.setAnisotropicDisplacement(0.01, 0.01, -0.01, 0.0, 0.0, 0.0);  // not positive definite
    // A refused tensor leaves the one set before in place; it does not clear the displacement.
    EXPECT_EQ(a.atomDisplacement().crystal.tensor, d.crystal.tensor);

    // Style 1 without a displacement falls back to the sphere.
    AtomHandle b(s.get(), kNullEntity);
    // Atoms are created with the lock released, so the handle starts out null and is filled in
    // between unlock and lock.
    lock.unlock();
    b = s->atomManager.create(6, {0, 0, 0}, "");
    lock.lock();
    b.setAtomStyle(1);
    EXPECT_FLOAT_EQ(Scene::atomModelMatrix(*s, b.entity).value()[0], 0.34f);
}

// A tensor is taken exactly when its decomposition gives three positive eigenvalues: tensors
// with positive diagonals that are still indefinite or singular, values that are not numbers
// and nearly flat ones are judged as the decomposition judges them.
TEST(DisplacementFromTensorTest, AcceptsExactlyTheTensorsThatDecomposePositive) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The first three numbers are the diagonal, the last three the off-diagonal terms. With 0.01
    // on the diagonal and a single 0.02 beside it the eigenvalues are 0.03, 0.01 and -0.01, so a
    // check of the diagonal alone would wrongly accept it; with 0.01 beside it the smallest one is
    // 0.
    const std::array<double, 6> tensors[] = {
        {0.0251, 0.0198, 0.0190, 0.0021, -0.0013, 0.0007},  // refined, rotated
        {0.01, 0.01, 0.01, 0.0, 0.0, 0.0},                  // a sphere
        {0.01, 0.01, 0.01, 0.02, 0.0, 0.0},                 // positive diagonal, one negative axis
        {0.01, 0.01, 0.01, 0.01, 0.0, 0.0},                 // one flat axis
        {0.01, 0.01, 0.01, 0.01 - 1e-15, 0.0, 0.0},         // nearly flat
        {0.02, 0.03, 0.05, 0.0244, 0.0316, 0.0387},          // nearly flat, every term mixed
        {0.01, 0.01, -0.01, 0.0, 0.0, 0.0},
        {0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
        {1e-300, 1e-300, 1e-300, 0.0, 0.0, 0.0},
        {0.01, 0.01, nan, 0.0, 0.0, 0.0},
        {0.01, 0.01, 0.01, nan, 0.0, 0.0},
        {inf, 0.01, 0.01, 0.0, 0.0, 0.0},
        {0.01, 0.02, 0.03, 1e-18, -1e-18, 1e-18},
    };
    std::size_t accepted = 0;
    for (const auto& t : tensors) {
        SCOPED_TRACE(::testing::PrintToString(t));
        Scene::DisplacementEllipsoid decomposed;
        // The full decomposition is the reference here: its verdict, not a fixed list of expected
        // answers, decides what displacementFromTensor has to return, including for borderline
        // rounding.
        const bool positive = Scene::ellipsoidFromTensor(t, decomposed);
        Scene::AtomDisplacementComponent d;
        // Marker values that no case contains, so any write to a refused component becomes
        // visible.
        d.tensor = {9, 9, 9, 9, 9, 9};
        EXPECT_EQ(Scene::displacementFromTensor(t, d), positive);
        if (positive) {
            // Comparing bytes shows that the tensor is stored exactly as given, without being
            // rebuilt from its eigenvalues.
            EXPECT_EQ(std::memcmp(d.tensor.data(), t.data(), sizeof t), 0);
            EXPECT_FALSE(d.isotropic);
            ++accepted;
        } else {
            EXPECT_EQ(d.tensor, (std::array<double, 6>{9, 9, 9, 9, 9, 9}));  // untouched
        }
    }
    // Both outcomes are among the cases.
    EXPECT_GT(accepted, 2u);
    // There are 13 tensors, so the two bounds allow 3 to 8 accepted ones. Without them the loop
    // would also pass if both functions refused everything.
    EXPECT_LT(accepted, std::size(tensors) - 4);
}

// The atom keeps its tensor only: both ellipsoids are worked out from it and the cell it is
// read in, so a cell that changes after the displacement was set turns the ellipsoid with it,
// and an isotropic one stays a sphere of √U whatever the cell.
TEST_F(AtomEntitiesTest, EllipsoidsFollowTheCellTheyAreReadIn) {
    setCell(*s, 5, 6, 7, 90, 110, 90);
    AtomHandle aniso = s->atomManager.create(6, {0, 0, 0}, "");
    AtomHandle iso = s->atomManager.create(8, {0, 0, 0}, "");
    std::unique_lock lock(s->registryMutex);
    aniso.setAnisotropicDisplacement(0.02, 0.01, 0.03, 0.001, 0.002, -0.003);
    iso.setIsotropicDisplacement(0.0144);
    EXPECT_EQ(s->registry.get<Scene::AtomDisplacementComponent>(ecs::toEntity(aniso.entity)).tensor,
              (std::array<double, 6>{0.02, 0.01, 0.03, 0.001, 0.002, -0.003}));
    const Scene::AtomDisplacement before = aniso.atomDisplacement();

    // Only the cell changes here; the atoms are not touched, so any difference in what they report
    // has to come from reading the new cell.
    setCell(*s, 5, 9, 7, 70, 100, 90);
    const Scene::AtomDisplacement after = aniso.atomDisplacement();
    Scene::DisplacementEllipsoid expected;
    const auto& cell = *s->unitCellContext();
    // The expected ellipsoid is built by hand from the unchanged crystal tensor and the matrix of
    // the new cell. Both ways do the same arithmetic, which is why the comparisons below can be
    // exact.
    ASSERT_TRUE(Scene::ellipsoidFromTensor(
        Scene::transformTensor(before.crystal.tensor, Scene::cellDisplacementMatrix(cell.axisDirections, cell.dimensions,
                                                                                    cell.reciprocalDimensions)),
        expected));
    EXPECT_EQ(after.crystal.tensor, before.crystal.tensor);
    EXPECT_EQ(after.crystal.rotation, before.crystal.rotation);
    EXPECT_EQ(after.cartesian.tensor, expected.tensor);
    EXPECT_EQ(after.cartesian.rotation, expected.rotation);
    EXPECT_EQ(after.cartesian.semiAxes, expected.semiAxes);
    // Guards the test itself: if the new cell gave the same tensor, the checks above would say
    // nothing about a stale result.
    EXPECT_NE(after.cartesian.tensor, before.cartesian.tensor);

    // The braced list holds its own copies of both halves, so they stay valid for the whole loop.
    // For an isotropic atom even the Cartesian half must be exact in this oblique cell, with
    // √0.0144 = 0.12 on each axis.
    for (const Scene::DisplacementEllipsoid& half : {iso.atomDisplacement().crystal, iso.atomDisplacement().cartesian}) {
        EXPECT_EQ(half.tensor, (std::array<double, 6>{0.0144, 0.0144, 0.0144, 0, 0, 0}));
        EXPECT_EQ(half.rotation, (std::array<double, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
        EXPECT_EQ(half.semiAxes, (std::array<double, 3>{0.12, 0.12, 0.12}));
    }
}

TEST_F(AtomEntitiesTest, OrthogonalCellLeavesTheTensorUnchanged) {
    setCell(*s, 4, 5, 6, 90, 90, 90);
    AtomHandle a = s->atomManager.create(6, {0, 0, 0}, "");
    std::unique_lock lock(s->registryMutex);
    a.setAnisotropicDisplacement(0.02, 0.01, 0.03, 0.001, 0.002, -0.003);
    const auto d = a.atomDisplacement();
    // With all angles at 90 degrees the crystal axes are already Cartesian directions. The small
    // tolerance covers the cosine of 90 degrees not being exactly zero in floating point.
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(d.cartesian.tensor[i], d.crystal.tensor[i], 1e-12);
}

TEST_F(AtomEntitiesTest, IsotropicAtomOfAnObliqueCellGetsASphere) {
    // U13 = −U cos β is the reciprocal-axes form of an isotropic U in a monoclinic cell.
    const double beta = 110.0 * std::acos(-1.0) / 180.0;
    setCell(*s, 5, 6, 7, 90, 110, 90);
    AtomHandle a = s->atomManager.create(6, {0, 0, 0}, "");
    std::unique_lock lock(s->registryMutex);
    // The cosine of 110 degrees is about -0.342, so the off-diagonal term is about +0.00342.
    // Leaving it at zero would describe a stretched ellipsoid in this cell, not a sphere with
    // semi-axes of 0.1.
    a.setAnisotropicDisplacement(0.01, 0.01, 0.01, 0.0, -0.01 * std::cos(beta), 0.0);
    for (double axis : a.atomDisplacement().cartesian.semiAxes) EXPECT_NEAR(axis, 0.1, 1e-9);
}

TEST_F(AtomEntitiesTest, EllipsoidMatrixScalesTheCartesianAxes) {
    setCell(*s, 5, 5, 5, 90, 90, 90);
    AtomHandle a = s->atomManager.create(6, {1, 2, 3}, "");
    std::unique_lock lock(s->registryMutex);
    a.setAnisotropicDisplacement(0.04, 0.01, 0.01, 0.0, 0.0, 0.0);
    // The displacement has to be set first: style 1 on an atom without one falls back to the
    // sphere, which keeps no matrix for the lookup below.
    a.setAtomStyle(1);
    const Scene::Mat4f m = s->registry.get<Scene::ModelMatrixComponent>(ecs::toEntity(a.entity)).value;
    // A new atom has probability 0.5, so k is √2.366, about 1.538. The semi-axes √0.04 = 0.2 and
    // √0.01 = 0.1 then give about 0.308 and 0.154 on the diagonal.
    const float k = std::sqrt(Scene::chiSquareQuantile3(0.5f));
    // The absolute value is taken because an eigenvector may point either way along its axis,
    // which flips the sign but not the ellipsoid.
    EXPECT_NEAR(std::fabs(m[0]), 0.2f * k, 1e-6f);
    EXPECT_NEAR(std::fabs(m[5]), 0.1f * k, 1e-6f);
    EXPECT_EQ(m[12], 1.0f);
    EXPECT_EQ(Scene::atomModelMatrix(*s, a.entity).value(), m) << "an ellipsoid is drawn with the matrix it keeps";

    // Copies drawn through the ellipsoid, one at a time or in a batch, keep the same matrix.
    lock.unlock();
    const AtomHandle one = s->atomManager.createCopy(a.entity, AtomKind::Atom);
    const std::vector<std::uint32_t> batch = s->atomManager.createCopies({a.entity, a.entity}, AtomKind::Atom);
    lock.lock();
    for (const std::uint32_t copy : {one.entity, batch[0], batch[1]}) {
        ASSERT_TRUE(s->registry.contains<Scene::ModelMatrixComponent>(ecs::toEntity(copy)));
        EXPECT_EQ(s->registry.get<Scene::ModelMatrixComponent>(ecs::toEntity(copy)).value, m);
    }

    // Back to a sphere: the kept matrix goes, the derived one is the sphere's.
    a.setAtomStyle(0);
    EXPECT_FALSE(s->registry.contains<Scene::ModelMatrixComponent>(ecs::toEntity(a.entity)));
    const Scene::Mat4f sphere = Scene::atomModelMatrix(*s, a.entity).value();
    EXPECT_EQ(sphere, Scene::sphereModelMatrix({1, 2, 3}, 0.34f));
}

TEST_F(AtomEntitiesTest, SmallAccessors) {
    AtomHandle a = s->atomManager.create(8, {0, 0, 0}, "");
    std::unique_lock lock(s->registryMutex);
    // The tuple is rounded down, not toward zero: -0.25 lies in cell -1, 1.0 already belongs to
    // cell 1 and 2.9999 is still in cell 2.
    a.setFractionalCoordinate({-0.25, 1.0, 2.9999});
    EXPECT_EQ(s->registry.get<Scene::CellTupleComponent>(ecs::toEntity(a.entity)).value,
              (std::array<std::int32_t, 3>{-1, 1, 2}));
    // Converting such values straight to an integer would be undefined behaviour, so a NaN becomes
    // 0 and values out of range stop at the limits of a 32-bit integer.
    a.setFractionalCoordinate({std::nan(""), 1e300, -1e300});
    EXPECT_EQ(s->registry.get<Scene::CellTupleComponent>(ecs::toEntity(a.entity)).value,
              (std::array<std::int32_t, 3>{0, 2147483647, -2147483647 - 1}));

    // Twelve hydrogens are cut to eight, and the mass uses the cut number: 15.9994 + 8 × 1.00794 =
    // 24.06292, rounded through float.
    a.setAttachedHydrogens(12);
    EXPECT_EQ(s->registry.get<Scene::AttachedHydrogenComponent>(ecs::toEntity(a.entity)).value, 8);
    EXPECT_DOUBLE_EQ(s->registry.get<Scene::MassComponent>(ecs::toEntity(a.entity)).value,
                     double(float(15.9994 + 8 * 1.00794)));
    // Removing the hydrogens brings back the mass of the bare element, again through float, so it
    // is compared with double(float(15.9994)).
    a.removeAttachedHydrogens();
    EXPECT_DOUBLE_EQ(s->registry.get<Scene::MassComponent>(ecs::toEntity(a.entity)).value, double(float(15.9994)));
    s->registry.emplace<Scene::OccupancyComponent>(ecs::toEntity(a.entity), 0.5f);
    EXPECT_FLOAT_EQ(a.massTimesOccupancy(), float(15.9994) * 0.5f);

    auto& w = s->registry.emplace<Scene::WyckoffPositionComponent>(ecs::toEntity(a.entity));
    // This label fills all four characters and leaves no room for a terminating zero, so reading
    // it has to stop at the end of the field.
    w.label = {'1', '9', '2', 'l'};
    w.multiplicity = 192;
    w.siteSymmetry = {'-', '3', '.', 0, 0, 0, 0, 0};
    EXPECT_EQ(a.wyckoffPosition(), "192l");
    EXPECT_EQ(a.wyckoffSymbol(), "-3.");
    // The shorter label ends at its first zero, and the text follows the patched component at
    // once.
    s->registry.patch<Scene::WyckoffPositionComponent>(ecs::toEntity(a.entity), [](auto& w2) {
        w2.label = {'4', 'a', 0, 0};
        w2.multiplicity = 4;
    });
    EXPECT_EQ(a.wyckoffPosition(), "4a");
    EXPECT_TRUE(AtomHandle(s.get(), a.entity).isTransitionMetal() == false);
}

TEST_F(AtomEntitiesTest, ContrastLineColorFollowsLuma) {
    AtomHandle a = s->atomManager.create(6, {0, 0, 0}, "");
    std::unique_lock lock(s->registryMutex);
    a.setColor({1, 1, 1, 1});
    // A white atom has luma 1 and gets the first ellipsoid colour; the dark grey below, with luma
    // 0.1, gets the second. Both come from the scene context, so they follow its settings.
    EXPECT_EQ(a.contrastLineColor(), s->sceneContext()->ellipsoidColorA);
    a.setColor({0.1f, 0.1f, 0.1f, 1});
    EXPECT_EQ(a.contrastLineColor(), s->sceneContext()->ellipsoidColorB);
    // A line colour of the atom's own wins over the choice by luma, although the atom is still
    // dark.
    s->registry.emplace<Scene::LineColorComponent>(ecs::toEntity(a.entity), Scene::Color{0, 1, 0, 1});
    EXPECT_EQ(a.contrastLineColor(), (Scene::Color{0, 1, 0, 1}));
}

}  // namespace
