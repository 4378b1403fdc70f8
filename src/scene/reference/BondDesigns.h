#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "scene/StructureCallbacks.h"

using BondColor = std::array<float, 4>;  // RGBA 0..1

// A condition on one atom of a bond; an absent field imposes nothing.
struct BondDesignCondition {
    std::optional<std::uint8_t> type;  // atomic number
    std::optional<std::uint8_t> group;
    std::optional<std::uint8_t> period;
    std::optional<bool> isMetal;

    bool empty() const { return !type && !group && !period && !isMetal; }
    bool accepts(std::uint8_t z) const;

    // Sets the fields whose keys the value holds with the right type; nothing for a
    // value that is not an object.
    static void fromJson(const nlohmann::json& value, BondDesignCondition& condition);
    // Adds the present fields to object.
    static void toJson(nlohmann::json& object, const BondDesignCondition& condition);

    bool operator==(const BondDesignCondition&) const = default;
};

struct BondDesignRule {
    BondDesignCondition atomA;
    BondDesignCondition atomB;
    std::optional<std::uint8_t> type;  // bond type code; absent = any bond
    std::optional<std::array<BondColor, 2>> colors;
    std::optional<float> radius;
    std::optional<std::int32_t> bondStyle;
    std::optional<std::uint8_t> fragments;
    std::optional<bool> lighting;
    std::string tag;
    std::uint32_t priority = 100;
    bool enabled = true;

    // Whichever atom is given first; does not look at enabled.
    bool matches(std::uint8_t bondType, std::uint8_t a, std::uint8_t b) const;

    // Field by field, exactly (a NaN radius is unequal to itself).
    bool operator==(const BondDesignRule&) const = default;
};

// The look of one bond; every field the chosen rule leaves open takes the default.
struct BondDesign {
    BondColor firstColor{1.0f, 140.0f / 255.0f, 0.0f, 1.0f};
    BondColor secondColor{1.0f, 140.0f / 255.0f, 0.0f, 1.0f};
    std::int32_t bondStyle = 0;
    float radius = 0.07f;
    std::uint8_t fragments = 1;
    bool lighting = true;
};

// The process-wide ordered rule list, ascending priority, saved as "BondDesigns.json"
// in the user settings folder. Bond-design lookups run on loader threads while the
// settings page may replace the list, so the list sits behind a reader-writer lock.
class BondDesigns {
public:
    static BondDesigns& instance();

    void load();
    void loadDefaults();
    // Ascending priority; rules of equal priority keep their order, since the first
    // matching rule wins.
    void sortByPriority();
    // Writes the list through a temporary file; false (logged) when it could not be
    // written, the previous file then stays whole. A file that existed but could not be
    // read is kept until the list is replaced through setRules (true then).
    bool save();

    std::vector<BondDesignRule> rules() const;
    // Replaces the list as the settings page applies its edits (not sorted here).
    void setRules(std::vector<BondDesignRule> rules);

    // The first enabled matching rule's design, defaults for what it leaves open.
    BondDesign designFor(std::uint8_t bondType, std::uint8_t a, std::uint8_t b) const;

    static std::string filePath();

private:
    BondDesigns() = default;

    mutable std::shared_mutex mutex_;
    std::vector<BondDesignRule> rules_;
    bool keepFile_ = false;  // the file on disk failed to load and holds the user's data
};

// Stable: rules of equal priority keep their order.
void sortRulesByPriority(std::vector<BondDesignRule>& rules);

// One rule object per rule, in list order: "conditions" and "design" always (maybe
// empty), "priority", "tag" and "enabled"; the radius rounded to 4 decimals, colours as
// integers 0-255.
nlohmann::json bondDesignRulesToJson(const std::vector<BondDesignRule>& rules);
// The rules of an array's elements (or an object's member values) that are objects, in
// order; what it cannot use it skips, members of the wrong type keep the defaults
// (priority 100, enabled, empty tag, colours that cannot be read the orange).
std::vector<BondDesignRule> bondDesignRulesFromJson(const nlohmann::json& value);

// The bond-design lookup a structure is handed.
BondDesignStyle bondDesignStyle(std::uint8_t bondType, std::uint8_t firstElement, std::uint8_t secondElement);
