#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The notations the matrix copy menus offer, in menu order.
enum class MatrixNotation : std::uint8_t { PlainText, Latex, NumPy, Mathematica, Matlab };

// The menu entries' texts, by notation.
extern const char* const kMatrixNotationItems[5];

// A matrix of `rows` × `columns` values given row by row in the chosen notation: plain
// text with five significant digits, one matrix row per line, rows ending in a comma but
// the last; the source notations with six decimals.
std::string matrixText(MatrixNotation notation, std::span<const double> values, std::size_t rows, std::size_t columns);

// The popup of the matrix copy button, drawn every frame: while `popupId` is open, the
// heading "Copy Matrix to Clipboard as …" and one item per notation; a chosen item
// copies the matrix and closes the popup.
void drawMatrixCopyPopup(const char* popupId, std::span<const double> values, std::size_t rows, std::size_t columns);

// Before a matrix table drawn beside its row's label: where `besideWidth` cannot give each
// of its columns room for "-0.000", the table starts on the line under the label, over the
// whole width. Nothing when the row already put its value under the label.
void placeMatrixTable(int columns, float besideWidth);
