/*
 * Holds the decisions behind the Metadata window as functions without state. Entries are copied
 * and sorted, filtered into rows of views, and each value is classified to choose how its cell is
 * shown. Link cells get their address from a checked value joined to a checked base from the
 * settings. Refinement figures go from text to a badness, from there to a hue and finally to a
 * text colour.
 */
#include "ui/windows/MetadataRules.h"

#include "commands/CodDownload.h"
#include "scene/text/NumberParsing.h"

#include <QString>
#include <QUrl>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <regex>

namespace MetadataRules {

namespace {

// The offset is the figure at which badness is 0, and offset + range the one at which it reaches
// 1: for _refine_ls_R_factor_gt these are 0.03 and 0.10.
struct RefinementRule {
    std::string_view key;
    float offset;
    float range;
    bool aroundOne; // goodness of fit: the distance from 1 counts
};

constexpr RefinementRule kRefinementRules[] = {
    {"_refine_ls_R_factor_gt", 0.03f, 0.07f, false},
    {"_refine_ls_R_factor_all", 0.05f, 0.10f, false},
    {"_refine_ls_wR_factor_gt", 0.08f, 0.12f, false},
    {"_refine_ls_wR_factor_ref", 0.08f, 0.12f, false},
    {"_refine_ls_restrained_S_all", 0.05f, 0.15f, true},
    {"_refine_ls_goodness_of_fit_ref", 0.05f, 0.15f, true},
};

// The pointer leads into the constant table, so it stays valid for the whole run; null means that
// the key is no refinement figure.
const RefinementRule* refinementRule(std::string_view key) {
    for (const RefinementRule& rule : kRefinementRules)
        if (rule.key == key) return &rule;
    return nullptr;
}

// A base address from the settings that links may be built on: http or https with a host.
std::optional<QUrl> webBase(std::string_view base) {
    QUrl url(QString::fromUtf8(base.data(), static_cast<qsizetype>(base.size())), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return std::nullopt;
    return url;
}

// Replaces any path of the base and drops its query and fragment. Decoded mode takes the path
// literally, so a "?" in a value becomes %3F and cannot start a query.
std::string withPath(QUrl url, const std::string& path) {
    url.setPath(QString::fromStdString(path), QUrl::DecodedMode);
    url.setQuery(QString());
    url.setFragment(QString());
    return url.toString(QUrl::FullyEncoded).toStdString();
}

} // namespace

std::vector<Entry> sortedEntries(const std::unordered_map<std::string, std::string>& metadata) {
    std::vector<Entry> entries(metadata.begin(), metadata.end());
    // Keys are unique in the map, so comparing them alone gives the same order every time,
    // whatever the map's own order.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.first < b.first; });
    return entries;
}

// The rows are views into the entries, so the vector passed in has to outlive them and must not be
// changed while they are in use.
std::vector<Row> filterRows(const std::vector<Entry>& entries, std::string_view filter) {
    std::vector<Row> rows;
    rows.reserve(entries.size());
    for (const Entry& entry : entries)
        if (filter.empty() || entry.first.find(filter) != std::string::npos ||
            entry.second.find(filter) != std::string::npos)
            rows.emplace_back(entry.first, entry.second);
    return rows;
}

std::string_view firstLine(std::string_view value) { return value.substr(0, value.find_first_of("\r\n")); }

// A single trailing line break is enough to count as several lines.
bool hasSeveralLines(std::string_view value) { return value.find_first_of("\r\n") != std::string_view::npos; }

// Line breaks are tested first, so a DOI or a refinement figure spread over lines becomes
// SeveralLines and gets neither link nor colour.
ValueCell classifyValueCell(std::string_view key, std::string_view value) {
    if (hasSeveralLines(value)) {
        if (key == "_shelx_hkl_file") return ValueCell::ExportHkl;
        if (key == "_shelx_res_file") return ValueCell::ExportRes;
        return ValueCell::SeveralLines;
    }
    if (key.size() > 3 && key.ends_with("_doi")) return ValueCell::DoiLink;
    // Just the length is checked here; whether the value is a proper number is decided in
    // codAddress, which may still return nothing for a CodLink cell.
    if ((key == "_database_code_COD" || key == "_cod_database_code") && value.size() <= 8) return ValueCell::CodLink;
    if (isRefinementKey(key)) return qualityBadness(key, value) ? ValueCell::Quality : ValueCell::Unparsed;
    return ValueCell::Plain;
}

std::optional<std::string> doiAddress(std::string_view value, std::string_view resolver) {
    // Compiled once, on the first call. The whole value has to match, so "10.1000/abc" passes,
    // while "doi:10.1000/abc" and "10.12/abc" do not.
    static const std::regex doi(R"(10\.[0-9]{4,9}/[^\s"'<>\\]+)");
    if (!std::regex_match(value.begin(), value.end(), doi)) return std::nullopt;
    const std::optional<QUrl> base = webBase(resolver);
    if (!base) return std::nullopt;
    return withPath(*base, "/" + std::string(value));
}

std::optional<std::string> codAddress(std::string_view value, std::string_view databaseHost) {
    if (!isCodNumber(value)) return std::nullopt;
    const std::optional<QUrl> base = webBase(databaseHost);
    if (!base) return std::nullopt;
    return withPath(*base, fmt::format("/cod/{}.html", value));
}

bool isRefinementKey(std::string_view key) { return refinementRule(key) != nullptr; }

std::optional<float> qualityBadness(std::string_view key, std::string_view value) {
    const RefinementRule* rule = refinementRule(key);
    if (!rule) return std::nullopt;
    float v = 0.0f;
    float uncertainty = 0.0f;
    if (!parseValueWithUncertainty(value, v, uncertainty) || !std::isfinite(v)) return std::nullopt;
    const float x = rule->aroundOne ? std::fabs(v - 1.0f) : v;
    return (x - rule->offset) / rule->range;
}

// At w = 0.5 the hue is 0.1665, halfway between the two ends.
float qualityHue(float w) { return w < 0.0f ? 0.333f : (1.0f - std::min(1.0f, w)) * 0.333f; }

ImVec4 qualityColor(float w, const ImVec4& windowBackground) {
    const float luma = 0.299f * windowBackground.x + 0.587f * windowBackground.y + 0.114f * windowBackground.z;
    ImVec4 color(0.0f, 0.0f, 0.0f, 1.0f);
    // Writes red, green and blue into color by reference; alpha keeps the 1 set above. A grey
    // background of 0.2 has luma 0.2 and so gets the brighter text.
    ImGui::ColorConvertHSVtoRGB(qualityHue(w), 0.85f, luma > 0.5f ? 0.6f : 0.9f, color.x, color.y, color.z);
    return color;
}

std::string copyBothText(std::string_view key, std::string_view value) { return fmt::format("{}\t{}", key, value); }

} // namespace MetadataRules
