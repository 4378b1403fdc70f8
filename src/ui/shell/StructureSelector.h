#pragma once

#include "appcore/StructureList.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Structure;

namespace Scene {
struct SceneContext;
}

// What the structure combo box chose in this frame; both empty when nothing was.
struct StructureChoice {
    std::weak_ptr<StructureFile> file;
    std::weak_ptr<Structure> structure;
};

// "{file}.{structure}: {name}" with 1-based numbers, or "…: Unnamed Structure" for an
// empty name. Reads the name without a lock.
std::string structureTitle(const Scene::SceneContext& sceneContext, std::uint32_t fileIndex,
                           std::uint32_t structureIndex);

// The combo box of every live structure of the open files (StructureList::fileInfos), the
// current one selected. width <= 0 keeps the current item width. Files and structures
// that expired meanwhile are skipped and take no number. Each file's open-structure list
// is read under its mutex, one slot at a time; no other lock is taken or expected.
StructureChoice structureListCombo(const std::vector<StructureList::FileInfo>& files,
                                   const std::weak_ptr<Structure>& current, float width);
