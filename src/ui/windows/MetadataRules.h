#pragma once

#include <imgui.h>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// The rules of the Metadata window, without ImGui state: the sorted copy, the filter,
// what a value cell shows, the links and the quality colours of refinement figures.
namespace MetadataRules {

using Entry = std::pair<std::string, std::string>;
using Row = std::pair<std::string_view, std::string_view>;

// The metadata sorted by key, byte-wise (a shorter key first on a common prefix).
std::vector<Entry> sortedEntries(const std::unordered_map<std::string, std::string>& metadata);
// Every entry for an empty filter, else those whose key or value contains it; letter
// case counts.
std::vector<Row> filterRows(const std::vector<Entry>& entries, std::string_view filter);

// The value up to its first line feed or carriage return.
std::string_view firstLine(std::string_view value);
bool hasSeveralLines(std::string_view value);

enum class ValueCell {
    Plain,
    SeveralLines, // the first line and a "[…]" mark
    ExportHkl,
    ExportRes,
    DoiLink,
    CodLink,
    Quality, // a refinement figure that parses: coloured
    Unparsed, // a refinement figure that does not parse: plain text, no menu
};
ValueCell classifyValueCell(std::string_view key, std::string_view value);

// The address a DOI value opens at the resolver (an http or https address from the
// settings): only a value of the DOI form 10.NNNN/…, without blanks or quotes, and
// percent-encoded into the path. Empty for anything else.
std::optional<std::string> doiAddress(std::string_view value, std::string_view resolver);
// The database's entry page for a code of at most 8 digits, on the database's http or
// https host from the settings; empty for anything else.
std::optional<std::string> codAddress(std::string_view value, std::string_view databaseHost);
// The two addresses' settings: "Metadata"/"DoiResolver" and "Metadata"/"CodHost".
inline constexpr std::string_view kDefaultDoiResolver = "https://doi.org";
inline constexpr std::string_view kDefaultCodHost = "https://www.crystallography.net";

// The badness w of a refinement figure (below 0 good, from 1 bad); empty for other keys
// or a value that does not parse. Single precision, as the colour is.
bool isRefinementKey(std::string_view key);
std::optional<float> qualityBadness(std::string_view key, std::string_view value);
// Hue 0.333 (green) for w < 0, falling to 0 (red) at w >= 1.
float qualityHue(float w);
// The text colour: hue by w, saturation 0.85, brightness 0.6 on a light window
// background (luma above 0.5), else 0.9.
ImVec4 qualityColor(float w, const ImVec4& windowBackground);

// "Copy Both": key, a tab, the whole value.
std::string copyBothText(std::string_view key, std::string_view value);

} // namespace MetadataRules
