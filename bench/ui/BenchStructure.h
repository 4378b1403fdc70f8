#pragma once

#include "appcore/StructureList.h"
#include "scene/Structure.h"

#include <filesystem>
#include <memory>

// A new file of the list with one empty structure in it, made the active one of both, as
// a window finds a document the user has just opened.
inline std::shared_ptr<Structure> openBenchStructure(StructureList& list, const std::filesystem::path& path) {
    std::shared_ptr<StructureFile> file = list.appendFile(list.createFile(path, 0)).lock();
    std::shared_ptr<Structure> structure = file->openStructures->create(kNoDefaultView | kNoDefaultLights).lock();
    file->openStructures->setActive(structure);
    list.setActive(file, structure);
    return structure;
}
