/*
 * Tests the BondDesigns singleton against a real file in the user's configuration folder: loading,
 * falling back to the built-in rules, choosing a design for a bond and saving. Load replaces the
 * rules in memory, designFor and bondDesignStyle answer from them, and save writes them back. A
 * file that could not be used is protected from save until setRules is called.
 */
#include "scene/reference/BondDesigns.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "environment/SettingsTestSupport.h"

namespace {

// Adds the path of the rules file and short helpers to the settings fixture, which supplies the
// configuration folders and the captured log.
class BondDesignsTest : public settings_test::SettingsFixture {
protected:
    std::filesystem::path file() const { return userConfig() / "BondDesigns.json"; }
    void writeFile(std::string_view text) { settings_test::writeText(file(), text); }
    // Loads afresh on each call, so a file written just before is the one that counts.
    std::vector<BondDesignRule> loaded() {
        BondDesigns::instance().load();
        return BondDesigns::instance().rules();
    }
    // Returns only critical messages, in the order they were logged. Tests compare the whole list,
    // so an additional critical message fails them as well.
    std::vector<std::string> criticals() {
        std::vector<std::string> out;
        for (const auto& line : logs())
            if (line.type == QtCriticalMsg) out.push_back(line.text);
        return out;
    }
};

// The exact text save has to produce for the built-in rules, with four spaces of indentation,
// sorted keys and rules in order of priority. It is compared as a whole, so a change to a built-in
// rule, to the layout or to the settings block has to be made here too.
const char* const kBuiltInFile = R"({
    "bondDesigns": [
        {
            "conditions": {
                "type": 10
            },
            "design": {
                "fragments": 5
            },
            "enabled": true,
            "priority": 80,
            "tag": "Hydrogen Bonds"
        },
        {
            "conditions": {
                "type": 12
            },
            "design": {
                "fragments": 1
            },
            "enabled": true,
            "priority": 85,
            "tag": "Dative Bonds"
        },
        {
            "conditions": {
                "type": 13
            },
            "design": {
                "fragments": 7
            },
            "enabled": true,
            "priority": 90,
            "tag": "vdW Bonds"
        },
        {
            "conditions": {
                "type": 14
            },
            "design": {
                "fragments": 7
            },
            "enabled": true,
            "priority": 95,
            "tag": "Metallophilic Bonds"
        },
        {
            "conditions": {},
            "design": {},
            "enabled": true,
            "priority": 100,
            "tag": "Default Bonds"
        }
    ],
    "settings": {
        "format": "1.0",
        "program": "Vexoral",
        "version": "2026.11.1"
    }
})";

TEST_F(BondDesignsTest, WithoutAFileTheBuiltInRulesAreUsedAndSaved) {
    const auto rules = loaded();
    ASSERT_EQ(rules.size(), 5u);
    EXPECT_EQ(rules[0].tag, "Hydrogen Bonds");
    EXPECT_EQ(rules[4].tag, "Default Bonds");
    EXPECT_FALSE(rules[4].type.has_value());
    // Nothing was edited, yet save still creates the file, because no user file is there to
    // protect.
    BondDesigns::instance().save();
    EXPECT_EQ(settings_test::readText(file()), kBuiltInFile);

    // The built-in looks: hydrogen bonds in five fragments, everything orange.
    const BondDesign hydrogen = BondDesigns::instance().designFor(10, 1, 8);
    // Type 10 meets the hydrogen bond rule, which sets only the fragments. Radius, colours and
    // lighting come from the defaults of the design.
    EXPECT_EQ(hydrogen.fragments, 5);
    EXPECT_EQ(hydrogen.radius, 0.07f);
    EXPECT_EQ(hydrogen.firstColor, (BondColor{1.0f, 140.0f / 255.0f, 0.0f, 1.0f}));
    EXPECT_TRUE(hydrogen.lighting);
    // No special rule names type 1, so it falls through to the last rule, which has no conditions,
    // and keeps the default single fragment.
    EXPECT_EQ(BondDesigns::instance().designFor(1, 6, 6).fragments, 1);
    EXPECT_EQ(BondDesigns::instance().designFor(13, 6, 6).fragments, 7);
}

TEST_F(BondDesignsTest, FilesWithoutRulesGiveTheBuiltInRules) {
    // An empty list and a list without a single object both count as having no rules. Otherwise
    // the user would be left without any design.
    for (const char* text : {R"({"bondDesigns": []})", R"({"bondDesigns": ["a", 1, 2.5]})"}) {
        writeFile(text);
        EXPECT_EQ(loaded().size(), 5u) << text;
    }
}

