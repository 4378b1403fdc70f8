/*
 * Checks the arithmetic behind image and sequence export: image size, memory estimates, frame
 * counts, file names, rotation angles and gallery columns. Plain values go straight into the
 * ExportRules functions, with no window or graphics device. The sequence tests start from default
 * SequenceSettings and change a few fields, so their expected numbers also pin those defaults.
 * Angles depend on the frame count: the tests store it in the settings before they ask for an
 * angle and compare its value.
 */
#include "ui/export/ExportRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

namespace {

using ExportRules::SequenceSettings;

TEST(ImageSizeRule, LockedAspectClampsAndFollows) {
    struct Case {
        const char* name;
        std::int32_t width, height;
        float aspect;
        bool fixed;
        ExportRules::SizeEdit edit;
        std::int32_t wantWidth, wantHeight;
        float wantAspect;
    };
    // The first edit flag is set where the width leads, the second where the height leads. With
    // the aspect locked the other side is derived, so in the second row 400 * 1.5 gives 600 and
    // the old width 1500 is dropped. In the row above the maximum the sides end at 4000 and 3000,
    // yet the aspect stays 1.
    const Case cases[] = {
        // 1000 / 1.5 + 0.5 truncates to 667.
        {"typed width follows height", 1000, 1000, 1.5f, true, {true, false, true}, 1000, 667, 1.5f},
        {"typed height follows width", 1500, 400, 1.5f, true, {false, true, true}, 600, 400, 1.5f},
        {"free aspect follows the sides", 1000, 700, 1.5f, false, {true, false, true}, 1000, 700, 1000.0f / 700.0f},
        {"below 64 becomes 64", 10, 10, 1.0f, false, {true, false, true}, 64, 64, 1.0f},
        {"above the maximum becomes it", 9000, 9000, 1.0f, false, {false, true, true}, 4000, 3000, 1.0f},
        {"no change leaves an out-of-range size", 10, 10, 1.0f, true, {false, false, false}, 10, 10, 1.0f},
    };
    for (const Case& c : cases) {
        std::int32_t w = c.width, h = c.height;
        float aspect = c.aspect;
        // Width, height and aspect are changed in place, hence the copies of the const row. The
        // last two arguments cap width and height separately.
        ExportRules::applyImageSizeRule(w, h, aspect, c.fixed, c.edit, 4000, 3000);
        EXPECT_EQ(w, c.wantWidth) << c.name;
        EXPECT_EQ(h, c.wantHeight) << c.name;
        EXPECT_FLOAT_EQ(aspect, c.wantAspect) << c.name;
    }
}

TEST(ImageSizeRule, TextsOfAspectAndSize) {
    // A ratio of small whole numbers comes first, with the decimal value in brackets; 1.013 has no
    // such short form and stands alone.
    EXPECT_EQ(ExportRules::aspectText(1920.0f / 1080.0f), "16:9 (1.778)");
    EXPECT_EQ(ExportRules::aspectText(1000.0f / 700.0f), "10:7 (1.429)");
    EXPECT_EQ(ExportRules::aspectText(1.0f), "1 (1.000)");
    EXPECT_EQ(ExportRules::aspectText(1013.0f / 1000.0f), "1.013");
    // 1920 * 1080 pixels at 4 bytes are 8294400 bytes, or 7.91 MiB. Format 1 doubles that to 8
    // bytes a pixel.
    EXPECT_EQ(ExportRules::uncompressedSizeText(1920, 1080, 0), "7.91 MiB");
    EXPECT_EQ(ExportRules::uncompressedSizeText(1920, 1080, 1), "15.82 MiB");
}

TEST(ImageSizeRule, GpuEstimateParts) {
    const auto plain = ExportRules::estimateGpuMemory(100, 100, 1, false, {});
    EXPECT_EQ(plain.framebuffers, 320000u);
    // The parts are unsigned, so a sum of 0 shows that none of the three is charged with one
    // sample and the flag off.
    EXPECT_EQ(plain.msaa + plain.ssao + plain.transparency, 0u);
    EXPECT_EQ(plain.total, 320000u);
    // Half the nodes used, a view of a quarter of the export's pixels.
    const auto full = ExportRules::estimateGpuMemory(100, 100, 4, true, {50, 50, 1000, 500});
    // For 10000 pixels, four samples cost 64 bytes a pixel and the ssao part 2, on top of the 32 a
    // pixel for the framebuffers.
    EXPECT_EQ(full.msaa, 640000u);
    EXPECT_EQ(full.ssao, 20000u);
    EXPECT_EQ(full.transparency, 96000u);
    EXPECT_EQ(full.total, 320000u + 640000u + 20000u + 96000u);
}

// Sets the motion alone, which may also be a swing (2, 3) or a translation (4). The counts below
// rely on the defaults for the rest: 20 degrees a second, 60 fps, one turn.
SequenceSettings rotation(std::int32_t animation) {
    SequenceSettings s;
    s.animation = animation;
    return s;
}

TEST(SequenceFrames, CountsFromMotionAndSpeed) {
    struct Case {
        const char* name;
        SequenceSettings settings;
        std::int32_t frames;
    };
    SequenceSettings byLength = rotation(0);
    byLength.speedMode = 1;
    SequenceSettings translation = rotation(4);
    SequenceSettings flat = rotation(2);
    flat.startAngle = flat.endAngle = 5.0f;
    // A full turn takes 360 / 20 = 18 s, so 1080 frames. The swing goes there and back: 2 * 30
    // degrees at 20 a second is 3 s, so 180 frames. Equal start and end angles leave nothing to
    // sweep, hence 0.
    const Case cases[] = {
        {"one turn at 20 deg/s and 60 fps", rotation(0), 1080},
        {"six seconds of video", byLength, 360},
        {"a swing of -15..15", rotation(3), 180},
        {"a translation over six seconds", translation, 360},
        {"a swing of no width", flat, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ExportRules::sequenceFrameCount(c.settings), c.frames) << c.name;
    EXPECT_EQ(ExportRules::clampFps(500), 200);
    EXPECT_EQ(ExportRules::clampFps(0), 1);
    // One file more than frames, because both the start and the end position are written. 360
    // frames over the default distance give 36 images per Å, so that distance is 10.
    EXPECT_EQ(ExportRules::expectedOutputText(translation), "360 frames, 361 files (~6.0 s at 60 FPS, 36.00 images/Å)");
    // A distance of 0 must print as 0.00 and not as the infinity a plain division would give.
    translation.distance = 0.0f;
    EXPECT_EQ(ExportRules::expectedOutputText(translation), "360 frames, 361 files (~6.0 s at 60 FPS, 0.00 images/Å)");
}

TEST(SequenceFrames, NamesStayInTheirFolder) {
    // Each ".." and each slash or backslash turns into one underscore, so "../../" becomes four
    // and no part of the name can climb out of the folder.
    EXPECT_EQ(ExportRules::sanitizeFileNamePart("../../etc\\x"), "____etc_x");

    SequenceSettings s;
    s.outputFolder = "/tmp/frames";
    s.prefix = "../up";
    s.startIndex = 99990;
    s.format = 1;
    // The number is the start index plus the frame: 99990 + 12 = 100002.
    const std::filesystem::path p = ExportRules::sequenceFramePath(s, 12);
    EXPECT_EQ(p.parent_path(), std::filesystem::path("/tmp/frames"));
    // Past 99999 the number keeps all its digits.
    EXPECT_EQ(p.filename().string(), "__up_100002.jpg");
    // A format number with no known type falls back to PNG.
    s.format = 7;
    EXPECT_EQ(ExportRules::sequenceFramePath(s, 0).extension(), ".png");
}

TEST(SequenceFrames, AnglesOfEachMotion) {
    SequenceSettings turn = rotation(1);
    turn.frameCount = ExportRules::sequenceFrameCount(turn);
    // Motion 1 turns the other way, so the last frame of one full turn is at -360 degrees.
    EXPECT_NEAR(*ExportRules::sequenceAngle(turn, 1080), -360.0, 1e-9);

    SequenceSettings edge = rotation(3);
    edge.frameCount = 180;
    // The swing peaks halfway, at frame 90 of 180, and ends where it began, so the sequence can
    // loop.
    EXPECT_NEAR(*ExportRules::sequenceAngle(edge, 0), -15.0, 1e-6);
    EXPECT_NEAR(*ExportRules::sequenceAngle(edge, 90), 15.0, 1e-6);
    EXPECT_NEAR(*ExportRules::sequenceAngle(edge, 180), -15.0, 1e-6);

    // No steps: only the start frame, and a finite angle.
    for (std::int32_t animation : {2, 3}) {
        SequenceSettings flat = rotation(animation);
        flat.startAngle = flat.endAngle = 7.0f;
        flat.frameCount = ExportRules::sequenceFrameCount(flat);
        ASSERT_EQ(flat.frameCount, 0);
        const std::optional<double> angle = ExportRules::sequenceAngle(flat, 0);
        // Stops the test before an empty optional is dereferenced below.
        ASSERT_TRUE(angle);
        EXPECT_TRUE(std::isfinite(*angle));
        EXPECT_DOUBLE_EQ(*angle, 7.0);
    }
    SequenceSettings none = rotation(0);
    none.degreesPerSecond = 20.0f;
    none.fps = 60;
    // With zero turns there is no frame 3, so the result is empty and not some angle.
    none.turns = 0;
    EXPECT_FALSE(ExportRules::sequenceAngle(none, 3));
}

TEST(SequenceFrames, RotationAboutAnAxis) {
    // The axis has length 2, so it has to be normalised for x to land on y with length 1.
    const Scene::Mat4f r = ExportRules::rotationAbout(90.0, {0, 0, 2});
    const Scene::Vec4f x = Scene::transform(r, {1, 0, 0, 0});
    EXPECT_NEAR(x[0], 0.0f, 1e-6f);
    EXPECT_NEAR(x[1], 1.0f, 1e-6f);
    // The comparison is exact. The sine of 1e-9 degrees is about 1.7e-11, which a float still
    // holds, so such a tiny angle has to be treated as no rotation. An axis of length zero cannot
    // be normalised and gives the identity too.
    EXPECT_EQ(ExportRules::rotationAbout(1e-9, {0, 0, 1}), Scene::identityMat4f());
    EXPECT_EQ(ExportRules::rotationAbout(45.0, {0, 0, 0}), Scene::identityMat4f());
}

TEST(PreviewGallery, SizeClassAndColumns) {
    // Classes end at 2, so larger stored values are capped.
    EXPECT_EQ(ExportRules::previewSizeClass(7), 2u);
    EXPECT_EQ(ExportRules::previewSizeClass(0), 0u);
    // Room for five tiles, two viewports: two columns.
    EXPECT_EQ(ExportRules::galleryColumns(5.0f * 160.0f + 10.0f, 160.0f, 2), 2);
    // The result is at least 1, even with no viewports or a window narrower than one tile. With
    // nine viewports the width decides: 800 / 160 = 5.
    EXPECT_EQ(ExportRules::galleryColumns(800.0f, 160.0f, 0), 1);
    EXPECT_EQ(ExportRules::galleryColumns(100.0f, 160.0f, 3), 1);
    EXPECT_EQ(ExportRules::galleryColumns(800.0f, 160.0f, 9), 5);
}

} // namespace
