/*
 * Pins down the exact text of copied tables, from single escaped fields up to whole atom lists in
 * plain, tab-separated, comma-separated, XYZ and LaTeX form. The copy tests start from the two
 * rows of rockSalt() and change names, occupancies or flags before handing them to copyText. The
 * rule tests cover how a coordinate becomes a cell, which names a filter keeps, how sort columns
 * combine and how stored settings are limited. Only the settings test touches shared state, the
 * SettingsStore singleton, so it clears its group before and after.
 */
#include "ui/analysis/AtomListRules.h"
#include "ui/analysis/TableCopy.h"

#include "environment/SettingsStore.h"

#include <QVariant>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(TableCopyTest, LatexAndCsvFieldsAreSafe) {
    const struct {
        const char* in;
        // Backslashes and braces have to be replaced in one pass: the backslash of "{\input}"
        // becomes \textbackslash{}, and a second pass over the result would escape the braces of
        // that command as well.
        const char* latex;
        // A comma, a quote, a line feed or a lone carriage return puts the field in quotes, and
        // quotes inside it are doubled.
        const char* csv;
    } cases[] = {
        {"Na1", "Na1", "Na1"},
        {"C1_a", "C1\\_a", "C1_a"},
        {"50%$&#", "50\\%\\$\\&\\#", "50%$&#"},
        {"{\\input}", "\\{\\textbackslash{}input\\}", "{\\input}"},
        {"a^b~c", "a\\textasciicircum{}b\\textasciitilde{}c", "a^b~c"},
        {"O1,2", "O1,2", "\"O1,2\""},
        {"say \"hi\"", "say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "two\nlines", "\"two\nlines\""},
        {"cr\r", "cr\r", "\"cr\r\""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(latexEscape(c.in), c.latex) << c.in;
        EXPECT_EQ(csvField(c.in), c.csv) << c.in;
    }
    EXPECT_EQ(latexTable("lr", {"A", "B"}, {{"1", "2"}}, true),
              "\\begin{tabular}{lr}\n\\toprule\nA & B \\\\\n\\midrule\n1 & 2 \\\\\n\\bottomrule\n\\end{tabular}\n");
    // Without booktabs all three rules are \hline, and an empty body leaves the last two next to
    // each other.
    EXPECT_EQ(latexTable("l", {"A"}, {}, false), "\\begin{tabular}{l}\n\\hline\nA \\\\\n\\hline\n\\hline\n\\end{tabular}\n");
}

using namespace AtomListRules;

std::vector<Row> rockSalt() {
    // Both coordinate triples hold the same numbers, so switching between fractional and Cartesian
    // output shows in the headings alone.
    Row na{"Na1", "Na", {0, 0, 0}, {0, 0, 0}, "", std::nullopt, 1};
    Row cl{"Cl1", "Cl", {0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}, "", std::nullopt, 2};
    return {na, cl};
}

TEST(AtomListCopyTest, TextTsvCsvOfRockSalt) {
    const std::vector<Row> rows = rockSalt();
    // Eight characters of label and three columns of ten make 38; the rows end in one more blank
    // that the dashes do not cover.
    const std::string dashes(38, '-');
    // The last two flags allow the optional columns, yet none appear because no row has a Wyckoff
    // letter or an occupancy.
    EXPECT_EQ(copyText(rows, CopyFormat::Text, 3, false, true, true),
              dashes + "\n" + "Atom         X / a     Y / b     Z / c \n" + dashes + "\n" +
                  "Na1          0.000     0.000     0.000 \n" + "Cl1          0.500     0.500     0.500 \n" + dashes + "\n");
    EXPECT_EQ(copyText(rows, CopyFormat::Tsv, 3, false, true, true),
              "atom\tx\ty\tz\nNa1\t0.000\t0.000\t0.000\nCl1\t0.500\t0.500\t0.500\n");
    EXPECT_EQ(copyText(rows, CopyFormat::Csv, 2, true, true, true), "atom,x,y,z\nNa1,0.00,0.00,0.00\nCl1,0.50,0.50,0.50\n");
    EXPECT_EQ(copyText({}, CopyFormat::Text, 3, false, true, true), "");
    // XYZ output starts with the atom count and names each atom by its element, Na, where the
    // other formats print the label, Na1.
    EXPECT_EQ(copyText(rows, CopyFormat::Xyz, 3, true, true, true),
              "2\nCoordinates in Å\nNa      0.000     0.000     0.000\nCl      0.500     0.500     0.500\n");
}

