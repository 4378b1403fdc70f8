#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

// The reference shapes of the continuous shape measure: ids 1 to 88, id 0 the
// placeholder "Custom". Pure tables, callable from any thread.
inline constexpr std::uint8_t kShapeCount = 88;

// Empty for an id above 88.
std::string_view shapeLabel(std::uint8_t shapeId);
std::string_view shapePointGroup(std::uint8_t shapeId);
std::string_view shapeName(std::uint8_t shapeId);
// The ids for a coordination number, ascending; empty outside 2 to 12.
std::vector<std::uint8_t> shapesForVertexCount(std::size_t count);
// The ideal vertex set, the central point (0, 0, 0) first, unscaled and uncentred; the
// central point alone for id 0 and ids above 88.
std::vector<std::array<double, 3>> idealShapeVertices(std::uint8_t shapeId);
