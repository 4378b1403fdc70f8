/*
 * Checks how an exported image is cut down to the pixels that differ from its background. Small 40
 * by 30 images are painted with a few spots, then contentBounds must find their rectangle and
 * cropToContent must return exactly that part. The rows vary pixel format, background and
 * transparency.
 */
#include "ui/export/ImageCrop.h"

#include <gtest/gtest.h>

#include <QColor>

namespace {

struct Spot {
    int x, y;
    QColor colour;
};

// Spots are painted in list order over the filled background. The fill has to come first, since a
// new QImage of a given size holds uninitialised pixels.
QImage imageWith(QImage::Format format, const QColor& background, std::initializer_list<Spot> spots) {
    QImage image(40, 30, format);
    image.fill(background);
    for (const Spot& s : spots) image.setPixelColor(s.x, s.y, s.colour);
    return image;
}

TEST(ImageCrop, CutsTheImageToItsContent) {
    const QColor black(0, 0, 0), red(255, 0, 0), clear(0, 0, 0, 0), white(255, 255, 255);
    struct Case {
        const char* name;
        QImage image;
        bool transparent;
        QRect bounds;
    };
    // QRect built from two points includes both corners, so (5, 7) to (20, 12) is 16 by 6 pixels.
    // The background colour is never passed in: on white, a single pixel with red 254 instead of
    // 255 already counts as content.
    const Case cases[] = {
        {"two spots on black span a rectangle", imageWith(QImage::Format_ARGB32, black, {{5, 7, red}, {20, 12, red}}),
         false, QRect(QPoint(5, 7), QPoint(20, 12))},
        {"a faint pixel is content too", imageWith(QImage::Format_ARGB32, white, {{3, 4, QColor(254, 255, 255)}}),
         false, QRect(3, 4, 1, 1)},
        {"content on the edges keeps the whole image",
         imageWith(QImage::Format_ARGB32, black, {{39, 5, red}, {1, 29, red}, {0, 0, black}}), false,
         QRect(QPoint(1, 5), QPoint(39, 29))},
        // A transparent background may carry any colour under alpha 0.
        {"transparent: only alpha counts",
         imageWith(QImage::Format_ARGB32, clear, {{10, 10, QColor(255, 255, 255, 0)}, {12, 3, QColor(9, 9, 9, 1)}}),
         true, QRect(12, 3, 1, 1)},
        {"16-bit pixels", imageWith(QImage::Format_RGBA64, black, {{8, 2, red}, {9, 20, red}}), false,
         QRect(QPoint(8, 2), QPoint(9, 20))},
        {"16-bit transparent", imageWith(QImage::Format_RGBA64, clear, {{30, 25, red}}), true, QRect(30, 25, 1, 1)},
        {"another layout is searched as 32-bit",
         imageWith(QImage::Format_RGB888, black, {{2, 3, red}, {4, 5, red}}), false, QRect(QPoint(2, 3), QPoint(4, 5))},
        {"background alone has no content", imageWith(QImage::Format_ARGB32, black, {}), false, QRect()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(contentBounds(c.image, c.transparent), c.bounds) << c.name;
        const QImage cropped = cropToContent(c.image, c.transparent);
        // Without content the bounds are empty, and the crop keeps the whole image instead of
        // returning an empty one.
        const QRect kept = c.bounds.isEmpty() ? c.image.rect() : c.bounds;
        EXPECT_EQ(cropped.size(), kept.size()) << c.name;
        // Even a layout that is searched as 32-bit comes back in its own format.
        EXPECT_EQ(cropped.format(), c.image.format()) << c.name;
        // Comparing pixels catches a crop of the right size taken from the wrong offset.
        EXPECT_EQ(cropped, c.image.copy(kept)) << c.name;
    }
}

} // namespace
