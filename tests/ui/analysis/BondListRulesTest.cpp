/*
 * Checks the rules behind a bond list: type names, displayed lengths, filter text, stored
 * settings, copying in four formats, and sorting. The settings case writes raw values to the
 * shared store, loads them repaired, then saves and loads again, clearing its group at both ends.
 * The sorting case runs the same keys through the packed and the full comparison and demands one
 * order from both.
 */
#include "ui/analysis/BondListRules.h"

#include "environment/SettingsStore.h"

#include <QVariant>
#include <fmt/format.h>
#include <gtest/gtest.h>

namespace {

using namespace BondListRules;

TEST(BondListRulesTest, NamesLengthsFiltersAndSettings) {
    // 255 means no bond type, while 0 and the values between or beyond the named ones, such as 7,
    // 15 and 200, all read "custom".
    const std::pair<int, const char*> names[] = {{255, "none"}, {0, "custom"}, {1, "single"}, {4, "quad."}, {7, "custom"},
                                                 {10, "hydrogen"}, {11, "arom."}, {13, "vdW"}, {14, "metallophilic"}, {15, "custom"}, {200, "custom"}};
    for (const auto& [type, name] : names) EXPECT_EQ(bondTypeName(std::uint8_t(type)), name) << type;
    // Lengths are held in ångström; passing false shows them in picometres, 1.54 × 100 = 154.
    EXPECT_EQ(fmt::format("{:.{}f}", shownLength(1.54f, false), 3), "154.000");
    EXPECT_EQ(fmt::format("{:.{}f}", shownLength(1.54f, true), 3), "1.540");
    EXPECT_EQ(preparedFilter("C1-O2"), "C1\xe2\x80\x93O2");
    EXPECT_EQ(preparedFilter("C1\xe2\x80\x93O2"), "C1\xe2\x80\x93O2");
    // A type filter of 255 filters nothing and so adds no suffix to the label.
    EXPECT_STREQ(modeLabel(0, 255), "Displayed Bonds");
    EXPECT_STREQ(modeLabel(1, 10), "Selected Bonds (Type-Filtered)");

    SettingsStore& store = SettingsStore::instance();
    store.removeGroup(kSettingsGroup);
    store.writeValue(kSettingsGroup, "Mode", QVariant(5));
    store.writeValue(kSettingsGroup, "Precision", QVariant(0));
    // 300 does not fit the eight bits of a bond type. Loading must give 255, the unfiltered state,
    // where plain narrowing would give 300 - 256 = 44 and filter by a type nobody chose.
    store.writeValue(kSettingsGroup, "Filter", QVariant(300));
    Settings read = loadSettings(store);
    EXPECT_EQ(read.mode, 1);
    EXPECT_EQ(read.precision, 1);
    EXPECT_EQ(read.typeFilter, 255);
    EXPECT_FALSE(read.showAtoms);
    read.typeFilter = 10;
    saveSettings(store, read);
    EXPECT_EQ(loadSettings(store).typeFilter, 10);
    store.removeGroup(kSettingsGroup);
}

TEST(BondListRulesTest, Copies) {
    const std::vector<Row> rows = {{"C1", "O2", "C1\xe2\x80\x93O2", 1.43f, 1, 5}, {"O2", "H3", "O2\xe2\x80\x93H3", 0.97f, 10, 6}};
    Settings s;
    s.showAtoms = true;
    const std::string text = copyText(rows, CopyFormat::Text, s);
    // B = 8 ("C1–O2" is 7 bytes), A1 = A2 = 6: 8 + 6 + 6 + 26 dashes.
    EXPECT_EQ(text.substr(0, text.find('\n')), std::string(46, '-'));
    EXPECT_NE(text.find("\nAtom 1 Atom 2 Bond         d / Å          Type\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nC1     O2     C1\xe2\x80\x93O2        1.430        single \n"), std::string::npos) << text;
    EXPECT_EQ(copyText(rows, CopyFormat::Tsv, s),
              "atom1\tatom2\tbond\tdistance\ttype\nC1\tO2\tC1\xe2\x80\x93O2\t1.430\tsingle\nO2\tH3\tO2\xe2\x80\x93H3\t0.970\thydrogen\n");
    // With the atom and type columns off, just the bond and distance remain. The filter drops the
    // C1–O2 row of type 1, and 0.97 Å is written as 97.000.
    s.showAtoms = false;
    s.showType = false;
    s.useAngstrom = false;
    s.typeFilter = 10;  // only rows of the type are written
    std::vector<Row> odd = rows;
    // A comma or quote in a name would break the CSV row, so the field is quoted and its inner
    // quotes are doubled.
    odd[1].name = "O2,\"H3\"";
    EXPECT_EQ(copyText(odd, CopyFormat::Csv, s), "bond,distance\n\"O2,\"\"H3\"\"\",97.000\n");
    // An underscore is special in LaTeX text and has to come out escaped.
    odd[1].name = "O2_H3";
    const std::string latex = copyText(odd, CopyFormat::Latex, s);
    EXPECT_NE(latex.find("O2\\_H3 & 97.000 \\\\\n"), std::string::npos) << latex;
    EXPECT_EQ(copyText({}, CopyFormat::Text, s), "");
}

}  // namespace

