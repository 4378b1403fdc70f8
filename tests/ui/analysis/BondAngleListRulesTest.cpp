/*
 * Checks the rules behind a list of bond angles: filtering by text, ordering, copying as text and
 * reading stored settings. One small table of three rows feeds the filter, the sort and most of
 * the copies. The settings part goes through the shared store, so it clears its group before and
 * after use.
 */
#include "ui/analysis/BondAngleListRules.h"

#include "environment/SettingsStore.h"

#include <QVariant>
#include <gtest/gtest.h>

namespace {

using namespace BondAngleListRules;

BondAngleRow angle(const char* text, double value, std::uint32_t bond1) {
    BondAngleRow r;
    r.text = text;
    r.angle = value;
    r.bond1 = bond1;
    return r;
}

TEST(BondAngleListRulesTest, FilterOrderCopiesAndSettings) {
    const std::vector<BondAngleRow> table = {angle("O1\xe2\x80\x93Si1\xe2\x80\x93O2", 109.471, 4),
                                             angle("O2\xe2\x80\x93Si1\xe2\x80\x93O3", 108.2, 2),
                                             angle("Si-1\xe2\x80\x93O1\xe2\x80\x93H1", 120.0, 9)};
    // The typed hyphen stands for the en dash between atom names, so this looks for "Si1–O2",
    // which the first row contains and the second, ending in "Si1–O3", does not.
    const auto found = filteredRows(table, "Si1-O2");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].text, "O1\xe2\x80\x93Si1\xe2\x80\x93O2");
    EXPECT_EQ(filteredRows(table, "Si1\xe2\x80\x93O2").size(), 1u);  // the dash itself
    EXPECT_TRUE(filteredRows(table, "Si-1").empty());  // a hyphen never matches a hyphen in a name
    EXPECT_EQ(filteredRows(table, "").size(), 3u);

    std::vector<BondAngleRow> rows = table;
    // Column 1 descending puts 120.0 first, the row with bond1 9; with no columns the order falls
    // back to ascending bond1, so 2 leads.
    std::sort(rows.begin(), rows.end(), [](const BondAngleRow& a, const BondAngleRow& b) { return rowBefore(a, b, {{1, false}}); });
    EXPECT_EQ(rows[0].bond1, 9u);
    std::sort(rows.begin(), rows.end(), [](const BondAngleRow& a, const BondAngleRow& b) { return rowBefore(a, b, {}); });
    EXPECT_EQ(rows[0].bond1, 2u);

    const std::vector<BondAngleRow> one = {table[0]};
    const std::string dashes(25, '-');
    // The 25 dashes span 14 for the name column and 11 for "Angle / deg". The name shows as 9
    // characters but takes 13 bytes, as each en dash is three bytes in UTF-8.
    EXPECT_EQ(copyText(one, CopyFormat::Text, 3), dashes + "\n" + "Angle         Angle / deg\n" + dashes + "\n" +
                                                      "O1\xe2\x80\x93Si1\xe2\x80\x93O2         109.471\n" + dashes + "\n");
    EXPECT_EQ(copyText(one, CopyFormat::Tsv, 2), "angle\tvalue\nO1\xe2\x80\x93Si1\xe2\x80\x93O2\t109.47\n");
    EXPECT_EQ(copyText({angle("a,b", 90, 1)}, CopyFormat::Csv, 1), "angle,value\n\"a,b\",90.0\n");
    EXPECT_EQ(copyText({}, CopyFormat::Text, 3), "");
    // Eight decimals make "109.47100000", 12 characters, which outgrows the header: 14 + 13 = 27
    // dashes.
    EXPECT_EQ(copyText(one, CopyFormat::Text, 8).substr(0, 28), std::string(27, '-') + "\n");  // a value column 13 wide

    SettingsStore& store = SettingsStore::instance();
    store.removeGroup(kSettingsGroup);
    // Values beyond the range are stored on purpose: loading must bring 12 down to 8 and mode 5
    // down to 1.
    store.writeValue(kSettingsGroup, "Precision", QVariant(12));
    store.writeValue(kSettingsGroup, "Mode", QVariant(5));
    const Settings read = loadSettings(store);
    EXPECT_EQ(read.precision, 8);
    EXPECT_EQ(read.mode, 1);
    store.removeGroup(kSettingsGroup);
}

}  // namespace
