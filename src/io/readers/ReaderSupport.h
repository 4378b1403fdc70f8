#pragma once

#include <cstddef>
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

// Every structure costs memory far beyond its bytes in the file ("0" and an empty line
// make an XYZ frame), so a file gives at most this many; the rest is ignored with
// kTooManyStructuresWarning.
inline constexpr std::size_t kMaxStructuresPerFile = 1000;
inline constexpr std::string_view kTooManyStructuresWarning =
    "The file holds more than 1000 structures; only the first 1000 have been read.";

// Locks: takes the registry lock exclusively.
void setStructureTitle(Structure& structure, std::string title);
void appendStructureNote(Structure& structure, std::string_view text);

constexpr double kDegrees = 3.14159265358979323846 / 180.0;

// The structure's title. Locks: takes the registry lock shared.
std::string structureTitle(const Structure& structure);
