/*
 * Finds the part of an image that is not background and cuts the image down to it. contentBounds
 * scans row by row and judges a pixel either by its alpha or by comparing its bytes with the
 * top-left pixel; cropToContent passes the resulting rectangle to QImage::copy.
 */
#include "ui/export/ImageCrop.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Alpha of one pixel of a 32- or 64-bit image with an alpha channel.
bool opaqueAt(const uchar* line, int x, int depth) {
    if (depth == 64) {
        std::uint16_t channels[4];
        // Copied out with memcpy because a byte pointer must not be read as a wider type directly.
        // Alpha is the fourth 16-bit channel.
        std::memcpy(channels, line + static_cast<std::size_t>(x) * 8, sizeof channels);
        return channels[3] != 0;
    }
    std::uint32_t argb;
    std::memcpy(&argb, line + static_cast<std::size_t>(x) * 4, sizeof argb);
    return (argb >> 24) != 0;
}

bool directFormat(const QImage& image) {
    switch (image.format()) {
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGB32:
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied:
    case QImage::Format_RGBX64: return true;
    default: return false;
    }
}

} // namespace

QRect contentBounds(const QImage& input, bool transparentBackground) {
    if (input.isNull()) return {};
    // Other layouts are searched as 32-bit ARGB; only the bounds are taken from the copy.
    const QImage image = directFormat(input) ? input : input.convertToFormat(QImage::Format_ARGB32);
    const int depth = image.depth();
    const auto pixelBytes = static_cast<std::size_t>(depth / 8);
    // Without an alpha channel a transparent background falls back to the corner comparison.
    const bool byAlpha = transparentBackground && image.hasAlphaChannel();
    const uchar* corner = image.constScanLine(0);
    // Starts inverted, so the first content pixel sets the edges and right stays -1 if there is
    // none.
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const uchar* line = image.constScanLine(y);
        int first = -1, last = -1;
        for (int x = 0; x < image.width(); ++x) {
            const bool content = byAlpha ? opaqueAt(line, x, depth)
                                         : std::memcmp(line + x * pixelBytes, corner, pixelBytes) != 0;
            if (!content) continue;
            if (first < 0) first = x;
            last = x;
        }
        if (first < 0) continue;
        left = std::min(left, first);
        right = std::max(right, last);
        if (top > y) top = y;
        bottom = y;
    }
    if (right < 0) return {};
    // This QRect constructor includes both corners: left 2 and right 5 make a width of 4.
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

QImage cropToContent(const QImage& image, bool transparentBackground) {
    const QRect bounds = contentBounds(image, transparentBackground);
    if (bounds.isEmpty() || bounds == image.rect()) return image;
    return image.copy(bounds);
}
