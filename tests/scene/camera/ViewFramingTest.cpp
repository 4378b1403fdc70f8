/*
 * Checks the command that moves a view's camera so that the visible content fills the picture up
 * to a border. Each test fills a structure, brings it up to date, runs FitView and reads the
 * camera position or projects points through the new matrices. A running scene rotation serves as
 * a marker: whether it was stopped shows how far a refused or idle command got. Both projections
 * are covered where the result should not depend on them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <shared_mutex>

#include "scene/RegistryIds.h"
#include "scene/SceneTestSupport.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/camera/CameraTestSupport.h"
#include "scene/camera/ViewFraming.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"

using cameratest::near;
using Scene::operator+;
using Scene::operator-;
using Scene::operator*;
using Scene::CameraData;
using Scene::Vec3d;
using Scene::Vec3f;

namespace {

class ViewFramingTest : public ::testing::Test {
protected:
    // Declared before the camera, which is created from this structure's view manager.
    std::unique_ptr<Structure> s = scenetest::emptyStructure(&scenetest::elementCallbacks());
    CameraHandle camera = s->viewManager.create();

    void SetUp() override { camera.update(); }

    std::uint32_t addAtom(const Vec3d& p) { return s->atomManager.create(6, p, "C").entity; }
    // Any speed other than 0 will do; it is there so a test can see whether the command cleared
    // it.
    void setRotating() { s->sceneRotation()->speed = {10, 0, 0}; }
    bool rotating() { return s->sceneRotation()->speed[0] != 0.0f; }
    float distanceFromOrigin() {
        const Vec3f p = camera.position();
        return std::sqrt(Scene::dot(p, p));
    }
    // The structure is updated before the command runs, so atoms, bonds and visibility set by the
    // test are taken into account. The result is the command's own success flag.
    bool fit(float border, std::uint8_t mode) {
        updateStructure(*s);
        return FitView(camera.entity, border, mode).execute(*s);
    }
};

TEST_F(ViewFramingTest, BorderMustLieWithinZeroToPointFour) {
    struct Case {
        const char* name;
        float border;
        bool accepted;
    };
    const Case cases[] = {
        {"upper edge", 0.4f, true}, {"just above", 0.41f, false}, {"below zero", -0.01f, false}, {"zero", 0.0f, true}};
    addAtom({-3, 0, 0});
    addAtom({3, 0, 0});
    for (const Case& c : cases) {
        // Every row starts from the same place with the rotation on, since an accepted fit changes
        // both.
        camera.setPositionAndUpdate({0, 0, 25});
        setRotating();
        EXPECT_EQ(fit(c.border, 1), c.accepted) << c.name;
        // A refused border changes nothing, not even the rotation.
        EXPECT_EQ(rotating(), !c.accepted) << c.name;
        EXPECT_EQ(camera.position()[2] == 25.0f, !c.accepted) << c.name;
    }
}

TEST_F(ViewFramingTest, ModeZeroAndNonViewsChangeNothing) {
    const std::uint32_t atom = addAtom({0, 0, 0});
    setRotating();
    // Mode 0 succeeds without doing anything, whereas an entity that is not a view is a failure.
    // Neither gets as far as stopping the rotation.
    EXPECT_TRUE(fit(0.1f, 0));
    EXPECT_TRUE(rotating());
    EXPECT_FALSE(FitView(atom, 0.1f, 1).execute(*s));
    EXPECT_TRUE(rotating());
    EXPECT_EQ(camera.position(), (Vec3f{0, 0, 25}));
}

TEST_F(ViewFramingTest, NothingVisibleIsRefusedInBothProjections) {
    for (std::uint32_t projection : {0u, 1u}) {
        camera.setProjectionType(projection);
        camera.update();
        setRotating();
        EXPECT_FALSE(fit(0.1f, 1)) << projection;
        // Unlike a bad border or a wrong entity, an empty picture is found after the rotation has
        // been stopped: the command fails and the camera stays, but the turning has ended.
        EXPECT_FALSE(rotating()) << projection;
        EXPECT_EQ(camera.position(), (Vec3f{0, 0, 25})) << projection;
    }
}

TEST_F(ViewFramingTest, LoneAtomEndsTenUnitsAway) {
    addAtom({0, 0, 0});
    for (std::uint32_t projection : {0u, 1u}) {
        camera.setProjectionType(projection);
        camera.setPositionAndUpdate({0, 0, 25});
        EXPECT_TRUE(fit(0.1f, 1)) << projection;
        // A single point has no extent to fit, so the camera ends at a fixed distance of 10 in
        // place of moving right up to it.
        EXPECT_NEAR(distanceFromOrigin(), 10.0f, 1e-4f) << projection;
        EXPECT_NEAR(camera.data()->distance, 10.0f, 1e-4f) << projection;
    }
}

TEST_F(ViewFramingTest, FitModesTwoAndThreeOnlyZoomOutOrIn) {
    struct Case {
        const char* name;
        double halfSpan;  // atoms at ±halfSpan on x
        std::uint8_t mode;
        bool moves;
    };
    // Mode 2 may only move back and mode 3 only closer. A default CameraData shows about 11.9 to
    // each side at distance 25, so atoms at ±1 leave room and atoms at ±60 stick out. A fit that
    // the mode forbids still counts as success.
    const Case cases[] = {
        {"room to spare, zoom out only", 1.0, 2, false},
        {"room to spare, zoom in only", 1.0, 3, true},
        {"sticks out, zoom in only", 60.0, 3, false},
        {"sticks out, zoom out only", 60.0, 2, true},
        {"unknown mode computes but never moves", 60.0, 9, false},
    };
    for (const Case& c : cases) {
        // A structure of its own for each row, otherwise the atoms of earlier rows would widen the
        // content.
        auto structure = scenetest::emptyStructure(&scenetest::elementCallbacks());
        CameraHandle view = structure->viewManager.create();
        view.update();
        structure->atomManager.create(6, {-c.halfSpan, 0, 0}, "C1");
        structure->atomManager.create(6, {c.halfSpan, 0, 0}, "C2");
        updateStructure(*structure);
        EXPECT_TRUE(FitView(view.entity, 0.1f, c.mode).execute(*structure)) << c.name;
        EXPECT_EQ(view.position()[2] != 25.0f, c.moves) << c.name;
    }
}

TEST_F(ViewFramingTest, FractionalBoxFramesTheUnitCellExactly) {
    scenetest::setCell(*s, 4, 5, 6, 90, 90, 90);
    s->boxManager.create();  // style 0, origin 0, lengths 1: the unit cell
    const Vec3f centre{2, 2.5f, 3};
    for (std::uint32_t projection : {0u, 1u}) {
        camera.setProjectionType(projection);
        camera.setLookAt(centre);
        camera.setRotationCenter(centre);
        camera.setPosition(centre + Vec3f{0, 0, 40});
        camera.update();
        camera.rotate(25.0f, {1, 1, 0});
        ASSERT_TRUE(fit(0.2f, 1)) << projection;
        const Scene::Mat4f mvp = camera.modelViewProjectionMatrix();
        float reach = 0.0f;
        for (int i = 0; i < 8; ++i) {
            const Scene::Vec4f clip =
                Scene::transform(mvp, {4.0f * (i & 1), 5.0f * ((i >> 1) & 1), 6.0f * ((i >> 2) & 1), 1.0f});
            // Perspective needs the division by w to reach picture coordinates; in the
            // orthographic case w is 1.
            const float w = projection == 1 ? clip[3] : 1.0f;
            reach = std::max({reach, std::fabs(clip[0] / w), std::fabs(clip[1] / w)});
        }
        // The picture runs from -1 to 1, so a border of 0.2 leaves 1 - 0.2 = 0.8 for the outermost
        // corner.
        EXPECT_NEAR(reach, 0.8f, 1e-3f) << projection;
    }
}

TEST_F(ViewFramingTest, BondsToHiddenAtomsAddBothEnds) {
    // This local hides the near() helper for the rest of the test.
    const std::uint32_t near = addAtom({0, 0, 0});
    const std::uint32_t far = addAtom({0, 30, 0});
    s->bondManager.create(near, far, 1, BondCreateMode::Plain);
    // With the far atom hidden, the bond is what brings y = 30 into the content. The visible atom
    // alone would put the camera 10 away, showing about 10 * tan(15°) = 2.7 above the centre.
    EntityHandle(s.get(), far).setVisible(false);
    ASSERT_TRUE(fit(0.1f, 1));
    // The hidden end is framed: the camera stays far enough back to show y = 30.
    const Scene::Vec4f clip = Scene::transform(camera.modelViewProjectionMatrix(), {0, 30, 0, 1});
    // Border 0.1 leaves 0.9, so the hidden end sits right on the edge of the allowed area.
    EXPECT_NEAR(std::fabs(clip[1] / clip[3]), 0.9f, 1e-3f);
}

}  // namespace
