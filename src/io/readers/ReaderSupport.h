#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "scene/SceneMath.h"

class OpenStructures;
class Structure;

// A new numbered structure for the list (not added to it), titled "Structure {:d}";
// null when memory runs out.
std::shared_ptr<Structure> createReaderStructure(OpenStructures& structures);

// The message of a reader that could not get memory for a structure.
inline constexpr std::string_view kOutOfMemoryMessage = "Not enough memory to read the file.";

// Locks: takes the registry lock exclusively.
void setStructureTitle(Structure& structure, std::string title);
void appendStructureNote(Structure& structure, std::string_view text);

constexpr double kDegrees = 3.14159265358979323846 / 180.0;

// The structure's title. Locks: takes the registry lock shared.
std::string structureTitle(const Structure& structure);
