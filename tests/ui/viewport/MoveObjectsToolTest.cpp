/*
 * Drives the object-moving tool with synthetic mouse drags and checks where atoms and reference
 * axes end up, which undo steps and cursors are raised, and when symmetry blocks a move. A test
 * fills the harness's structure and brings it up to date, sets the hovered entity, then sends
 * press, moves and release. Results come from the registry, read under a lock, and from the lists
 * the window has recorded. A fixed camera turns pixel distances into simple Å values.
 */
#include "EditToolHarness.h"

#include "scene/components/AtomComponents.h"
#include "scene/components/CameraData.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"
#include "scene/reference/UnitCell.h"
#include "scene/reference/UnitCellAtoms.h"
#include "ui/viewport/MoveObjectsTool.h"
#include "ui/viewport/SelectionTools.h"

#include <gtest/gtest.h>

#include <mutex>
#include <shared_mutex>

namespace {

using edittest::EditToolHarness;
using Scene::Vec3d;

void expectNear(const Vec3d& actual, const Vec3d& expected, const char* what) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-6) << what << " component " << i;
}

class MoveObjectsToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both slots answer the left button, so the inspect click in slot 1 can take a release
        // that the move tool in slot 0 has declined.
        h.install<MoveObjectsTool>(0);
        h.install<InspectClickTool>(1);
        // One pixel is 0.01 Å across and up; the camera looks down -z with x right, y up.
        const std::uint32_t camera = h.structure->cameraManager.activeCamera();
        ASSERT_TRUE(h.structure->viewManager.isView(camera));
        CameraHandle(h.structure.get(), camera).modifyCameraData([](Scene::CameraData& data) {
            data.rotationMatrix = Scene::identityMat4f();
            // The full width is 2 * 5 Å over 1000 pixels, hence 0.01 Å per pixel; changing any of
            // these numbers changes the distances expected below.
            data.halfWidth = 5.0f;
            data.halfHeight = 5.0f;
            data.viewportSize = {1000, 1000};
        });
    }

    // The value is copied out under the shared lock, so it can be compared after the lock is gone.
    // Call this without holding registryMutex.
    Vec3d fractional(std::uint32_t atom) {
        std::shared_lock lock(h.structure->registryMutex);
        return h.structure->registry.get<Scene::FractionalCoordinateComponent>(toEntity(atom)).value;
    }
    Vec3d cartesian(std::uint32_t atom) {
        std::shared_lock lock(h.structure->registryMutex);
        return h.structure->registry.get<Scene::CoordinateComponent>(toEntity(atom)).value;
    }
    // A drag from (100, 100) that starts with a 5-pixel step along x, then goes by (dx, dy).
    bool dragBy(std::uint32_t grabbed, double dx, double dy) {
        // The tool grabs what is hovered, so the entity is set before the press. The 5-pixel step
        // starts the drag but does not count as movement: dx = 50 moves an atom by 0.5 Å, not
        // 0.55.
        h.hoverEntity(grabbed);
        return h.drag({{100, 100}, {105, 100}, {105 + dx, 100 + dy}});
    }

    EditToolHarness h;
};

TEST_F(MoveObjectsToolTest, AFreeAtomFollowsTheMouseAndTheDragIsOneUndoStep) {
    const std::uint32_t atom = h.atom({1, 2, 3});
    const std::uint32_t other = h.atom({2.5, 2, 3});
    h.bond(atom, other);
    h.settle();
    h.window.clear();
    EXPECT_TRUE(dragBy(atom, 50, -30)) << "a finished drag stops the chain";
    // Screen y grows downwards, so dy = -30 raises y by 0.3 Å, while z lies along the view and
    // stays.
    expectNear(cartesian(atom), {1.5, 2.3, 3}, "right and up on the screen");
    expectNear(cartesian(other), {2.5, 2, 3}, "only the grabbed atom moves");
    EXPECT_EQ(h.window.snapshots, std::vector<std::uint16_t>{0});
    EXPECT_EQ(h.window.cursors, (std::vector<std::int32_t>{0, 17, 18, 0})) << "arrow, open hand, closed hand, arrow";
    EXPECT_EQ(h.structure->sceneContext()->modified, 1);
    EXPECT_TRUE(h.input->capturedButtons.empty());
}

TEST_F(MoveObjectsToolTest, PressingEmptySpaceStartsNoDragAndTheClickInspects) {
    const std::uint32_t atom = h.atom({1, 2, 3});
    h.hoverEntity(0xFFFFFFFFu);
    EXPECT_TRUE(h.drag({{100, 100}, {110, 100}, {150, 100}})) << "the inspect click takes the release";
    h.settle();
    EXPECT_EQ(h.window.inspected, std::vector<std::uint32_t>{0xFFFFFFFFu});
    expectNear(cartesian(atom), {1, 2, 3}, "untouched");
    EXPECT_TRUE(h.window.snapshots.empty());
}

