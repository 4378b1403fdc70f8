/*
 * Checks the view commands (alignment cycling, view switching, copying and pasting a view as JSON
 * text) along with the background index, rectangle corner and dialog file helpers. The fixture
 * builds a Structure and remembers its active camera, and the tests change that camera through
 * short-lived handles and read the result back through new ones. Several tests carry state from
 * one step to the next, so the order of their steps and table rows matters. The helpers that need
 * no scene are tested as plain functions.
 */
#include "commands/DialogFiles.h"
#include "commands/DisplayJobs.h"
#include "commands/SelectionJobs.h"
#include "commands/ViewJobs.h"

#include "scene/EntityHandle.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "scene/StructureCallbacks.h"
#include "scene/reference/UnitCell.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using Scene::Vec3f;

// Compares the three components by absolute difference. The test is written as a negated <= so
// that a NaN component, for which each comparison is false, counts as a mismatch.
bool near(const Vec3f& got, const Vec3f& want, float tolerance = 1e-4f) {
    for (int i = 0; i < 3; ++i)
        if (!(std::fabs(got[i] - want[i]) <= tolerance)) return false;
    return true;
}

class ViewJobs : public ::testing::Test {
protected:
    // The order matters: the handle needs the structure and the id of its active camera. The
    // callbacks are declared before the structure that receives their address, so they are
    // destroyed after it. If the ASSERT fails, SetUp returns early and GoogleTest skips the test
    // body.
    void SetUp() override {
        structure = std::make_shared<Structure>(&callbacks, 0);
        active = structure->cameraManager.activeCamera();
        ASSERT_TRUE(structure->viewManager.isView(active));
        view().update();
        handle = std::make_unique<CameraHandle>(structure.get(), active);
    }
    // Builds a new handle for each use, while camera() lends the one the fixture keeps. Both name
    // the same entity, so what is pasted through camera() can be read back through view().
    CameraHandle view() { return CameraHandle(structure.get(), active); }
    CameraHandle& camera() { return *handle; }
    int index() { return alignmentIndexOf(*structure, active); }

    StructureCallbacks callbacks;
    std::shared_ptr<Structure> structure;
    std::uint32_t active = kNullEntity;
    std::unique_ptr<CameraHandle> handle;
};

// Going forward adds one and wraps from 5 to 0, going back subtracts one and wraps from 0 to 5.
// Six steps from index 2 therefore end on 2 in both directions.
TEST_F(ViewJobs, TheAlignmentCycleStepsThroughSixOrientationsBothWays) {
    ASSERT_EQ(index(), 2) << "the identity faces +z";
    std::vector<int> forward;
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(cycleAlignment(*structure, false));
        forward.push_back(index());
    }
    EXPECT_EQ(forward, (std::vector<int>{3, 4, 5, 0, 1, 2}));

    view().resetRotation();
    std::vector<int> backward;
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(cycleAlignment(*structure, true));
        backward.push_back(index());
    }
    EXPECT_EQ(backward, (std::vector<int>{1, 0, 5, 4, 3, 2}));
}

// An orientation that matches no row is reported as 5, which is also the index of a real row.
// Cycling then continues from 5: forward gives 0, backward gives 4.
TEST_F(ViewJobs, ATiltedViewIsUnrecognisedAndACubicCellGivesTheTableRows) {
    view().rotate(10.0f, {1.0f, 1.0f, 0.0f});
    ASSERT_EQ(index(), 5);
    cycleAlignment(*structure, false);
    EXPECT_EQ(index(), 0);
    view().rotate(10.0f, {1.0f, 0.0f, 0.0f});
    ASSERT_EQ(index(), 5);
    cycleAlignment(*structure, true);
    EXPECT_EQ(index(), 4);

    // The cell-based +b view of a cubic cell is the table's: +y facing, up −z.
    *structure->unitCellContext() = Scene::UnitCellContext(22101, 4, 4, 4, 90, 90, 90);
    // The reset returns to index 2, so two forward steps pass 3 and stop at 4, the +b view.
    view().resetRotation();
    cycleAlignment(*structure, false);
    cycleAlignment(*structure, false);
    const Scene::Mat4f r = view().rotationMatrix();
    // Elements 8 to 10 of the matrix hold the facing axis and elements 4 to 6 the up axis.
    EXPECT_TRUE(near({r[8], r[9], r[10]}, {0, 1, 0}));
    EXPECT_TRUE(near({r[4], r[5], r[6]}, {0, 0, -1}));
    EXPECT_EQ(index(), 4);
    // Shows that the cell-based orientation was recognised as 4. Had it not been, the step would
    // have started from 5 and landed on 0.
    cycleAlignment(*structure, false);
    EXPECT_EQ(index(), 5);
}

TEST_F(ViewJobs, WithoutAnActiveViewTheCycleDoesNothing) {
    structure->cameraManager.setActiveCamera(kNullEntity);
    EXPECT_FALSE(cycleAlignment(*structure, false));
}

