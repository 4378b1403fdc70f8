/*
 * Converts text fields to numbers and cuts lines into fields. All floating-point parsing goes
 * through convertDouble, which reports the bytes it used; the stricter functions compare that
 * count with the text's length to insist on a full match, then check that the result is finite.
 * Integers go straight to from_chars with the same full-match test. Nothing here throws on bad
 * input: failure is a false return or a count of 0, and the output values after a failure differ
 * between functions.
 */
#include "scene/text/NumberParsing.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "scene/text/TextHelpers.h"

namespace {

// For a number that from_chars found out of range: whether it is a tiny one (underflow)
// rather than a huge one. The position of the first non-zero digit and the exponent
// decide, since the two differ by hundreds of decades either way: "0.000…01" without an
// exponent underflows as surely as "1e-400".
bool magnitudeBelowOne(const char* first, const char* last, bool hex) {
    const int digitWeight = hex ? 4 : 1;  // a hex digit is four binary places
    // "123" gives 3 and "0.001" gives -2, as only the zeros between the point and the first other
    // digit count downwards.
    long long position = 0;               // places of the first non-zero digit above the point
    bool seenPoint = false;
    bool seenNonZero = false;
    const char* p = first;
    const char exponentMark = hex ? 'p' : 'e';
    for (; p < last && (*p | 0x20) != exponentMark; ++p) {
        if (*p == '.') {
            seenPoint = true;
            continue;
        }
        if (!seenNonZero && *p != '0') seenNonZero = true;
        if (seenNonZero && !seenPoint) position += digitWeight;
        if (!seenNonZero && seenPoint) position -= digitWeight;
    }
    long long exponent = 0;
    if (p < last) {
        ++p;
        bool negative = false;
        if (p < last && (*p == '+' || *p == '-')) negative = *p++ == '-';
        // The cap keeps a very long run of exponent digits from overflowing, while still
        // outweighing any realistic digit count.
        for (; p < last && isDigit(*p); ++p) exponent = std::min(exponent * 10 + (*p - '0'), 1LL << 40);
        if (negative) exponent = -exponent;
    }
    // A decimal exponent counts decades, a binary one places: compare each in its own unit.
    return position + exponent <= 0;
}

} // namespace

std::size_t convertDouble(std::string_view text, double& value) {
    value = 0.0;
    std::size_t pos = 0;
    while (pos < text.size() && isWhitespace(text[pos])) {
        ++pos;
    }
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        // The sign is kept aside and applied at the end, which also lets "-0" come out as negative
        // zero.
        negative = text[pos] == '-';
        ++pos;
    }
    const std::string_view body = text.substr(pos);
    if (body.empty()) {
        return 0;
    }
    // from_chars takes neither a '+' nor the "0x" prefix, so both are handled here.
    std::chars_format format = std::chars_format::general;
    std::size_t skip = 0;
    // Needs a character after the prefix that can belong to a hex number. Otherwise "0x" or "0xg"
    // is read as the decimal 0, with one byte consumed and the x left over.
    if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
        const char c = body[2];
        const bool hexDigit = isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '.';
        if (hexDigit) {
            format = std::chars_format::hex;
            skip = 2;
        }
    }
    const char* first = body.data() + skip;
    const char* last = body.data() + body.size();
    // A second sign also ends up here and returns 0. Without this branch from_chars would accept
    // the '-' in "+-5".
    if (format == std::chars_format::general && !isDigit(*first) && *first != '.') {
        // Only inf, infinity and nan (with an optional "(chars)") remain possible.
        const std::string_view rest(first, static_cast<std::size_t>(last - first));
        std::size_t used = 0;
        double special = 0.0;
        // The long spelling is tested first; "inf" would match it too and leave five bytes unread,
        // failing the full-match test of the callers.
        if (startsWithNoCase(rest, "infinity")) {
            used = 8;
            special = std::numeric_limits<double>::infinity();
        } else if (startsWithNoCase(rest, "inf")) {
            used = 3;
            special = std::numeric_limits<double>::infinity();
        } else if (startsWithNoCase(rest, "nan")) {
            used = 3;
            if (used < rest.size() && rest[used] == '(') {
                std::size_t close = used + 1;
                while (close < rest.size() && (isDigit(rest[close]) || isAsciiLetter(rest[close]) || rest[close] == '_')) {
                    ++close;
                }
                // The parenthesised part counts only when it is closed: "nan(ab)" uses 7 bytes,
                // "nan(ab" only 3.
                if (close < rest.size() && rest[close] == ')') {
                    used = close + 1;
                }
            }
            special = std::numeric_limits<double>::quiet_NaN();
        } else {
            return 0;
        }
        value = negative ? -special : special;
        return pos + used;
    }
    double parsed = 0.0;
    const std::from_chars_result result = std::from_chars(first, last, parsed, format);
    if (result.ec == std::errc::invalid_argument) {
        return 0;
    }
    // from_chars leaves parsed untouched in this case but still moves ptr past the whole number.
    // The magnitude can therefore be judged from the text, and the returned count stays right.
    if (result.ec == std::errc::result_out_of_range) {
        // strtod gives ±HUGE_VAL on overflow and (nearly) zero on underflow.
        parsed = magnitudeBelowOne(first, result.ptr, format == std::chars_format::hex)
                     ? 0.0
                     : std::numeric_limits<double>::infinity();
    }
    value = negative ? -parsed : parsed;
    return pos + skip + static_cast<std::size_t>(result.ptr - first);
}

