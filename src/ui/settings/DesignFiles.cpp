/*
 * Turns atom designs and bond rules into JSON text and reads them back. Both readers first pass
 * the bytes through one shared check that yields a JSON object or a problem text, where an empty
 * text means success. Atom designs are then read in two steps, first into a set of changes and
 * then onto a table, while bond rules replace the caller's list directly.
 */
#include "ui/settings/DesignFiles.h"

#include "scene/reference/ElementTables.h"
#include "scene/reference/JsonSettingsFile.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// Far above what a design file of ours holds; a larger file is not one.
constexpr std::size_t kLargestDesignFile = 64u * 1024u * 1024u;
constexpr int kDeepestNesting = 16;

using json = nlohmann::json;

std::string dumped(const json& value, int indent) {
    // Texts came from the user or a parsed file; a byte that is not UTF-8 must not throw.
    return value.dump(indent, ' ', false, json::error_handler_t::replace);
}

// Strict JSON (no comments, nothing after the value) without exceptions; values nested
// deeper than our files are dropped.
std::optional<json> parsed(const std::vector<std::uint8_t>& content, const std::atomic<bool>* stop) {
    // A view of the caller's bytes without a copy; the content must stay unchanged while it is
    // parsed.
    const std::string_view text(reinterpret_cast<const char*>(content.data()), content.size());
    json value;
    if (!parseJsonDroppingDeepValues(text, kDeepestNesting, value, stop)) return std::nullopt;
    return value;
}

// A null flag means that the work cannot be interrupted.
bool stopped(const std::atomic<bool>* stop) { return stop != nullptr && stop->load(); }

// Why the content is no JSON object of ours, or nothing.
std::string objectProblem(const std::vector<std::uint8_t>& content, const char* prefix, json& out,
                          const std::atomic<bool>* stop) {
    // Size is checked before parsing, so an oversized file costs no parse.
    const std::string p(prefix);
    if (content.empty()) return p + "provided file is empty.";
    if (content.size() > kLargestDesignFile) return p + "provided file is too large.";
    std::optional<json> value = parsed(content, stop);
    // Asked before the parse result, so that a parse given up halfway is reported as interrupted
    // and not as bad syntax.
    if (stopped(stop)) return p + "interrupted.";
    if (!value) return p + "invalid JSON syntax.";
    if (!value->is_object()) return p + "not a JSON object.";
    out = std::move(*value);
    return {};
}

// Scales and rounds to the nearest step, halves upwards: 0.5 gives 127.5 and so 128. Values above
// 1, infinity included, give 255.
json::number_unsigned_t channel255(float c) {
    const double x = static_cast<double>(c) * 255.0;
    if (!(x > 0.0)) return 0; // negatives and NaN
    if (x > 255.0) return 255;
    return static_cast<json::number_unsigned_t>(std::round(x));
}

// 1.2345678 becomes 1.23457. A value that is not finite passes through and nlohmann writes it as
// null, which the reader does not take as a radius.
double roundedTo5(double r) { return std::isfinite(r) ? std::round(r * 100000.0) / 100000.0 : r; }

json header() { return settingsFileHeader(); }

} // namespace

// Limited while still a double, so a huge number never reaches the conversion to float: 12000
// gives 10000, and -2 gives 0.
float clampAtomDesignRadius(double radius) {
    if (!(radius > 0.0)) return 0.0f;
    return static_cast<float>(std::min(radius, 10000.0));
}

std::string atomDesignFileText(const AtomDesignTable& table) {
    json designs = json::object();
    for (std::size_t z = 0; z < table.size(); ++z) {
        const AtomDesign& d = table[z];
        if (!d.customColor && !d.customRadius) continue;
        json entry = json::object();
        if (d.customColor) entry["color"] = {channel255(d.color[0]), channel255(d.color[1]), channel255(d.color[2])};
        if (d.customRadius) entry["radius"] = roundedTo5(static_cast<double>(d.radius));
        // The symbol table is indexed with every table position, so it needs an entry for each of
        // them.
        designs[std::string(ElementSymbols[z])] = std::move(entry);
    }
    json root = json::object();
    root["atomDesigns"] = std::move(designs);
    root["settings"] = header();
    return dumped(root, -1);
}