TEST(AtomListCopyTest, OptionalColumnsAndUnsafeNames) {
    std::vector<Row> rows = rockSalt();
    rows[0].occupancy = 0.5;
    rows[0].wyckoff = "4a";
    rows[1].name = "Cl,1";
    // Only some atoms have an occupancy: blanks in Text, 1.000 in the separated formats.
    const std::string text = copyText(rows, CopyFormat::Text, 3, true, true, true);
    // One row with a value is enough to bring in an optional column for the whole table; the two
    // columns lengthen the dashes from 38 to 55.
    const std::string dashes(38 + 9 + 8, '-');
    EXPECT_EQ(text, dashes + "\n" + "Atom         X / Å     Y / Å     Z / Å  Wyckoff    SOF\n" + dashes + "\n" +
                        "Na1          0.000     0.000     0.000       4a  0.500\n" +
                        "Cl,1         0.500     0.500     0.500           \n" + dashes + "\n");
    // The missing Wyckoff letter stays an empty field so that the columns keep their places. The
    // precision of 1 applies to the coordinates, while the occupancy keeps three decimals.
    EXPECT_EQ(copyText(rows, CopyFormat::Csv, 1, true, true, true),
              "atom,x,y,z,wyckoff,sof\nNa1,0.0,0.0,0.0,4a,0.500\n\"Cl,1\",0.5,0.5,0.5,,1.000\n");
    EXPECT_EQ(copyText(rows, CopyFormat::Tsv, 1, true, false, false), "atom\tx\ty\tz\nNa1\t0.0\t0.0\t0.0\nCl,1\t0.5\t0.5\t0.5\n");
    rows[1].name = "Cl_1";
    const std::string latex = copyText(rows, CopyFormat::LatexBooktabs, 3, false, false, false);
    EXPECT_NE(latex.find("Cl\\_1 & 0.500 & 0.500 & 0.500 \\\\\n"), std::string::npos) << latex;
    EXPECT_NE(latex.find("\\toprule\nAtom & $X$ / $a$ & $Y$ / $b$ & $Z$ / $c$ \\\\\n\\midrule\n"), std::string::npos) << latex;
    // A long name widens the label column and the dash lines.
    rows[1].name = "Chlorine12";
    // "Chlorine12" has ten characters, two more than the usual label column, so the dashes grow to
    // 10 + 30 = 40.
    const std::string wide = copyText(rows, CopyFormat::Text, 3, false, false, false);
    EXPECT_EQ(wide.substr(0, wide.find('\n')), std::string(40, '-'));
}

TEST(AtomListRulesTest, CellsFiltersAndOrder) {
    EXPECT_EQ(coordinateCell(0.5, true, 3), "1/2");
    // A rounded value still reads as a fraction when it is close enough to one; 0.123 below is not
    // and falls back to decimals.
    EXPECT_EQ(coordinateCell(0.3333, true, 3), "1/3");
    EXPECT_EQ(coordinateCell(1.0, true, 3), "1");
    EXPECT_EQ(coordinateCell(0.123, true, 3), "0.123");
    EXPECT_EQ(coordinateCell(0.5, false, 4), "0.5000");
    EXPECT_TRUE(filterKeeps("Si12", "Si"));
    EXPECT_FALSE(filterKeeps("si3", "Si"));
    EXPECT_TRUE(filterKeeps("anything", ""));

    std::vector<Row> rows = {{"B", "", {}, {0.2, 0, 0}, "", 0.5, 3},
                             {"A", "", {}, {0.2, 0, 0}, "", std::nullopt, 9},
                             {"A", "", {}, {0.1, 0, 0}, "", std::nullopt, 7}};
    const auto order = [&](std::vector<SortColumn> columns) {
        std::vector<Row> sorted = rows;
        // std::sort is not stable, so rowBefore itself must settle ties; the tieBreak value does
        // that and also identifies the rows in the result.
        std::sort(sorted.begin(), sorted.end(), [&](const Row& a, const Row& b) { return rowBefore(a, b, columns); });
        std::vector<std::uint32_t> ids;
        for (const Row& r : sorted) ids.push_back(r.tieBreak);
        return ids;
    };
    EXPECT_EQ(order({}), (std::vector<std::uint32_t>{3, 7, 9}));
    EXPECT_EQ(order({{0, true}}), (std::vector<std::uint32_t>{7, 9, 3}));
    EXPECT_EQ(order({{0, false}}), (std::vector<std::uint32_t>{3, 7, 9}));  // ties stay ascending
    // Descending x puts the two rows at 0.2 first, then the ascending name orders them as A (9)
    // and B (3); the row at 0.1 (7) comes last.
    EXPECT_EQ(order({{1, false}, {0, true}}), (std::vector<std::uint32_t>{9, 3, 7}));
    EXPECT_EQ(order({{5, true}}), (std::vector<std::uint32_t>{3, 7, 9}));  // no occupancy reads as 1
}

TEST(AtomListRulesTest, StoredSettingsAreClamped) {
    SettingsStore& store = SettingsStore::instance();
    store.removeGroup(kSettingsGroup);
    const Settings defaults = loadSettings(store);
    EXPECT_EQ(defaults.mode, 0);
    EXPECT_EQ(defaults.precision, 3);
    EXPECT_TRUE(defaults.showCartesian && defaults.showFractions && defaults.showSOF && defaults.showWyckoff && defaults.select);
    // Mode 7 lies above the upper limit of 3 and precision 0 below the lower limit of 1; each is
    // moved to the nearest limit and not replaced by its default.
    store.writeValue(kSettingsGroup, "Mode", QVariant(7));
    store.writeValue(kSettingsGroup, "Precision", QVariant(0));
    store.writeValue(kSettingsGroup, "ShowSOF", QVariant(false));
    Settings read = loadSettings(store);
    EXPECT_EQ(read.mode, 3);
    EXPECT_EQ(read.precision, 1);
    EXPECT_FALSE(read.showSOF);
    read.precision = 8;
    read.mode = 2;
    saveSettings(store, read);
    EXPECT_EQ(loadSettings(store).precision, 8);
    EXPECT_EQ(loadSettings(store).mode, 2);
    store.removeGroup(kSettingsGroup);
}

}  // namespace
