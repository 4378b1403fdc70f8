#pragma once

#include "scene/StructureCallbacks.h"

#include <cstdint>
#include <memory>

class Structure;

// The two things the open-file list asks of a structure document.
std::shared_ptr<Structure> createNumberedStructure(StructureCallbacksHolder& holder, std::uint32_t flags);
bool structureIsModified(const Structure& structure);