// The current view is looked up by identity, not by size: 5 is not in the list, so the result is
// the first entry, 4, and not the next larger id, 7. An empty list gives the null entity.
TEST(ViewCycle, TheNextViewWrapsAndAnUnlistedOneStartsOver) {
    const std::vector<std::uint32_t> views{4, 7, 9};
    EXPECT_EQ(nextViewAfter(views, 4), 7u);
    EXPECT_EQ(nextViewAfter(views, 9), 4u);
    EXPECT_EQ(nextViewAfter(views, 5), 4u);
    EXPECT_EQ(nextViewAfter({}, 5), kNullEntity);
}

TEST_F(ViewJobs, AViewTextHoldsExactlyTheViewDataMembersSorted) {
    view().setProjectionType(0);
    view().update();
    const std::string text = viewToText(view());
    // The text is compact JSON, without a space anywhere.
    EXPECT_EQ(text.find(' '), std::string::npos);
    const nlohmann::json parsed = nlohmann::json::parse(text);
    ASSERT_EQ(parsed.size(), 1u);
    std::vector<std::string> keys;
    for (const auto& [key, value] : parsed.at("viewData").items()) keys.push_back(key);
    // The orthographic text carries "ortho" and no "fov"; the perspective text further down has it
    // the other way round. The parser's object sorts its keys itself, so the prefix check below is
    // the one that looks at the raw text.
    EXPECT_EQ(keys, (std::vector<std::string>{"lookAt", "ortho", "perspective", "pos", "rotation", "rotationCenter"}));
    EXPECT_EQ(text.rfind(R"({"viewData":{"lookAt":[)", 0), 0u) << text;

    view().setProjectionType(1);
    const nlohmann::json perspective = nlohmann::json::parse(viewToText(view()));
    EXPECT_TRUE(perspective["viewData"].contains("fov"));
    EXPECT_FALSE(perspective["viewData"].contains("ortho"));
}

// The rows run on one camera and build on each other: the second row moves it to (1, 2, 3), and
// the later rows expect it to stay there. The return value tells whether the text was accepted,
// not whether anything changed, so a short position or a "viewData" of 5 still returns true.
TEST_F(ViewJobs, PastingAViewTextAppliesWhatIsWellFormedAndFlagged) {
    // The default event lets the position through; the variants below change just that flag.
    PasteViewSpecialEvent all;
    struct Case {
        const char* name;
        std::string text;
        PasteViewSpecialEvent flags;
        bool accepted;
        Vec3f position;
    };
    PasteViewSpecialEvent noPos = all;
    noPos.pastePos = 0;
    PasteViewSpecialEvent posTwo = all;
    posTwo.pastePos = 2; // only exactly 1 lets the position through
    const Vec3f start = view().position();
    // The last row is valid JSON of 33 + 1000 + 2 = 1035 characters, so it is its length alone
    // that gets it refused.
    const Case cases[] = {
        {"a short position is skipped", R"({"viewData":{"pos":[1,2]}})", all, true, start},
        {"a long one gives its first three", R"({"viewData":{"pos":[1,2,3,4]}})", all, true, {1, 2, 3}},
        {"a non-number element is skipped", R"({"viewData":{"pos":[1,"2",3]}})", all, true, {1, 2, 3}},
        {"the position flag off", R"({"viewData":{"pos":[5,5,5]}})", noPos, true, {1, 2, 3}},
        {"the position flag 2", R"({"viewData":{"pos":[5,5,5]}})", posTwo, true, {1, 2, 3}},
        {"viewData that is no object", R"({"viewData":5})", all, true, {1, 2, 3}},
        {"no viewData", R"({"view":{}})", all, false, {1, 2, 3}},
        {"not JSON", "pos 1 2 3", all, false, {1, 2, 3}},
        {"empty", "", all, false, {1, 2, 3}},
        {"longer than 1024", R"({"viewData":{"pos":[7,7,7]},"x":")" + std::string(1000, 'a') + "\"}", all, false,
         {1, 2, 3}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pasteViewText(camera(), c.text, c.flags), c.accepted) << c.name;
        EXPECT_TRUE(near(view().position(), c.position)) << c.name;
    }
}

TEST_F(ViewJobs, PerspectiveMustBeABooleanAndZoomIsClamped) {
    PasteViewSpecialEvent all;
    view().setProjectionType(0);
    // The number 1 is not taken for true: the text is accepted, but the projection stays 0,
    // orthographic.
    ASSERT_TRUE(pasteViewText(camera(), R"({"viewData":{"perspective":1}})", all));
    EXPECT_EQ(view().projectionType(), 0);
    ASSERT_TRUE(pasteViewText(camera(), R"({"viewData":{"perspective":true,"fov":200}})", all));
    EXPECT_EQ(view().projectionType(), 1);
    // The pasted 200 is clamped to 90.
    EXPECT_FLOAT_EQ(view().fieldOfView(), 90.0f);

    // With the other flags at 0, only the projection may change. The field of view stays at the 90
    // left by the previous paste although the text says 20.
    PasteViewSpecialEvent onlyPerspective;
    onlyPerspective.pastePos = onlyPerspective.pasteLookAt = onlyPerspective.pasteRotation = 0;
    onlyPerspective.pasteRotationCenter = onlyPerspective.pasteZoom = 0;
    ASSERT_TRUE(pasteViewText(camera(), R"({"viewData":{"perspective":false,"fov":20,"pos":[1,1,1]}})",
                              onlyPerspective));
    EXPECT_EQ(view().projectionType(), 0);
    EXPECT_FLOAT_EQ(view().fieldOfView(), 90.0f);
}

