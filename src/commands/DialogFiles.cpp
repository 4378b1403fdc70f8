/*
 * Reads and writes whole files as byte vectors, logging a warning that names the path on failure
 * and telling the caller only through the return value.
 */
#include "commands/DialogFiles.h"

#include "environment/Logging.h"

#include "platform/SafeFile.h"

#include <QFile>

#include <filesystem>
#include <string>
#include <string_view>

std::optional<std::vector<char>> readFileForDialog(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(logCategoryApp, "Failed to open file for reading: %s", path.toUtf8().constData());
        return std::nullopt;
    }
    // An empty file gives an engaged optional holding an empty vector, so only a failed open
    // yields nothing.
    const QByteArray bytes = file.readAll();
    return std::vector<char>(bytes.begin(), bytes.end());
}

bool writeFileForDialog(const std::vector<char>& bytes, const QString& path) {
    std::string error;
    // The view carries the vector's own size, so zero bytes in the data are written like others.
    if (Platform::writeFileSafely(std::filesystem::path(QFile::encodeName(path).toStdString()),
                                  std::string_view(bytes.data(), bytes.size()), error))
        return true;
    qCWarning(logCategoryApp, "Failed to write the file '%s': %s", path.toUtf8().constData(), error.c_str());
    return false;
}
