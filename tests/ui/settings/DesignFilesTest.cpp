/*
 * Checks how atom and bond designs are written as JSON text and read back from bytes, without
 * touching the disk. The readers return an empty string on success and otherwise the message for
 * the user, in which case the table or rule list passed in stays as it was. Atom designs can be
 * read straight into a table or first into a set of changes that is applied later, and both ways
 * must end in the same table. Written numbers are rounded, so the comparisons after a round trip
 * allow for the files' precision.
 */
#include "ui/settings/DesignFiles.h"

#include "environment/ProgramVersion.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

// The braces build the vector from the pair of iterators, copying the text byte by byte.
std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(AtomDesignFile, WithoutOverridesOnlyTheHeaderIsWritten) {
    const AtomDesignTable table{};
    // The atom file is written without spaces or line breaks. The version is taken from
    // ProgramVersion, so the test holds when it changes.
    EXPECT_EQ(atomDesignFileText(table),
              "{\"atomDesigns\":{},\"settings\":{\"format\":\"1.0\",\"program\":\"Vexoral\",\"version\":\"" +
                  std::string(ProgramVersion::text) + "\"}}");
}

TEST(AtomDesignFile, OverridesAreWrittenByTheirSymbolsAndReadBack) {
    AtomDesignTable table{};
    // The table is indexed by atomic number, and the flags tell which values are overrides. In the
    // file 0.5 becomes 127.5, rounded to 128, while 1.2 is clamped to 255 and -0.1 to 0; the
    // radius is rounded to five decimals.
    table[6] = {{0.5f, 1.2f, -0.1f}, true, 0.3456789f, true};  // carbon, colour clamped per channel
    table[26] = {{1.0f, 0.0f, 0.0f}, true, 0.0f, false};       // iron, colour only
    const std::string text = atomDesignFileText(table);
    EXPECT_NE(text.find("\"C\":{\"color\":[128,255,0],\"radius\":0.34568}"), std::string::npos) << text;
    EXPECT_NE(text.find("\"Fe\":{\"color\":[255,0,0]}"), std::string::npos) << text;

    AtomDesignTable back{};
    EXPECT_EQ(readAtomDesignFile(bytes(text), back), "");
    EXPECT_TRUE(back[6].customColor && back[6].customRadius);
    EXPECT_FLOAT_EQ(back[6].radius, 0.34568f);
    // The colour comes back as 128/255, about 0.502 and not 0.5, because the file holds whole
    // steps of 1/255.
    EXPECT_NEAR(back[6].color[0], 128.0f / 255.0f, 1e-6);
    EXPECT_TRUE(back[26].customColor);
    EXPECT_FALSE(back[26].customRadius);
}

TEST(AtomDesignFile, ImportChangesOnlyTheNamedElements) {
    AtomDesignTable table{};
    // Iron starts with a radius and no colour, the opposite of what the file gives it, so both
    // flags have to change.
    table[26] = {{0.1f, 0.1f, 0.1f}, false, 1.5f, true};
    table[8] = {{0.2f, 0.2f, 0.2f}, true, 0.4f, true};
    const std::string text = R"({"atomDesigns": {
        "fe": {"color": [255, 0, 0]},
        "Xx": {"radius": 3},
        "N": {"color": [1, 0.5, 0], "radius": -5},
        "H": {"radius": 20000, "color": "red"},
        "He": 7}, "settings": 1})";
    // Entries that cannot be used do not make the import fail: the colour "red", the number given
    // for "He" and the odd "settings" are passed over and the rest is applied.
    ASSERT_EQ(readAtomDesignFile(bytes(text), table), "");
    // Iron: red and custom; its radius flag cleared, the value kept.
    EXPECT_TRUE(table[26].customColor);
    EXPECT_EQ(table[26].color, (std::array<float, 3>{1.0f, 0.0f, 0.0f}));
    EXPECT_FALSE(table[26].customRadius);
    EXPECT_EQ(table[26].radius, 1.5f);
    // A key that is no element symbol changes element 0.
    EXPECT_TRUE(table[0].customRadius);
    EXPECT_EQ(table[0].radius, 3.0f);
    // One float: the values are not divided by 255; radii outside [0, 10000] are clamped.
    EXPECT_EQ(table[7].color, (std::array<float, 3>{1.0f, 0.5f, 0.0f}));
    EXPECT_EQ(table[7].radius, 0.0f);
    EXPECT_EQ(table[1].radius, 10000.0f);
    EXPECT_FALSE(table[1].customColor);  // a colour that cannot be read
    // Elements the file does not name keep everything.
    EXPECT_TRUE(table[8].customColor && table[8].customRadius);
}

