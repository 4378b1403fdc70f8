#include "scene/reference/JsonSettingsFile.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "environment/PathRegistry.h"
#include "environment/ProgramVersion.h"
#include "platform/SafeFile.h"

namespace {

// Far above anything the settings files hold; a larger file is not ours.
constexpr std::uintmax_t kLargestFile = 256ull * 1024 * 1024;
constexpr int kDeepestNesting = 32;

}  // namespace

JsonFileStatus readJsonFile(const std::string& path, nlohmann::json& out) {
    std::error_code ec;
    const std::filesystem::path p = pathFromUtf8(path);
    if (!std::filesystem::exists(p, ec)) return ec ? JsonFileStatus::Unreadable : JsonFileStatus::Missing;
    if (!std::filesystem::is_regular_file(p, ec)) return JsonFileStatus::Unreadable;
    const std::uintmax_t size = std::filesystem::file_size(p, ec);
    if (ec || size > kLargestFile) return JsonFileStatus::Unreadable;
    std::ifstream in(p, std::ios::binary);
    if (!in) return JsonFileStatus::Unreadable;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return JsonFileStatus::Unreadable;

    const nlohmann::json::parser_callback_t limitDepth = [](int depth, nlohmann::json::parse_event_t,
                                                            nlohmann::json&) { return depth <= kDeepestNesting; };
    nlohmann::json parsed = nlohmann::json::parse(text, limitDepth, false);
    if (parsed.is_discarded()) return JsonFileStatus::SyntaxError;
    out = std::move(parsed);
    return JsonFileStatus::Parsed;
}

bool writeFileReplacing(const std::string& path, std::string_view bytes) {
    std::error_code ec;
    const std::filesystem::path p = pathFromUtf8(path);
    if (p.has_parent_path()) {
        std::filesystem::create_directories(p.parent_path(), ec);
        if (ec) return false;
    }
    std::string error;
    return Platform::writeFileSafely(p, bytes, error);
}

nlohmann::json settingsFileHeader() {
    return nlohmann::json{{"format", "1.0"}, {"program", "Vexoral"}, {"version", std::string(ProgramVersion::text)}};
}

namespace {

template <std::size_t N>
bool readJsonColor(const nlohmann::json& value, std::array<float, N>& color) {
    if (!value.is_array() || value.size() < N) return false;
    bool anyFloat = false;
    for (const nlohmann::json& v : value) {
        if (!v.is_number()) return false;
        anyFloat = anyFloat || v.is_number_float();
    }
    std::array<float, N> c{};
    for (std::size_t i = 0; i < N; ++i) {
        const double v = value[i].get<double>();
        const double x = anyFloat ? v : v / 255.0;
        c[i] = std::isnan(x) ? 0.0f : static_cast<float>(std::clamp(x, 0.0, 1.0));
    }
    color = c;
    return true;
}

}  // namespace

bool readJsonColorRGBA(const nlohmann::json& value, std::array<float, 4>& color) { return readJsonColor(value, color); }

bool readJsonColorRGB(const nlohmann::json& value, std::array<float, 3>& color) { return readJsonColor(value, color); }
