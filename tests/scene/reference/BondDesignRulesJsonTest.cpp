/*
 * Covers the path from JSON text to bond design rules and back: the depth-limited parser, the
 * colour readers, the conversion of rules in both directions and the sort by priority. Reading is
 * lenient, so a bad field falls back to its default and a bad entry is skipped, while text that is
 * not valid JSON fails as a whole. These tests work on values in memory and need no settings file.
 */
#include "scene/reference/BondDesigns.h"
#include "scene/reference/JsonSettingsFile.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace {

using json = nlohmann::json;

// Stands in for a colour of a pair that cannot be read.
const BondColor kOrange{1.0f, 140.0f / 255.0f, 0.0f, 1.0f};

TEST(JsonColors, ArraysOfNumbersAreReadByTheirKind) {
    struct Case {
        const char* text;
        std::optional<std::array<float, 3>> rgb;
    };
    // One float anywhere in the array switches all its elements to the 0..1 scale. With integers
    // alone, 128 becomes 128 / 255 = 0.50196 and 2 becomes 0.007843.
    const Case cases[] = {
        {"[255, 128, 0]", std::array<float, 3>{1.0f, 0.50196f, 0.0f}},  // integers are 0-255
        {"[1, 0.5, 0]", std::array<float, 3>{1.0f, 0.5f, 0.0f}},        // one float: all taken as 0..1
        {"[2, 0, 0]", std::array<float, 3>{0.007843f, 0.0f, 0.0f}},
        {"[255, 0, 0, 1.0]", std::array<float, 3>{1.0f, 0.0f, 0.0f}},  // a float past the third counts, 255 clamps
        {"[255, 0]", std::nullopt},                                      // too short
        {"[255, \"0\", 0]", std::nullopt},                               // not every element a number
        {"[255, 0, 0, \"x\"]", std::nullopt},                            // elements past the third too
        {"{\"r\": 1}", std::nullopt},
    };
    for (const Case& c : cases) {
        // None of the cases yields 0.25, so finding it afterwards proves that a refused read left
        // the caller's colour alone.
        std::array<float, 3> color{0.25f, 0.25f, 0.25f};
        const bool read = readJsonColorRGB(json::parse(c.text), color);
        ASSERT_EQ(read, c.rgb.has_value()) << c.text;
        const std::array<float, 3> expected = c.rgb.value_or(std::array<float, 3>{0.25f, 0.25f, 0.25f});
        for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(color[i], expected[i], 1e-5) << c.text;
    }

    std::array<float, 4> rgba{0.5f, 0.5f, 0.5f, 0.5f};
    // Three elements are enough for RGB but not for RGBA, and alpha is not filled in.
    EXPECT_FALSE(readJsonColorRGBA(json::parse("[255, 255, 255]"), rgba));
    EXPECT_EQ(rgba, (std::array<float, 4>{0.5f, 0.5f, 0.5f, 0.5f}));
    // The floats select the 0..1 scale, and the alpha of 1.5 is clamped to 1.
    ASSERT_TRUE(readJsonColorRGBA(json::parse("[0.2, 0.4, 0.6, 1.5]"), rgba));
    EXPECT_EQ(rgba, (std::array<float, 4>{0.2f, 0.4f, 0.6f, 1.0f}));
}

