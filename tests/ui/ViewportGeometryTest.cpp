/*
 * Checks the viewport's layout arithmetic on plain numbers, with no window or ImGui context:
 * fitting the image, rounding, fading and placing the status message, finding the pixel under the
 * mouse and formatting measurements. Most tests run a table of cases through one function. The two
 * message tests belong together, as the height factor that messageLook gives, from 0.85 up to 0.9,
 * is what statusMessageCentreY is then tried with.
 */
#include "ui/viewport/ViewportGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(ViewportGeometry, ImageFillsOrLetterboxesTheFreeArea) {
    struct Case {
        const char* name;
        std::array<float, 2> avail;
        bool fixed;
        float aspect;
        std::array<float, 2> size;
        std::array<float, 2> offset;
    };
    // The aspect is width over height and counts only when it is fixed; the free cases pass 1 and
    // even 0 without effect. For 600 by 1000 at aspect 2 the height is 600 / 2 = 300, and the 700
    // left over puts 350 above the image. For 1001 by 600 at aspect 1 the 401 left over halves to
    // 200.5, which becomes 201.
    const Case cases[] = {
        {"free aspect takes the whole area", {1000, 600}, false, 1.0f, {1000, 600}, {0, 0}},
        {"square in a wide area: bars left and right", {1000, 600}, true, 1.0f, {600, 600}, {200, 0}},
        {"wide in a tall area: bars above and below", {600, 1000}, true, 2.0f, {600, 300}, {0, 350}},
        {"matching aspect leaves no bars", {800, 400}, true, 2.0f, {800, 400}, {0, 0}},
        {"odd remainder rounds the offset half away from zero", {1001, 600}, true, 1.0f, {600, 600}, {201, 0}},
        {"fractional area is rounded", {999.6f, 600.4f}, false, 0.0f, {1000, 600}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageArea area = fitImageArea(c.avail, c.fixed, c.aspect);
        // Sizes and offsets are compared exactly, so they must come out as whole pixels.
        EXPECT_EQ(area.size, c.size);
        EXPECT_EQ(area.offset, c.offset);
        EXPECT_EQ(area.aspectFixed, c.fixed);
    }
}

TEST(ViewportGeometry, RoundingGoesHalfAwayFromZero) {
    // 2.5 is exact in binary and therefore a real tie; rounding half to even would give 2.
    EXPECT_EQ(roundHalfAway(2.5f), 3.0f);
    EXPECT_EQ(roundHalfAway(-2.5f), -3.0f);
    EXPECT_EQ(roundHalfAway(2.49f), 2.0f);
    // Rounding may give negative zero here, which compares equal to 0.
    EXPECT_EQ(roundHalfAway(-0.4f), 0.0f);
}

