/*
 * Picks the look of a bond from an ordered list of rules, and reads and writes that list as JSON.
 * Loading builds rules from the user's file, or takes the built-in ones, and sorts them by
 * priority; a lookup then walks the list and stops at the first enabled rule that matches the bond
 * type and its two atoms. The list and the flag that protects an unreadable file share one
 * reader-writer lock. Sorting takes that lock itself, so callers must have released it.
 */
#include "scene/reference/BondDesigns.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "environment/Logging.h"
#include "environment/PathRegistry.h"
#include "scene/reference/ElementTables.h"
#include "scene/reference/JsonSettingsFile.h"

namespace {

// The same colour as the BondDesign defaults, so a stored colour that cannot be read looks like an
// unset one.
const BondColor kOrange{1.0f, 140.0f / 255.0f, 0.0f, 1.0f};

// The list used when no rules could be loaded, already in ascending priority. These rules set only
// the number of fragments, so a bond of type 10 gets 5 fragments and the BondDesign defaults for
// radius, colours, style and lighting. The last rule has no conditions and catches whatever the
// others leave.
std::vector<BondDesignRule> builtInRules() {
    auto rule = [](const char* tag, std::optional<std::uint8_t> type, std::optional<std::uint8_t> fragments,
                   std::uint32_t priority) {
        BondDesignRule r;
        r.tag = tag;
        r.type = type;
        r.fragments = fragments;
        r.priority = priority;
        return r;
    };
    return {rule("Hydrogen Bonds", 10, 5, 80), rule("Dative Bonds", 12, 1, 85), rule("vdW Bonds", 13, 7, 90),
            rule("Metallophilic Bonds", 14, 7, 95), rule("Default Bonds", std::nullopt, std::nullopt, 100)};
}

// Keeps the low eight bits instead of rejecting large values: 300 becomes 44 and -1 becomes 255.
// The caller must have checked is_number_integer(), since get() would otherwise throw or convert
// another kind of value. The JSON library stores signed and unsigned integers apart, hence the two
// branches.
std::uint8_t low8(const nlohmann::json& v) {
    return v.is_number_unsigned() ? static_cast<std::uint8_t>(v.get<std::uint64_t>())
                                  : static_cast<std::uint8_t>(v.get<std::int64_t>());
}

// As low8, with 32 bits: a priority of -1 becomes 4294967295 and sorts last, while a bondStyle of
// -1 is cast back by the caller and stays -1.
std::uint32_t low32(const nlohmann::json& v) {
    return v.is_number_unsigned() ? static_cast<std::uint32_t>(v.get<std::uint64_t>())
                                  : static_cast<std::uint32_t>(v.get<std::int64_t>());
}

// The pointer refers into object, so it is valid only while object lives and is not modified. Null
// means the key is absent.
const nlohmann::json* member(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A rule without a tag gets defaultTag. logColors: an unreadable colour is logged.
BondDesignRule readRule(const nlohmann::json& object, std::string defaultTag, bool logColors) {
    BondDesignRule rule;
    // A member that is absent or of another type leaves the default from BondDesignRule in place.
    // A priority written as 50.0 is a float, not an integer, so the rule keeps 100.
    if (const auto* v = member(object, "priority"); v && v->is_number_integer()) rule.priority = low32(*v);
    if (const auto* v = member(object, "tag"); v && v->is_string()) rule.tag = v->get<std::string>();
    else rule.tag = std::move(defaultTag);
    if (const auto* v = member(object, "enabled"); v && v->is_boolean()) rule.enabled = v->get<bool>();
    if (const auto* c = member(object, "conditions"); c && c->is_object()) {
        if (const auto* a = member(*c, "atomA")) BondDesignCondition::fromJson(*a, rule.atomA);
        if (const auto* b = member(*c, "atomB")) BondDesignCondition::fromJson(*b, rule.atomB);
        if (const auto* t = member(*c, "type"); t && t->is_number_integer()) rule.type = low8(*t);
    }
    if (const auto* d = member(object, "design"); d && d->is_object()) {
        if (const auto* v = member(*d, "radius"); v && v->is_number()) rule.radius = static_cast<float>(v->get<double>());
        if (const auto* v = member(*d, "bondStyle"); v && v->is_number_integer())
            rule.bondStyle = static_cast<std::int32_t>(low32(*v));
        if (const auto* v = member(*d, "fragments"); v && v->is_number_integer()) rule.fragments = low8(*v);
        if (const auto* v = member(*d, "lighting"); v && v->is_boolean()) rule.lighting = v->get<bool>();
        // A list with fewer than two entries leaves the colours unset, so the lookup uses the
        // defaults; entries after the second are ignored.
        if (const auto* v = member(*d, "colors"); v && v->is_array() && v->size() >= 2) {
            std::array<BondColor, 2> colors{kOrange, kOrange};
            for (std::size_t i = 0; i < 2; ++i)
                if (!readJsonColorRGBA((*v)[i], colors[i]) && logColors)
                    qCWarning(logCategoryApp, "Error deserializing color value.");
            rule.colors = colors;
        }
    }
    return rule;
}

nlohmann::json::number_unsigned_t channel255(float c) {
    const double v = std::clamp(static_cast<double>(c) * 255.0, 0.0, 255.0);
    return static_cast<nlohmann::json::number_unsigned_t>(std::round(std::isnan(v) ? 0.0 : v));
}

nlohmann::json writeRule(const BondDesignRule& rule) {
    nlohmann::json conditions = nlohmann::json::object();
    // Both atoms run through the same code; an atom without conditions gets no key, which reads
    // back as no condition.
    for (const auto& [key, condition] : {std::pair{"atomA", &rule.atomA}, std::pair{"atomB", &rule.atomB}}) {
        nlohmann::json c = nlohmann::json::object();
        BondDesignCondition::toJson(c, *condition);
        if (!c.empty()) conditions[key] = std::move(c);
    }
    if (rule.type) conditions["type"] = static_cast<nlohmann::json::number_unsigned_t>(*rule.type);

    nlohmann::json design = nlohmann::json::object();
    if (rule.radius) {
        const double r = static_cast<double>(*rule.radius);
        // Rounding hides the widening from float: 0.07f becomes 0.0700000003 as a double, then 700
        // after scaling and rounding, and 0.07 in the file. A value that is not finite is passed
        // on and dumped as null, which reads back as no radius.
        design["radius"] = std::isfinite(r) ? std::round(r * 10000.0) / 10000.0 : r;
    }
    if (rule.bondStyle) design["bondStyle"] = static_cast<nlohmann::json::number_integer_t>(*rule.bondStyle);
    if (rule.fragments) design["fragments"] = static_cast<nlohmann::json::number_unsigned_t>(*rule.fragments);
    if (rule.lighting) design["lighting"] = *rule.lighting;
    if (rule.colors) {
        nlohmann::json colors = nlohmann::json::array();
        for (const BondColor& c : *rule.colors)
            colors.push_back({channel255(c[0]), channel255(c[1]), channel255(c[2]), channel255(c[3])});
        design["colors"] = std::move(colors);
    }

    nlohmann::json object = nlohmann::json::object();
    object["conditions"] = std::move(conditions);
    object["design"] = std::move(design);
    object["priority"] = static_cast<nlohmann::json::number_unsigned_t>(rule.priority);
    object["tag"] = rule.tag;
    object["enabled"] = rule.enabled;
    return object;
}

}  // namespace

nlohmann::json bondDesignRulesToJson(const std::vector<BondDesignRule>& rules) {
    nlohmann::json list = nlohmann::json::array();
    for (const BondDesignRule& rule : rules) list.push_back(writeRule(rule));
    return list;
}

std::vector<BondDesignRule> bondDesignRulesFromJson(const nlohmann::json& value) {
    std::vector<BondDesignRule> rules;
    if (!value.is_array() && !value.is_object()) return rules;
    // Iterating an object yields its member values, so both container kinds work. Unlike load(),
    // this gives untagged rules an empty tag and does not log unreadable colours.
    for (const nlohmann::json& element : value)
        if (element.is_object()) rules.push_back(readRule(element, std::string(), false));
    return rules;
}

// All present conditions must hold, so a condition without fields accepts any element. The type is
// compared with the full number, the table lookups use its low seven bits.
bool BondDesignCondition::accepts(std::uint8_t z) const {
    if (type && *type != z) return false;
    if (group && *group != ElementGroups[z & 0x7F]) return false;
    if (period && *period != ElementPeriods[z & 0x7F]) return false;
    if (isMetal && *isMetal != (ElementIsMetal[z & 0x7F] != 0)) return false;
    return true;
}

// Fields the value does not set keep what condition already held, so a fresh condition is needed
// to get exactly the stored one.
void BondDesignCondition::fromJson(const nlohmann::json& value, BondDesignCondition& condition) {
    if (!value.is_object()) return;
    if (const auto* v = member(value, "type"); v && v->is_number_integer()) condition.type = low8(*v);
    if (const auto* v = member(value, "group"); v && v->is_number_integer()) condition.group = low8(*v);
    if (const auto* v = member(value, "period"); v && v->is_number_integer()) condition.period = low8(*v);
    if (const auto* v = member(value, "isMetal"); v && v->is_boolean()) condition.isMetal = v->get<bool>();
}

void BondDesignCondition::toJson(nlohmann::json& object, const BondDesignCondition& condition) {
    using U = nlohmann::json::number_unsigned_t;
    if (condition.type) object["type"] = static_cast<U>(*condition.type);
    if (condition.group) object["group"] = static_cast<U>(*condition.group);
    if (condition.period) object["period"] = static_cast<U>(*condition.period);
    if (condition.isMetal) object["isMetal"] = *condition.isMetal;
}

// The two conditions must be met by different atoms, in either order. With atomA requiring 8 and
// atomB requiring 1, a bond given as (1, 8) fails the first pairing and passes the second, while
// (8, 8) fails both.
bool BondDesignRule::matches(std::uint8_t bondType, std::uint8_t a, std::uint8_t b) const {
    if (type && *type != bondType) return false;
    return (atomA.accepts(a) && atomB.accepts(b)) || (atomA.accepts(b) && atomB.accepts(a));
}

BondDesigns& BondDesigns::instance() {
    static BondDesigns designs;
    return designs;
}

// The file name is appended without a separator, so the folder has to end in one. An empty result
// means there is no user folder; load() treats that as a missing file and save() as a failure.
std::string BondDesigns::filePath() {
    const std::string folder = PathRegistry::instance().directory(DirectoryKind::Config, DirectoryLocation::User);
    return folder.empty() ? std::string() : folder + "BondDesigns.json";
}

// Leaves keepFile_ alone: after a failed load, save() still does not touch the file on disk.
void BondDesigns::loadDefaults() {
    std::unique_lock lock(mutex_);
    rules_ = builtInRules();
}

void BondDesigns::sortByPriority() {
    std::unique_lock lock(mutex_);
    sortRulesByPriority(rules_);
}

void BondDesigns::load() {
    const std::string path = filePath();
    nlohmann::json root;
    const JsonFileStatus status = path.empty() ? JsonFileStatus::Missing : readJsonFile(path, root);
    std::vector<BondDesignRule> rules;
    bool keep = false;
    // The built-in rules are used for this session, but keep stops save() from writing them over a
    // file the user may still want to repair.
    if (status == JsonFileStatus::SyntaxError) {
        qCCritical(logCategoryApp, "Failed to parse bond designs from file \"%s\".", path.c_str());
        keep = true;
    } else if (status == JsonFileStatus::Unreadable) {
        keep = true;
    } else if (status == JsonFileStatus::Parsed) {
        const auto* list = root.is_object() ? member(root, "bondDesigns") : nullptr;
        if (list && list->is_array()) {
            // The number in a default tag counts accepted rules, not positions: if the first
            // element is no object, an untagged second one becomes "Rule 1".
            for (const nlohmann::json& element : *list)
                if (element.is_object())
                    rules.push_back(readRule(element, fmt::format("Rule {:d}", rules.size() + 1), true));
        } else {
            keep = true;  // not a rule file of ours: never replaced by the built-in rules
        }
    }
    // Also applies to a valid file whose list is empty; keep is false then, so the next save
    // writes the built-in rules.
    if (rules.empty()) rules = builtInRules();
    {
        // The block ends the lock before sortByPriority() takes it again; calling it with the lock
        // held would deadlock.
        std::unique_lock lock(mutex_);
        rules_ = std::move(rules);
        keepFile_ = keep;
    }
    sortByPriority();
}

bool BondDesigns::save() {
    nlohmann::json root = nlohmann::json::object();
    {
        // The lock covers only the conversion to JSON, so lookups and edits do not wait for the
        // disk.
        std::shared_lock lock(mutex_);
        if (keepFile_) return true;
        root["bondDesigns"] = bondDesignRulesToJson(rules_);
    }
    root["settings"] = settingsFileHeader();
    const std::string path = filePath();
    // A tag with bytes that are not UTF-8 is written with U+FFFD in their place; the strict
    // default handler would throw.
    const std::string text = root.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
    if (!path.empty() && writeFileReplacing(path, text)) return true;
    qCCritical(logCategoryApp, "Could not save bond designs to file \"%s\".", path.c_str());
    return false;
}

std::vector<BondDesignRule> BondDesigns::rules() const {
    std::shared_lock lock(mutex_);
    return rules_;
}

// The caller must sort afterwards, as designFor() relies on list order alone. Clearing keepFile_
// lets the next save replace a file that failed to load.
void BondDesigns::setRules(std::vector<BondDesignRule> rules) {
    std::unique_lock lock(mutex_);
    rules_ = std::move(rules);
    keepFile_ = false;
}

// Rules are not merged: the first enabled match ends the search even if it sets nothing, and later
// rules do not fill its gaps. With no match the defaults are returned.
BondDesign BondDesigns::designFor(std::uint8_t bondType, std::uint8_t a, std::uint8_t b) const {
    BondDesign design;
    std::shared_lock lock(mutex_);
    for (const BondDesignRule& rule : rules_) {
        if (!rule.enabled || !rule.matches(bondType, a, b)) continue;
        if (rule.colors) {
            design.firstColor = (*rule.colors)[0];
            design.secondColor = (*rule.colors)[1];
        }
        if (rule.bondStyle) design.bondStyle = *rule.bondStyle;
        if (rule.radius) design.radius = *rule.radius;
        if (rule.fragments) design.fragments = *rule.fragments;
        if (rule.lighting) design.lighting = *rule.lighting;
        break;
    }
    return design;
}

void sortRulesByPriority(std::vector<BondDesignRule>& rules) {
    std::stable_sort(rules.begin(), rules.end(),
                     [](const BondDesignRule& a, const BondDesignRule& b) { return a.priority < b.priority; });
}

// Flattens the design into the record handed to structures: a negative bondStyle wraps to its
// unsigned counterpart and lighting becomes 1 or 0.
BondDesignStyle bondDesignStyle(std::uint8_t bondType, std::uint8_t firstElement, std::uint8_t secondElement) {
    const BondDesign d = BondDesigns::instance().designFor(bondType, firstElement, secondElement);
    BondDesignStyle style;
    style.colors = {d.firstColor, d.secondColor};
    style.bondStyle = static_cast<std::uint32_t>(d.bondStyle);
    style.radius = d.radius;
    style.fragments = d.fragments;
    style.lighting = d.lighting ? 1 : 0;
    return style;
}