namespace {

// The packed keys sort a list exactly as the full comparison does, for every column set:
// strings sharing seven bytes or differing only in length, bytes above 0x7f, empty names,
// equal, negative-zero and tiny lengths, and ties left to the entity id.
TEST(BondListRulesTest, PackedKeysSortAsTheFullKeys) {
    // There are 16 texts, and the steps 5, 3 and 7 used below share no factor with 16, so each
    // field runs through all of them. Keys 16 apart get the same three texts and the same length,
    // which leaves many pairs to be told apart by type or entity.
    const std::vector<std::string> texts = {"",        "A",        "A1",        "A10",      "A1\xe2\x80\x93" "C2", "A1\xe2\x80\x93" "C10",
                                            "Si1-O20", "Si1-O200", "Si1-O2",    "Si1-O21a", "\xc3\xa9", "Z",
                                            "ABCDEFG", "ABCDEFGH", "ABCDEFGZZ", "ABCDEF"};
    // Zero and negative zero compare equal though their bits differ, and 1.0000001f is the next
    // float above 1, so a packed form that rounds lengths or compares raw bits would change the
    // order.
    const float lengths[] = {0.0f, -0.0f, 1.0f, 1.0f, 1e-30f, 2.5f, 154.0f, 1.0000001f};
    std::vector<SortKey> full;
    for (std::size_t i = 0; i < 64; ++i) {
        SortKey k;
        k.name = texts[(i * 5) % texts.size()];
        k.atom1 = texts[(i * 3 + 1) % texts.size()];
        k.atom2 = texts[(i * 7 + 2) % texts.size()];
        k.length = lengths[(i * 11) % std::size(lengths)];
        k.type = static_cast<std::uint8_t>((i * 13) % 3 == 0 ? 255 : i % 4);
        // The ids are unique and fall from 1000 to 559 as i rises, so ties left in input order
        // would show up as reversed.
        k.entity = static_cast<std::uint32_t>(1000 - i * 7);
        full.push_back(k);
    }
    using Columns = std::vector<AtomListRules::SortColumn>;
    // Each entry is a column and whether it ascends; later entries settle ties in earlier ones.
    const Columns cases[] = {{},
                             {{2, true}},
                             {{2, false}},
                             {{3, true}, {2, true}},
                             {{3, false}, {0, true}},
                             {{4, true}, {3, false}},
                             {{0, true}, {1, false}},
                             {{4, false}, {1, true}, {2, true}},
                             {{3, true}, {4, true}}};
    for (const Columns& columns : cases) {
        std::vector<PackedKey> packed;
        // Each packed key is made with its position n in full, and full is also handed to the
        // comparison. It must therefore keep its order while packed is sorted, which is why the
        // expected order is sorted in a copy.
        for (std::size_t n = 0; n < full.size(); ++n) packed.push_back(packedKey(full[n], static_cast<std::uint32_t>(n), columns));
        const bool ties = packedTiesNeedFullKey(columns);
        std::sort(packed.begin(), packed.end(), [&](const PackedKey& a, const PackedKey& b) { return packedBefore(a, b, full, columns, ties); });
        std::vector<SortKey> expected = full;
        std::sort(expected.begin(), expected.end(), [&](const SortKey& a, const SortKey& b) { return BondListRules::rowBefore(a, b, columns); });
        std::string shown, wanted;
        // As the ids are unique, equal id sequences mean the same order key by key.
        for (const PackedKey& p : packed) shown += fmt::format("{} ", p.entity);
        for (const SortKey& k : expected) wanted += fmt::format("{} ", k.entity);
        EXPECT_EQ(shown, wanted) << "columns " << columns.size() << (columns.empty() ? -1 : columns[0].column);
    }
}

} // namespace
