/*
 * Parses JSON text through a depth-limiting SAX filter and, on top of that, reads and writes whole
 * settings files and decodes colour arrays. Text goes from readJsonFile to
 * parseJsonDroppingDeepValues, whose DepthLimitedBuilder passes each parser event on to the
 * library's document builder or swallows it. Results are built in locals and moved out only on
 * success, so a half-built document never reaches a caller. Failures come back as a status or
 * false.
 */
#include "scene/reference/JsonSettingsFile.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include "environment/PathRegistry.h"
#include "environment/ProgramVersion.h"
#include "platform/SafeFile.h"

namespace {

// Far above anything the settings files hold; a larger file is not ours.
constexpr std::uintmax_t kLargestFile = 256ull * 1024 * 1024;
// A container opened inside 32 others is still kept, but whatever it holds is dropped, so it ends
// up empty.
constexpr int kDeepestNesting = 32;

// The library's document builder behind a filter that drops what lies too deep. The
// parser's own callback does the same, but it searches the enclosing container for the
// dropped value at every container's end, which is quadratic in the container's size.
class DepthLimitedBuilder {
public:
    using json = nlohmann::json;
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    // The library's builder writes straight into result, which must therefore outlive this object;
    // false turns its exceptions off.
    DepthLimitedBuilder(json& result, int deepestLevel, const std::atomic<bool>* stop)
        : builder_(result, false), deepestLevel_(deepestLevel), stop_(stop) {}

    // Each event is wrapped in a lambda so that the depth test and the pending key come before the
    // builder sees it.
    bool null() { return value([&] { return builder_.null(); }); }
    bool boolean(bool v) { return value([&] { return builder_.boolean(v); }); }
    bool number_integer(number_integer_t v) { return value([&] { return builder_.number_integer(v); }); }
    bool number_unsigned(number_unsigned_t v) { return value([&] { return builder_.number_unsigned(v); }); }
    bool number_float(number_float_t v, const string_t& s) { return value([&] { return builder_.number_float(v, s); }); }
    bool string(string_t& v) { return value([&] { return builder_.string(v); }); }
    bool binary(binary_t& v) { return value([&] { return builder_.binary(v); }); }
    bool start_object(std::size_t size) { return open([&] { return builder_.start_object(size); }); }
    bool start_array(std::size_t size) { return open([&] { return builder_.start_array(size); }); }
    bool end_object() { return close([&] { return builder_.end_object(); }); }
    bool end_array() { return close([&] { return builder_.end_array(); }); }
    // The key is held back because its value's fate is not yet known; keys inside a dropped
    // container are ignored.
    bool key(string_t& k) {
        if (skipped_ == 0) pendingKey_ = std::move(k);
        return keepGoing();
    }
    // Returning false ends the parse. The builder is not told, so its partial result must be
    // thrown away.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        failed_ = true;
        return false;
    }
    bool failed() const { return failed_; }

private:
    // A key reaches the builder only with a value that is kept, so a dropped value leaves
    // no null member behind.
    bool forwardKey() {
        // Array elements and the root value have no key waiting.
        if (!pendingKey_) return true;
        const bool ok = builder_.key(*pendingKey_);
        pendingKey_.reset();
        return ok;
    }
    // With deepestLevel_ 1, [[5]] becomes [[]]: the 5 arrives at level_ 2 and is dropped.
    template <class F>
    bool value(F&& forward) {
        if (skipped_ > 0) return keepGoing();
        if (level_ > deepestLevel_) {
            pendingKey_.reset();
            return keepGoing();
        }
        return forwardKey() && forward() && keepGoing();
    }
    template <class F>
    bool open(F&& forward) {
        // Once one container is dropped, those inside it are only counted, so that close() can
        // tell which end event belongs to which. level_ stays put meanwhile. The pending key
        // belongs to the outermost dropped container and is cleared once, there.
        if (skipped_ > 0 || level_ > deepestLevel_) {
            if (skipped_ == 0) pendingKey_.reset();
            ++skipped_;
            return keepGoing();
        }
        ++level_;
        return forwardKey() && forward() && keepGoing();
    }
    template <class F>
    bool close(F&& forward) {
        // End events pair with the innermost open container, so skipped ones are used up before
        // level_ moves.
        if (skipped_ > 0) {
            --skipped_;
            return keepGoing();
        }
        --level_;
        return forward() && keepGoing();
    }
    bool keepGoing() {
        // The flag is polled once every 4096 events to keep the atomic load cheap; a shorter text
        // finishes without looking at it.
        if (stop_ != nullptr && (++events_ & 0xFFF) == 0 && stop_->load(std::memory_order_relaxed)) {
            failed_ = true;
            return false;
        }
        return true;
    }

