#include "appcore/StructureDocument.h"

#include "scene/Structure.h"

#include <mutex>
#include <shared_mutex>

std::shared_ptr<Structure> createNumberedStructure(StructureCallbacksHolder& holder, std::uint32_t flags) {
    // An empty name gives the default "Structure {:d}" from the holder's counter.
    return createStructure(holder, {}, flags);
}

bool structureIsModified(const Structure& structure) {
    std::shared_lock lock(structure.registryMutex);
    return structure.sceneContext()->modified != 0;
}