TEST_F(ViewJobs, ACopiedViewPastesBackOntoAnotherView) {
    view().setPosition({3.0f, -2.0f, 20.0f});
    view().setLookAt({1.0f, 0.5f, -1.0f});
    view().rotate(35.0f, {0.3f, 1.0f, 0.2f});
    view().setProjectionType(0);
    view().setFieldOfView(40.0f);
    view().update();
    const std::string text = viewToText(view());

    const std::uint32_t other = structure->viewManager.createCopy(active).entity;
    CameraHandle target(structure.get(), other);
    // Moves the copy away from the source first, so that a match afterwards can only come from the
    // paste.
    target.resetRotation();
    target.setPosition({0.0f, 0.0f, 50.0f});
    target.setLookAt({0.0f, 0.0f, 0.0f});
    target.setProjectionType(1);
    target.update();
    ASSERT_TRUE(pasteViewText(target, text, PasteViewSpecialEvent{}));
    EXPECT_TRUE(near(target.position(), view().position()));
    EXPECT_TRUE(near(target.lookAt(), view().lookAt()));
    EXPECT_EQ(target.projectionType(), 0);
    // The source is orthographic, so the zoom is compared by the visible half height and not by
    // the field of view.
    EXPECT_NEAR(target.halfHeight(), view().halfHeight(), 1e-3f);
    const Scene::Mat4f a = view().rotationMatrix(), b = target.rotationMatrix();
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a[i], b[i], 1e-4f) << i;
}

// The results follow modulo arithmetic, also for an index beyond the list: with 4 entries, 9
// forward is 10 mod 4 = 2 and 9 backward is 8 mod 4 = 0.
TEST(BackgroundCycle, StepsWrapAtBothEnds) {
    struct Case {
        const char* name;
        std::uint32_t current, count;
        bool forward;
        std::uint32_t next;
    };
    const Case cases[] = {
        {"backwards from 0", 0, 4, false, 3},
        {"forwards from the last", 3, 4, true, 0},
        {"forwards in the middle", 1, 4, true, 2},
        {"backwards in the middle", 2, 4, false, 1},
        {"forwards from beyond the list", 9, 4, true, 2},
        {"backwards from beyond the list", 9, 4, false, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(nextBackgroundIndex(c.current, c.count, c.forward), c.next) << c.name;
}

// The result is left, top, right, bottom after subtracting the image origin (10, 20). Corners
// (300, 200) and (100, 50) give 100 - 10 = 90, 50 - 20 = 30, 290 and 180, whichever comes first.
TEST(RectangleCorners, AreComparedSignedAndMadeRelativeToTheImage) {
    struct Case {
        const char* name;
        std::array<std::uint32_t, 2> a, b;
        SelectionRectangle want;
    };
    // A coordinate left of or above the window arrives wrapped, -40 as 4294967256. It has to be
    // read as signed again before comparing, or it would become the right edge instead of -50.
    const auto minus = [](int v) { return static_cast<std::uint32_t>(v); };
    const Case cases[] = {
        {"a drag up and left", {300, 200}, {100, 50}, {90, 30, 290, 180}},
        {"the same drag down and right", {100, 50}, {300, 200}, {90, 30, 290, 180}},
        {"out of the window to the left and up", {100, 50}, {minus(-40), minus(-5)}, {-50, -25, 90, 30}},
    };
    for (const Case& c : cases) EXPECT_EQ(rectangleFromCorners(c.a, c.b, {10, 20}), c.want) << c.name;
}

TEST(DialogFiles, WritesReportSuccessOnlyAfterTheCommit) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("out.bin");
    ASSERT_TRUE(writeFileForDialog({'a', 'b', 'c'}, path));
    EXPECT_EQ(readFileForDialog(path), (std::vector<char>{'a', 'b', 'c'}));
    ASSERT_TRUE(writeFileForDialog({}, path)) << "no bytes truncate";
    EXPECT_EQ(QFileInfo(path).size(), 0);
    // A missing parent directory is a failure; it is not created.
    EXPECT_FALSE(writeFileForDialog({'x'}, dir.filePath("missing/out.bin")));
    // A missing file gives no value, which keeps it distinct from an empty file.
    EXPECT_FALSE(readFileForDialog(dir.filePath("missing.bin")).has_value());

    // A full device fails the write and is left a device.
    ASSERT_TRUE(QFileInfo("/dev/full").exists());
    ASSERT_FALSE(QFileInfo("/dev/full").isFile());
    EXPECT_FALSE(writeFileForDialog(std::vector<char>(100000, 'x'), "/dev/full"));
    // Writing to a temporary file and renaming it over the target would have left a regular file
    // here.
    EXPECT_FALSE(QFileInfo("/dev/full").isFile());
}

} // namespace
