#pragma once

#include <QString>

#include <optional>
#include <vector>

// The whole file at path, or nothing (with a warning naming the path) when it cannot be
// opened. GUI thread.
std::optional<std::vector<char>> readFileForDialog(const QString& path);
// Writes the bytes through the safe writer, so a failed write never destroys what was
// there (a device is written in place); true only once the file is whole. No bytes
// truncate the file to zero length. GUI thread.
bool writeFileForDialog(const std::vector<char>& bytes, const QString& path);
