#include "io/native/JsonGuard.h"

#include <exception>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// Wraps the library's DOM builder and vetoes what would exhaust memory or the stack.
// Returning false from any event makes the parser stop and report failure.
class GuardedBuilder {
public:
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    GuardedBuilder(json& result, std::size_t inputSize)
        : builder_(result, false), inputSize_(inputSize),
          // Every value takes at least one byte, except the elements of an optimised
          // container of a payload-free type; those are bounded by the declared size,
          // which may not exceed the input size either.
          maxValues_(2 * inputSize + 1024) {}

    bool null() { return count() && builder_.null(); }
    bool boolean(bool v) { return count() && builder_.boolean(v); }
    bool number_integer(number_integer_t v) { return count() && builder_.number_integer(v); }
    bool number_unsigned(number_unsigned_t v) { return count() && builder_.number_unsigned(v); }
    bool number_float(number_float_t v, const string_t& s) { return count() && builder_.number_float(v, s); }
    bool string(string_t& v) { return count() && builder_.string(v); }
    bool binary(binary_t& v) { return count() && builder_.binary(v); }
    bool start_object(std::size_t size) { return open(size) && builder_.start_object(size); }
    bool key(string_t& v) { return builder_.key(v); }
    bool end_object() {
        --depth_;
        return builder_.end_object();
    }
    bool start_array(std::size_t size) { return open(size) && builder_.start_array(size); }
    bool end_array() {
        --depth_;
        return builder_.end_array();
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        failed_ = true;
        return false;
    }

    bool failed() const { return failed_; }

private:
    bool count() {
        if (++values_ > maxValues_) return fail();
        return true;
    }
    bool open(std::size_t size) {
        // The library passes size_t(-1) when no size is declared.
        if (size != std::numeric_limits<std::size_t>::max() && size > inputSize_) return fail();
        if (++depth_ > kMaxJsonDepth) return fail();
        return count();
    }
    bool fail() {
        failed_ = true;
        return false;
    }

    nlohmann::detail::json_sax_dom_parser<json> builder_;
    std::size_t inputSize_;
    std::size_t maxValues_;
    std::size_t values_ = 0;
    std::size_t depth_ = 0;
    bool failed_ = false;
};

}  // namespace

bool decodeUbjsonGuarded(std::span<const std::uint8_t> bytes, nlohmann::json& out) {
    out = nullptr;
    try {
        // Strict mode: one value, then nothing but no-op markers ('N').
        const std::span<const std::uint8_t> value = bytes;
        json result;
        GuardedBuilder builder(result, value.size());
        const bool ok = json::sax_parse(value.begin(), value.end(), &builder, nlohmann::detail::input_format_t::ubjson,
                                        true);
        if (!ok || builder.failed()) return false;
        out = std::move(result);
        return true;
    } catch (...) {
        out = nullptr;
        return false;
    }
}

bool decodeJsonGuarded(std::string_view text, nlohmann::json& out) {
    out = nullptr;
    try {
        json result;
        GuardedBuilder builder(result, text.size());
        const bool ok = json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json,
                                        true, false);
        if (!ok || builder.failed()) return false;
        out = std::move(result);
        return true;
    } catch (...) {
        out = nullptr;
        return false;
    }
}