    nlohmann::detail::json_sax_dom_parser<json> builder_;
    int deepestLevel_;
    const std::atomic<bool>* stop_;
    int level_ = 0;              // containers open in the kept document
    std::size_t skipped_ = 0;    // containers open inside a dropped value
    std::optional<string_t> pendingKey_;
    std::size_t events_ = 0;
    bool failed_ = false;
};

}  // namespace

bool parseJsonDroppingDeepValues(std::string_view text, int deepestLevel, nlohmann::json& out,
                                 const std::atomic<bool>* stop) {
    out = nullptr;
    try {
        nlohmann::json result;
        DepthLimitedBuilder builder(result, deepestLevel, stop);
        // The last two arguments demand that the text end after the value and refuse comments.
        const bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
                                                  nlohmann::detail::input_format_t::json, true, false);
        if (!ok || builder.failed()) return false;
        out = std::move(result);
        // The catch below also turns running out of memory into a plain false.
        return true;
    } catch (...) {
        out = nullptr;
        return false;
    }
}

// out is assigned only when the status is Parsed; on any other status it keeps its old value.
JsonFileStatus readJsonFile(const std::string& path, nlohmann::json& out) {
    std::error_code ec;
    const std::filesystem::path p = pathFromUtf8(path);
    // exists() leaves ec clear for a file that is simply absent, so a set ec means its state could
    // not be determined.
    if (!std::filesystem::exists(p, ec)) return ec ? JsonFileStatus::Unreadable : JsonFileStatus::Missing;
    if (!std::filesystem::is_regular_file(p, ec)) return JsonFileStatus::Unreadable;
    const std::uintmax_t size = std::filesystem::file_size(p, ec);
    // Checked before reading, since the whole file is then held in memory.
    if (ec || size > kLargestFile) return JsonFileStatus::Unreadable;
    std::ifstream in(p, std::ios::binary);
    if (!in) return JsonFileStatus::Unreadable;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return JsonFileStatus::Unreadable;

    nlohmann::json parsed;
    if (!parseJsonDroppingDeepValues(text, kDeepestNesting, parsed)) return JsonFileStatus::SyntaxError;
    out = std::move(parsed);
    return JsonFileStatus::Parsed;
}

bool writeFileReplacing(const std::string& path, std::string_view bytes) {
    std::error_code ec;
    const std::filesystem::path p = pathFromUtf8(path);
    // A bare file name has no parent, and create_directories would fail on an empty path.
    if (p.has_parent_path()) {
        std::filesystem::create_directories(p.parent_path(), ec);
        // ec is tested because create_directories also returns false when the folder already
        // exists.
        if (ec) return false;
    }
    std::string error;
    return Platform::writeFileSafely(p, bytes, error);
}

nlohmann::json settingsFileHeader() {
    return nlohmann::json{{"format", "1.0"}, {"program", "Vexoral"}, {"version", std::string(ProgramVersion::text)}};
}

namespace {

// The scale is chosen for the whole array: [1, 0, 0] gives a red of 1/255, while [1.0, 0, 0] gives
// full red.
template <std::size_t N>
bool readJsonColor(const nlohmann::json& value, std::array<float, N>& color) {
    if (!value.is_array() || value.size() < N) return false;
    bool anyFloat = false;
    // Elements past the first N count too: a string there rejects the array, and a float there
    // selects the 0..1 scale.
    for (const nlohmann::json& v : value) {
        if (!v.is_number()) return false;
        anyFloat = anyFloat || v.is_number_float();
    }
    std::array<float, N> c{};
    for (std::size_t i = 0; i < N; ++i) {
        const double v = value[i].get<double>();
        const double x = anyFloat ? v : v / 255.0;
        // NaN is tested first because std::clamp would pass it through.
        c[i] = std::isnan(x) ? 0.0f : static_cast<float>(std::clamp(x, 0.0, 1.0));
    }
    color = c;
    return true;
}

}  // namespace

bool readJsonColorRGBA(const nlohmann::json& value, std::array<float, 4>& color) { return readJsonColor(value, color); }

bool readJsonColorRGB(const nlohmann::json& value, std::array<float, 3>& color) { return readJsonColor(value, color); }
