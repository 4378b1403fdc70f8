#pragma once

#include <QImage>
#include <QRect>

// The smallest rectangle holding every pixel that differs from the background: the
// top-left pixel's colour, or any pixel that is not fully transparent when the background
// is transparent. Empty when the image shows nothing but background.
QRect contentBounds(const QImage& image, bool transparentBackground);
// The image cut to its content; unchanged when there is no content or nothing to cut.
QImage cropToContent(const QImage& image, bool transparentBackground);