TEST(AtomDesignFile, FilesThatAreNotDesignFilesChangeNothing) {
    struct Case {
        std::string content;
        const char* problem;
    };
    // The cases cover empty input, cut-off JSON, a comment after the JSON, a wrong top-level type,
    // a missing key and a key of the wrong type.
    const Case cases[] = {
        {"", "Import Atom Designs failed: provided file is empty."},
        {"{\"atomDesigns\": {", "Import Atom Designs failed: invalid JSON syntax."},
        {"{} // a comment", "Import Atom Designs failed: invalid JSON syntax."},
        {"[{\"atomDesigns\": {}}]", "Import Atom Designs failed: not a JSON object."},
        {"{\"bondDesigns\": []}", "Import Atom Designs failed: JSON missing 'atomDesigns' object."},
        {"{\"atomDesigns\": [1]}", "Import Atom Designs failed: JSON missing 'atomDesigns' object."},
    };
    for (const Case& c : cases) {
        AtomDesignTable table{};
        // A flag that differs from the default lets the test notice a failed import that resets
        // the table.
        table[6].customColor = true;
        const AtomDesignTable before = table;
        EXPECT_EQ(readAtomDesignFile(bytes(c.content), table), c.problem) << c.content;
        EXPECT_TRUE(table == before) << c.content;
    }
}

