#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

class Structure;
namespace Scene {
struct UnitCellContext;
}

// The space-group classification by International Tables number; numbers outside 1 to
// 230 give "None", "unknown" and false.
std::string_view crystalSystemName(int number);
// By the setting's centring code 1 to 8; "None" otherwise.
std::string_view bravaisTypeName(int centring);
std::string_view laueClassName(int number);
bool isCentrosymmetricGroup(int number);
bool isEnantiomorphicGroup(int number);
bool isPolarGroup(int number);

// The text each report row of the unit cell tab shows, by row id ("objA", "objIT", ...),
// read from the structure under its registry lock held shared; empty for another id.
std::string unitCellRowText(Structure& structure, std::string_view rowId);

// The matrix the Matrix row shows, row by row: the orthogonalisation matrix (columns a, b,
// c) or, inverted, the fractionalisation matrix.
std::array<double, 9> shownCellMatrix(const Scene::UnitCellContext& cell, bool inverse);

// The d-spacing calculator's result for (h, k, l): "d = 2.8868 Å", "Invalid reflection."
// for (0, 0, 0), or the degenerate-cell message when 1/d² is not a positive number.
std::string dSpacingText(const Scene::UnitCellContext& cell, const std::array<std::int32_t, 3>& hkl);
