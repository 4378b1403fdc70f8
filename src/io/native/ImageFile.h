#pragma once

#include <cstdint>
#include <string>
#include <vector>

class QImage;

// The image in the named format ("png", "jpg", …); false when it cannot be encoded.
bool encodeImage(const QImage& image, const char* format, std::vector<std::uint8_t>& out);

// The image in the format its path's extension names ("png", "jpg", "bmp", … any case);
// false for an extension no image writer knows or a failed encoding.
bool encodeImageForPath(const QImage& image, const std::string& path, std::vector<std::uint8_t>& out);

// encodeImageForPath, then the safe writer (UTF-8 path): the file is replaced whole or
// not at all. False with the reason in `error`.
bool saveImageFile(const QImage& image, const std::string& path, std::string& error);
