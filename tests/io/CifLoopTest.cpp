/*
 * Checks how the values of a CIF loop become rows, first on CifLoopValues alone and then through
 * whole files that are loaded. Line breaks carry no meaning for the rows: the values form one
 * stream that is cut by the number of columns. The file tests compare a streamed loop with one
 * written row by row, open a structure from packed operations, and expect an error when the values
 * do not fill the last row. The last test follows oxidation numbers from a type loop back to sites
 * read before it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "io/readers/CifReader.h"
#include "IoTestSupport.h"
#include "scene/ParallelChunks.h"
#include "scene/text/CifLineTokens.h"
#include "scene/text/CifLoopValues.h"

using namespace iotest;

namespace {

// A plain copy of what one site holds, so that two structures can be compared field by field with
// no registry lock held.
struct SiteRecord {
    std::string name;
    int element = 0;
    Scene::Vec3d fractional{};
    // Stays 1 when the site has no occupancy component. The tensor stays empty in the same way, so
    // a site without one differs from a site whose tensor is all zeros.
    float occupancy = 1.0f;
    std::optional<std::array<double, 6>> tensor;
};

std::vector<SiteRecord> siteRecords(Structure& structure) {
    std::vector<SiteRecord> out;
    // The list is taken before the registry lock, because a rebuild of the lists takes the two
    // locks in the other order. The lock is then held for one site at a time.
    for (std::uint32_t id : listOf(structure, &EntityListCache::asymmetricUnitAtoms)) {
        SiteRecord r;
        r.name = EntityHandle(&structure, id).name();
        std::shared_lock lock(structure.registryMutex);
        // Only the low seven bits are kept, so two sites that differ in a higher bit still compare
        // as the same element.
        r.element = component<Scene::AtomDataComponent>(structure, id)->atomicNumber & 0x7F;
        r.fractional = component<Scene::FractionalCoordinateComponent>(structure, id)->value;
        if (const auto* occupancy = component<Scene::OccupancyComponent>(structure, id)) {
            r.occupancy = occupancy->value;
        }
        if (const auto* displacement = component<Scene::AtomDisplacementComponent>(structure, id)) {
            r.tensor = displacement->tensor;
        }
        out.push_back(r);
    }
    return out;
}

// Writes each row as one string with a bar between the values, so a value that holds a blank, such
// as "b c", can be told from two values.
std::vector<std::string> valuesOf(const CifLoopValues& values, std::size_t columns) {
    std::vector<std::string> out;
    for (std::size_t r = 0; r < values.rowCount(columns); ++r) {
        std::string row;
        for (std::string_view v : values.row(r, columns)) {
            row += row.empty() ? "" : "|";
            row += v;
        }
        out.push_back(row);
    }
    return out;
}

}  // namespace

TEST(CifLoopTest, ValuesFillRowsWhateverTheLineBreaks) {
    const std::vector<std::string_view> lines{"a 'b c' d e", "f", ";", "g 'h i'", ";", "j k l"};
    const CifLoopValues values(lines);
    // The first line gives four values, "f" one, the lines between the semicolons "g" and "h i",
    // and the last line three. The semicolons themselves are no values here.
    EXPECT_EQ(values.valueCount(), 10u);
    EXPECT_TRUE(values.fillsRows(2));
    EXPECT_TRUE(values.fillsRows(5));
    // Ten values leave a remainder of one with three columns. Zero columns are refused too,
    // instead of being divided by.
    EXPECT_FALSE(values.fillsRows(3));
    EXPECT_FALSE(values.fillsRows(0));
    EXPECT_EQ(valuesOf(values, 5), (std::vector<std::string>{"a|b c|d|e|f", "g|h i|j|k|l"}));

    // Unquoted operations with blanks join again; quoted ones stay as they are.
    const std::vector<std::string_view> operations{"1 x, y, z 2 '-x, -y, -z'", "3 -x ,y", ",-z"};
    // Not const, since the join changes the values in place. It has to come before the cut into
    // rows: the ten pieces become six values, three rows of two. A comma at the end of a piece or
    // at the start of the next one joins them, also over a line break, as in "-x ,y" and ",-z".
    CifLoopValues joined(operations);
    joined.joinCommaSplitValues();
    EXPECT_EQ(valuesOf(joined, 2), (std::vector<std::string>{"1|x,y,z", "2|-x, -y, -z", "3|-x,y,-z"}));
}

// Long loops are read in pieces; the values must come out as one read line by line gives
// them, whatever the number of threads, with rows running over the piece boundaries.
TEST(CifLoopTest, LongLoopsGiveTheValuesOfALineByLineRead) {
    std::vector<std::string> texts;
    const char* forms[] = {"C{0} 0.1{0} 'a b' \"c d\"", "x{0}", "", "O'Brien{0} 2 3", "'q {0}' r"};
    for (std::size_t i = 0; i < 50000; ++i) {
        std::string line = forms[i % 5];
        for (std::size_t at = line.find("{0}"); at != std::string::npos; at = line.find("{0}")) {
            line.replace(at, 3, std::to_string(i));
        }
        texts.push_back(line);
    }
    // The views are made once all the texts are in place. A later push_back could move the strings
    // and leave the views dangling.
    const std::vector<std::string_view> lines(texts.begin(), texts.end());
    std::vector<std::string_view> expected;
    for (const std::string_view line : lines) {
        appendCifTokens(line, expected);
    }
    // The limit is shared beyond this test, so its value is kept here and put back after the loop.
    const unsigned before = chunkThreadLimit().load();
    for (const unsigned threads : {1u, 3u, 0u}) {
        // Set before the values are built, so that the whole read runs under this limit.
        chunkThreadLimit() = threads;
        const CifLoopValues values(lines);
        ASSERT_EQ(values.valueCount(), expected.size()) << threads;
        const auto all = values.row(0, values.valueCount());
        // This form of std::equal takes no end for the second range, so it relies on the counts
        // having been asserted equal.
        EXPECT_TRUE(std::equal(all.begin(), all.end(), expected.begin())) << threads;
    }
    chunkThreadLimit() = before;
}

TEST(CifLoopTest, StreamedLoopsGiveTheRecordsOfOneRowPerLine) {
    const Loaded perLine = load(fixture("cif/loop_rows_per_line.cif"));
    const Loaded streamed = load(fixture("cif/loop_rows_streamed.cif"));
    ASSERT_EQ(perLine.result.status, LoadStatus::Ok) << perLine.result.errorText;
    ASSERT_EQ(streamed.result.status, LoadStatus::Ok) << streamed.result.errorText;
    auto a = perLine.structure();
    auto b = streamed.structure();
    EXPECT_EQ(a->unitCellContext()->settingCode, 1400);
    EXPECT_EQ(b->unitCellContext()->settingCode, 1400);
    const std::vector<SiteRecord> expected = siteRecords(*a);
    const std::vector<SiteRecord> actual = siteRecords(*b);
    ASSERT_EQ(expected.size(), 4u);
    ASSERT_EQ(actual.size(), expected.size());
    // Fixed values of the reference file come first. Without them the comparison below would also
    // pass if both files lost the quoted label, the occupancy or the tensor in the same way.
    EXPECT_EQ(expected[1].name, "O 1");
    EXPECT_EQ(expected[1].occupancy, 0.5f);
    ASSERT_TRUE(expected[3].tensor.has_value());
    EXPECT_DOUBLE_EQ((*expected[3].tensor)[3], -0.001);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].name, expected[i].name) << i;
        EXPECT_EQ(actual[i].element, expected[i].element) << i;
        EXPECT_EQ(actual[i].fractional, expected[i].fractional) << i;
        EXPECT_EQ(actual[i].occupancy, expected[i].occupancy) << i;
        EXPECT_EQ(actual[i].tensor, expected[i].tensor) << i;
    }
    EXPECT_EQ(listOf(*b, &EntityListCache::unitCellAtoms).size(), listOf(*a, &EntityListCache::unitCellAtoms).size());
}

// The 192 operations of rock salt, unquoted and eight to a line, decide the setting alone.
TEST(CifLoopTest, PackedOperationsOpenRockSalt) {
    const Loaded packed = load(fixture("cif/nacl_packed_operations.cif"));
    ASSERT_EQ(packed.result.status, LoadStatus::Ok) << packed.result.errorText;
    auto structure = packed.structure();
    EXPECT_EQ(structure->unitCellContext()->settingCode, 22500);
    EXPECT_EQ(names(*structure, &EntityListCache::asymmetricUnitAtoms), (std::vector<std::string>{"Na1", "Cl1"}));
    // Each of the two sites gives four atoms. The 192 operations put 48 images on each of these
    // places, and they count as one atom.
    EXPECT_EQ(listOf(*structure, &EntityListCache::unitCellAtoms).size(), 8u);
}

TEST(CifLoopTest, ACountThatIsNoMultipleOfTheColumnsIsRefused) {
    TempFolder folder;
    const std::string cell =
        "data_X\n_cell_length_a 5\n_cell_length_b 6\n_cell_length_c 7\n_cell_angle_alpha 90\n"
        "_cell_angle_beta 90\n_cell_angle_gamma 90\n";
    const std::string p1 = "_symmetry_space_group_name_H-M 'P 1'\n";
    const std::string sites =
        "loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n";
    const std::string loopError = "- Error parsing loop_ command in structure 'X'. Parsing stopped.\n";
    // Each body ends a loop in the middle of a row: seven values for four columns, three for two,
    // six for seven, and three for two. Only the atom sites add a message of their own before the
    // general loop error.
    const struct {
        const char* name;
        std::string body;
        std::string errors;
    } cases[] = {
        {"atom sites", p1 + sites + "C1 0 0 0 C2 0.5\n0.5\n",
         "Errors:\n- Missing columns in loop for atom sites.\n" + loopError + "- No structure(s) found.\n"},
        {"operations", "loop_\n_symmetry_equiv_pos_site_id\n_symmetry_equiv_pos_as_xyz\n1 x,y,z 2\n" + sites +
                           "C1 0 0 0\n",
         "Errors:\n" + loopError + "- No structure(s) found.\n"},
        {"anisotropic", p1 + sites + "C1 0 0 0\n" +
                            "loop_\n_atom_site_aniso_label\n_atom_site_aniso_U_11\n_atom_site_aniso_U_22\n"
                            "_atom_site_aniso_U_33\n_atom_site_aniso_U_12\n_atom_site_aniso_U_13\n"
                            "_atom_site_aniso_U_23\nC1 0.01 0.01 0.01 0 0\n",
         "Errors:\n" + loopError + "- No structure(s) found.\n"},
        {"atom types", p1 + "loop_\n_atom_type_symbol\n_atom_type_oxidation_number\nFe3+ 3 O2-\n" + sites +
                           "C1 0 0 0\n",
         "Errors:\n" + loopError + "- No structure(s) found.\n"},
    };
    for (const auto& c : cases) {
        const Loaded loaded = load(folder.write("count.cif", cell + c.body));
        // A short last row fails the whole load. The rows before it are not kept as a structure,
        // although in the first case C1 is complete.
        EXPECT_EQ(loaded.result.status, LoadStatus::InvalidFormat) << c.name;
        EXPECT_EQ(loaded.result.errorText, c.errors) << c.name;
    }
}

// A type loop after the sites: each site takes the oxidation number of the type that the
// last site of its label names, and a site of a type the loop leaves out takes none.
TEST(CifLoopTest, ATypeLoopAfterTheSitesGivesEachLabelItsOxidation) {
    TempFolder folder;
    const std::string text =
        "data_X\n_cell_length_a 5\n_cell_length_b 6\n_cell_length_c 7\n_cell_angle_alpha 90\n"
        "_cell_angle_beta 90\n_cell_angle_gamma 90\n_symmetry_space_group_name_H-M 'P 1'\n"
        "loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n"
        "_atom_site_fract_z\n"
        "Fe1 Fe2+ 0 0 0\nO1 O2- 0.5 0 0\nNa1 Na 0 0.5 0\nFe1 Fe3+ 0 0 0.5\nMn12 Mn4+ 0.5 0.5 0.5\n"
        "loop_\n_atom_type_symbol\n_atom_type_oxidation_number\nFe2+ 2\nFe3+ 3\nO2- -2\nMn4+ 4\n";
    const Loaded loaded = load(folder.write("types.cif", text));
    ASSERT_EQ(loaded.result.status, LoadStatus::Ok) << loaded.result.errorText;
    auto structure = loaded.structure();
    ASSERT_TRUE(structure);
    // The sites are expected in the order of the file, and both Fe1 sites stay separate entries.
    const std::vector<std::uint32_t> sites = listOf(*structure, &EntityListCache::asymmetricUnitAtoms);
    const struct {
        double z;  // tells the two Fe1 sites apart
        const char* name;
        // The first Fe1 is written as Fe2+ but expects 3, since the last site labelled Fe1 names
        // Fe3+. Na is not in the type loop and expects no number.
        std::optional<int> oxidation;
    } expected[] = {{0.0, "Fe1", 3}, {0.0, "O1", -2}, {0.0, "Na1", std::nullopt}, {0.5, "Fe1", 3}, {0.5, "Mn12", 4}};
    ASSERT_EQ(sites.size(), std::size(expected));
    for (std::size_t i = 0; i < sites.size(); ++i) {
        const std::string name = EntityHandle(&*structure, sites[i]).name();
        std::shared_lock lock(structure->registryMutex);
        EXPECT_EQ(name, expected[i].name) << i;
        EXPECT_DOUBLE_EQ(component<Scene::FractionalCoordinateComponent>(*structure, sites[i])->value[2], expected[i].z)
            << i;
        // A missing component becomes nullopt, which keeps "no oxidation number" apart from an
        // oxidation number of 0.
        const auto* oxidation = component<Scene::OxidationStateComponent>(*structure, sites[i]);
        EXPECT_EQ(oxidation != nullptr ? std::optional<int>(oxidation->value) : std::nullopt, expected[i].oxidation)
            << name;
    }
}
