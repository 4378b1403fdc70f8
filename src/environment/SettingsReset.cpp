/*
 * Deletes the user's settings files and then the caches that can be rebuilt, through a replaceable
 * remover. Both steps ask the path registry for the user's locations only, so program copies stay.
 * Failures are shown for settings files and ignored for caches.
 */
#include "environment/SettingsReset.h"

#include "environment/MessageBoxes.h"
#include "environment/PathRegistry.h"

#include <fmt/format.h>

#include <string>
#include <vector>

namespace {

bool isFontAtlasImage(const std::filesystem::path& path) {
    const std::string extension = pathToUtf8(path.extension());
    const std::string stem = pathToUtf8(path.stem());
    // Case-sensitive on both parts; "Font_.png" matches too.
    return extension == ".png" && stem.size() >= 5 && stem.compare(0, 5, "Font_") == 0;
}

} // namespace

bool removeFileFromDisk(const std::filesystem::path& path, std::error_code& error) {
    return std::filesystem::remove(path, error);
}

void resetSettingsAndCaches(bool& resetSettings, FileRemover remover) {
    resetSettings = false;
    // A null remover means the normal deletion.
    if (!remover) remover = removeFileFromDisk;
    const PathRegistry& registry = PathRegistry::instance();

    for (const char* name : {"BVS.json", "Vexoral.ini", "UI.ini"}) {
        std::string path = name;
        if (registry.resolveFile(path, DirectoryKind::Config, DirectoryLocation::User) != 0) continue;
        std::error_code error;
        remover(pathFromUtf8(path), error);
        // The error decides, not the returned bool: std::filesystem::remove returns false without
        // an error when the file is already gone.
        if (error)
            showFatalErrorBox(fmt::format("Could not delete the settings file \"{:s}\".", path).c_str());
    }

    std::string cacheFolder;
    if (registry.getDirectory(DirectoryKind::Cache, DirectoryLocation::User, cacheFolder) != 0) return;
    const std::filesystem::path cachePath = pathFromUtf8(cacheFolder);
    std::error_code ec;
    if (!std::filesystem::is_directory(cachePath, ec)) return;

    // Paths are collected first and deleted after the walk, so the directory does not change under
    // the iterator.
    std::vector<std::filesystem::path> doomed;
    std::string pipelineCache = "PipelineCache.bin";
    if (registry.resolveFile(pipelineCache, DirectoryKind::Cache, DirectoryLocation::User) == 0)
        doomed.push_back(pathFromUtf8(pipelineCache));

    std::error_code walkError;
    // An error ends the walk without throwing; the files found until then are still deleted.
    for (std::filesystem::directory_iterator it(cachePath, walkError), end; !walkError && it != end;
         it.increment(walkError)) {
        std::error_code typeError;
        if (it->is_regular_file(typeError) && isFontAtlasImage(it->path())) doomed.push_back(it->path());
    }
    for (const std::filesystem::path& path : doomed) {
        std::error_code ignored;
        remover(path, ignored);
    }
}
