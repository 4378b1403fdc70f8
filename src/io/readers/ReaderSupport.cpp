/*
 * Creates the structure a reader fills, and gets or sets the title and note in its scene context
 * under the registry lock, which the caller must not already hold.
 */
#include "io/readers/ReaderSupport.h"

#include <mutex>
#include <shared_mutex>

#include "appcore/StructureList.h"
#include "scene/Structure.h"

std::shared_ptr<Structure> createReaderStructure(OpenStructures& structures) {
    return createStructure(structures.callbacksHolder, {}, 0);
}

void setStructureTitle(Structure& structure, std::string title) {
    std::unique_lock lock(structure.registryMutex);
    structure.sceneContext()->tag = std::move(title);
}

void appendStructureNote(Structure& structure, std::string_view text) {
    std::unique_lock lock(structure.registryMutex);
    std::string& note = structure.sceneContext()->note;
    // Notes are joined by a line break: "a" and then "b" give two lines, with no empty line in
    // front.
    if (!note.empty()) {
        note += '\n';
    }
    note += text;
}

std::string structureTitle(const Structure& structure) {
    std::shared_lock lock(structure.registryMutex);
    return structure.sceneContext()->tag;
}
