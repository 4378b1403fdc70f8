/*
 * Writes every open file that still has its structures to the dump folder as JSON; one failed save
 * is logged and the others still go ahead.
 */
#include "app/DocumentDump.h"

#include "appcore/StructureList.h"
#include "environment/Logging.h"
#include "io/native/NativeDocument.h"

#include <QString>
#include <QtGlobal>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

void dumpOpenDocuments(const StructureList& structures) {
    const QString folder = qEnvironmentVariable("VEXORAL_DUMP_DOCUMENTS");
    if (folder.isEmpty()) return;
    const std::filesystem::path directory = std::filesystem::path(folder.toStdString());
    // Passing an error code keeps create_directories from throwing when the folder can't be made.
    std::error_code ignored;
    std::filesystem::create_directories(directory, ignored);
    for (const StructureList::FileInfo& info : structures.fileInfos()) {
        // The list holds files weakly; this lock keeps one alive through its save.
        const std::shared_ptr<StructureFile> file = info.file.lock();
        if (!file || !file->openStructures) continue;
        const std::string path = (directory / (std::to_string(info.id) + ".jvxr")).string();
        std::string error;
        if (!saveNativeDocument(*file->openStructures, path, NativeEncoding::Json, error))
            qCWarning(logCategoryApp(), "Document dump %s failed: %s", path.c_str(), error.c_str());
    }
}
