/*
 * Exercises the CIF reader from the outside: most tests load a fixture or a small CIF text written
 * to a temporary folder, then compare the status, the exact error and warning text and the
 * resulting scene. Short texts are put together from a shared cell header, an open site-loop
 * header and the rows of the case. Scene checks fetch a list of entity ids first, then read the
 * components of those ids under a shared lock on the registry. One test calls the symbol parser
 * directly, and the last drives a reader by hand on its own stream.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>

#include "io/readers/CifReader.h"
#include "IoTestSupport.h"

using namespace iotest;

namespace {

// The expected codes read as the space-group number times 100 plus an index of the setting within
// that group: 1400 and 1401 are two settings of group 14, 14801 the second of group 148.
std::int16_t settingCode(Structure& structure) { return structure.unitCellContext()->settingCode; }

// The body follows the cell tags, so a body that repeats one of them, such as an angle, overrides
// the value given here. The block name X is what the expected messages quote. The first line,
// "data_X" with its line break, is exactly 7 characters, which the test of several blocks cuts off
// to put in a name of its own.
std::string block(const std::string& body) {
    return "data_X\n_cell_length_a 5\n_cell_length_b 6\n_cell_length_c 7\n_cell_angle_alpha 90\n"
           "_cell_angle_beta 90\n_cell_angle_gamma 90\n" +
           body;
}

// Ends right after the column names, with the loop still open: a test may append further columns,
// such as occupancy or type symbol, before its rows. Four values per row are needed as it stands.
const std::string kSites = "loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n";

}  // namespace

// One fixture per lattice family: setting, sites, unit-cell atoms.
TEST(CifReaderTest, FixturesOpenInTheirSettings) {
    struct Case {
        const char* file;
        std::int16_t setting;
        std::size_t sites;
        std::size_t cellAtoms;
        const char* title;
    };
    // The number of cell atoms checks that the symmetry of the chosen setting was applied to the
    // sites. Rock salt, for instance, has 2 sites of 4 positions each in an F-centred cell, so 8
    // atoms, while body-centred iron makes 2 out of a single site. Calcite in rhombohedral axes
    // and corundum share group 167 but differ in setting, 16701 against 16700.
    const Case cases[] = {
        {"cif/nacl.cif", 22500, 2, 8, "NaCl"},
        {"cif/cscl.cif", 22100, 2, 2, "CsCl"},
        {"cif/iron.cif", 22900, 1, 2, "alpha-Fe"},
        {"cif/diamond.cif", 22701, 1, 8, "diamond"},
        {"cif/rutile.cif", 13600, 2, 6, "rutile"},
        {"cif/corundum.cif", 16700, 2, 30, "corundum"},
        {"cif/arsenic_rhombohedral.cif", 16601, 1, 2, "As_rh"},
        {"cif/calcite_rhombohedral.cif", 16701, 3, 10, "calcite_rh"},
        {"cif/magnesium.cif", 19400, 1, 2, "Mg"},
        {"cif/monoclinic_b.cif", 1400, 6, 24, "mono_b"},
        {"cif/monoclinic_c.cif", 1405, 2, 8, "mono_c"},
        {"cif/orthorhombic.cif", 6200, 6, 28, "ortho"},
        {"cif/triclinic.cif", 200, 3, 5, "tri"},
    };
    for (const Case& c : cases) {
        const Loaded loaded = load(fixture(c.file));
        // An ASSERT ends the whole test, not just this round of the loop, because the checks below
        // need a structure. The EXPECT checks let the remaining fixtures run, so each one names
        // its file.
        ASSERT_EQ(loaded.result.status, LoadStatus::Ok) << c.file << loaded.result.errorText;
        EXPECT_EQ(loaded.result.formatId, 7);
        auto structure = loaded.structure();
        ASSERT_TRUE(structure) << c.file;
        EXPECT_EQ(settingCode(*structure), c.setting) << c.file;
        EXPECT_EQ(listOf(*structure, &EntityListCache::asymmetricUnitAtoms).size(), c.sites) << c.file;
        EXPECT_EQ(listOf(*structure, &EntityListCache::unitCellAtoms).size(), c.cellAtoms) << c.file;
        EXPECT_EQ(title(*structure), c.title) << c.file;
        EXPECT_TRUE(hasValidUnitCell(*structure)) << c.file;
        EXPECT_EQ(loaded.result.postLoadFlags[29], 1);
    }
}

TEST(CifReaderTest, SitesCarryElementsOccupancyDisplacementAndHydrogens) {
    const Loaded loaded = load(fixture("cif/orthorhombic.cif"));
    ASSERT_EQ(loaded.result.status, LoadStatus::Ok);
    auto structure = loaded.structure();
    const auto sites = listOf(*structure, &EntityListCache::asymmetricUnitAtoms);
    std::shared_lock lock(structure->registryMutex);
    // Looking sites up by name keeps the checks independent of the order in which the list holds
    // them. If two sites had the same name, the later id would replace the earlier.
    std::map<std::string, std::uint32_t> byName;
    for (std::uint32_t id : sites) {
        byName[std::string(component<Scene::TagComponent>(*structure, id)->value)] = id;
    }
    ASSERT_EQ(byName.count("Ow"), 1u);
    EXPECT_EQ(component<Scene::AtomDataComponent>(*structure, byName["Ow"])->atomicNumber, 8);
    EXPECT_EQ(component<Scene::AttachedHydrogenComponent>(*structure, byName["Ow"])->value, 2);
    EXPECT_FLOAT_EQ(component<Scene::OccupancyComponent>(*structure, byName["Ca1"])->value, 0.5f);
    // A null pointer means that the atom has no such component at all, which differs from one
    // holding a default value. The same holds for the oxidation state of Sr1 below.
    EXPECT_EQ(component<Scene::OccupancyComponent>(*structure, byName["Ti1"]), nullptr);
    // The type loop came first: oxidation states are applied while the sites are read.
    EXPECT_EQ(component<Scene::OxidationStateComponent>(*structure, byName["Ti1"])->value, 4);
    EXPECT_EQ(component<Scene::OxidationStateComponent>(*structure, byName["O2"])->value, -2);
    EXPECT_EQ(component<Scene::OxidationStateComponent>(*structure, byName["Sr1"]), nullptr);
}

// Covers three sources of a displacement: a U tensor, a B tensor and a lone isotropic B. B values
// must come out divided by 8π², since the component holds U.
TEST(CifReaderTest, AnisotropicUAndBLoops) {
    const Loaded rutile = load(fixture("cif/rutile.cif"));
    auto structure = rutile.structure();
    ASSERT_TRUE(structure);
    const auto sites = listOf(*structure, &EntityListCache::asymmetricUnitAtoms);
    {
        // The braces release the registry lock before the unit-cell context is asked for and the
        // second file is loaded.
        std::shared_lock lock(structure->registryMutex);
        const auto* d = component<Scene::AtomDisplacementComponent>(*structure, sites[0]);
        ASSERT_NE(d, nullptr);
        EXPECT_NEAR(d->tensor[2], 0.0064, 1e-9);
        EXPECT_NEAR(d->tensor[3], -0.0002, 1e-9);
        // Style 2 goes with a tensor listed for the atom; an atom with only an isotropic value
        // gets 1, as Cl1 shows below.
        EXPECT_EQ(component<Scene::UnionStyleComponent>(*structure, sites[0])->value, 2);
    }
    // CIF writes an uncertainty in brackets, in units of the last digit, so a (3) after four
    // decimals means 0.0003.
    EXPECT_NEAR(structure->unitCellContext()->dimensionsESD[0], 0.0003, 1e-12);

    const Loaded triclinic = load(fixture("cif/triclinic.cif"));
    auto tri = triclinic.structure();
    const auto triSites = listOf(*tri, &EntityListCache::asymmetricUnitAtoms);
    std::shared_lock lock(tri->registryMutex);
    const auto* cu = component<Scene::AtomDisplacementComponent>(*tri, triSites[0]);
    ASSERT_NE(cu, nullptr);
    // The factor is 1 / (8π²), about 0.012665, so a B of 1.5 becomes a U of about 0.0190.
    EXPECT_NEAR(cu->tensor[0], 1.5 * kBToUFactor, 1e-9);
    // Cl1 has only its B_iso: 1.8 / (8π²), drawn as an ellipsoid.
    const auto* cl = component<Scene::AtomDisplacementComponent>(*tri, triSites[1]);
    ASSERT_NE(cl, nullptr);
    EXPECT_NEAR(cl->tensor[0], 1.8 * kBToUFactor, 1e-9);
    EXPECT_EQ(component<Scene::UnionStyleComponent>(*tri, triSites[1])->value, 1);
    EXPECT_EQ(component<Scene::AtomDataComponent>(*tri, triSites[2])->atomicNumber, 6);  // label C12
}

TEST(CifReaderTest, ElementsFromTypeSymbolsAndLabels) {
    struct Case {
        const char* text;
        std::uint8_t element;
        std::uint8_t hydrogens;
    };
    // Two letters are taken as an element before one is: "Cl-1" is chlorine, and "CA1" is calcium
    // in spite of its capitals. "Ow" names no element, so its first letter decides and it is
    // oxygen. Water and hydroxyl names give oxygen plus a hydrogen count, and "WAT" and "wat1"
    // show that case does not matter. Element 0 stands for a symbol that could not be recognised.
    const Case cases[] = {{"Fe3+", 26, 0}, {"O2-", 8, 0},  {"C12", 6, 0},  {"WAT", 8, 2},  {"wat1", 8, 2},
                          {"OH", 8, 1},    {"OH2", 8, 2},  {"Cl-1", 17, 0}, {"Na+", 11, 0}, {"Fe0", 26, 0},
                          {"Ow", 8, 0},    {"CA1", 20, 0}, {"Xx9", 0, 0},  {"1", 0, 0},    {"H1A", 1, 0}};
    for (const Case& c : cases) {
        const CifElement e = elementOfCifSymbol(c.text);
        EXPECT_EQ(e.element, c.element) << c.text;
        EXPECT_EQ(e.hydrogens, c.hydrogens) << c.text;
    }
}

TEST(CifReaderTest, MetadataIsStoredWithMarkupConverted) {
    TempFolder folder;
    const Loaded loaded = load(folder.write(
        "meta.cif", block("_journal_name_full 'Acta Cryst. C'\n_chemical_name_common\n;\n\\a-quartz \\\\db O\nline 2\n;\n"
                          "_exptl_crystal_colour ?\n_symmetry_space_group_name_H-M 'P 1'\n" +
                          kSites + "Si1 0 0 0\n")));
    ASSERT_EQ(loaded.result.status, LoadStatus::Ok) << loaded.result.errorText;
    const auto& entries = loaded.structure()->metadataContext()->entries;
    EXPECT_EQ(entries.at("_journal_name_full"), "Acta Cryst. C");
    // With the C++ escapes undone, the file holds \a-quartz \\db O. The first code becomes α; the
    // second becomes the double-bond sign "=" and takes the blank after it along. The line break
    // inside the text field stays, while those next to the semicolons are dropped.
    EXPECT_EQ(entries.at("_chemical_name_common"), "α-quartz =O\nline 2");
    // A question mark is CIF's unknown value, so the tag gets no entry instead of an entry with
    // the text "?".
    EXPECT_EQ(entries.count("_exptl_crystal_colour"), 0u);
    // Cell tags are also kept as metadata, with the text as written in the file rather than the
    // parsed number.
    EXPECT_EQ(entries.at("_cell_length_a"), "5");
}

TEST(CifReaderTest, BlocksTitlesAndTheirFailures) {
    TempFolder folder;
    const std::string good = "_symmetry_space_group_name_H-M 'P 1'\n" + kSites + "C1 0 0 0\n";
    // Dropping the first 7 characters of each block removes its data_X line, so the same contents
    // can follow data_A and data_B. Block C has an unknown cell length and must fail.
    const std::string text = "data_A\n" + block(good).substr(7) + "data_B\n" + block(good).substr(7) +
                             "data_C\n_cell_length_a 5\n_cell_length_b ?\n" + kSites + "C1 0 0 0\n";
    const Loaded loaded = load(folder.write("three.cif", text));
    // A failing block does not undo the ones before it: A and B are delivered and the status stays
    // Ok, while the error text still reports C.
    ASSERT_EQ(loaded.result.status, LoadStatus::Ok);
    ASSERT_EQ(loaded.result.structures.size(), 2u);
    EXPECT_EQ(title(*loaded.structure(0)), "A");
    EXPECT_EQ(title(*loaded.structure(1)), "B");
    EXPECT_EQ(loaded.result.errorText, "Error:\n- Error parsing cell parameters in structure 'C'. Parsing stopped.\n");

    // A block without atom sites vanishes silently; the file then holds nothing.
    const Loaded empty = load(folder.write("empty.cif", "data_my block\n_cell_length_a 5\n"));
    EXPECT_EQ(empty.result.status, LoadStatus::InvalidFormat);
    EXPECT_EQ(empty.result.errorText, "Error:\n- No structure(s) found.\n");
}

// Each case fails for one reason and checks the complete message text, including the heading,
// which is singular for one message and plural for several. Nothing may be left in the list of
// open structures afterwards.
TEST(CifReaderTest, ReadFailuresAndTheirMessages) {
    TempFolder folder;
    struct Case {
        std::string body;
        std::string errors;
        std::string warnings;
    };
    const std::string p1 = "_symmetry_space_group_name_H-M 'P 1'\n";
    // Some reasons are arithmetic. Space-group numbers end at 230, so 231 is refused. Angles of
    // 170, 10 and 90 degrees cannot close a cell, because the first two differ by 160, more than
    // the third. The row "C1 0 0" gives 3 values for 4 columns, and the operation 'x, y' lacks its
    // third component. A cell setting of cubic alone does not single out a group.
    const Case cases[] = {
        {"_cell.length_a 5.0\n", "Error:\n- The mmCIF format is not supported.\n", ""},
        {"_space_group_IT_number 231\n" + kSites + "C1 0 0 0\n",
         "Errors:\n- Error parsing space group in structure 'X'.\n- No structure(s) found.\n", ""},
        {p1 + kSites + "C1 ? 0 0\n",
         "Errors:\n- Could not parse fractional x-coordinate of atom site 'C1' in structure 'X'.\n"
         "- Error parsing loop_ command in structure 'X'. Parsing stopped.\n- No structure(s) found.\n",
         ""},
        {p1 + kSites + "C1 0 0\n",
         "Errors:\n- Missing columns in loop for atom sites.\n"
         "- Error parsing loop_ command in structure 'X'. Parsing stopped.\n- No structure(s) found.\n",
         ""},
        {"_symmetry_cell_setting cubic\n" + kSites + "C1 0 0 0\n",
         "Errors:\n- The structure 'X' could not be loaded.\n- No structure(s) found.\n",
         "Warning:\n- Space group of structure 'X' could not be determined.\n"},
        {"_cell_angle_alpha 170\n_cell_angle_beta 10\n" + p1 + kSites + "C1 0 0 0\n",
         "Errors:\n- The structure 'X' could not be loaded.\n- No structure(s) found.\n",
         "Warning:\n- Invalid cell parameters found for structure 'X'.\n"},
        {"_cell_angle_gamma 200\n" + p1 + kSites + "C1 0 0 0\n",
         "Errors:\n- The structure 'X' could not be loaded.\n- No structure(s) found.\n",
         "Warning:\n- The structure 'X' is not periodic.\n"},
        {"loop_\n_symmetry_equiv_pos_as_xyz\n'x, y, z'\n'-x, -y, -z'\n'x, y'\n" + kSites + "C1 0 0 0\n",
         "Errors:\n- Error parsing loop_ command in structure 'X'. Parsing stopped.\n- No structure(s) found.\n", ""},
    };
    for (const Case& c : cases) {
        const Loaded loaded = load(folder.write("case.cif", block(c.body)));
        EXPECT_EQ(loaded.result.status, LoadStatus::InvalidFormat) << c.body;
        EXPECT_EQ(loaded.result.errorText, c.errors) << c.body;
        EXPECT_EQ(loaded.result.warningText, c.warnings) << c.body;
        EXPECT_EQ(loaded.list->size(), 0u);
    }
    // Written without the block helper, which would supply the data_ line whose absence is tested.
    const Loaded none = load(folder.write("none.cif", "loop_\n_a\n1\n"));
    EXPECT_EQ(none.result.errorText, "Error:\n- No structure(s) found. Missing 'data_' keyword.\n");
}

// A long site loop is read in pieces; its messages still come in file order and stop at
// the first row that fails, as a row-by-row read gives them.
TEST(CifReaderTest, LongSiteLoopsReportInFileOrder) {
    TempFolder folder;
    std::string body = "_symmetry_space_group_name_H-M 'P 1'\n" + kSites;
    for (int i = 1; i <= 12000; ++i) {
        // Rows 3000 and 10000 carry a name that matches no element, which only earns a warning,
        // and row 9000 has a y that is not a number, which stops the read. The warning for 3000
        // must therefore appear and the one for 10000 must not, even if that row had already been
        // looked at in a later piece.
        const std::string name = (i == 3000 || i == 10000) ? "Qq" + std::to_string(i) : "C" + std::to_string(i);
        const std::string y = i == 9000 ? "y?" : "0.5";
        body += name + " " + std::to_string(i / 12000.0) + " " + y + " 0.25\n";
    }
    const Loaded loaded = load(folder.write("long.cif", block(body)));
    EXPECT_EQ(loaded.result.status, LoadStatus::InvalidFormat);
    EXPECT_EQ(loaded.result.errorText,
              "Errors:\n- Could not parse fractional y-coordinate of atom site 'C9000' in structure 'X'.\n"
              "- Error parsing loop_ command in structure 'X'. Parsing stopped.\n- No structure(s) found.\n");
    EXPECT_EQ(loaded.result.warningText,
              "Warning:\n- Could not determine atom type of atom site 'Qq3000' in structure 'X'.\n");
}

// Runs five rows through the clean-up that follows reading. C2 goes without a message, as a
// symmetry duplicate. Fe1 and Ni1 tie at 0.5, so the one listed first stays and the other is named
// in the warning. O1 exceeds full occupancy, which is reported but does not remove the site.
TEST(CifReaderTest, SiteCleanUpAndWarnings) {
    TempFolder folder;
    const std::string body = "_symmetry_space_group_name_H-M 'P -1'\n" + kSites +
                             "_atom_site_occupancy\n_atom_site_type_symbol\n"
                             "C1 0.1 0.2 0.3 1 C\n"
                             "C2 -0.1 -0.2 -0.3 1 C\n"  // the inversion image of C1
                             "Fe1 0.5 0.5 0.5 0.5 Fe\n"
                             "Ni1 0.5 0.5 0.5 0.5 Ni\n"
                             "O1 0.25 0.25 0.25 1.2 O\n";
    const Loaded loaded = load(folder.write("clean.cif", block(body)));
    ASSERT_EQ(loaded.result.status, LoadStatus::Ok);
    auto structure = loaded.structure();
    EXPECT_EQ(names(*structure, &EntityListCache::asymmetricUnitAtoms),
              (std::vector<std::string>{"C1", "Fe1", "O1"}));
    EXPECT_EQ(loaded.result.warningText,
              "Warnings:\n- This structure contains 'mixed-sites' which aren't supported yet.\n"
              "- Each mixed site of structure 'X' keeps its occupant of largest occupancy; left out: 'Ni1' (Ni, "
              "0.500) at 'Fe1'.\n"
              "- SOF of atom site 'O1' is invalid (1.200).\n");
    // The serials of the survivors must run from 1 to 3 without gaps, although five rows were
    // read. They are sorted first, so only the set of numbers is checked, not which atom has
    // which.
    std::vector<std::int32_t> serials;
    {
        const EntityList asymmetricUnit = structure->entityLists.copy(&EntityListCache::asymmetricUnitAtoms);
        std::shared_lock lock(structure->registryMutex);
        for (std::uint32_t id : asymmetricUnit) {
            serials.push_back(component<Scene::AtomIDComponent>(*structure, id)->serial);
        }
    }
    std::sort(serials.begin(), serials.end());
    EXPECT_EQ(serials, (std::vector<std::int32_t>{1, 2, 3}));
}

TEST(CifReaderTest, SpaceGroupSourcesAndWarnings) {
    TempFolder folder;
    // A symbol of another group after the number: warned, the number stands.
    const Loaded contradiction = load(folder.write(
        "hm.cif", block("_space_group_IT_number 14\n_symmetry_space_group_name_H-M 'C 2/c'\n" + kSites +
                        "C1 0.1 0.2 0.3\n")));
    ASSERT_EQ(contradiction.result.status, LoadStatus::Ok);
    // C 2/c belongs to group 15, so a code of 1400 shows that the number 14 won.
    EXPECT_EQ(settingCode(*contradiction.structure()), 1400);
    EXPECT_EQ(contradiction.result.warningText, "Warning:\n- Error parsing Hermann-Mauguin symbol.\n");

    // The number fixes 14, but the listed operations are those of P 21/n.
    const Loaded corrected = load(folder.write(
        "p21n.cif", block("_space_group_IT_number 14\nloop_\n_symmetry_equiv_pos_as_xyz\n'x, y, z'\n"
                          "'1/2 - x, 1/2 + y, 1/2 - z'\n'-x, -y, -z'\n'1/2 + x, 1/2 - y, 1/2 + z'\n" +
                          kSites + "C1 0.1 0.2 0.3\n")));
    ASSERT_EQ(corrected.result.status, LoadStatus::Ok);
    // The number alone would give 1400. The operation 1/2 + x, 1/2 - y, 1/2 + z is an n glide,
    // where the c glide of P 21/c leaves x unshifted, so the setting moves to 1401.
    EXPECT_EQ(settingCode(*corrected.structure()), 1401);
    EXPECT_EQ(corrected.result.warningText,
              "Warning:\n- The symmetry operations of structure 'X' do not match the setting of its space group; "
              "the setting of the operations is used.\n");
    // One site in a general position times the four listed operations.
    EXPECT_EQ(listOf(*corrected.structure(), &EntityListCache::unitCellAtoms).size(), 4u);

    const Loaded unknownSystem = load(folder.write(
        "system.cif", block("_space_group_crystal_system hexagonalish\n_symmetry_space_group_name_H-M 'P 1'\n" +
                            kSites + "C1 0 0 0\n")));
    // Despite the words "Parsing stopped" in the warning, the load goes on: the unknown crystal
    // system is passed over and the symbol P 1 supplies the group.
    EXPECT_EQ(unknownSystem.result.status, LoadStatus::Ok);
    EXPECT_EQ(unknownSystem.result.warningText, "Warning:\n- Error parsing cell setting. Parsing stopped.\n");
}

TEST(CifReaderTest, TextFieldsHoldingCifAreNotRead) {
    TempFolder folder;
    // Everything between the two semicolon lines is one value, though it looks like a block of its
    // own. Reading it as CIF would show up below as a second structure, a cell length of 99 or a
    // site X1.
    const std::string body = "_symmetry_space_group_name_H-M 'P 1'\n_iucr_refine_instructions_details\n;\n"
                             "data_embedded\n_cell_length_a 99\nloop_\n_atom_site_label\n_atom_site_fract_x\n"
                             "_atom_site_fract_y\n_atom_site_fract_z\nX1 0 0 0\n;\n" +
                             kSites + "C1 0 0 0\n";
    const Loaded loaded = load(folder.write("embedded.cif", block(body)));
    ASSERT_EQ(loaded.result.status, LoadStatus::Ok) << loaded.result.errorText;
    ASSERT_EQ(loaded.result.structures.size(), 1u);
    auto structure = loaded.structure();
    EXPECT_DOUBLE_EQ(structure->unitCellContext()->dimensions[0], 5.0);
    EXPECT_EQ(names(*structure, &EntityListCache::asymmetricUnitAtoms), (std::vector<std::string>{"C1"}));
}

// A row ends when every column has its value, not at a line break. The first site breaks after its
// label. The second takes x and y from one text field, "0.4 0.5", which has to be split in two:
// counted as a single value it would leave the row with 4 of its 5 columns.
TEST(CifReaderTest, RowsSpanLinesAndTextFields) {
    TempFolder folder;
    const std::string body = "_symmetry_space_group_name_H-M 'P 1'\n" + kSites + "_atom_site_type_symbol\n" +
                             "a_very_long_label_of_site_one\n0.1 0.2 0.3 C\n"
                             "C2\n;\n0.4 0.5\n;\n0.6 C\n";
    const Loaded loaded = load(folder.write("rows.cif", block(body)));
    ASSERT_EQ(loaded.result.status, LoadStatus::Ok) << loaded.result.errorText;
    EXPECT_EQ(names(*loaded.structure(), &EntityListCache::asymmetricUnitAtoms),
              (std::vector<std::string>{"a_very_long_label_of_site_one", "C2"}));
}

TEST(CifReaderTest, SpaceGroupFormsOfDepositedFilesOpen) {
    TempFolder folder;
    const struct {
        const char* name;
        std::string text;
        std::int16_t setting;
        std::string warnings;
    } cases[] = {
        {"capitals, trailing blank and number 0",
         block("_symmetry_space_group_name_H-M 'P M N M '\n_symmetry_Int_Tables_number 0\n" + kSites +
               "C1 0.1 0.2 0.3\n"),
         5904,
         "Warning:\n- The space group of structure 'X' is named without its origin choice; origin choice 1 of P m n m "
         "is used, as nothing in the file tells the two apart.\n"},
        {"blank before the colon",
         "data_X\n_cell_length_a 5\n_cell_length_b 5\n_cell_length_c 5\n_cell_angle_alpha 80\n"
         "_cell_angle_beta 80\n_cell_angle_gamma 80\n_symmetry_space_group_name_H-M 'R -3 :R'\n" +
             kSites + "C1 0.1 0.2 0.3\n",
         14801, ""},
        {"Hall symbol of another spelling", block("_space_group_name_Hall '-p  2ybc'\n" + kSites + "C1 0.1 0.2 0.3\n"),
         1400, ""},
    };
    for (const auto& c : cases) {
        const Loaded loaded = load(folder.write("group.cif", c.text));
        ASSERT_EQ(loaded.result.status, LoadStatus::Ok) << c.name << loaded.result.errorText;
        EXPECT_EQ(settingCode(*loaded.structure()), c.setting) << c.name;
        EXPECT_EQ(loaded.result.warningText, c.warnings) << c.name;
    }
}

// A reader handed a stream of its own (not the loader's bytes in memory) reads the text
// from it and gives the same sites, names and messages as the load of the file.
TEST(CifReaderTest, AStreamOfItsOwnReadsAsTheFileLoads) {
    // Two pairs test the two tolerances, with c = 7 Å. Cl2 lies 0.0004 from Cl1 in fractional z,
    // or 0.0028 Å: too far for a shared position, but within the 1e-3 fractional tolerance for
    // sites of one element, so it is dropped as a duplicate. K1 lies 0.0001 from Na1, or 0.0007 Å,
    // and counts as sharing its position; at equal occupancy the earlier Na1 stays.
    const std::string text = block("_symmetry_space_group_name_H-M 'P 1'\n" + kSites +
                                   "Na1 0 0 0\nCl1 0.5 0.5 0.5\nCl2 0.5 0.5 0.5004\nK1 0 0 0.0001\n");
    TempFolder folder;
    const Loaded loaded = load(folder.write("own.cif", text));
    ASSERT_EQ(loaded.result.status, LoadStatus::Ok);
    auto fromFile = loaded.structure();

    CifReader reader;
    ReadResult out;
    const auto structures = std::make_shared<OpenStructures>();
    std::istringstream stream(text);
    reader.read(out, stream, *structures, "own.cif", {});
    // The result is empty until the reader fills it, so this has to hold before the structures in
    // it are touched.
    ASSERT_TRUE(out.has_value());
    ASSERT_EQ(out->size(), 1u);
    Structure& fromStream = *out->front();
    EXPECT_EQ(names(fromStream, &EntityListCache::asymmetricUnitAtoms), (std::vector<std::string>{"Na1", "Cl1"}));
    EXPECT_EQ(names(fromStream, &EntityListCache::asymmetricUnitAtoms),
              names(*fromFile, &EntityListCache::asymmetricUnitAtoms));
    EXPECT_EQ(reader.warningSummary(), loaded.result.warningText);
    EXPECT_EQ(reader.warnings.size(), 2u);  // the mixed site and the occupant left out
}