TEST_F(MoveObjectsToolTest, WithASelectionOnlySelectedObjectsAreGrabbed) {
    const std::uint32_t a = h.atom({0, 0, 0});
    const std::uint32_t b = h.atom({5, 0, 0});
    const std::uint32_t c = h.atom({9, 0, 0});
    h.structure->selection.setSelected(a, true);
    h.structure->selection.setSelected(b, true);
    h.settle();
    EXPECT_TRUE(isMovableUnderSelection(*h.structure, a));
    EXPECT_FALSE(isMovableUnderSelection(*h.structure, c));

    // With c hovered, the selected atoms must stay put as well: had this drag moved a, the check
    // after the next one would find 1.0 instead of 0.5.
    dragBy(c, 50, 0);
    expectNear(cartesian(c), {9, 0, 0}, "an unselected object is not grabbed");
    dragBy(b, 50, 0);
    expectNear(cartesian(a), {0.5, 0, 0}, "the whole selection moves");
    expectNear(cartesian(b), {5.5, 0, 0}, "the whole selection moves");
    expectNear(cartesian(c), {9, 0, 0}, "the rest stays");
}

TEST_F(MoveObjectsToolTest, AnAtomOnXZeroZeroMovesAlongAOnly) {
    *h.structure->unitCellContext() = Scene::UnitCellContext(1600, 5.0, 6.0, 7.0, 90, 90, 90);  // P222
    // On the 5 Å axis, x = 1.0 Å is the fraction 0.2 set below, so both coordinate forms agree.
    const std::uint32_t atom = h.atom({1.0, 0, 0});
    {
        std::unique_lock lock(h.structure->registryMutex);
        AtomHandle(h.structure.get(), atom).setFractionalCoordinate({0.2, 0, 0});
    }
    ASSERT_TRUE(finalizeAsymmetricUnit(*h.structure));
    ASSERT_TRUE(generateUnitCellAtoms(*h.structure));
    updateStructure(*h.structure);

    // The atom lies on a two-fold axis along a, so the 0.4 Å along y is refused, yet the drag
    // itself is still taken.
    EXPECT_TRUE(dragBy(atom, 0, -40));
    expectNear(fractional(atom), {0.2, 0, 0}, "perpendicular to a nothing moves");
    EXPECT_EQ(h.window.messages,
              std::vector<std::string>{"Move Objects: atom movement is restricted due to symmetry"});
    EXPECT_TRUE(h.window.snapshots.empty()) << "a drag that moved nothing is no undo step";

    h.window.clear();
    // The y part is dropped and the x part kept: 0.5 / 5 adds 0.1 to the fraction 0.2, and 0.3 * 5
    // gives the Cartesian 1.5.
    EXPECT_TRUE(dragBy(atom, 50, -40));
    expectNear(fractional(atom), {0.3, 0, 0}, "0.5 Å along a");
    expectNear(cartesian(atom), {1.5, 0, 0}, "the Cartesian coordinate follows");
    EXPECT_EQ(h.window.snapshots, std::vector<std::uint16_t>{0});
}

TEST_F(MoveObjectsToolTest, TwoCopiesOfOneSiteCannotBeMovedTogether) {
    *h.structure->unitCellContext() = Scene::UnitCellContext(1400, 5.0, 6.0, 7.0, 90, 90, 90);  // P2_1/c
    std::vector<std::uint32_t> copies;
    // The second position is the first one inverted and shifted by a cell (1 - 0.1 = 0.9, 1 - 0.2
    // = 0.8, 1 - 0.3 = 0.7), so in this centrosymmetric group both are one site.
    for (const Vec3d& f : {Vec3d{0.1, 0.2, 0.3}, Vec3d{0.9, 0.8, 0.7}}) {
        const std::uint32_t atom = h.atom({0, 0, 0});
        std::unique_lock lock(h.structure->registryMutex);
        AtomHandle handle(h.structure.get(), atom);
        handle.setFractionalCoordinate(f);
        handle.setCoordinate(h.structure->unitCellContext()->fractionalToCartesian(f));
        copies.push_back(atom);
    }
    ASSERT_TRUE(finalizeAsymmetricUnit(*h.structure));
    ASSERT_TRUE(generateUnitCellAtoms(*h.structure));
    for (std::uint32_t atom : copies) h.structure->selection.setSelected(atom, true);
    updateStructure(*h.structure);
    const Vec3d before = fractional(copies[0]);

    dragBy(copies[0], 50, 0);
    EXPECT_EQ(h.window.messages.front(), "Move Objects: symmetry-equivalent atoms are not independently movable.");
    expectNear(fractional(copies[0]), before, "nothing moves");
    EXPECT_TRUE(h.window.snapshots.empty());
}

TEST_F(MoveObjectsToolTest, ReferenceAxesStopAtTheViewportEdge) {
    const std::uint32_t axes = h.structure->axesManager.create().entity;
    h.settle();
    // 2000 pixels is twice the viewport's width, more than enough to cross the right edge, where
    // the stored x position is held at 1.
    dragBy(axes, 2000, 0);
    std::shared_lock lock(h.structure->registryMutex);
    const auto& style = h.structure->registry.get<Scene::AxesStyleComponent>(toEntity(axes));
    EXPECT_FLOAT_EQ(style.position2D[0], 1.0f);
}

}  // namespace
