/*
 * Exercises the table of bond-valence parameters through its two ways in, CIF import and the JSON
 * file BVS.json, and its way out, save(). Entries are found by a packed key that does not depend
 * on the order of the two atoms, and find() falls back from exact valences to wildcard ones. The
 * two inputs treat duplicates differently: in a CIF the first row stands, in the JSON file the
 * last entry does.
 */
#include "scene/reference/BvsParameterTable.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "environment/SettingsTestSupport.h"

namespace {

class BvsParameterTableTest : public settings_test::SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        // The table is a singleton that outlives a test, so its entries, its source name and the
        // memory of a failed load would otherwise leak into the next one.
        BvsParameterTable::instance().clear();
    }
    void TearDown() override {
        BvsParameterTable::instance().clear();
        SettingsFixture::TearDown();
    }
    std::filesystem::path file() const { return userConfig() / "BVS.json"; }
    std::filesystem::path cif(std::string_view name, std::string_view text) {
        const std::filesystem::path p = root() / name;
        settings_test::writeText(p, text);
        return p;
    }
    // Keeps log order, so back() is the latest failure and comparing the whole vector also proves
    // that nothing else critical was logged.
    std::vector<std::string> criticals() {
        std::vector<std::string> out;
        for (const auto& line : logs())
            if (line.type == QtCriticalMsg) out.push_back(line.text);
        return out;
    }
};

TEST(BvsPairKeyTest, CanonicalOrder) {
    EXPECT_EQ(bvsPairKey(26, 3, 8, -2), bvsPairKey(8, -2, 26, 3));
    // Each atom takes two bytes, number then valence, and the atom with the higher valence comes
    // first: Fe 3 before O -2. A negative valence is stored as its two's-complement byte, so -2 is
    // 0xFE.
    EXPECT_EQ(bvsPairKey(26, 3, 8, -2), (26u << 24) | (3u << 16) | (8u << 8) | 0xFEu);
    // Equal states: the lower atomic number first.
    EXPECT_EQ(bvsPairKey(17, -1, 9, -1), (9u << 24) | (0xFFu << 16) | (17u << 8) | 0xFFu);
    EXPECT_EQ(bvsPairKey(8, -2, 8, -2), (8u << 24) | (0xFEu << 16) | (8u << 8) | 0xFEu);
    // 128 + 26 is 154; the top bit of the atomic number is masked off, which leaves 26.
    EXPECT_EQ(bvsPairKey(128 + 26, 3, 8, -2) >> 24, 26u);
}

TEST_F(BvsParameterTableTest, FindTriesTheWildcardsInOrder) {
    // Valence 9 in a row stands for any valence of that atom. The Fe row has a wildcard on one
    // side, the Cu row on both, and the O row has exact valences.
    const auto p = cif("w.cif", R"(loop_
_valence_param_atom_1
_valence_param_atom_1_valence
_valence_param_atom_2
_valence_param_atom_2_valence
_valence_param_Ro
_valence_param_B
Fe 9 O -2 1.70 0.37
O -2 O -2 1.20 0.40
Cu 9 Cl 9 2.00 0.37
)");
    BvsParameterTable& t = BvsParameterTable::instance();
    ASSERT_TRUE(t.importCif(p.string()));
    EXPECT_EQ(t.size(), 3u);
    EXPECT_EQ(t.source(), "w.cif");
    struct Case {
        std::uint8_t a;
        std::int8_t va;
        std::uint8_t b;
        std::int8_t vb;
        float r0;  // 0 = nothing found
    };
    // Fe 3 with O -2 has no exact row and lands on Fe 9 O -2, in either argument order. Fe 3 with
    // O -1 finds nothing, since the oxygen valence in that row is exact; carbon has no row at all.
    const Case cases[] = {{26, 3, 8, -2, 1.70f}, {8, -2, 26, 3, 1.70f}, {26, 2, 8, -2, 1.70f},
                          {8, -2, 8, -2, 1.20f}, {29, 1, 17, -1, 2.00f}, {17, -1, 29, 2, 2.00f},
                          {26, 3, 8, -1, 0.0f},  {6, 4, 8, -2, 0.0f}};
    for (const Case& c : cases) {
        const auto found = t.find(c.a, c.va, c.b, c.vb);
        if (c.r0 == 0.0f) EXPECT_FALSE(found.has_value()) << int(c.a) << " " << int(c.b);
        else {
            ASSERT_TRUE(found.has_value()) << int(c.a) << " " << int(c.b);
            EXPECT_EQ(found->R0, c.r0);
        }
    }
    t.clear();
    EXPECT_EQ(t.size(), 0u);
    EXPECT_EQ(t.source(), "None");
    EXPECT_FALSE(t.find(26, 3, 8, -2).has_value());
}