bool parseDouble(std::string_view field, double& value) {
    value = 0.0;
    if (field.empty()) {
        return false;
    }
    if (field == ".") {
        return true;
    }
    double parsed = 0.0;
    // Leading white space passes because convertDouble skips and counts it; trailing white space
    // is not consumed, so "1 " fails.
    if (convertDouble(field, parsed) != field.size()) {
        value = 0.0;
        return false;
    }
    value = parsed;
    return std::isfinite(parsed);
}

bool parseFloat(std::string_view text, float& value) {
    value = 0.0f;
    if (text.empty()) {
        return false;
    }
    if (text == ".") {
        return true;
    }
    double parsed = 0.0;
    if (convertDouble(text, parsed) != text.size()) {
        return false;
    }
    // "1e39" is a finite double but beyond the float range of about 3.4e38, so it fails only after
    // this step.
    value = static_cast<float>(parsed);
    return std::isfinite(value);
}

namespace {

// Both precisions follow one rule; only the narrowing point differs.
template <typename T>
bool readFinite(std::string_view text, T& out) {
    // A lone "." is not accepted here; callers that allow it test for it first. As out can be left
    // non-finite on failure, they parse into a local and copy it only on success.
    double parsed = 0.0;
    if (text.empty() || convertDouble(text, parsed) != text.size()) {
        return false;
    }
    out = static_cast<T>(parsed);
    return std::isfinite(out);
}

// Works on the text before the parenthesis and the digits inside it separately, then scales the
// digits to the last written decimal. What a failure leaves behind depends on the stage: misplaced
// parentheses touch neither output, an unreadable value zeroes both, and an unreadable uncertainty
// keeps the value already stored.
template <typename T>
bool parseWithUncertainty(std::string_view text, T& value, T& uncertainty) {
    if (text.empty()) {
        value = 0;
        uncertainty = 0;
        return false;
    }
    const std::size_t open = text.find('(');
    const std::size_t close = text.find(')');
    const bool hasOpen = open != std::string_view::npos;
    const bool hasClose = close != std::string_view::npos;
    if (hasOpen != hasClose) {
        return false;
    }
    if (!hasOpen) {
        uncertainty = 0;
        if (text == ".") {
            value = 0;
            return true;
        }
        T parsed = 0;
        if (!readFinite(text, parsed)) {
            value = 0;
            return false;
        }
        value = parsed;
        return true;
    }
    // Requires a value before the parenthesis, at least one character inside and nothing after it.
    // This refuses "(5)", "1()", "1(2)x" and also "1(2)(3)", whose first ')' is not the last
    // character.
    if (open == 0 || close < open + 2 || close != text.size() - 1) {
        return false;
    }
    const std::string_view valuePart = text.substr(0, open);
    if (valuePart == ".") {
        value = 0;
    } else {
        T parsed = 0;
        if (!readFinite(valuePart, parsed)) {
            value = 0;
            uncertainty = 0;
            return false;
        }
        value = parsed;
    }
    const std::string_view digits = text.substr(open + 1, close - open - 1);
    T parsedUncertainty = 0;
    // "1.5(x)" returns false with value 1.5 and uncertainty 0, so callers must look at the result
    // and not at the value alone.
    if (digits == "." || !readFinite(digits, parsedUncertainty) || parsedUncertainty < 0) {
        uncertainty = 0;
        return false;
    }
    // In "1.234(5)" three characters follow the point, so 5 is divided by ten three times to
    // 0.005. Without a point, as in "12(3)", the uncertainty stays 3.
    const std::size_t point = valuePart.find('.');
    const std::size_t decimals = point == std::string_view::npos ? 0 : valuePart.size() - point - 1;
    for (std::size_t i = 0; i < decimals; ++i) {
        parsedUncertainty /= static_cast<T>(10);
    }
    uncertainty = parsedUncertainty;
    return true;
}

}  // namespace

