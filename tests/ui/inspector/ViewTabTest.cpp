/*
 * Edits a view's camera through the functions behind the inspector's view rows and reads the
 * result back from the stored camera data. The first two tests call those functions on rows of a
 * tab they bind themselves, without calling frame(). The last one goes through the inspector
 * layer, where an edit made between two frames is committed, recorded for undo and redrawn by the
 * next frame.
 */
#include "TabFixture.h"

#include "scene/EntityHandle.h"
#include "ui/inspector/ViewRules.h"

#include <gtest/gtest.h>

#include <cmath>

using tabtest::InspectorWindowFixture;
using tabtest::rowOf;

namespace {

// The InspectorWindowFixture base is constructed first, so structure exists when this constructor
// creates the view in it. The tab is bound last, after the camera and the structure have been
// updated.
struct ViewTabTest : ::testing::Test, InspectorWindowFixture {
    ViewTabTest() {
        view = structure->viewManager.create().entity;
        CameraHandle(structure.get(), view).update();
        updateStructure(*structure);
        tab.setEntity(*structure, view);
    }
    CameraHandle camera() { return CameraHandle(structure.get(), view); }
    PropertyRow& row(const char* id) { return rowOf(tab, id); }

    ViewEntityTab tab;
    std::uint32_t view = kNullEntity;
};

// The factor pi/360 halves the angle and turns degrees into radians in one step: a stored 45
// becomes 22.5 degrees, whose tangent is about 0.414.
float visibleHalfHeight(CameraHandle c) {
    const auto [distance, fov] = c.read<std::pair<float, float>>(
        [](const Scene::CameraData& d) { return std::pair{d.distance, d.fieldOfView}; });
    return distance * std::tan(fov * 3.14159265f / 360.0f);
}

TEST_F(ViewTabTest, TheFieldOfViewKeepsTheVisibleHeightAndIsLimited) {
    EXPECT_EQ(camera().outlineWidth(), 0u);
    EXPECT_EQ(colorFilterName(static_cast<std::int32_t>(camera().colorFilter())), "Normal Vision");
    chooseProjection(row("objProjection"), *structure, view, 1);
    EXPECT_TRUE(camera().isPerspective());
    EXPECT_FLOAT_EQ(2.0f * camera().fieldOfView(), 60.0f) << "the slider shows twice the stored angle";
    const float before = visibleHalfHeight(camera());
    const float distanceBefore = camera().read<float>([](const Scene::CameraData& d) { return d.distance; });
    // The stored angle goes from 30 to 45, so tan(a/2) rises from 0.268 to 0.414 and the distance
    // has to shrink to about 0.65 of its old value.
    changeFieldOfView(row("objFOV"), *structure, view, 90.0f);
    EXPECT_FLOAT_EQ(camera().fieldOfView(), 45.0f);
    EXPECT_NEAR(visibleHalfHeight(camera()), before, 1e-3f) << "d·tan(a/2) stays";
    EXPECT_LT(camera().read<float>([](const Scene::CameraData& d) { return d.distance; }), distanceBefore)
        << "the camera moved closer";
    // 200 on the slider would store 100; the limit holds the stored angle at 90.
    changeFieldOfView(row("objFOV"), *structure, view, 200.0f);
    EXPECT_FLOAT_EQ(camera().fieldOfView(), 90.0f);
    EXPECT_TRUE(row("objFOV").modified);
}

TEST_F(ViewTabTest, PositionAspectAndFilterEdits) {
    const Scene::Vec3f lookAt = camera().lookAt(), centre = camera().rotationCenter(), at = camera().position();
    // The look-at point and the rotation centre take the same shift of 1 in x; moving the position
    // alone would turn the view.
    changeViewPosition(row("objPosition"), *structure, view, {at[0] + 1.0f, at[1], at[2]});
    EXPECT_FLOAT_EQ(camera().lookAt()[0], lookAt[0] + 1.0f);
    EXPECT_FLOAT_EQ(camera().rotationCenter()[0], centre[0] + 1.0f);
    EXPECT_FLOAT_EQ(camera().position()[0], at[0] + 1.0f);
    // The undo goes back as an edit would: the view keeps its direction.
    static_cast<ValuePropertyRow<Scene::Vec3f>&>(row("objPosition")).revert(*structure, view);
    EXPECT_FLOAT_EQ(camera().position()[0], at[0]);
    EXPECT_FLOAT_EQ(camera().lookAt()[0], lookAt[0]);

    camera().modifyCameraData([](Scene::CameraData& d) { d.viewportSize = {700, 1000}; });
    // The height of 1000 stays and the width follows from it: 1000 * 1.6 = 1600.
    commitAspectRatio(row("objAspect"), *structure, view, 16.0f / 10.0f);
    const auto size = camera().read<std::array<std::uint32_t, 2>>([](const Scene::CameraData& d) { return d.viewportSize; });
    EXPECT_EQ(size[0], 1600u);
    EXPECT_EQ(size[1], 1000u);
    EXPECT_FLOAT_EQ(camera().aspectRatio(), 1.6f);
    commitAspectRatio(row("objAspect"), *structure, view, 0.0f);
    EXPECT_FLOAT_EQ(camera().aspectRatio(), 1.6f) << "0 changes nothing";

    PropertyRow& filter = row("objCVD");
    chooseColorFilter(filter, *structure, view, 0);
    EXPECT_FALSE(filter.modified) << "the current entry changes nothing";
    chooseColorFilter(filter, *structure, view, 16);
    EXPECT_TRUE(filter.modified);
    EXPECT_EQ(colorFilterName(16), "Negative Colors");
    EXPECT_EQ(colorFilterName(12), "Normal Vision");
    changeOutlineWidth(row("objOutline"), *structure, view, -1);
    EXPECT_EQ(camera().outlineWidth(), 3u) << "taken as unsigned and limited";
    // The camera stores the inverse of gamma, and 0 has no finite inverse; the stored value
    // expected here is 1.
    changeGamma(row("objGamma"), *structure, view, 0.0f);
    EXPECT_FLOAT_EQ(camera().read<float>([](const Scene::CameraData& d) { return d.inverseGamma; }), 1.0f);
}

// An outline shows at the next recording: its commit in the frame of the edit asks for the
// redraw, and the edit is recorded as one undo entry that marks the document modified.
TEST_F(ViewTabTest, AnOutlineEditRedrawsInTheSameFrameAndIsRecorded) {
    layer->inspect(structure, view, InspectTarget::Entity);
    frame();
    ASSERT_EQ(layer->lastPage, InspectorPage::View);
    EXPECT_FALSE(rowOf(layer->viewTab, "objFOV").visible) << "hidden in orthographic projection from the first frame";
    // The frame above may have asked for redraws itself, so the counter restarts and the 1
    // expected below belongs to the outline edit.
    structure->sceneContext()->redrawRequested = 0;
    changeOutlineWidth(rowOf(layer->viewTab, "objOutline"), *structure, view, 2);
    frame();
    EXPECT_EQ(structure->sceneContext()->redrawRequested.load(), 1);
    ASSERT_EQ(undo.pushes.size(), 1u);
    EXPECT_EQ(structure->sceneContext()->modified, 1);

    chooseProjection(rowOf(layer->viewTab, "objProjection"), *structure, view, 1);
    // The first frame commits the switch and the second draws the row with its new visibility. The
    // second has no edit of its own, so the two undo entries are the outline and the projection.
    frame();
    frame();
    EXPECT_TRUE(rowOf(layer->viewTab, "objFOV").visible) << "shown again from the frame after the switch";
    EXPECT_EQ(undo.pushes.size(), 2u) << "a frame without an edit records nothing";
}

} // namespace
