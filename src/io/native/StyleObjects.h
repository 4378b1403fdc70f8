#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "scene/EntityHandle.h"

// Style objects: compact JSON texts with one wrapper key ("atomStyle", "bondStyle",
// "lineStyle", "labelStyle", "polyhedronStyle", "vectorStyle", "surfaceStyle") that carry
// one entity's display style to other entities of the same kind through the clipboard.
//
// A writer gives the text of the entity's style (empty for a null or dead entity, or one
// of another kind); it takes registryMutex shared. An applier returns false when the
// text is not JSON or lacks its kind's wrapper key, and otherwise applies each style key
// it can read, skipping malformed ones; it takes registryMutex exclusive for the whole
// change. The caller holds no lock of the structure.
std::string atomStyleText(const EntityHandle& atom);
bool applyAtomStyleText(EntityHandle atom, std::string_view text);
// True when the text is JSON whose "atomStyle" object holds every key it has in a type
// the applier reads ("color" an array of at least four numbers, "style" a number,
// "radius" a floating number, "lighting" a boolean). A paste changes nothing otherwise.
bool isWellTypedAtomStyleText(std::string_view text);
std::string bondStyleText(const EntityHandle& bond);
bool applyBondStyleText(EntityHandle bond, std::string_view text);
// The same style on many bonds, parsed once and applied under one exclusive hold; dead
// and null ids are skipped.
bool applyBondStyleTextToEach(Structure& structure, std::span<const std::uint32_t> bonds, std::string_view text);
std::string lineStyleText(const EntityHandle& line);
bool applyLineStyleText(EntityHandle line, std::string_view text);
std::string labelStyleText(const EntityHandle& label);
bool applyLabelStyleText(EntityHandle label, std::string_view text);
std::string polyhedronStyleText(const EntityHandle& polyhedron);
bool applyPolyhedronStyleText(EntityHandle polyhedron, std::string_view text);

// "vectorStyle" carries only the overrides of the scene's defaults that the vector has;
// applying one makes the target's overrides equal to those it names. A vector's "style" is
// its type, kept in 0..5. "surfaceStyle" carries the surface's effective value of each of
// its eight keys (its own, else the structure's default).
std::string vectorStyleText(const EntityHandle& vector);
bool applyVectorStyleText(EntityHandle vector, std::string_view text);
std::string surfaceStyleText(const EntityHandle& surface);
bool applySurfaceStyleText(EntityHandle surface, std::string_view text);