TEST_F(BvsParameterTableTest, CifImportRows) {
    // Row 2 is split over two lines and row 3 ends in a text field between semicolons. The
    // rejected rows each fail in one way: 4 has an unknown Ro, 5 a number with an uncertainty in
    // brackets, 6 a valence too large for a signed byte, 7 an unknown element and 11 a B that is
    // no number. Row 8 repeats the pair of row 1 and is ignored.
    const auto p = cif("bvparm.cif", R"(data_bvparm
# a comment
_audit_creation_date 2020
loop_
_valence_param_id
_valence_param_atom_1
_valence_param_atom_1_valence
_valence_param_atom_2
_valence_param_atom_2_valence
_valence_param_Ro
_valence_param_B
_valence_param_ref_id
_valence_param_details
1 Fe 3 O -2 1.759 0.37 a 'unchecked'
2 Fe 2 O -2
  1.734 0.37 a ?
3 Mn 2 O -2 1.790 0.37 a
;
'two line
details'
;
4 Co 2 O -2 ? 0.37 a ok
5 Ni 2 O -2 1.654(2) 0.37 a ok
6 Cu 200 O -2 1.679 0.37 a ok
7 Zn 2 Xx -2 1.704 0.37 a ok
8 Fe 3 O -2 9.999 0.37 a second
9 Al 3 O -2 1.651 .37 a .
10 Si 4 O -2 1.624e0 0.37 a ok
11 Ti 4 O -2 1.815 abc a ok

loop_
_valence_param_atom_1
_valence_param_atom_1_valence
_valence_param_atom_2
_valence_param_atom_2_valence
_valence_param_Ro
_valence_param_B
K 1 F -1 1.992 0.37
Na 1 F -1
)");
    BvsParameterTable& t = BvsParameterTable::instance();
    ASSERT_TRUE(t.importCif(p.string()));
    EXPECT_EQ(t.source(), "bvparm.cif");
    // Rows 1, 2, 3, 9 and 10; the second loop ends in an incomplete row and is dropped.
    EXPECT_EQ(t.size(), 5u);
    EXPECT_EQ(t.find(26, 3, 8, -2)->R0, 1.759f);
    EXPECT_EQ(t.find(26, 3, 8, -2)->details, "unchecked");
    EXPECT_EQ(t.find(26, 2, 8, -2)->R0, 1.734f);
    EXPECT_EQ(t.find(26, 2, 8, -2)->details, "");
    EXPECT_EQ(t.find(25, 2, 8, -2)->details, "two line details");
    EXPECT_EQ(t.find(13, 3, 8, -2)->B, 0.37f);
    EXPECT_EQ(t.find(14, 4, 8, -2)->R0, 1.624f);
    for (std::uint8_t z : {27, 28, 29, 30, 22}) EXPECT_FALSE(t.find(z, 2, 8, -2).has_value()) << int(z);
    // The K row is complete in itself, yet it goes too, because the Na row after it supplies four
    // of its six values.
    EXPECT_FALSE(t.find(19, 1, 9, -1).has_value());
}

// The loop is a value stream: rows may share a line; a partial last row drops the loop.
TEST_F(BvsParameterTableTest, CifImportReadsSeveralRowsPerLine) {
    const std::string header = "data_bv\nloop_\n_valence_param_atom_1\n_valence_param_atom_1_valence\n"
                               "_valence_param_atom_2\n_valence_param_atom_2_valence\n_valence_param_Ro\n"
                               "_valence_param_B\n";
    BvsParameterTable& t = BvsParameterTable::instance();
    ASSERT_TRUE(t.importCif(cif("packed.cif", header + "Fe 3 O -2 1.759 0.37 Mn 2 O -2 1.790 0.37 Co 2\nO -2 1.692 "
                                                         "0.37\n").string()));
    EXPECT_EQ(t.size(), 3u);
    EXPECT_EQ(t.find(27, 2, 8, -2)->R0, 1.692f);
    t.clear();
    // Ten values leave four over after the first row of six, so even the Fe row is not added, and
    // with no other loop in the file the import fails.
    EXPECT_FALSE(t.importCif(cif("partial.cif", header + "Fe 3 O -2 1.759 0.37 Mn 2 O -2\n").string()));
    EXPECT_EQ(t.size(), 0u);
}

TEST_F(BvsParameterTableTest, ImportFailures) {
    BvsParameterTable& t = BvsParameterTable::instance();
    const auto noB = cif("nob.cif", "loop_\n_valence_param_atom_1\n_valence_param_atom_1_valence\n_valence_param_atom_2\n"
                                    "_valence_param_atom_2_valence\n_valence_param_Ro\nFe 3 O -2 1.759\n");
    EXPECT_FALSE(t.importCif(noB.string()));
    EXPECT_EQ(criticals().back(), "No valid BVS parameter found in CIF file \"" + noB.string() + "\".");
    EXPECT_FALSE(t.importCif((root() / "missing.cif").string()));
    EXPECT_EQ(criticals().back(), "Failed to open CIF file " + (root() / "missing.cif").string() + ".");
    EXPECT_EQ(t.source(), "None");

    // All tags and no values: found, nothing added, the source set.
    const auto empty = cif("empty.cif", "loop_\n_valence_param_atom_1\n_valence_param_atom_1_valence\n"
                                        "_valence_param_atom_2\n_valence_param_atom_2_valence\n_valence_param_Ro\n"
                                        "_valence_param_B\n");
    EXPECT_TRUE(t.importCif(empty.string()));
    EXPECT_EQ(t.size(), 0u);
    EXPECT_EQ(t.source(), "empty.cif");
}