TEST_F(BondDesignsTest, RuleFieldsAreReadByType) {
    // Mixes usable fields with ones of the wrong type. The leading 7 is dropped, and the other
    // five entries each become a rule.
    writeFile(R"({"bondDesigns": [
        7,
        {"priority": 80.0},
        {"priority": -1, "enabled": false},
        {"priority": 5, "tag": 12, "conditions": {"type": 266, "atomA": {"type": 8, "group": "x"}},
         "design": {"radius": 0.123456, "fragments": 300, "bondStyle": -3, "lighting": false,
                    "colors": [[255, 0, 0, 255], [0.5, 0.5, 0.5, 1.0]]}},
        {"tag": "Named", "design": {"colors": [[1, 2, 3, 4]]}},
        {"tag": "Half", "design": {"colors": [[0, 0, 255, 255], [1, 2]]}}
    ]})");
    const auto rules = loaded();
    ASSERT_EQ(rules.size(), 5u);
    // Sorted by priority: 5, 80.0 (read as 100), Named, Half, -1 (4294967295).
    EXPECT_EQ(rules[0].priority, 5u);
    // The tag 12 is not a string, so a numbered one is made up. The number follows the place in
    // the file and not the priority: this rule sorts first and is still "Rule 3".
    EXPECT_EQ(rules[0].tag, "Rule 3");
    // 266 - 256 = 10, the same wrap to 8 bits that turns 300 fragments into 44.
    EXPECT_EQ(rules[0].type, std::optional<std::uint8_t>(10));
    EXPECT_EQ(rules[0].atomA.type, std::optional<std::uint8_t>(8));
    // The bad group is dropped alone, and the type beside it still applies.
    EXPECT_FALSE(rules[0].atomA.group.has_value());
    EXPECT_EQ(rules[0].fragments, std::optional<std::uint8_t>(44));
    // The style is a signed 32-bit value, so -3 is kept and not wrapped.
    EXPECT_EQ(rules[0].bondStyle, std::optional<std::int32_t>(-3));
    EXPECT_EQ(rules[0].lighting, std::optional<bool>(false));
    ASSERT_TRUE(rules[0].colors.has_value());
    EXPECT_EQ((*rules[0].colors)[0], (BondColor{1.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ((*rules[0].colors)[1], (BondColor{0.5f, 0.5f, 0.5f, 1.0f}));
    EXPECT_EQ(rules.back().priority, 4294967295u);
    EXPECT_EQ(rules.back().tag, "Rule 2");
    EXPECT_FALSE(rules.back().enabled);

    // Three of the rules share priority 100, so they are looked up by tag and not by index.
    for (const BondDesignRule& r : rules) {
        if (r.tag == "Rule 1") {
            EXPECT_EQ(r.priority, 100u);
        }
        if (r.tag == "Named") {
            // A single colour is not a pair, so the rule sets no colours at all.
            EXPECT_FALSE(r.colors.has_value());
        }
        if (r.tag == "Half") {
            ASSERT_TRUE(r.colors.has_value());
            EXPECT_EQ((*r.colors)[0], (BondColor{0.0f, 0.0f, 1.0f, 1.0f}));
            // [1, 2] is too short for a colour and is replaced by orange, while the blue before it
            // stays.
            EXPECT_EQ((*r.colors)[1], (BondColor{1.0f, 140.0f / 255.0f, 0.0f, 1.0f}));
        }
    }
    EXPECT_TRUE(logged("Error deserializing color value."));

    BondDesigns::instance().save();
    const std::string saved = settings_test::readText(file());
    EXPECT_NE(saved.find("\"radius\": 0.1235"), std::string::npos) << saved;
    // The 0.5 read from the file is written as 128, since 0.5 * 255 = 127.5 is rounded up. Colours
    // given as floats therefore return to the file as whole numbers.
    EXPECT_NE(saved.find("[\n                        255,\n                        0,\n                        0,\n"
                         "                        255\n                    ],\n                    [\n"
                         "                        128,\n                        128,\n                        128,\n"
                         "                        255\n                    ]"),
              std::string::npos)
        << saved;
    // The wrapped value is written, not the -1 the user typed, and the same goes for the 44
    // fragments.
    EXPECT_NE(saved.find("\"priority\": 4294967295"), std::string::npos);
    EXPECT_NE(saved.find("\"bondStyle\": -3"), std::string::npos);
    EXPECT_NE(saved.find("\"fragments\": 44"), std::string::npos);
}

TEST_F(BondDesignsTest, MatchingOfConditions) {
    auto rule = [](BondDesignCondition a, BondDesignCondition b, std::optional<std::uint8_t> type) {
        BondDesignRule r;
        r.atomA = a;
        r.atomB = b;
        r.type = type;
        return r;
    };
    // Fields left unset accept any element, so each condition tests just the one property given
    // here.
    BondDesignCondition oxygen, hydrogen, metal, chalcogen;
    oxygen.type = 8;
    hydrogen.type = 1;
    metal.isMetal = true;
    chalcogen.group = 16;
    struct Case {
        BondDesignRule rule;
        std::uint8_t type, a, b;
        bool matches;
    };
    // The atoms may come in either order, but each condition needs an atom of its own. Metal with
    // group 16 accepts 26-8 and 8-26 but refuses 26-26, where no atom is in group 16. A rule
    // without conditions accepts any numbers, even type 255 with elements 0 and 127.
    const Case cases[] = {
        {rule(oxygen, hydrogen, {}), 1, 1, 8, true},     {rule(oxygen, hydrogen, {}), 10, 8, 1, true},
        {rule(oxygen, hydrogen, {}), 1, 8, 8, false},    {rule(metal, chalcogen, {}), 1, 26, 8, true},
        {rule(metal, chalcogen, {}), 1, 8, 26, true},    {rule(metal, chalcogen, {}), 1, 26, 26, false},
        {rule(metal, chalcogen, {}), 1, 32, 8, false},   {rule({}, {}, 10), 10, 6, 7, true},
        {rule({}, {}, 10), 1, 6, 7, false},              {rule({}, {}, {}), 255, 0, 127, true},
    };
    for (const Case& c : cases) EXPECT_EQ(c.rule.matches(c.type, c.a, c.b), c.matches) << int(c.a) << "-" << int(c.b);
    BondDesignCondition period;
    period.period = 2;
    // Carbon is in period 2 and silicon in period 3.
    EXPECT_TRUE(period.accepts(6));
    EXPECT_FALSE(period.accepts(14));
}

TEST_F(BondDesignsTest, DisabledRulesArePassedOver) {
    BondDesignRule disabled;
    disabled.priority = 1;
    disabled.enabled = false;
    // This rule comes first and would match any bond, so 9 fragments in the result would mean that
    // the enabled flag was ignored.
    disabled.fragments = 9;
    BondDesignRule red;
    red.priority = 2;
    red.colors = std::array<BondColor, 2>{BondColor{1, 0, 0, 1}, BondColor{0, 0, 1, 1}};
    red.radius = 0.2f;
    BondDesigns::instance().setRules({disabled, red});
    const BondDesign d = BondDesigns::instance().designFor(1, 6, 6);
    // The matching rule sets no fragments, so the default of 1 remains.
    EXPECT_EQ(d.fragments, 1);
    EXPECT_EQ(d.radius, 0.2f);
    EXPECT_EQ(d.firstColor, (BondColor{1, 0, 0, 1}));
    EXPECT_EQ(d.secondColor, (BondColor{0, 0, 1, 1}));
    // The free function must give the same answer as the singleton, with lighting as a number
    // instead of a bool.
    const BondDesignStyle style = bondDesignStyle(1, 6, 6);
    EXPECT_EQ(style.radius, 0.2f);
    EXPECT_EQ(style.fragments, 1);
    EXPECT_EQ(style.lighting, 1);
}

// A user file that does not load keeps its contents through the save at tear-down
// until the rules are edited.
TEST_F(BondDesignsTest, UnreadableUserFilesAreNotOverwritten) {
    // A trailing comma, a comment before valid JSON, and a key with the wrong capital letter. The
    // last parses but holds no "bondDesigns", so it too must be kept.
    const char* const broken[] = {
        R"({"bondDesigns": [{"tag": "Mine", "priority": 3},]})",
        "// comment\n{\"bondDesigns\": []}",
        R"({"BondDesigns": [{"tag": "Mine"}]})",
    };
    for (const char* text : broken) {
        writeFile(text);
        clearLogs();
        EXPECT_EQ(loaded().size(), 5u) << text;
        BondDesigns::instance().save();
        // The built-in rules are in use by now, and writing them would destroy the text the user
        // may still want to repair.
        EXPECT_EQ(settings_test::readText(file()), text);
    }
    // Broken syntax is reported; a valid file of another shape is not.
    writeFile(broken[0]);
    clearLogs();
    loaded();
    EXPECT_EQ(criticals(), (std::vector<std::string>{"Failed to parse bond designs from file \"" + file().string() + "\"."}));

    // Setting the very same rules already counts as an edit. It lifts the protection, and the next
    // save replaces the broken text.
    BondDesigns::instance().setRules(BondDesigns::instance().rules());
    BondDesigns::instance().save();
    EXPECT_EQ(settings_test::readText(file()), kBuiltInFile);
}

TEST_F(BondDesignsTest, AFailedSaveIsReportedAndLeavesTheTarget) {
    loaded();
    // A directory at the path of the file makes the save fail on any platform, without touching
    // permissions.
    std::filesystem::create_directories(file());
    BondDesigns::instance().save();
    EXPECT_TRUE(std::filesystem::is_directory(file()));
    EXPECT_EQ(criticals(), (std::vector<std::string>{"Could not save bond designs to file \"" + file().string() + "\"."}));
    // Removing works only on an empty directory, so this would throw if the failed save had put
    // something inside.
    std::filesystem::remove(file());

    // A failed save must not block later ones: once the path is free, the same rules are written
    // in full.
    BondDesigns::instance().save();
    EXPECT_EQ(settings_test::readText(file()), kBuiltInFile);
    // Counts what both saves left in the folder, the failed one included.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(userConfig())) ++files;
    EXPECT_EQ(files, 1u);  // no temporary file left behind
}

}  // namespace
