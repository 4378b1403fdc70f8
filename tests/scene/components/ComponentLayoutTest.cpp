/*
 * Pins the byte layout of the scene components and of the scene record at compile time, then
 * checks at run time how a camera record treats its mutex and which bond storages a new structure
 * has. The static_asserts need no test run: a listed component that changes size or stops being
 * trivially copyable breaks the build here. The two tests build their own objects and share no
 * state, so their order does not matter.
 */
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "ecs/TypeId.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CameraData.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"
#include "scene/components/SurfaceComponents.h"

namespace {

using namespace Scene;

// Undo snapshots copy these records byte for byte: their sizes are part of the format.
template <class T, std::size_t Bytes>
constexpr bool plainOfSize = std::is_trivially_copyable_v<T> && sizeof(T) == Bytes;

// Either of two changes fails such a line: a different size, or a member such as a string that
// makes copying non-trivial.
static_assert(plainOfSize<ParentComponent, 4>);
static_assert(plainOfSize<CellShiftComponent, 12> && plainOfSize<CellTupleComponent, 12>);
static_assert(plainOfSize<CoordinateComponent, 24> && plainOfSize<FractionalCoordinateComponent, 24>);
static_assert(plainOfSize<ColorComponent, 16> && plainOfSize<LineColorComponent, 16>);
static_assert(plainOfSize<DirectionComponent, 24> && plainOfSize<OriginComponent, 24>);
static_assert(plainOfSize<HeadLengthScaleComponent, 4> && plainOfSize<HeadWidthScaleComponent, 4>);
static_assert(plainOfSize<LengthComponent, 4> && plainOfSize<LengthScaleComponent, 4>);
static_assert(plainOfSize<LineWidthComponent, 4> && plainOfSize<OpacityComponent, 4>);
static_assert(plainOfSize<ModelMatrixComponent, 64> && plainOfSize<RotationMatrixComponent, 64>);
static_assert(plainOfSize<RepeatComponent, 8>);
static_assert(plainOfSize<UnionStyleComponent, 4> && plainOfSize<WidthComponent, 4>);
static_assert(plainOfSize<AtomIDComponent, 8> && plainOfSize<AtomDataComponent, 2>);
static_assert(plainOfSize<AtomRadiusComponent, 8> && plainOfSize<AtomProbabilityComponent, 8>);
// The six doubles of the tensor take 48 bytes; the isotropic flag and the padding up to the next
// multiple of 8 bring the record to 56.
static_assert(plainOfSize<AtomDisplacementComponent, 56>);
static_assert(plainOfSize<OxidationStateComponent, 1>);
static_assert(plainOfSize<NuclearChargeComponent, 4> && plainOfSize<ElectronicChargeComponent, 4>);
static_assert(plainOfSize<TotalChargeComponent, 4> && plainOfSize<OccupancyComponent, 4>);
static_assert(plainOfSize<MassComponent, 8>);
// Four label characters and eight site-symmetry characters take 12 of the 14 bytes, which leaves
// two for the multiplicity.
static_assert(plainOfSize<WyckoffPositionComponent, 14>);
static_assert(plainOfSize<AxesColorComponent, 48> && plainOfSize<AxesRotationsComponent, 108>);
static_assert(plainOfSize<AxesStyleComponent, 28> && plainOfSize<AxesTypeComponent, 4>);
static_assert(plainOfSize<BondColorComponent, 32> && plainOfSize<BondRecordComponent, 12>);
// Snapshots copy the bond record whole: padding bytes would make equal records unequal bytes.
static_assert(std::has_unique_object_representations_v<BondRecordComponent>);
static_assert(plainOfSize<NormalizedDirectionComponent, 12>);
static_assert(plainOfSize<RadiusComponent, 4>);
static_assert(plainOfSize<BoxLengthComponent, 12> && plainOfSize<OSDRotationComponent, 4>);
static_assert(plainOfSize<LightDataComponent, 48>);
static_assert(sizeof(LineDataComponent) == 88 && std::is_trivially_copyable_v<LineDataComponent>);
static_assert(plainOfSize<IsoValueComponent, 4> && plainOfSize<SpatialShiftComponent, 24>);
static_assert(plainOfSize<SurfaceGridSizeComponent, 12> && plainOfSize<SurfaceGridVectorsComponent, 72>);
static_assert(plainOfSize<SurfaceColorComponent, 24> && plainOfSize<SurfaceMinMaxValueComponent, 16>);
static_assert(sizeof(OSDDrawingPoint) == 16);

// The scene record: 16 leading bytes, four texts, then a 312-byte block whose bytes
// 300 and 301 are the modified flag and the redraw request.
static_assert(offsetof(SceneContext, hoveredEntity) == 4 && offsetof(SceneContext, inspectedEntity) == 8);
// Distances are taken from color, so the size of the texts in front of it, which can differ
// between standard libraries, does not enter the numbers.
static_assert(offsetof(SceneContext, visibility) - offsetof(SceneContext, color) == 224);
static_assert(offsetof(SceneContext, imageWidth) - offsetof(SceneContext, color) == 232);
static_assert(offsetof(SceneContext, backgroundType) - offsetof(SceneContext, color) == 296);
// With backgroundType at 296 and this member at 304, bytes 300 and 301 of the block lie between
// the two, so a shift on either side of them shows up here.
static_assert(offsetof(SceneContext, powderPatternStale) - offsetof(SceneContext, color) == 304);

TEST(ComponentLayoutTest, CameraRecordCopiesGetTheirOwnMutex) {
    CameraData a;
    a.position = {1, 2, 3};
    CameraData b = a;
    EXPECT_EQ(b.position, a.position);
    EXPECT_NE(&a.cameraMutex.get(), &b.cameraMutex.get());
    // The address is noted before the move, because b may no longer have a mutex to ask for
    // afterwards.
    std::mutex* owned = &b.cameraMutex.get();
    CameraData c = std::move(b);
    EXPECT_EQ(&c.cameraMutex.get(), owned);  // a move takes the mutex along
    a = c;
    EXPECT_NE(&a.cameraMutex.get(), owned);  // an assignment keeps the target's own
}

// Readers look these storages up under the shared lock and never test for their absence.
TEST(ComponentLayoutTest, BondStoragesExistFromTheStartInTheirOrder) {
    // No bond is ever made in this structure, so a storage found below can only come from its
    // construction.
    Structure s(nullptr, kNoDefaultView | kNoDefaultLights);
    const std::vector<std::uint32_t> expected = {
        ecs::typeId<Scene::BondRecordComponent>, ecs::typeId<Scene::BondColorComponent>,
        ecs::typeId<Scene::BondOrderComponent>,  ecs::typeId<Scene::BondIDComponent>,
        ecs::typeId<Scene::BondPlaneComponent>,  ecs::typeId<Scene::BoxLengthComponent>};
    std::vector<std::uint32_t> found;
    // Filtering keeps the order of storages(), so other storages may stand between the six, but a
    // missing or swapped one makes the lists differ.
    for (const ecs::SparseSet* storage : s.registry.storages()) {
        if (std::find(expected.begin(), expected.end(), storage->typeId()) != expected.end())
            found.push_back(storage->typeId());
    }
    EXPECT_EQ(found, expected);
    EXPECT_TRUE(s.registry.find<Scene::BondOrderComponent>()->empty());
    EXPECT_TRUE(s.registry.find<Scene::BondIDComponent>()->empty());
}

}  // namespace