TEST_F(BvsParameterTableTest, FileRoundTripAndFormat) {
    BvsParameterTable& t = BvsParameterTable::instance();
    // The row names O first, but the saved entry has Fe as a1, following the canonical order of
    // the key.
    const auto p = cif("one.cif", "loop_\n_valence_param_atom_1\n_valence_param_atom_1_valence\n"
                                  "_valence_param_atom_2\n_valence_param_atom_2_valence\n_valence_param_Ro\n"
                                  "_valence_param_B\n_valence_param_details\nO -2 Fe 3 1.759 0.37 'x\xE9y'\n");
    ASSERT_TRUE(t.importCif(p.string()));
    t.save();
    const std::string text = settings_test::readText(file());
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // The numbers are floats widened to double, so 0.37 is written as 0.3700000047683716;
    // narrowing on load gives the same float back. Keys appear in alphabetical order.
    EXPECT_NE(text.find(R"({"bvsParameters":[{"B":0.3700000047683716,"R0":1.7589999437332153,"a1":"Fe","a2":"O",)"
                        R"("details":"x)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(R"(,"enabled":true,"v1":3,"v2":-2}],"settings":{"format":"1.0","program":"Vexoral",)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(R"("source":"one.cif"})"), std::string::npos) << text;
    // The byte that was not UTF-8 became a replacement character, and the file parses.
    EXPECT_TRUE(nlohmann::json::accept(text));

    t.clear();
    t.load();
    EXPECT_EQ(t.size(), 1u);
    EXPECT_EQ(t.source(), "one.cif");
    EXPECT_EQ(t.find(26, 3, 8, -2)->R0, 1.759f);
}

TEST_F(BvsParameterTableTest, LoadingEntries) {
    // Fe and Ni survive. The other entries drop out one by one: an unknown symbol, a text as R0, a
    // text as v1 and a bare number. The numeric source is not taken either and reads as None.
    settings_test::writeText(file(), R"({"bvsParameters": [
        {"a1": "Fe", "v1": 3, "a2": "O", "v2": -2, "R0": 1.5, "B": 0.3},
        {"a1": "O", "v1": -2, "a2": "Fe", "v2": 3, "R0": 1.6, "details": "later"},
        {"a1": "Qq", "v1": 1, "a2": "O", "v2": -2, "R0": 1.0},
        {"a1": "Mn", "v1": 2, "a2": "O", "v2": -2, "R0": "x"},
        {"a1": "Co", "v1": "2", "a2": "O", "v2": -2, "R0": 1.0},
        {"a1": "Ni", "v1": 2, "a2": "O", "v2": -2, "R0": 1.65, "enabled": false},
        5
    ], "source": 7})");
    BvsParameterTable& t = BvsParameterTable::instance();
    t.load();
    EXPECT_EQ(t.size(), 2u);
    EXPECT_EQ(t.source(), "None");
    EXPECT_EQ(t.find(26, 3, 8, -2)->R0, 1.6f);
    // The later Fe entry replaces the earlier one whole: B is the default 0.37, not the 0.3 of the
    // first.
    EXPECT_EQ(t.find(26, 3, 8, -2)->B, 0.37f);
    EXPECT_EQ(t.find(26, 3, 8, -2)->details, "later");
    // A disabled entry is still found, so a caller has to look at the flag itself.
    EXPECT_FALSE(t.find(28, 2, 8, -2)->enabled);
}

// A file that fails to load is reported, leaves the table empty and survives the
// save at tear-down; clearing the table on purpose writes it again.
TEST_F(BvsParameterTableTest, BrokenFilesAreReportedAndKept) {
    BvsParameterTable& t = BvsParameterTable::instance();
    for (const char* text : {"", R"({"bvsParameters": {}})", R"({"bvsParameters": [)", "[1, 2]"}) {
        settings_test::writeText(file(), text);
        clearLogs();
        t.load();
        EXPECT_EQ(t.size(), 0u);
        EXPECT_EQ(t.source(), "None");
        EXPECT_EQ(criticals(), (std::vector<std::string>{"Failed to parse BVS parameters from file \"" +
                                                          file().string() + "\"."}))
            << text;
        // After a failed load save() must not write, or a damaged file that the user might still
        // repair would be replaced by an empty table.
        t.save();
        EXPECT_EQ(settings_test::readText(file()), text);
    }
    t.clear();
    t.save();
    EXPECT_NE(settings_test::readText(file()).find(R"("bvsParameters":[])"), std::string::npos);

    // A file that does not exist is a normal start and not a failure, so nothing critical is
    // logged.
    std::filesystem::remove(file());
    clearLogs();
    t.load();
    EXPECT_TRUE(criticals().empty());
}

}  // namespace