TEST(AtomDesignFile, ChangesReadAwayFromTheTableApplyAsTheFileSays) {
    // Two keys for one element (an unknown symbol and a wrong-case one give element 0 and
    // iron twice): the last radius and colour given win, flags follow the last key.
    const std::string text = R"({"atomDesigns": {
        "Fe": {"color": [0, 0, 255], "radius": 2},
        "fe": {"color": "blue"},
        "Qq": {"radius": 4}}})";
    AtomDesignChanges changes{};
    ASSERT_EQ(readAtomDesignChanges(bytes(text), changes), "");
    AtomDesignTable table{};
    table[26] = {{0.3f, 0.3f, 0.3f}, true, 1.0f, false};
    table[8] = {{0.2f, 0.2f, 0.2f}, true, 0.4f, true};
    const AtomDesignTable before = table;
    applyAtomDesignChanges(changes, table);
    // The same file is read straight into a copy of the starting table, which has to match the
    // table changed in two steps.
    AtomDesignTable direct = before;
    ASSERT_EQ(readAtomDesignFile(bytes(text), direct), "");
    EXPECT_TRUE(table == direct);
    EXPECT_TRUE(table[8] == before[8]);
    EXPECT_TRUE(table[0].customRadius);
    EXPECT_EQ(table[0].radius, 4.0f);
    // "fe" comes after "Fe" in the file's sorted keys: no colour, no radius flag.
    EXPECT_FALSE(table[26].customColor);
    EXPECT_FALSE(table[26].customRadius);
    EXPECT_EQ(table[26].color, (std::array<float, 3>{0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(table[26].radius, 2.0f);
}

TEST(DesignFiles, AStopAskedForEndsTheReadAsAFailureThatChangesNothing) {
    std::string text = R"({"atomDesigns": {)";
    // Thousands of unknown symbols come before "O", so the reader has plenty to go through before
    // it gets there. The comma after each entry is valid because the "O" entry follows.
    for (int i = 0; i < 20000; ++i) text += "\"X" + std::to_string(i) + "\": {\"radius\": 1},";
    text += R"("O": {"radius": 2}}, "bondDesigns": [{"tag": "a"}]})";
    // The flag is set before the read begins, so the outcome does not depend on timing.
    const std::atomic<bool> stop{true};
    AtomDesignChanges changes{};
    EXPECT_EQ(readAtomDesignChanges(bytes(text), changes, &stop), "Import Atom Designs failed: interrupted.");
    EXPECT_FALSE(changes[8].named);
    std::vector<BondDesignRule> rules;
    EXPECT_EQ(readBondDesignFile(bytes(text), rules, &stop), "Import Bond Designs failed: interrupted.");
    EXPECT_TRUE(rules.empty());

    // The same text is read with the flag clear, which shows that the stop alone caused the
    // failures above. Both readers accept this one file, each taking its own key.
    const std::atomic<bool> goOn{false};
    EXPECT_EQ(readAtomDesignChanges(bytes(text), changes, &goOn), "");
    EXPECT_TRUE(changes[8].named);
    EXPECT_EQ(readBondDesignFile(bytes(text), rules, &goOn), "");
    EXPECT_EQ(rules.size(), 1u);
}

TEST(BondDesignFile, RulesRoundTripAndImportNeedsTheArray) {
    BondDesignRule rule;
    rule.radius = 0.123456f;
    rule.tag = "wide";
    const std::string text = bondDesignFileText({rule});
    EXPECT_EQ(text.substr(0, 20), "{\n    \"bondDesigns\":");  // four spaces per level
    std::vector<BondDesignRule> back;
    ASSERT_EQ(readBondDesignFile(bytes(text), back), "");
    ASSERT_EQ(back.size(), 1u);
    // Bond radii are written with four decimals, so 0.123456 comes back as 0.1235. The comparison
    // on the next line has to count the two as equal.
    EXPECT_FLOAT_EQ(*back[0].radius, 0.1235f);
    EXPECT_TRUE(sameBondDesignRules({rule}, back));

    // The list already holds a rule, so the checks at the end can show that the three failed
    // imports neither clear it nor add to it.
    std::vector<BondDesignRule> kept{rule};
    EXPECT_EQ(readBondDesignFile(bytes(R"({"bondDesigns": {"a": {}}})"), kept),
              "Import Bond Designs failed: JSON missing 'bondDesigns' array.");
    EXPECT_EQ(readBondDesignFile(bytes("[]"), kept), "Import Bond Designs failed: not a JSON object.");
    EXPECT_EQ(readBondDesignFile(bytes(""), kept), "Import Bond Designs failed: provided file is empty.");
    EXPECT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].tag, "wide");
}

TEST(BondDesignFile, DeeplyNestedValuesAreDropped) {
    // The brackets balance, so the text is valid JSON and its depth of 10000 is the one unusual
    // thing about it.
    std::string deep(10000, '[');
    deep += std::string(10000, ']');
    std::vector<BondDesignRule> rules;
    const std::string problem = readBondDesignFile(bytes("{\"bondDesigns\": [{\"tag\": " + deep + "}]}"), rules);
    // Parsed without running out of stack: the too-deep value is dropped, the rule kept.
    EXPECT_EQ(problem, "");
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].tag, "");
}

TEST(BondDesignFile, ChangesBelowTheFilesPrecisionAreNoDifference) {
    BondDesignRule a;
    a.radius = 0.07f;
    BondDesignRule b = a;
    // With four decimals 0.07001 is written as 0.07, the same as the other rule; 0.0701 below
    // keeps its last digit and counts as a change.
    b.radius = 0.07001f;
    EXPECT_TRUE(sameBondDesignRules({a}, {b}));
    b.radius = 0.0701f;
    EXPECT_FALSE(sameBondDesignRules({a}, {b}));
    // Lists of different length differ even when their rules are equal.
    EXPECT_FALSE(sameBondDesignRules({a}, {a, a}));
}

} // namespace
