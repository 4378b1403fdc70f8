/*
 * Turns the text of a coordinate triplet into a rotation matrix and a translation. The whole text
 * is first checked for its characters, its two commas and its three axis letters, then cut at the
 * commas. Each part goes to parseExpression, which splits it into signed terms and adds them to
 * one matrix row and one translation entry, with readNumber taking the numeric terms. A failure at
 * any stage gives the all-zero record, never a half-filled one.
 */
#include "io/formats/SymmetryOperationParser.h"

#include "scene/text/TextHelpers.h"

namespace {

int axisOf(char c) {
    switch (c) {
    case 'x':
    case 'X':
        return 0;
    case 'y':
    case 'Y':
        return 1;
    case 'z':
    case 'Z':
        return 2;
    default:
        return -1;
    }
}

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

void skipBlanks(std::string_view text, std::size_t& pos) {
    while (pos < text.size() && isBlank(text[pos])) {
        ++pos;
    }
}

// One term's number starting at `pos`: a digit, a digit/digit fraction, ".ddd" or "0.ddd",
// or "1.000". Blanks may follow every form, as real files write "1/2 + x".
bool readNumber(std::string_view term, std::size_t& pos, double& value) {
    // The caller must pass a position inside the term, as the first character is read unchecked.
    // On success `pos` stands behind the number; blanks after it are left to the caller.
    if (term[pos] == '.') {
        ++pos;
        if (pos >= term.size() || !isDigit(term[pos])) {
            return false;
        }
        double factor = 0.1;
        value = 0.0;
        while (pos < term.size() && isDigit(term[pos])) {
            // Each digit weighs a tenth of the one before: ".25" adds 2 * 0.1 and 5 * 0.01.
            value += factor * (term[pos] - '0');
            factor /= 10.0;
            ++pos;
        }
        return true;
    }
    if (!isDigit(term[pos])) {
        return false;
    }
    const int digit = term[pos] - '0';
    ++pos;
    if (pos < term.size() && isDigit(term[pos])) {
        return false;  // two or more digits
    }
    // A second index looks past the blanks, so `pos` moves on only when a longer form has been
    // read in full. For a plain digit it stays just behind that digit.
    std::size_t after = pos;
    skipBlanks(term, after);
    if (after < term.size() && term[after] == '/') {
        ++after;
        skipBlanks(term, after);
        // The denominator is one digit from 1 to 9, which rules out a division by zero: "1/2"
        // gives 0.5, while "1/0" and "1/12" are refused.
        if (after >= term.size() || term[after] < '1' || term[after] > '9') {
            return false;
        }
        const int denominator = term[after] - '0';
        ++after;
        if (after < term.size() && isDigit(term[after])) {
            return false;
        }
        pos = after;
        value = static_cast<double>(digit) / denominator;
        return true;
    }
    if (after < term.size() && term[after] == '.') {
        ++after;
        if (digit == 0) {
            if (after >= term.size() || !isDigit(term[after])) {
                return false;
            }
            double factor = 0.1;
            value = 0.0;
            while (after < term.size() && isDigit(term[after])) {
                value += factor * (term[after] - '0');
                factor /= 10.0;
                ++after;
            }
            pos = after;
            return true;
        }
        // After a leading 1 only zeros may follow the point: "1.000" is read as 1, but "1.5" and
        // "1.05" are refused.
        if (digit == 1) {
            if (after >= term.size() || term[after] != '0') {
                return false;
            }
            while (after < term.size() && term[after] == '0') {
                ++after;
            }
            if (after < term.size() && isDigit(term[after])) {
                return false;
            }
            pos = after;
            value = 1.0;
            return true;
        }
        return false;
    }
    value = digit;
    return true;
}

// Adds to `row` and `translation`, so both must be zero on entry. On failure they may hold the
// terms read so far, and the caller has to discard them.
bool parseExpression(std::string_view expression, double* row, double& translation) {
    expression = trimBlanks(expression);
    bool hasAxis = false;
    for (char c : expression) {
        hasAxis = hasAxis || axisOf(c) >= 0;
    }
    // An empty expression has no axis, so the test ends before back() would read from it.
    if (!hasAxis || expression.back() == '+' || expression.back() == '-') {
        return false;
    }
    bool innerSign = false;
    // Starting at 1 keeps a leading sign from counting as a separator, so "-x" is still a single
    // term.
    for (std::size_t i = 1; i < expression.size(); ++i) {
        innerSign = innerSign || expression[i] == '+' || expression[i] == '-';
    }
    if (!innerSign) {
        std::size_t pos = 0;
        double sign = 1.0;
        if (expression[0] == '+' || expression[0] == '-') {
            sign = expression[0] == '-' ? -1.0 : 1.0;
            ++pos;
        }
        skipBlanks(expression, pos);
        // A lone term must be one axis letter behind its optional sign; "2x" fails here.
        if (pos + 1 != expression.size() || axisOf(expression[pos]) < 0) {
            return false;
        }
        row[axisOf(expression[pos])] = sign;
        return true;
    }
    std::size_t start = 0;
    while (start < expression.size()) {
        // The search for the next sign starts one past the term's own, so "-x+1/2" splits into
        // "-x" and "+1/2", giving -1 in the x column and a translation of 0.5.
        std::size_t end = start + 1;
        while (end < expression.size() && expression[end] != '+' && expression[end] != '-') {
            ++end;
        }
        const std::string_view term = expression.substr(start, end - start);
        std::size_t pos = 0;
        double sign = 1.0;
        if (term[0] == '+' || term[0] == '-') {
            sign = term[0] == '-' ? -1.0 : 1.0;
            ++pos;
        }
        skipBlanks(term, pos);
        if (pos >= term.size()) {
            return false;
        }
        const int axis = axisOf(term[pos]);
        if (axis >= 0) {
            // Adding rather than assigning lets an axis occur more than once: "x+y-y" leaves 1, 0,
            // 0.
            row[axis] += sign;
            ++pos;
        } else {
            double value = 0.0;
            if (!readNumber(term, pos, value)) {
                return false;
            }
            translation += sign * value;
        }
        skipBlanks(term, pos);
        // Anything left over means two items without a sign between them, such as "xy" or "1/2 x".
        if (pos != term.size()) {
            return false;
        }
        start = end;
    }
    return true;
}

}  // namespace

