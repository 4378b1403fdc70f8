#include "ui/shell/FileSaving.h"

#include "appcore/StructureList.h"
#include "commands/MainWindowServices.h"
#include "environment/Logging.h"
#include "environment/MessageBoxes.h"
#include "environment/PathRegistry.h"
#include "environment/RendererSettings.h"
#include "io/native/NativeDocument.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"

#include <QFileDialog>
#include <QString>
#include <fmt/format.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace {

// The native encoding a path's extension names; none for any other file.
std::optional<NativeEncoding> nativeEncodingOf(const std::filesystem::path& path) {
    const std::string extension = pathToUtf8(path.extension());
    if (extension == ".vxr") return NativeEncoding::Ubjson;
    if (extension == ".jvxr") return NativeEncoding::Json;
    return std::nullopt;
}

// Empty when the user cancelled. A name without one of the two extensions gets ".vxr".
std::string askForSavePath(const StructureFile& file) {
    // A file read from another format is proposed beside it as a .vxr of the same name.
    std::filesystem::path suggestion = file.pathText.empty() ? std::filesystem::path("Unnamed File.vxr") : file.path;
    if (!nativeEncodingOf(suggestion)) suggestion.replace_extension(".vxr");
    const QString proposed = QString::fromStdString(pathToUtf8(suggestion));
    QString selected;
    const QString chosen = QFileDialog::getSaveFileName(nullptr, QStringLiteral("Save File As..."), proposed,
                                                        QStringLiteral("Vexoral Files (*.vxr);;Vexoral JSON Files (*.jvxr)"),
                                                        &selected);
    if (chosen.isEmpty()) return {};
    std::string path = chosen.toStdString();
    if (!nativeEncodingOf(pathFromUtf8(path))) path += selected.contains(QStringLiteral("jvxr")) ? ".jvxr" : ".vxr";
    return path;
}

void markSaved(StructureFile& file) {
    file.modified = false;
    file.openStructures->forEach([](std::weak_ptr<Structure> weak) {
        const std::shared_ptr<Structure> structure = weak.lock();
        if (!structure) return;
        std::unique_lock lock(structure->registryMutex);
        structure->sceneContext()->modified = 0;
    });
}

void saveNow(const std::shared_ptr<StructureFile>& file, bool askForPath) {
    if (!file || !file->openStructures) return;
    std::string path = file->pathText;
    std::optional<NativeEncoding> encoding = nativeEncodingOf(file->path);
    if (askForPath || path.empty() || !encoding) {
        path = askForSavePath(*file);
        if (path.empty()) return;
        encoding = nativeEncodingOf(pathFromUtf8(path));
    }
    std::string error;
    if (!saveNativeDocument(*file->openStructures, path, *encoding, error)) {
        const std::string text = fmt::format("The file '{:s}' could not be saved: {:s}", path, error);
        qCWarning(logCategoryApp, "%s", text.c_str());
        showWarningBox(text.c_str());
        return;
    }
    const std::filesystem::path saved = pathFromUtf8(path);
    file->path = saved;
    file->pathText = path;
    file->fileName = pathToUtf8(saved.filename());
    file->formatId = *encoding == NativeEncoding::Ubjson ? 1 : 2;
    markSaved(*file);
    RendererSettings::instance().recentFiles.add(path);
    qCInfo(logCategoryApp, "Saved the file '%s'.", path.c_str());
}

} // namespace

void saveFileLater(MainWindowServices* mainWindow, const std::weak_ptr<StructureFile>& file, bool askForPath) {
    if (mainWindow) mainWindow->postToGuiThread([file, askForPath] { saveNow(file.lock(), askForPath); });
    else saveNow(file.lock(), askForPath);
}