TEST(BondDesignRulesJson, ReadingKeepsDefaultsForWhatIsMissingOrOfTheWrongType) {
    // Each entry has one kind of gap or wrong type. An entry that is an object always gives a
    // rule, however little of it can be used.
    const auto rules = bondDesignRulesFromJson(json::parse(R"([
        {},
        {"priority": 7.0, "conditions": {"type": 270}},
        {"design": {"colors": [[255, 0, 0, 255]]}},
        {"design": {"colors": [[255, 0, 0, 255], "x"]}},
        "not a rule",
        {"priority": -1, "tag": "t", "enabled": false, "design": {"radius": 1, "fragments": 300, "bondStyle": 2}}
    ])"));
    ASSERT_EQ(rules.size(), 5u);  // the string is skipped

    // An empty object shows the defaults: priority 100, enabled, and every optional field unset,
    // so that the rule matches any bond and changes nothing.
    EXPECT_EQ(rules[0].priority, 100u);
    EXPECT_TRUE(rules[0].enabled);
    EXPECT_EQ(rules[0].tag, "");
    EXPECT_FALSE(rules[0].type || rules[0].colors || rules[0].radius || rules[0].bondStyle || rules[0].fragments ||
                 rules[0].lighting);
    EXPECT_TRUE(rules[0].atomA.empty() && rules[0].atomB.empty());

    EXPECT_EQ(rules[1].priority, 100u);  // a floating-point priority is not taken
    EXPECT_EQ(rules[1].type, 14);        // the low 8 bits of 270

    EXPECT_FALSE(rules[2].colors);  // fewer than two colours
    // Two entries make a pair even if one is unreadable. The "x" becomes orange and the red beside
    // it is kept.
    ASSERT_TRUE(rules[3].colors);
    EXPECT_EQ((*rules[3].colors)[0], (BondColor{1.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ((*rules[3].colors)[1], kOrange);

    // Integers of the wrong size wrap instead of being refused: -1 becomes 4294967295, which sorts
    // the rule last, and 300 - 256 leaves 44.
    EXPECT_EQ(rules[4].priority, 0xFFFFFFFFu);  // low 32 bits
    EXPECT_EQ(rules[4].fragments, 44);           // low 8 bits of 300
    EXPECT_EQ(rules[4].radius, 1.0f);            // an integer is a number too
    EXPECT_FALSE(rules[4].enabled);

    // An object's member values are rules too; anything else gives none.
    EXPECT_EQ(bondDesignRulesFromJson(json::parse(R"({"a": {"tag": "x"}, "b": 3})")).size(), 1u);
    EXPECT_TRUE(bondDesignRulesFromJson(json::parse("42")).empty());
}

TEST(BondDesignRulesJson, WritingAndReadingBackKeepsTheRuleToTheFilesPrecision) {
    // The values differ from the defaults, so a field lost on the way out or back shows up below.
    BondDesignRule rule;
    rule.atomA.type = 8;
    rule.atomA.group = 16;
    rule.atomB.period = 2;
    rule.atomB.isMetal = true;
    rule.type = 10;
    rule.colors = std::array<BondColor, 2>{BondColor{0.1f, 0.2f, 0.3f, 0.4f}, BondColor{1.0f, 0.0f, 0.5f, 1.0f}};
    rule.radius = 0.123456f;
    rule.bondStyle = 2;
    rule.fragments = 9;
    rule.lighting = false;
    rule.tag = "O-H";
    rule.priority = 42;
    rule.enabled = false;

    const json written = bondDesignRulesToJson({rule});
    const auto back = bondDesignRulesFromJson(written);
    ASSERT_EQ(back.size(), 1u);
    const BondDesignRule& r = back[0];
    EXPECT_EQ(r.atomA.type, 8);
    EXPECT_EQ(r.atomA.group, 16);
    EXPECT_EQ(r.atomB.period, 2);
    EXPECT_EQ(r.atomB.isMetal, true);
    EXPECT_EQ(r.type, 10);
    ASSERT_TRUE(r.radius);
    // The radius 0.123456 is rounded when written, so reading it back cannot give the original
    // value.
    EXPECT_FLOAT_EQ(*r.radius, 0.1235f);  // 4 decimals
    ASSERT_TRUE(r.colors);
    // Colours are stored as whole numbers from 0 to 255. Rounding moves a channel by at most half
    // a step, for example 0.1 * 255 = 25.5, which has to become a whole number.
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR((*r.colors)[c][i], (*rule.colors)[c][i], 0.5 / 255.0 + 1e-6);
    EXPECT_EQ(r.bondStyle, 2);
    EXPECT_EQ(r.fragments, 9);
    EXPECT_EQ(r.lighting, false);
    EXPECT_EQ(r.tag, "O-H");
    EXPECT_EQ(r.priority, 42u);
    EXPECT_FALSE(r.enabled);

    // A rule that sets nothing still has both objects; an empty condition is left out.
    EXPECT_EQ(bondDesignRulesToJson({BondDesignRule{}}).dump(),
              R"([{"conditions":{},"design":{},"enabled":true,"priority":100,"tag":""}])");
}

TEST(BondDesignRulesJson, SortingByPriorityKeepsTheOrderOfEqualPriorities) {
    std::vector<BondDesignRule> rules(3);
    rules[0].priority = 300;
    rules[1].priority = 100;
    rules[2].priority = 200;
    sortRulesByPriority(rules);
    EXPECT_EQ(rules[0].priority, 100u);
    EXPECT_EQ(rules[1].priority, 200u);
    EXPECT_EQ(rules[2].priority, 300u);

    // Enough rules that an unstable sort reorders ties; the first match wins, so ties
    // must keep the user's order.
    std::vector<BondDesignRule> many;
    for (int i = 0; i < 64; ++i) {
        BondDesignRule r;
        // 7 leaves 1 when divided by 3, so the priorities run 100, 200, 300 and start again. Each
        // value is shared by over twenty rules.
        r.priority = static_cast<std::uint32_t>((i * 7) % 3 * 100 + 100);
        // The tag records the original position, which the sort must keep within one priority.
        r.tag = std::to_string(i);
        many.push_back(r);
    }
    sortRulesByPriority(many);
    for (std::size_t i = 1; i < many.size(); ++i) {
        ASSERT_LE(many[i - 1].priority, many[i].priority);
        if (many[i - 1].priority == many[i].priority) {
            EXPECT_LT(std::stoi(many[i - 1].tag), std::stoi(many[i].tag));
        }
    }
}

TEST(JsonSettingsText, ValuesBelowTheDeepestLevelAreDroppedWithTheirKeys) {
    struct Case {
        std::string text;
        // The number of containers that may surround a value. With 2, the 1 in the first case has
        // the object and the array around it and stays. With 0 only the outermost value is left,
        // and with 3 the 5000 nested arrays shrink to four.
        int deepest;
        const char* kept;  // dumped, or nullptr: not JSON
    };
    const Case cases[] = {
        {R"({"a": [1, [2, [3]]], "b": 4})", 2, R"({"a":[1,[]],"b":4})"},          // 2 and [3] lie inside three containers
        {R"({"a": {"b": {"c": 1, "d": [5]}}, "e": 2})", 2, R"({"a":{"b":{}},"e":2})"},  // no null member is left
        {R"({"a": {"b": {"c": 1}}})", 3, R"({"a":{"b":{"c":1}}})"},              // at the deepest level: kept
        {"7", 0, "7"},
        {"[[]]", 0, "[]"},
        {std::string(5000, '[') + std::string(5000, ']'), 3, "[[[[]]]]"},      // no recursion for the depth
        {R"({"a": 1} x)", 8, nullptr},                                           // something after the value
        {R"({"a": 1} // note)", 8, nullptr},                                     // no comments
        {R"({"a": [1, 2})", 8, nullptr},
        {"", 8, nullptr},
    };
    for (const Case& c : cases) {
        // Starts as an object so that the null check below proves that a failed parse resets the
        // output.
        json out = json::object();
        const bool parsed = parseJsonDroppingDeepValues(c.text, c.deepest, out);
        ASSERT_EQ(parsed, c.kept != nullptr) << c.text.substr(0, 40);
        if (c.kept) EXPECT_EQ(out.dump(), c.kept) << c.text.substr(0, 40);
        else EXPECT_TRUE(out.is_null());
    }
}

TEST(JsonSettingsText, AStopRequestEndsTheParseAsAFailure) {
    std::string text = "[";
    for (int i = 0; i < 100000; ++i) text += "1,";
    text += "1]";
    json out;
    std::atomic<bool> stop{false};
    EXPECT_TRUE(parseJsonDroppingDeepValues(text, 4, out, &stop));
    // The 100000 elements from the loop plus the last one, which has no comma after it.
    EXPECT_EQ(out.size(), 100001u);
    // The flag is already set when the second parse starts. The full array left in out by the
    // first parse must be gone afterwards, so a stopped parse cannot pass for a complete one.
    stop = true;
    EXPECT_FALSE(parseJsonDroppingDeepValues(text, 4, out, &stop));
    EXPECT_TRUE(out.is_null());
}

}  // namespace
