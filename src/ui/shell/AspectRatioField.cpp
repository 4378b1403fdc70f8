/*
 * Shows a ratio as editable text and turns the typed text back into a float. The field formats the
 * current ratio in each frame, lets ImGui edit a fixed buffer, and parses that buffer once the
 * edit has ended. The parser splits at the first separator and checks both sides with the same
 * number reader, so a bad side rejects the whole text.
 */
#include "ui/shell/AspectRatioField.h"

#include "scene/text/FractionText.h"

#include <imgui.h>

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kBufferSize = 32;

std::optional<float> parsePart(std::string_view part) {
    if (part.empty()) return std::nullopt;
    // strtod finds no number in a lone dot, so without this case the text would be rejected.
    if (part == ".") return 0.0f;
    const std::string text(part);
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size()) return std::nullopt;
    const float single = static_cast<float>(value);
    // A number such as 1e39 fits a double but not a float, and is turned down here.
    if (!std::isfinite(single)) return std::nullopt;
    return single;
}

}  // namespace

std::string aspectRatioText(float ratio) {
    std::string text = formatAsFraction(ratio, false, 0.001, 20, true, ':');
    if (text.empty()) text = fmt::format("{:.3f}", ratio);
    // One byte stays free for the terminator: at most 31 characters go into the 32-byte buffer.
    // The memcpy in aspectRatioField copies no terminator and relies on this limit and on the
    // zeroed buffer.
    if (text.size() > kBufferSize - 1) text.resize(kBufferSize - 1);
    return text;
}

std::optional<float> parseAspectRatio(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // For "16:9" the split is at 2, giving "16" and "9". Only the first separator counts, so
    // "1:2:3" leaves "2:3" as the denominator, which fails as a number.
    const std::size_t split = text.find_first_of("/:");
    if (split == std::string_view::npos) return parsePart(text);
    const std::optional<float> numerator = parsePart(text.substr(0, split));
    const std::optional<float> denominator = parsePart(text.substr(split + 1));
    if (!numerator || !denominator || *denominator == 0.0f) return std::nullopt;
    const float value = *numerator / *denominator;
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

bool aspectRatioField(const char* label, float& ratio) {
    char buffer[kBufferSize] = {};
    const std::string shown = aspectRatioText(ratio);
    std::memcpy(buffer, shown.data(), shown.size());
    ImGui::InputText(label, buffer, kBufferSize, ImGuiInputTextFlags_CharsNoBlank | ImGuiInputTextFlags_EnterReturnsTrue);
    // Read back only once the user leaves the field, by Enter or by moving focus away.
    if (!ImGui::IsItemDeactivatedAfterEdit()) return false;
    const std::optional<float> value = parseAspectRatio(buffer);
    if (!value || *value == ratio) return false;
    ratio = *value;
    return true;
}