std::string readAtomDesignChanges(const std::vector<std::uint8_t>& content, AtomDesignChanges& changes,
                                  const std::atomic<bool>* stop) {
    constexpr const char* kPrefix = "Import Atom Designs failed: ";
    json root;
    if (std::string problem = objectProblem(content, kPrefix, root, stop); !problem.empty()) return problem;
    const auto designs = root.find("atomDesigns");
    if (designs == root.end() || !designs->is_object())
        return "Import Atom Designs failed: JSON missing 'atomDesigns' object.";

    // Collected apart from the caller's changes, since an interruption can still end the loop
    // halfway.
    AtomDesignChanges result{};
    std::size_t seen = 0;
    for (const auto& [key, value] : designs->items()) {
        // The flag is looked at on every 4096th entry only, counting skipped ones too.
        if ((++seen & 0xFFF) == 0 && stopped(stop)) return std::string(kPrefix) + "interrupted.";
        if (!value.is_object()) continue;
        // The result is used as an index and must lie within 0..127. If two keys give the same
        // element they share this entry: the flags come from the later key, while a colour or
        // radius that only the earlier one gave remains.
        AtomDesignChange& c = result[elementFromSymbol(key)];
        c.named = true;
        const auto radius = value.find("radius");
        c.customRadius = radius != value.end() && radius->is_number();
        // A number out of range is still a custom radius: -3 sets the flag and stores 0.
        if (c.customRadius) c.radius = clampAtomDesignRadius(radius->get<double>());
        const auto color = value.find("color");
        // Read into a local first, so a colour that fails partway does not reach the change.
        std::array<float, 3> rgb{};
        c.customColor = color != value.end() && readJsonColorRGB(*color, rgb);
        if (c.customColor) c.color = rgb;
    }
    changes = result;
    return {};
}

// An element named with an empty object loses both flags, but its stored colour and radius stay in
// the table. Elements the file does not name are untouched.
void applyAtomDesignChanges(const AtomDesignChanges& changes, AtomDesignTable& table) {
    for (std::size_t z = 0; z < table.size(); ++z) {
        const AtomDesignChange& c = changes[z];
        if (!c.named) continue;
        AtomDesign& d = table[z];
        d.customColor = c.customColor;
        d.customRadius = c.customRadius;
        if (c.color) d.color = *c.color;
        if (c.radius) d.radius = *c.radius;
    }
}

// Passes no stop flag, so this form runs to its end.
std::string readAtomDesignFile(const std::vector<std::uint8_t>& content, AtomDesignTable& table) {
    AtomDesignChanges changes{};
    std::string problem = readAtomDesignChanges(content, changes);
    if (problem.empty()) applyAtomDesignChanges(changes, table);
    return problem;
}

std::string bondDesignFileText(const std::vector<BondDesignRule>& rules) {
    json root = json::object();
    root["bondDesigns"] = bondDesignRulesToJson(rules);
    root["settings"] = header();
    return dumped(root, 4);
}

std::string readBondDesignFile(const std::vector<std::uint8_t>& content, std::vector<BondDesignRule>& rules,
                               const std::atomic<bool>* stop) {
    json root;
    if (std::string problem = objectProblem(content, "Import Bond Designs failed: ", root, stop); !problem.empty())
        return problem;
    const auto designs = root.find("bondDesigns");
    if (designs == root.end() || !designs->is_array())
        return "Import Bond Designs failed: JSON missing 'bondDesigns' array.";
    // Replaces the list; nothing is appended to the caller's rules.
    rules = bondDesignRulesFromJson(*designs);
    return {};
}

// Unequal lengths settle it without building any JSON. Otherwise the rules are compared in order,
// so the same rules in another order count as different.
bool sameBondDesignRules(const std::vector<BondDesignRule>& a, const std::vector<BondDesignRule>& b) {
    return a.size() == b.size() && bondDesignRulesToJson(a) == bondDesignRulesToJson(b);
}