SymmetryOperation parseSymmetryOperation(std::string_view text) {
    text = trimBlanks(text);
    // The shortest usable text is "x,y,z", five characters.
    if (text.size() < 5) {
        return invalidSymmetryOperation();
    }
    bool axes[3] = {false, false, false};
    std::size_t commas[2] = {0, 0};
    int commaCount = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const int axis = axisOf(c);
        if (axis >= 0) {
            axes[axis] = true;
        } else if (c == ',') {
            // A third comma has to be refused before it is stored, as the array holds two.
            if (commaCount == 2) {
                return invalidSymmetryOperation();
            }
            commas[commaCount++] = i;
        } else if (!(c == '+' || c == '-' || c == '/' || c == '.' || isDigit(c) || isBlank(c))) {
            return invalidSymmetryOperation();
        }
    }
    // The letters are looked for in the whole text, not in a certain part, so "y,x,z" passes.
    if (!axes[0] || !axes[1] || !axes[2] || commaCount != 2) {
        return invalidSymmetryOperation();
    }
    const std::string_view parts[3] = {text.substr(0, commas[0]),
                                       text.substr(commas[0] + 1, commas[1] - commas[0] - 1),
                                       text.substr(commas[1] + 1)};
    SymmetryOperation result = invalidSymmetryOperation();
    for (int e = 0; e < 3; ++e) {
        // Row e starts at element 3 * e of the rotation. "-x+1/2, y, z+1/2" gives the rows -1 0 0,
        // 0 1 0 and 0 0 1 with the translation 0.5, 0, 0.5.
        if (parts[e].empty() || trimBlanks(parts[e]).empty() ||
            !parseExpression(parts[e], &result.rotation[static_cast<std::size_t>(3 * e)],
                             result.translation[static_cast<std::size_t>(e)])) {
            return invalidSymmetryOperation();
        }
    }
    return result;
}

bool hasZeroRowOrColumn(const SymmetryOperation& operation) {
    for (int i = 0; i < 3; ++i) {
        bool rowZero = true;
        bool columnZero = true;
        for (int j = 0; j < 3; ++j) {
            // Row i and column i are checked in the same pass. "x+y-y,x,z" has no zero row, but
            // its y column is all zero, so it is caught too.
            rowZero = rowZero && operation.rotation[static_cast<std::size_t>(3 * i + j)] == 0.0;
            columnZero = columnZero && operation.rotation[static_cast<std::size_t>(3 * j + i)] == 0.0;
        }
        if (rowZero || columnZero) {
            return true;
        }
    }
    return false;
}
