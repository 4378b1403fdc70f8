/*
 * Turns a matrix into text in one of several notations, offers those in a popup that copies the
 * result to the clipboard, and decides whether a matrix table fits beside its label. The popup
 * passes the chosen item to matrixText, which wraps the output of one shared joining routine.
 */
#include "ui/inspector/MatrixCopy.h"

#include "io/native/Clipboard.h"
#include "ui/shell/ImGuiCompat.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

// The order must match the MatrixNotation enumerators, because the popup casts an item's index to
// that type.
const char* const kMatrixNotationItems[5] = {"\u2026 Plain Text", "\u2026 LaTeX (amsmath)", "\u2026 Python (NumPy)",
                                             "\u2026 Mathematica", "\u2026 MATLAB"};

namespace {

// Joins the rows of the matrix: each row's values by `cell`, the rows by `rowGap`, each
// row wrapped in `open` and `close`.
std::string joined(std::span<const double> values, std::size_t rows, std::size_t columns, const char* number,
                   std::string_view cell, std::string_view rowGap, std::string_view open, std::string_view close) {
    std::string text;
    for (std::size_t r = 0; r < rows; ++r) {
        if (r > 0) text += rowGap;
        text += open;
        for (std::size_t c = 0; c < columns; ++c) {
            if (c > 0) text += cell;
            // Values are read row by row. If too few are given, the rest print as 0: a 2 by 2
            // matrix with three values gets 0 at index 3.
            const std::size_t i = r * columns + c;
            text += fmt::format(fmt::runtime(number), i < values.size() ? values[i] : 0.0);
        }
        text += close;
    }
    return text;
}

} // namespace

std::string matrixText(MatrixNotation notation, std::span<const double> values, std::size_t rows, std::size_t columns) {
    // For the values 1, 2, 3, 4 in two rows, MATLAB gives [1.000000, 2.000000; 3.000000,
    // 4.000000].
    switch (notation) {
    case MatrixNotation::PlainText: return joined(values, rows, columns, "{:.5g}", ", ", ",\n", "", "");
    case MatrixNotation::Latex:
        return "\\begin{bmatrix}\n" + joined(values, rows, columns, "{:.6f}", " & ", " \\\\\n", "  ", "") +
               "\n\\end{bmatrix}";
    case MatrixNotation::NumPy: return "np.array([" + joined(values, rows, columns, "{:.6f}", ", ", ", ", "[", "]") + "])";
    case MatrixNotation::Mathematica: return "{" + joined(values, rows, columns, "{:.6f}", ", ", ", ", "{", "}") + "}";
    case MatrixNotation::Matlab: return "[" + joined(values, rows, columns, "{:.6f}", ", ", "; ", "", "") + "]";
    }
    return {};
}

void drawMatrixCopyPopup(const char* popupId, std::span<const double> values, std::size_t rows, std::size_t columns) {
    if (!ImGui::BeginPopup(popupId)) return;
    separatorText("Copy Matrix to Clipboard as \u2026");
    for (int i = 0; i < 5; ++i)
        if (ImGui::MenuItem(kMatrixNotationItems[i]))
            setClipboardText(matrixText(static_cast<MatrixNotation>(i), values, rows, columns));
    ImGui::EndPopup();
}

void placeMatrixTable(int columns, float besideWidth) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // Estimates a column from a sample number plus the padding on both sides.
    const float cell = ImGui::CalcTextSize("-0.000").x + 2.0f * (style.FramePadding.x + style.CellPadding.x);
    // The two heights are equal when the cursor still stands on the label's line. With three
    // columns of 60, a width of 150 is under 180 and the table moves down.
    const bool besideLabel = ImGui::GetCursorScreenPos().y == ImGui::GetCurrentWindow()->DC.CursorPosPrevLine.y;
    if (besideLabel && besideWidth < static_cast<float>(columns) * cell) ImGui::NewLine();
}