bool parseValueWithUncertainty(std::string_view text, double& value, double& uncertainty) {
    return parseWithUncertainty(text, value, uncertainty);
}

bool parseValueWithUncertainty(std::string_view text, float& value, float& uncertainty) {
    return parseWithUncertainty(text, value, uncertainty);
}

int writtenDecimalsOf(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    int decimals = 0;
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) ++decimals;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::int32_t exponent = 0;
        std::size_t end = i + 1;
        if (end < text.size() && (text[end] == '+' || text[end] == '-')) ++end;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        // "1.5e-3" has one decimal and exponent -3, giving 1 + 3 = 4; "1.5e3" gives -2, which is
        // raised to 0 on return. An exponent without digits, or too large for 32 bits, is ignored.
        if (parseIntStrict(text.substr(i + 1, end - i - 1), exponent)) {
            decimals = std::clamp(decimals - exponent, -1000, 1000);
        }
    }
    return std::max(decimals, 0);
}

bool parseIntStrict(std::string_view text, std::int32_t& value) {
    value = 0;
    if (text.empty()) {
        return false;
    }
    const char* first = text.data();
    if (*first == '+') {
        ++first;  // from_chars takes '-' but not '+'
        // A bare "+" has no digits, and "+-5" must be refused here because from_chars would read
        // the rest as -5.
        if (first == text.data() + text.size() || *first == '-') {
            return false;
        }
    }
    std::int32_t parsed = 0;
    const auto result = std::from_chars(first, text.data() + text.size(), parsed, 10);
    // An early stop, as in "12x", is no error to from_chars, so the end pointer is checked too.
    // The value is still 0 on every failure.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
        return false;
    }
    value = parsed;
    return true;
}

bool parseUnsignedStrict(std::string_view text, std::uint64_t& value) {
    value = 0;
    std::size_t pos = 0;
    while (pos < text.size() && isWhitespace(text[pos])) {
        ++pos;
    }
    if (pos < text.size() && text[pos] == '+') {
        ++pos;
    }
    // Insisting on a digit refuses "-1", which strtoul would wrap to a huge number, as well as a
    // second '+'.
    if (pos >= text.size() || !isDigit(text[pos])) {
        return false;
    }
    std::uint64_t parsed = 0;
    const auto result = std::from_chars(text.data() + pos, text.data() + text.size(), parsed, 10);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
        return false;
    }
    value = parsed;
    return true;
}

namespace {

// Runs of separators count as one and those at either end are skipped, so no field is ever empty.
// The fields are views and stay valid only as long as the text behind them. reserve is merely a
// capacity hint, while maxFields stops the scan.
std::vector<std::string_view> split(std::string_view text, std::size_t maxFields, std::size_t reserve) {
    std::vector<std::string_view> fields;
    fields.reserve(reserve);
    std::size_t pos = 0;
    while (pos < text.size() && fields.size() < maxFields) {
        while (pos < text.size() && isBlank(text[pos])) {
            ++pos;
        }
        if (pos >= text.size()) {
            break;
        }
        const std::size_t start = pos;
        while (pos < text.size() && !isBlank(text[pos])) {
            ++pos;
        }
        fields.push_back(text.substr(start, pos - start));
    }
    return fields;
}

}  // namespace

std::vector<std::string_view> splitFields(std::string_view text, std::size_t reserve) {
    // The largest size_t serves as "no limit".
    return split(text, static_cast<std::size_t>(-1), reserve);
}

std::vector<std::string_view> splitFieldsLimited(std::string_view text, std::size_t maxFields) {
    // The capacity is capped at 16 so that a large limit does not allocate memory for fields the
    // text may not have.
    return split(text, maxFields, maxFields < 16 ? maxFields : 16);
}
