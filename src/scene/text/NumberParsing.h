#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// The strict number rules of the text readers. Conversions are locale-independent: a
// point is always the decimal separator, whatever the process locale says.

// Text to double as the C library's strtod reads it (leading white space, sign, decimal,
// hexadecimal, inf and nan), reporting how many bytes were consumed; 0 when none.
std::size_t convertDouble(std::string_view text, double& value);

// Empty fails with 0; exactly "." gives 0; otherwise the whole text must convert and the
// value must be finite (a non-finite value is kept but reported as failure).
bool parseDouble(std::string_view field, double& value);
// The same in single precision: finiteness is judged after narrowing.
bool parseFloat(std::string_view text, float& value);

// A value with its standard uncertainty in parentheses ("1.234(5)" gives 1.234 and 0.005).
// A text with only one of the parentheses, or with them in the wrong places, fails and
// leaves both outputs as they were.
bool parseValueWithUncertainty(std::string_view text, double& value, double& uncertainty);
bool parseValueWithUncertainty(std::string_view text, float& value, float& uncertainty);
// The digits after the decimal point of a number as written, its exponent counted
// ("0.0833(2)" 4, "1.5e-3" 4, "12" 0); what follows the number is not looked at.
int writtenDecimalsOf(std::string_view text);

// Optional sign and decimal digits covering the whole text, fitting an i32; else 0 and false.
bool parseIntStrict(std::string_view text, std::int32_t& value);
// Decimal digits only (leading '+' or white space as strtoul takes them), whole text, no
// overflow.
bool parseUnsignedStrict(std::string_view text, std::uint64_t& value);

// Maximal runs of bytes other than blank and tab.
std::vector<std::string_view> splitFields(std::string_view text, std::size_t reserve = 16);
// At most `maxFields` fields; the rest of the text is ignored.
std::vector<std::string_view> splitFieldsLimited(std::string_view text, std::size_t maxFields);
