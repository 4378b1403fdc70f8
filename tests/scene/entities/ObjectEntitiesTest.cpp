/*
 * Creates boxes, lines, labels, vectors, polyhedra, axes, lights and views through the managers of
 * one Structure, then checks names, defaults and the geometry that edits derive. A manager returns
 * a handle, and the tests compare what the handle reports with the components stored in the
 * registry. registryMutex orders the work: entities are created with it released, while components
 * and geometry setters are used with it held. setLabelStyle is called with the mutex free, so its
 * tests lock in short scopes around it. Mat4f values are listed column by column, with the
 * translation in elements 12 to 14.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "scene/StructureUpdate.h"
#include "scene/components/CameraData.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"
#include "scene/components/Tags.h"
#include "scene/SceneTestSupport.h"

namespace {

using namespace scenetest;

// For results that pass through trigonometry or division and may be off in the last digits. A
// failure prints the index of the differing coordinate.
void expectNear(const Scene::Vec3d& a, const Scene::Vec3d& b) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], 1e-9) << i;
}

class ObjectEntitiesTest : public ::testing::Test {
protected:
    // A new structure for each test restarts the name counters, which is why the tests can expect
    // names ending in 1.
    void SetUp() override { s = emptyStructure(); }

    // Gives a mutable reference into the registry's storage, so the caller holds registryMutex for
    // as long as it uses the reference. The entity must already have a T.
    template <class T>
    T& component(std::uint32_t id) {
        // The entity's own value: no copy reads through these entities.
        return s->registry.storage<T>().get(ecs::toEntity(id));
    }

    std::unique_ptr<Structure> s;
};

TEST_F(ObjectEntitiesTest, BoxNamesAndCentres) {
    BoxHandle first = s->boxManager.create();
    BoxHandle named = s->boxManager.create("Unit Cell");
    BoxHandle second = s->boxManager.create();
    // The explicitly named box does not use up a number, so the next unnamed one is 2 and not 3.
    EXPECT_EQ(first.name(), "Box 1");
    EXPECT_EQ(named.name(), "Unit Cell");
    EXPECT_EQ(second.name(), "Box 2");
    s->deletionQueue.markDeleted(first.entity);
    s->deletionQueue.markDeleted(second.entity);
    s->deletionQueue.purge();
    // Numbers are not reused: with boxes 1 and 2 purged, the next one still counts on to 3.
    EXPECT_EQ(s->boxManager.create().name(), "Box 3");

    std::unique_lock lock(s->registryMutex);
    EXPECT_EQ(named.lineWidth(), 0.04f);
    EXPECT_EQ(named.color(), (Scene::Color{0.2f, 0.2f, 0.2f, 1.0f}));
    EXPECT_TRUE(s->registry.contains<Scene::EnableLightingComponent>(ecs::toEntity(named.entity)));
    // With style 1 origin and lengths are plain scene coordinates, and the centre is origin plus
    // half the lengths: {1, 2, 3} + {1, 1, 1} = {2, 3, 4}.
    component<Scene::UnionStyleComponent>(named.entity).value = 1;
    component<Scene::OriginComponent>(named.entity).value = {1, 2, 3};
    component<Scene::BoxLengthComponent>(named.entity).value = {2, 2, 2};
    EXPECT_EQ(boxCentre(named), (Scene::Vec3d{2, 3, 4}));
    // std locks are not recursive, so the mutex is given up while setCell works on the structure
    // and taken again before the components are touched.
    lock.unlock();
    setCell(*s, 5, 5, 5, 90, 90, 90);
    lock.lock();
    // With style 0 the same fields are fractions of the cell. Half of a full cell with edges of 5
    // puts the centre at 2.5 on each axis; the cell's angles make this inexact, hence the
    // tolerance.
    component<Scene::UnionStyleComponent>(named.entity).value = 0;
    component<Scene::OriginComponent>(named.entity).value = {0, 0, 0};
    component<Scene::BoxLengthComponent>(named.entity).value = {1, 1, 1};
    expectNear(boxCentre(named), {2.5, 2.5, 2.5});
}

TEST_F(ObjectEntitiesTest, LineGeometryAndEdits) {
    LineHandle line = s->lineManager.create({0, 0, 0}, {0, 0, 2}, {0, 0, 0, 1}, 0.02f);
    EXPECT_EQ(line.name(), "Line 1");
    EXPECT_EQ(s->lineManager.create({0, 0, 0}, {1, 0, 0}, {0, 0, 0, 1}, 0.05f).name(), "Line 2");
    std::unique_lock lock(s->registryMutex);
    // The coordinate of a line is its midpoint, not its start.
    EXPECT_EQ(line.coordinate(), (Scene::Vec3d{0, 0, 1}));
    EXPECT_EQ(component<Scene::LineDataComponent>(line.entity).direction, (Scene::Vec3d{0, 0, 1}));
    EXPECT_EQ(component<Scene::LineDataComponent>(line.entity).length, 2.0);
    // The matrix scales a unit shape along z: the width 0.02 goes to x and y, the length 2 to z,
    // and the midpoint (0, 0, 1) becomes the translation.
    EXPECT_EQ(component<Scene::ModelMatrixComponent>(line.entity).value,
              (Scene::Mat4f{0.02f, 0, 0, 0, 0, 0.02f, 0, 0, 0, 0, 2, 0, 0, 0, 1, 1}));

    // Resizing keeps the midpoint and moves both ends: 1 - 2.5 = -1.5 and 1 + 2.5 = 3.5.
    line.setLineLength(5.0);
    EXPECT_EQ(component<Scene::LineDataComponent>(line.entity).start, (Scene::Vec3d{0, 0, -1.5}));
    EXPECT_EQ(component<Scene::LineDataComponent>(line.entity).end, (Scene::Vec3d{0, 0, 3.5}));
    EXPECT_EQ(line.coordinate(), (Scene::Vec3d{0, 0, 1}));
    line.setLineLength(5e-5);  // degenerate: ignored
    EXPECT_EQ(component<Scene::LineDataComponent>(line.entity).length, 5.0);

    line.setLineLength(2.0);
    // The direction is stored as given, but the ends are placed along its unit vector. From the
    // midpoint (0, 0, 1) they lie 1 to either side in x; using the raw {2, 0, 0} would double the
    // length.
    line.setLineDirection({2, 0, 0});
    EXPECT_EQ(component<Scene::LineDataComponent>(line.entity).start, (Scene::Vec3d{-1, 0, 1}));
    EXPECT_EQ(component<Scene::LineDataComponent>(line.entity).end, (Scene::Vec3d{1, 0, 1}));
    EXPECT_EQ(component<Scene::LineDataComponent>(line.entity).direction, (Scene::Vec3d{2, 0, 0}));
    // The rotation carries the shape's z axis onto the line. Its third column, the image of z, is
    // therefore +x, and the first column, the image of x, is -z.
    const Scene::Mat4f& r = component<Scene::RotationMatrixComponent>(line.entity).value;
    EXPECT_EQ((std::array<float, 3>{r[0], r[1], r[2]}), (std::array<float, 3>{0, 0, -1}));
    EXPECT_EQ((std::array<float, 3>{r[8], r[9], r[10]}), (std::array<float, 3>{1, 0, 0}));

    // Moving the centre shifts both ends together, so length and direction survive.
    line.setLineCenter({1, 1, 1});
    EXPECT_EQ(component<Scene::LineDataComponent>(line.entity).start, (Scene::Vec3d{0, 1, 1}));
    EXPECT_EQ(component<Scene::LineDataComponent>(line.entity).length, 2.0);
    // Coincident endpoints are accepted, unlike a tiny length in setLineLength. The z scale in
    // element 10 drops to 0 and the line collapses.
    line.setLineEndpoints({0, 0, 0}, {0, 0, 0});
    EXPECT_EQ(component<Scene::ModelMatrixComponent>(line.entity).value[10], 0.0f);
}

TEST_F(ObjectEntitiesTest, LabelDefaultsAndClamps) {
    LabelHandle label = s->labelManager.create(0);
    EXPECT_EQ(label.name(), "Label 1");
    std::unique_lock lock(s->registryMutex);
    const auto& data = component<Scene::LabelDataComponent>(label.entity);
    EXPECT_EQ(data.text, "Label 1");
    EXPECT_EQ(data.font, "Roboto Bold");
    EXPECT_EQ(data.pivot, (Scene::Vec2f{0.5f, 0.5f}));
    EXPECT_EQ(data.sceneFontSize, 0.4f);
    EXPECT_EQ(data.pixelFontSize, 48.0f);
    EXPECT_EQ(label.rawColor(), (Scene::Color{0, 0, 0, 1}));
    EXPECT_EQ(label.coordinate(), (Scene::Vec3d{0.5, 0.5, 0}));

    // One row of the clamp table: pixel selects which of the two setters is called, in is the
    // requested size and out the size that must be stored.
    struct Clamp {
        bool pixel;
        float in, out;
    };
    // Pixel sizes are kept within 4 to 512 and scene sizes within 0.01 to 512; 1.5 lies inside and
    // passes unchanged. NaN compares false with both bounds, so a plain clamp could let it
    // through; it must end up at the lower bound.
    for (const Clamp& c : {Clamp{true, 2, 4}, Clamp{true, 1000, 512}, Clamp{true, NAN, 4}, Clamp{false, 0.001f, 0.01f},
                           Clamp{false, 600, 512}, Clamp{false, 1.5f, 1.5f}}) {
        if (c.pixel) {
            label.setLabelPixelFontSize(c.in);
            EXPECT_EQ(component<Scene::LabelDataComponent>(label.entity).pixelFontSize, c.out);
        } else {
            label.setLabelSceneFontSize(c.in);
            EXPECT_EQ(component<Scene::LabelDataComponent>(label.entity).sceneFontSize, c.out);
        }
    }
    label.setSpatialShift(Scene::Vec3d{0.1, 0, 0});
    EXPECT_EQ(component<Scene::SpatialShiftComponent>(label.entity).value, (Scene::Vec3d{0.1, 0, 0}));
    // A zero shift removes the component instead of storing zeros, so code that reads it must
    // first ask whether it exists. The two calls also cover the double and the float overload.
    label.setSpatialShift(Scene::Vec3f{0, 0, 0});
    EXPECT_FALSE(s->registry.contains<Scene::SpatialShiftComponent>(ecs::toEntity(label.entity)));
    label.setLabelText("Fe");
    EXPECT_EQ(component<Scene::LabelDataComponent>(label.entity).text, "Fe");
}

TEST_F(ObjectEntitiesTest, LabelReanchoring) {
    const AtomHandle atom = s->atomManager.create(26, {1, 2, 3}, "Fe1");
    LabelHandle attached = s->labelManager.create(0);
    // The parent gives the label an anchor, so the change of style below can take the atom's
    // position without any camera.
    EntityHandle(atom).addChild(attached);
    attached.setLabelStyle(1, true);
    {
        std::shared_lock lock(s->registryMutex);
        EXPECT_EQ(attached.coordinate(), (Scene::Vec3d{1, 2, 3}));
        EXPECT_EQ(component<Scene::UnionStyleComponent>(attached.entity).value, 1);
    }
    attached.setLabelStyle(2, true);  // between scene styles: no conversion
    // With the second argument false only the style changes. The coordinate keeps its numbers,
    // although style 0 reads them differently.
    attached.setLabelStyle(0, false);
    {
        std::shared_lock lock(s->registryMutex);
        EXPECT_EQ(attached.coordinate(), (Scene::Vec3d{1, 2, 3}));
        EXPECT_EQ(component<Scene::UnionStyleComponent>(attached.entity).value, 0);
    }

    // No view at all: the style changes, the coordinate stays finite and unchanged.
    LabelHandle loose = s->labelManager.create(0);
    loose.setLabelStyle(1, true);
    std::shared_lock lock(s->registryMutex);
    EXPECT_EQ(loose.coordinate(), (Scene::Vec3d{0.5, 0.5, 0}));
    EXPECT_EQ(component<Scene::UnionStyleComponent>(loose.entity).value, 1);
}

TEST_F(ObjectEntitiesTest, LabelReanchoringThroughTheActiveCamera) {
    const CameraHandle view = s->viewManager.create();
    {
        // A camera whose matrices halve scene coordinates on the way to clip space.
        std::unique_lock lock(s->registryMutex);
        auto& camera = component<Scene::CameraData>(view.entity);
        // Both matrices are pure scales, by 0.5 and by 2, and undo each other. That keeps the
        // expected coordinates simple enough to compare exactly.
        camera.modelViewProjection = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1};
        camera.inverseProjection = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    }
    LabelHandle label = s->labelManager.create(1);
    {
        std::unique_lock lock(s->registryMutex);
        label.setCoordinate({1, 1, 0});
    }
    // The scene point (1, 1, 0) is halved to clip (0.5, 0.5), then mapped from the range -1 to 1
    // onto 0 to 1. Screen y runs downwards, hence the subtraction from 1.
    label.setLabelStyle(0, true);
    {
        std::shared_lock lock(s->registryMutex);
        // Clip (0.5, 0.5) → screen (0.75, 1 − 0.75).
        EXPECT_EQ(label.coordinate(), (Scene::Vec3d{0.75, 0.25, 0}));
    }
    label.setLabelStyle(1, true);
    std::shared_lock lock(s->registryMutex);
    // Screen (0.75, 0.25) → clip (0.5, −0.5) → scene (1, −1).
    EXPECT_EQ(label.coordinate(), (Scene::Vec3d{1, -1, 0}));
}

TEST_F(ObjectEntitiesTest, VectorGeometryAndDefaults) {
    VectorHandle v = s->vectorManager.create({0, 0, 0}, {0, 0, 3});
    EXPECT_EQ(v.name(), "Vector 1");
    EXPECT_EQ(v.parent(), kNullEntity);
    EXPECT_TRUE(v.parentHandle().isNull());
    std::unique_lock lock(s->registryMutex);
    EXPECT_EQ(v.vectorLength(), 3.0f);
    EXPECT_EQ(component<Scene::NormalizedDirectionComponent>(v.entity).value, (Scene::Vec3f{0, 0, 1}));
    // The unrotated shape points along +z, so a vector in that direction needs no turn.
    EXPECT_EQ(component<Scene::RotationMatrixComponent>(v.entity).value, Scene::identityMat4f());
    EXPECT_EQ(v.vectorStyle(), 1);
    EXPECT_EQ(v.vectorColor(), (Scene::Color{0, 0, 1, 1}));
    EXPECT_EQ(v.width(), 0.07f);
    EXPECT_EQ(v.lengthScale(), 1.0f);
    EXPECT_EQ(v.headWidthScale(), 2.0f);
    EXPECT_EQ(v.headLengthScale(), 4.0f);
    // In style 1 the vector starts at its coordinate and ends one full direction further on.
    EXPECT_EQ(v.vectorEndpoints(), (std::pair<Scene::Vec3f, Scene::Vec3f>{{0, 0, 0}, {0, 0, 3}}));
    // A vector is created without a stored style; setting one stores it.
    v.setStyle(4);
    EXPECT_EQ(v.vectorStyle(), 4);
    // Style 4 centres the vector on its coordinate, so the length of 3 is split into 1.5 on either
    // side.
    EXPECT_EQ(v.vectorEndpoints(), (std::pair<Scene::Vec3f, Scene::Vec3f>{{0, 0, -1.5f}, {0, 0, 1.5f}}));
    // Exactly opposite to +z the cross product with the reference axis is zero and gives no axis
    // to turn about. The expected result is a half turn about x, which negates y and z.
    v.setDirection({0, 0, -2});
    EXPECT_EQ(component<Scene::RotationMatrixComponent>(v.entity).value,
              (Scene::Mat4f{1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}));
    // A zero direction cannot be normalised. Both endpoints must coincide, and the comparison
    // would also fail on NaN, which is not equal to itself.
    v.setDirection({0, 0, 0});
    EXPECT_EQ(v.vectorLength(), 0.0f);
    EXPECT_EQ(v.vectorEndpoints().first, v.vectorEndpoints().second);
}

TEST_F(ObjectEntitiesTest, PolyhedronDefaults) {
    PolyhedronHandle p = s->polyhedronManager.create();
    PolyhedronHandle q = s->polyhedronManager.create();
    EXPECT_EQ(p.name(), "Polyhedron 1");
    EXPECT_TRUE(p.hasFlatShading() && p.hasLighting());
    EXPECT_FALSE(p.hasParent());
    EXPECT_TRUE(s->polyhedronManager.isPolyhedron(p.entity));
    std::unique_lock lock(s->registryMutex);
    EXPECT_EQ(p.rawColor(), (Scene::Color{1, 1, 1, 1}));
    EXPECT_EQ(p.coordinate(), (Scene::Vec3d{0, 0, 0}));
    EXPECT_EQ(p.lineWidth(), 0.04f);
    EXPECT_EQ(p.lineColor(), (Scene::Color{0, 0, 0, 1}));
    // A width stored on p replaces the default for p alone; q shows that the default itself is
    // untouched.
    s->registry.emplace<Scene::LineWidthComponent>(ecs::toEntity(p.entity), 0.1f);
    EXPECT_EQ(p.lineWidth(), 0.1f);
    EXPECT_EQ(q.lineWidth(), 0.04f);
}

TEST_F(ObjectEntitiesTest, AxesAndLightsAreTheirOwnKinds) {
    AxesHandle axes = s->axesManager.create();
    LightHandle light = s->lightManager.create();
    EXPECT_EQ(axes.name(), "Reference Axes 1");
    EXPECT_TRUE(axes.isVisible() && axes.isSelectable() && axes.hasLighting());
    EXPECT_FALSE(light.isRenderable() || light.isSelectable() || light.hasLighting());
    EXPECT_TRUE(s->axesManager.isAxes(axes.entity));
    // The kind tests look at what an entity is, so a valid id of another kind is refused.
    EXPECT_FALSE(s->axesManager.isAxes(light.entity));
    EXPECT_FALSE(s->lightManager.isLight(axes.entity));
    std::shared_lock lock(s->registryMutex);
    const auto& rotations = component<Scene::AxesRotationsComponent>(axes.entity).rotations;
    // A quarter turn about x.
    EXPECT_EQ(rotations[1], (Scene::Mat3f{1, 0, 0, 0, 0, -1, 0, 1, 0}));
    EXPECT_EQ(component<Scene::AxesStyleComponent>(axes.entity).position2D, (Scene::Vec2f{0.875f, 0.135f}));
}

TEST_F(ObjectEntitiesTest, ViewCopyTakesTheCameraButNotTheDrawing) {
    const CameraHandle first = s->viewManager.create();
    {
        std::unique_lock lock(s->registryMutex);
        auto& camera = component<Scene::CameraData>(first.entity);
        // These values differ from those of a new camera, whose position is {0, 0, 25}, so a copy
        // that merely fell back to defaults would be noticed.
        camera.position = {1, 2, 30};
        camera.fieldOfView = 45;
        camera.projectionType = 1;
        auto& drawing = component<Scene::CameraOSDDrawingComponent>(first.entity);
        drawing.points.push_back({0.5f, 0.5f, 2.0f, 0xFF00FF00u});
        drawing.lineWidth = 7;
    }
    const CameraHandle copy = s->viewManager.createCopy(first.entity);
    EXPECT_EQ(copy.name(), "View 2");
    // Copying a view does not switch to it: the source stays the active one.
    EXPECT_FALSE(copy.isActive());
    EXPECT_TRUE(first.isActive());
    std::shared_lock lock(s->registryMutex);
    auto& a = component<Scene::CameraData>(first.entity);
    auto& b = component<Scene::CameraData>(copy.entity);
    EXPECT_EQ(b.position, a.position);
    EXPECT_EQ(b.fieldOfView, 45.0f);
    EXPECT_EQ(b.projectionType, 1u);
    // Both cameras need a mutex of their own; a copied reference would make the two views lock
    // each other out.
    EXPECT_NE(&b.cameraMutex.get(), &a.cameraMutex.get());
    // The drawn points stay behind while the drawing settings, such as the line width, come along.
    EXPECT_TRUE(component<Scene::CameraOSDDrawingComponent>(copy.entity).points.empty());
    EXPECT_EQ(component<Scene::CameraOSDDrawingComponent>(copy.entity).lineWidth, 7.0f);
    lock.unlock();
    // Without a source the call still creates a view, filled with the defaults. The lock is
    // released around it, as for the other creations.
    const CameraHandle fromNothing = s->viewManager.createCopy(kNullEntity);
    lock.lock();
    EXPECT_EQ(component<Scene::CameraData>(fromNothing.entity).position, (Scene::Vec3f{0, 0, 25}));
    EXPECT_EQ(component<Scene::CameraOSDDrawingComponent>(fromNothing.entity).lineColor, 0xFF0000FFu);
}

}  // namespace
