// Every strict number rule on the same text, each held to what its comment promises.
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "FuzzSupport.h"
#include "scene/text/NumberParsing.h"

namespace {

// Aborts rather than using assert, so the checks also hold in builds with NDEBUG, and the fuzzer
// sees a failure as a crash.
void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::text(data, size);

    double number = 0.0;
    check(convertDouble(text, number) <= text.size());
    // Success must mean a finite number, so neither a spelt-out infinity nor an overflowing
    // exponent may be accepted.
    if (parseDouble(text, number)) check(std::isfinite(number));
    float single = 0.0f;
    if (parseFloat(text, single)) check(std::isfinite(single));

    double value = 0.0;
    double uncertainty = 0.0;
    parseValueWithUncertainty(text, value, uncertainty);
    float valueF = 0.0f;
    float uncertaintyF = 0.0f;
    parseValueWithUncertainty(text, valueF, uncertaintyF);

    std::int32_t integer = 0;
    if (parseIntStrict(text, integer)) {
        std::int32_t expected = 0;
        // std::from_chars refuses a leading plus, so one is dropped first: "+5" is compared as
        // "5".
        const std::string_view digits = !text.empty() && text.front() == '+' ? text.substr(1) : text;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), expected);
        check(error == std::errc() && end == digits.data() + digits.size() && expected == integer);
    } else {
        // A refused text must leave zero behind, not a partly read number.
        check(integer == 0);
    }
    std::uint64_t unsignedValue = 0;
    parseUnsignedStrict(text, unsignedValue);

    for (std::string_view field : splitFields(text)) {
        check(!field.empty() && field.find_first_of(" \t") == std::string_view::npos);
    }
    // The first byte serves as text and as limit: '1' is 49, which gives a limit of 1. Empty input
    // has no first byte to read.
    const std::size_t limit = size == 0 ? 0 : data[0] % 8;
    check(splitFieldsLimited(text, limit).size() <= limit);
    return 0;
}