// A message of 1.5 s shown at time 0, looked at `t` seconds later.
TEST(ViewportGeometry, MessageOfOneAndAHalfSecondsFadesFromOneAndAQuarter) {
    struct Case {
        const char* name;
        double t;
        float alpha;
        float height;
    };
    // With 0.1 s left the opacity is 1 - exp(-0.8), about 0.551, and the height factor is 0.85 +
    // 0.05 * 0.449, about 0.872.
    const double fadeAt = 1.0 - std::exp(-8.0 * 0.1);
    const Case cases[] = {
        {"just shown", 0.0, 1.0f, 0.85f},
        {"still opaque at 1.25 s", 1.25, 1.0f, 0.85f},
        {"a tenth of a second before the end", 1.4, static_cast<float>(fadeAt),
         static_cast<float>(0.85 + 0.05 * std::exp(-0.8))},
        {"at its end it is transparent and 5 % lower", 1.5, 0.0f, 0.90f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // messageLook takes the seconds that remain, not those that have passed. The 1.25 s case
        // therefore passes 0.25, which still has to be fully opaque.
        const MessageLook look = messageLook(1.5 - c.t);
        EXPECT_NEAR(look.alpha, c.alpha, 1e-6);
        EXPECT_NEAR(look.fillAlpha, 0.667f * c.alpha, 1e-6);
        EXPECT_NEAR(look.heightFactor, c.height, 1e-6);
    }
}

// The message stays at 85 % of the window unless its box would reach the measurement
// overlay; then it sits just above the overlay's first line.
TEST(ViewportGeometry, StatusMessageStaysAboveTheMeasurementOverlay) {
    struct Case {
        const char* name;
        // A negative overlayTop stands for no overlay. The box reaches 20 px below its centre, so
        // at 510 its bottom is at 530: an overlay at 560 leaves it alone, one at 520 moves the
        // centre to 520 - 20 - 4 = 496. An overlay at 10 would push the box out of the window, so
        // the centre stops at 20, where the box touches the top edge.
        float factor, overlayTop, centre;
    };
    // A 600-pixel window and a box 40 pixels high.
    const Case cases[] = {
        {"no overlay", 0.85f, -1.0f, 510.0f},
        {"overlay well below the box", 0.85f, 560.0f, 510.0f},
        {"overlay under the box", 0.85f, 520.0f, 496.0f},
        {"sliding down while it fades", 0.9f, 520.0f, 496.0f},
        {"overlay at the window's top", 0.85f, 10.0f, 20.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(statusMessageCentreY(600.0f, c.factor, 20.0f, c.overlayTop), c.centre) << c.name;
}

TEST(ViewportGeometry, HoverPixelIsRelativeToTheImageOrNone) {
    struct Case {
        const char* name;
        std::array<float, 2> mouse;
        std::array<std::int32_t, 2> pixel;
    };
    const Case cases[] = {
        {"top-left pixel", {0.0f, 0.0f}, {0, 0}},
        {"inside, truncated", {12.9f, 7.2f}, {12, 7}},
        {"last pixel", {599.5f, 599.5f}, {599, 599}},
        {"left letterbox bar", {-0.5f, 10.0f}, {-1, -1}},
        {"right of the image", {600.0f, 10.0f}, {-1, -1}},
        {"below the image", {10.0f, 600.0f}, {-1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The range has to be checked before truncating, since -0.5 would otherwise become pixel
        // 0. The upper edge is exclusive: 599.5 is the last pixel and 600 is already outside.
        EXPECT_EQ(imagePixel(c.mouse, {600.0f, 600.0f}), c.pixel);
    }
}

TEST(ViewportGeometry, MeasurementOverlayOnAUnitSquare) {
    const std::vector<Scene::Vec3d> square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    // Four atoms in a chain give three distances, two angles and one dihedral angle; the side that
    // would close the square is not measured.
    const std::vector<std::string> lines = measurementLines(square);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Distance(s):       1.000 Å   1.000 Å   1.000 Å");
    EXPECT_EQ(lines[1], "Angle(s):          90.000°   90.000°");
    EXPECT_EQ(lines[2], "Dihedral Angle:     0.000°");

    // Lifting the last corner turns the dihedral angle; its sign follows the turn.
    const std::vector<Scene::Vec3d> lifted = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 1}};
    // The dihedral value is padded to ten characters including its sign, so 0.000, 90.000 and
    // -90.000 end in the same column.
    EXPECT_EQ(measurementLines(lifted)[2], "Dihedral Angle:    90.000°");
    const std::vector<Scene::Vec3d> lowered = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, -1}};
    EXPECT_EQ(measurementLines(lowered)[2], "Dihedral Angle:   -90.000°");
}

TEST(ViewportGeometry, MeasurementNeedsTwoAtomsAndShowsWhatTheCountAllows) {
    EXPECT_TRUE(measurementLines({}).empty());
    EXPECT_TRUE(measurementLines({{0, 0, 0}}).empty());
    EXPECT_EQ(measurementLines({{0, 0, 0}, {3, 4, 0}}), std::vector<std::string>{"Distance(s):       5.000 Å"});
    // A repeated atom gives a zero vector: the angle stays defined instead of NaN.
    const std::vector<std::string> lines = measurementLines({{0, 0, 0}, {0, 0, 0}, {1, 0, 0}});
    ASSERT_EQ(lines.size(), 2u);
    // The dot product with a zero vector is 0, which reads as a cosine of 0 and so as 90 degrees.
    EXPECT_EQ(lines[1], "Angle(s):          90.000°");
}

} // namespace
