/*
 * Writes one comma-separated term per row of a row-major 3×3 rotation: the column picks the axis
 * letter, the coefficient its sign, and the row's translation follows.
 */
#include "scene/text/SymmetryOperationText.h"

#include <cmath>

#include "scene/text/FractionText.h"

std::string symmetryOperationToText(const SymmetryOperation& operation, std::string_view minusText) {
    static constexpr char axisLetters[3] = {'x', 'y', 'z'};
    std::string text;
    for (int row = 0; row < 3; ++row) {
        bool hasTerm = false;
        for (int column = 0; column < 3; ++column) {
            const double c = operation.rotation[static_cast<std::size_t>(row * 3 + column)];
            if (c < 0.0) {
                text.append(minusText);
            } else if (c > 0.0) {
                // A plus only joins terms: coefficients -1, 1, 0 give minusText, then "x+y", while
                // a leading positive term stays bare.
                if (hasTerm) text.push_back('+');
            } else {
                continue;  // zero or not a number
            }
            text.push_back(axisLetters[column]);
            hasTerm = true;
        }
        const double t = operation.translation[static_cast<std::size_t>(row)];
        // Rounding residue below 1e-8 counts as no translation.
        if (std::fabs(t) >= 1e-8) text += formatAsFraction(t, true, 0.001, 32, true, '/');
        if (row < 2) text += ", ";
    }
    return text;
}
