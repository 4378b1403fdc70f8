#include "commands/DialogFiles.h"

#include "environment/Logging.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

std::optional<std::vector<char>> readFileForDialog(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(logCategoryApp, "Failed to open file for reading: %s", path.toUtf8().constData());
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    return std::vector<char>(bytes.begin(), bytes.end());
}

namespace {

bool writeAll(QFileDevice& file, const std::vector<char>& bytes) {
    return bytes.empty() || file.write(bytes.data(), static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size());
}

// A device or pipe is written in place: renaming a temporary file over it would replace
// the node itself.
bool writeInPlace(const std::vector<char>& bytes, const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(logCategoryApp, "Failed to open file for writing.");
        return false;
    }
    const bool written = writeAll(file, bytes) && file.flush();
    file.close();
    if (!written) qCWarning(logCategoryApp, "Failed to write file.");
    return written;
}

} // namespace

bool writeFileForDialog(const std::vector<char>& bytes, const QString& path) {
    const QFileInfo target(path);
    if (target.exists() && !target.isFile() && !target.isDir()) return writeInPlace(bytes, path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(logCategoryApp, "Failed to open file for writing.");
        return false;
    }
    if (!writeAll(file, bytes)) {
        file.cancelWriting();
        qCWarning(logCategoryApp, "Failed to write file.");
        return false;
    }
    if (!file.commit()) {
        qCWarning(logCategoryApp, "Failed to write file.");
        return false;
    }
    return true;
}
