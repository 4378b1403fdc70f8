/*
 * Resets a camera on structures of different content and checks which part of the content decides
 * the view. A boxed crystal without surfaces is viewed along a lattice direction, a surface grid
 * along its shortest side, and other atoms along their principal axes. Tests fill a structure,
 * call run(), and read the outcome from the columns of the rotation matrix, which are model
 * directions as seen on screen. Principal axes have no preferred sign, so those checks compare
 * absolute values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <numbers>

#include "scene/RegistryIds.h"
#include "scene/SceneTestSupport.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/camera/CameraReset.h"
#include "scene/camera/CameraTestSupport.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/SurfaceComponents.h"

using cameratest::columnOf;
using cameratest::near;
using Scene::operator+;
using Scene::operator-;
using Scene::operator*;
using Scene::Vec3d;
using Scene::Vec3f;

namespace {

// A plain struct instead of a fixture, so that loops can start each case with an empty structure.
// The camera is created from the structure and must stay declared after it.
struct Reset {
    std::unique_ptr<Structure> s = scenetest::emptyStructure(&scenetest::elementCallbacks());
    CameraHandle camera = s->viewManager.create();

    // The tests only create cells, atoms and surfaces, so the structure is brought up to date
    // before the reset reads it. Returns whether the reset accepted the entity.
    bool run() {
        updateStructure(*s);
        return ResetCamera(camera.entity).execute(*s);
    }
    // The model direction that faces the viewer, and the ones that point right and up.
    Vec3f towardsViewer() { return columnOf(camera.rotationMatrix(), 2); }
    Vec3f right() { return columnOf(camera.rotationMatrix(), 0); }
    Vec3f cellAxis(int j) {
        // The matrix is stored by columns, and column j is cell axis j in Cartesian coordinates.
        const auto& m = s->unitCellContext()->orthogonalisationF;
        return Scene::normalizedOrUnchanged(Vec3f{m[3 * j], m[3 * j + 1], m[3 * j + 2]});
    }
};

TEST(CameraResetTest, CrystalsLookAlongTheAxisTheirLatticeSuggests) {
    struct Case {
        const char* name;
        std::int16_t code;
        double a, b, c, alpha, beta, gamma;
        Vec3f fractionalView;  // the lattice direction that should face the viewer
        int horizontal;        // the cell axis that should point right
    };
    // In the monoclinic cases the shorter of a and b faces the viewer and the other lies
    // horizontal: a = 5, b = 7 gives view a and horizontal axis 1. A rhombohedral cell is seen
    // along its body diagonal, but at 90 degrees, where it is a cube, along c.
    const Case cases[] = {
        {"monoclinic, a shortest", 1401, 5, 7, 9, 90, 105, 90, {1, 0, 0}, 1},
        {"monoclinic, b shortest", 1401, 7, 5, 9, 90, 105, 90, {0, 1, 0}, 0},
        {"a = b: a wins", 1401, 6, 6, 9, 90, 105, 90, {1, 0, 0}, 1},
        {"rhombohedral, 80 degrees", 16601, 6, 6, 6, 80, 80, 80, {1, 1, 1}, 0},
        {"rhombohedral setting at 90 degrees", 16601, 6, 6, 6, 90, 90, 90, {0, 0, 1}, 0},
        {"hexagonal", 19401, 3, 3, 5, 90, 90, 120, {0, 0, 1}, 0},
    };
    for (const Case& c : cases) {
        Reset r;
        scenetest::setCell(*r.s, c.a, c.b, c.c, c.alpha, c.beta, c.gamma, c.code);
        r.s->boxManager.create();
        ASSERT_TRUE(r.run()) << c.name;
        const auto& m = r.s->unitCellContext()->orthogonalisationF;
        const Vec3f view = Scene::multiply(m, c.fractionalView);
        EXPECT_TRUE(near(r.towardsViewer(), Scene::normalizedOrUnchanged(view), 1e-5f)) << c.name;
        EXPECT_TRUE(near(r.camera.data()->modelViewDirection, Scene::normalizedOrUnchanged(view), 1e-4f)) << c.name;
        // The horizontal axis points right once made perpendicular to the view.
        const Vec3f h = r.cellAxis(c.horizontal);
        // Subtracting the part of the axis along the view leaves its on-screen direction. It
        // matters for the 80 degree cell, whose a axis is not perpendicular to the body diagonal.
        const Vec3f expectedRight =
            Scene::normalizedOrUnchanged(h - r.towardsViewer() * Scene::dot(h, r.towardsViewer()));
        EXPECT_TRUE(near(r.right(), expectedRight, 1e-5f)) << c.name;
        // Looking at the cell centre, framed by the box.
        const Vec3f centre = r.camera.lookAt();
        EXPECT_TRUE(near(centre, r.camera.rotationCenter(), 1e-6f)) << c.name;
        // Half the sum of the three cell axes. The matrix is upper triangular, so y has two terms
        // and z only one.
        EXPECT_TRUE(near(centre, Vec3f{(m[0] + m[3] + m[6]) / 2, (m[4] + m[7]) / 2, m[8] / 2}, 1e-5f)) << c.name;
        EXPECT_GT(r.camera.position()[2], centre[2] + 1.0f) << c.name;
    }
}

TEST(CameraResetTest, CubicCellKeepsTheIdentityAndAtomsMoveTheCentre) {
    Reset inside;
    scenetest::setCell(*inside.s, 4, 4, 4, 90, 90, 90, 22101);
    inside.s->boxManager.create();
    // The second atom lies at fractional x = 4.02 / 4 = 1.005, so it counts as inside and the
    // centre stays that of the cell.
    inside.s->atomManager.create(6, {1.0, 1.0, 1.0}, "C1");
    inside.s->atomManager.create(6, {4.02, 2.0, 3.0}, "C2");  // within 0.01 of the cell
    ASSERT_TRUE(inside.run());
    EXPECT_EQ(inside.camera.rotationMatrix(), Scene::identityMat4f());
    EXPECT_TRUE(near(inside.camera.lookAt(), Vec3f{2, 2, 2}, 1e-5f));

    Reset outside;
    scenetest::setCell(*outside.s, 4, 4, 4, 90, 90, 90, 22101);
    outside.s->boxManager.create();
    outside.s->atomManager.create(6, {0.0, 0.0, 0.0}, "C1");
    outside.s->atomManager.create(6, {4.8, 2.0, 2.0}, "C2");  // fractional x = 1.2
    ASSERT_TRUE(outside.run());
    // An atom clearly outside the cell moves the centre to the middle of the atoms: 4.8 / 2 = 2.4
    // and 2 / 2 = 1.
    EXPECT_TRUE(near(outside.camera.lookAt(), Vec3f{2.4f, 1.0f, 1.0f}, 1e-5f));
}

TEST(CameraResetTest, WithoutBoxOrWithSurfacePeriodicStructuresUsePrincipalAxes) {
    for (bool withSurface : {false, true}) {
        Reset r;
        scenetest::setCell(*r.s, 5, 7, 9, 90, 105, 90, 1401);
        if (withSurface) {
            // Any surface counts, shown or not; a hidden one does not orient the view.
            r.s->boxManager.create();
            r.s->surfaceManager.create().setVisible(false);
        }
        // A planar molecule in the xz plane, longest along z.
        for (const Vec3d& p : {Vec3d{0, 0, -3}, Vec3d{0, 0, 3}, Vec3d{1, 0, 0}, Vec3d{-1, 0, 0}}) {
            // The plane's normal is y, so that is the expected view. Had the cell decided, its
            // shorter a axis would face the viewer and the y component would be 0.
            r.s->atomManager.create(6, p, "C");
        }
        ASSERT_TRUE(r.run());
        EXPECT_NEAR(std::fabs(r.towardsViewer()[1]), 1.0f, 1e-5f) << withSurface;
    }
}

TEST(CameraResetTest, PlanarMoleculeSnapsToTheAxesWhenClose) {
    struct Case {
        const char* name;
        float tiltDegrees;  // the molecule turned about z
        bool snapped;
    };
    // The limit for snapping lies between 8 and 20 degrees. At 8 degrees an unsnapped view would
    // give cos 8 = 0.9903, well outside the tolerance; at 20 the true axis is kept, with cos 20 =
    // 0.9397.
    for (const Case& c :
         {Case{"aligned", 0, true}, Case{"8 degrees off", 8, true}, Case{"20 degrees off", 20, false}}) {
        Reset r;
        const double t = c.tiltDegrees * std::numbers::pi / 180.0;
        // In the xy plane, longest along (cos t, sin t).
        for (const auto& [along, across] : {std::pair{-3.0, 0.0}, {3.0, 0.0}, {0.0, 1.0}, {0.0, -1.0}}) {
            // Turns the point (along, across) about z by the tilt, which keeps the molecule flat
            // and its normal on z.
            r.s->atomManager.create(
                6, {along * std::cos(t) - across * std::sin(t), along * std::sin(t) + across * std::cos(t), 0.0}, "C");
        }
        ASSERT_TRUE(r.run()) << c.name;
        EXPECT_NEAR(std::fabs(r.towardsViewer()[2]), 1.0f, 1e-5f) << c.name;
        const Vec3f right = r.right();
        if (c.snapped) {
            EXPECT_NEAR(std::fabs(right[0]), 1.0f, 1e-5f) << c.name;
        } else {
            EXPECT_NEAR(std::fabs(right[0]), std::cos(t), 1e-4f) << c.name;
        }
    }
}

TEST(CameraResetTest, EmptyStructureLooksAtTheOriginAndNonViewsAreRefused) {
    Reset r;
    const std::uint32_t atom = r.s->atomManager.create(6, {1, 1, 1}, "C").entity;
    // An atom's entity carries no camera, so the command reports failure.
    EXPECT_FALSE(ResetCamera(atom).execute(*r.s));
    Reset empty;
    ASSERT_TRUE(empty.run());
    EXPECT_EQ(empty.camera.lookAt(), (Vec3f{0, 0, 0}));
    EXPECT_EQ(empty.camera.position(), (Vec3f{0, 0, 10}));  // nothing to frame
    EXPECT_EQ(empty.camera.rotationMatrix(), Scene::identityMat4f());
}

TEST(CameraResetTest, SurfaceGridDecidesTheOrientation) {
    Reset r;
    SurfaceHandle surface = r.s->surfaceManager.create();
    {
        // The lock ends with this block, before run() works on the same structure.
        std::unique_lock lock(r.s->registryMutex);
        // Only the grid size is set, with no atoms or cell present, so orientation and centre must
        // both come from it. The centre is half the size: (10, 20, 2.5).
        r.s->registry.emplaceOrReplace<Scene::SurfaceGridSizeComponent>(toEntity(surface.entity),
                                                                        std::array<std::uint32_t, 3>{20, 40, 5});
    }
    ASSERT_TRUE(r.run());
    // Along the shortest grid axis (z), the longest (y) horizontal.
    EXPECT_NEAR(std::fabs(r.towardsViewer()[2]), 1.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(r.right()[1]), 1.0f, 1e-5f);
    EXPECT_TRUE(near(r.camera.lookAt(), Vec3f{10, 20, 2.5f}, 1e-4f));
}

}  // namespace
