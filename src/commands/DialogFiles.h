#pragma once

#include <QString>

#include <optional>
#include <vector>

// The whole file at path, or nothing (with a warning naming the path) when it cannot be
// opened. GUI thread.
std::optional<std::vector<char>> readFileForDialog(const QString& path);
// Writes the bytes through a temporary file renamed over the target, so a failed write
// never destroys what was there; true only once the rename has succeeded. No bytes
// truncate the file to zero length. GUI thread.
bool writeFileForDialog(const std::vector<char>& bytes, const QString& path);
