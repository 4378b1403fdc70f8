#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "IoTestSupport.h"
#include "io/native/NativeDocument.h"
#include "scene/Composition.h"
#include "scene/reference/UnitCell.h"

using namespace iotest;

// Forms of real CIF files that deposited structures use: a loop written on one line, a
// group in a setting no table lists, several occupants of one site, an R group whose
// symbol names other axes than its cell has.

namespace {

std::int16_t settingCode(Structure& structure) {
    std::shared_lock lock(structure.registryMutex);
    return structure.unitCellContext()->settingCode;
}

// The shortest distance between two unit-cell atoms, over the neighbouring cells.
double shortestContact(Structure& structure) {
    const EntityList atoms = listOf(structure, &EntityListCache::unitCellAtoms);
    std::shared_lock lock(structure.registryMutex);
    const Scene::UnitCellContext& cell = *structure.unitCellContext();
    double shortest = 1e9;
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        const auto& fi = component<Scene::FractionalCoordinateComponent>(structure, atoms[i])->value;
        for (std::size_t j = i + 1; j < atoms.size(); ++j) {
            const auto& fj = component<Scene::FractionalCoordinateComponent>(structure, atoms[j])->value;
            std::array<double, 3> d{};
            for (int k = 0; k < 3; ++k) d[k] = fj[k] - fi[k] - std::round(fj[k] - fi[k]);
            const std::array<double, 3> c = cell.fractionalToCartesian(d);
            shortest = std::min(shortest, std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]));
        }
    }
    return shortest;
}

// Each asymmetric-unit atom's name with its Wyckoff label ("Cu1 4a").
std::vector<std::string> wyckoffLabels(Structure& structure) {
    std::vector<std::string> out;
    for (std::uint32_t id : listOf(structure, &EntityListCache::asymmetricUnitAtoms)) {
        std::shared_lock lock(structure.registryMutex);
        const auto* wyckoff = component<Scene::WyckoffPositionComponent>(structure, id);
        const auto* tag = component<Scene::TagComponent>(structure, id);
        out.push_back((tag != nullptr ? tag->value : std::string()) + " " +
                      (wyckoff != nullptr ? std::to_string(wyckoff->multiplicity) + wyckoff->letter : std::string("?")));
    }
    return out;
}

}  // namespace

// The one-line author loop must not swallow the cell lines behind it.
TEST(CifFileFormsTest, AOneLineLoopKeepsTheItemsBehindIt) {
    const Loaded loaded = load(fixture("cif/one_line_loop.cif"));
    ASSERT_EQ(loaded.result.status, LoadStatus::Ok) << loaded.result.errorText << loaded.result.warningText;
    auto structure = loaded.structure();
    EXPECT_DOUBLE_EQ(structure->unitCellContext()->dimensions[0], 4.212);
    EXPECT_EQ(settingCode(*structure), 22500);
    EXPECT_EQ(listOf(*structure, &EntityListCache::unitCellAtoms).size(), 8u);
    EXPECT_EQ(loaded.result.warningText, "");
    std::shared_lock lock(structure->registryMutex);
    EXPECT_EQ(structure->metadataContext()->entries.count("_cell_length_a"), 1u);
}

// Chalcopyrite with its origin moved by (0, 0, 1/4): 16 atoms in the cell, each metal on
// its 4-fold site, whether the file names the group or not. The standard operators would
// make 32 atoms with metal-metal contacts of 1.3 Å.
TEST(CifFileFormsTest, TheFilesOwnOperatorsWinOverItsSymbol) {
    struct Case {
        const char* file;
        const char* title;
    };
    for (const Case& c : {Case{"cif/shifted_origin_named.cif", "chalcopyrite_shifted"},
                          Case{"cif/shifted_origin_unnamed.cif", "chalcopyrite_unnamed"}}) {
        SCOPED_TRACE(c.file);
        const Loaded loaded = load(fixture(c.file));
        ASSERT_EQ(loaded.result.status, LoadStatus::Ok) << loaded.result.errorText;
        auto structure = loaded.structure();
        EXPECT_EQ(settingCode(*structure), 12200);
        EXPECT_EQ(listOf(*structure, &EntityListCache::unitCellAtoms).size(), 16u);
        EXPECT_GT(shortestContact(*structure), 2.2);  // Cu–S and Fe–S near 2.3 Å
        EXPECT_EQ(wyckoffLabels(*structure), (std::vector<std::string>{"Cu1 4a", "Fe1 4b", "S1 8d"}));
        EXPECT_EQ(loaded.result.warningText,
                  std::string("Warning:\n- The symmetry operations of structure '") + c.title +
                      "' are a setting of I -4 2 d that the tables do not list; the atoms are expanded with these "
                      "operations.\n");
        std::shared_lock lock(structure->registryMutex);
        const Scene::UnitCellContext& cell = *structure->unitCellContext();
        ASSERT_EQ(cell.operators.size(), 16u);
        EXPECT_EQ(cell.reducedOperators.size(), 8u);
        EXPECT_EQ(cell.operatorTexts[4], "\u2212x+1/2, y, \u2212z+1/4");
    }
}

// Saved and opened again, the structure keeps the file's operators and so its atoms.
TEST(CifFileFormsTest, OwnOperatorsSurviveANativeDocument) {
    const Loaded loaded = load(fixture("cif/shifted_origin_named.cif"));
    ASSERT_EQ(loaded.result.status, LoadStatus::Ok);
    TempFolder folder;
    const std::string path = folder.path("shifted.jvxr");
    std::string error;
    ASSERT_TRUE(saveNativeDocument(*loaded.list, path, NativeEncoding::Json, error)) << error;
    const Loaded reopened = load(path);
    ASSERT_EQ(reopened.result.status, LoadStatus::Ok) << reopened.result.errorText;
    auto structure = reopened.structure();
    EXPECT_EQ(settingCode(*structure), 12200);
    EXPECT_EQ(listOf(*structure, &EntityListCache::unitCellAtoms).size(), 16u);
    EXPECT_GT(shortestContact(*structure), 2.2);
    std::shared_lock lock(structure->registryMutex);
    EXPECT_EQ(structure->unitCellContext()->operatorTexts, loaded.structure()->unitCellContext()->operatorTexts);
}

// Mg 0.964 and Ti 0.036 on one site, Ti listed first: the site keeps Mg, the warning names
// Ti, and the occupancy-weighted count of the cell still holds both.
TEST(CifFileFormsTest, AMixedSiteKeepsItsLargestOccupant) {
    const Loaded loaded = load(fixture("cif/spinel_mixed_site.cif"));
    ASSERT_EQ(loaded.result.status, LoadStatus::Ok) << loaded.result.errorText;
    auto structure = loaded.structure();
    EXPECT_EQ(names(*structure, &EntityListCache::asymmetricUnitAtoms),
              (std::vector<std::string>{"Mg1", "Al1", "O1"}));
    EXPECT_EQ(loaded.result.warningText,
              "Warnings:\n- This structure contains 'mixed-sites' which aren't supported yet.\n"
              "- Each mixed site of structure 'spinel_mixed' keeps its occupant of largest occupancy; left out: 'Ti1' "
              "(Ti, 0.036) at 'Mg1'.\n");
    const EntityList cell = listOf(*structure, &EntityListCache::unitCellAtoms);
    std::map<int, double> counts;
    std::shared_lock lock(structure->registryMutex);
    for (std::uint32_t id : cell) {
        const auto* occupancy = component<Scene::OccupancyComponent>(*structure, id);
        counts[component<Scene::AtomDataComponent>(*structure, id)->atomicNumber] += occupancy ? occupancy->value : 1.0;
        for (const auto& other : leftOutSiteOccupants(*structure, id)) counts[other.element] += other.occupancy;
    }
    EXPECT_NEAR(counts[12], 8 * 0.964, 1e-4);
    EXPECT_NEAR(counts[22], 8 * 0.036, 1e-4);
    EXPECT_NEAR(counts[13], 16.0, 1e-9);
}

// The axes of an R group follow the cell; a symbol that named the other axes is warned of.
TEST(CifFileFormsTest, RhombohedralAxesFollowTheCell) {
    const std::string hexagonal = "_cell_length_a 5.148\n_cell_length_b 5.148\n_cell_length_c 13.863\n"
                                  "_cell_angle_alpha 90\n_cell_angle_beta 90\n_cell_angle_gamma 120\n";
    const std::string rhombohedral = "_cell_length_a 5.47\n_cell_length_b 5.47\n_cell_length_c 5.47\n"
                                     "_cell_angle_alpha 56\n_cell_angle_beta 56\n_cell_angle_gamma 56\n";
    const std::string sites = "loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n"
                              "Nb1 0 0 0\n";
    const std::string named = "Warning:\n- The space-group symbol of structure 'X' names {} axes, but the cell has {} "
                              "axes; the axes of the cell are used.\n";
    const auto warning = [&](const char* symbolAxes, const char* cellAxes) {
        std::string text = named;
        text.replace(text.find("{}"), 2, symbolAxes);
        text.replace(text.find("{}"), 2, cellAxes);
        return text;
    };
    struct Case {
        const char* name;
        std::string cell;
        const char* symbol;
        std::int16_t setting;
        std::string warning;
    };
    const Case cases[] = {
        {"rhombohedral comment, hexagonal cell", hexagonal, "R 3 c {rhombohedral axes}", 16100,
         warning("rhombohedral", "hexagonal")},
        {"hexagonal comment, rhombohedral cell", rhombohedral, "R 3 c {hexagonal axes}", 16101,
         warning("hexagonal", "rhombohedral")},
        {"comment that agrees", hexagonal, "R 3 c {hexagonal axes}", 16100, ""},
        {"suffix that contradicts", hexagonal, "R 3 c:R", 16100, warning("rhombohedral", "hexagonal")},
        {"no axes named", rhombohedral, "R 3 c", 16101, ""},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Loaded loaded = load(folder.write(
            "r.cif", "data_X\n" + c.cell + "_symmetry_space_group_name_H-M '" + c.symbol + "'\n" + sites));
        ASSERT_EQ(loaded.result.status, LoadStatus::Ok) << loaded.result.errorText << loaded.result.warningText;
        EXPECT_EQ(settingCode(*loaded.structure()), c.setting);
        EXPECT_EQ(loaded.result.warningText, c.warning);
    }
}

// A group with two origin choices named by its symbol alone, the coordinates in origin
// choice 2: the file's multiplicities, or else the distances its sites would get, choose
// the origin, and the load report says which. Operators or a named choice are kept.
TEST(CifFileFormsTest, TheSitesChooseAnOriginTheSymbolLeavesOpen) {
    const std::string file = [] {
        std::ifstream in(fixture("cif/origin_choice_two.cif"));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = file;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // The same sites without the multiplicity and Wyckoff columns.
    std::string bare = replaced("_atom_site_symmetry_multiplicity\n_atom_site_Wyckoff_symbol\n", "");
    for (const char* row : {"2 a ", "2 b ", "4 f ", "4 e "}) bare.replace(bare.find(row), 4, "");
    const std::string origin1Operators = "loop_\n_symmetry_equiv_pos_as_xyz\n'x, y, z'\n'-x, -y, z'\n"
                                         "'-x+1/2, y+1/2, -z'\n'x+1/2, -y+1/2, -z'\n'-x+1/2, -y+1/2, -z'\n"
                                         "'x+1/2, y+1/2, -z'\n'x, -y, z'\n'-x, y, z'\nloop_\n_atom_site_label";
    const std::string said = "Warning:\n- The space group of structure 'origin_two' is named without its origin "
                             "choice; origin choice 2 of P m m n is used, ";
    struct Case {
        const char* name;
        std::string text;
        std::int16_t setting;
        std::size_t cellAtoms;
        std::string warning;
    };
    const Case cases[] = {
        {"multiplicities", file, 5901, 12, said + "the one the site multiplicities of the file fit.\n"},
        {"distances", bare, 5901, 12,
         said + "since with origin choice 1 fully occupied sites would lie 0.087 Å apart.\n"},
        {"operators of origin 1", replaced("loop_\n_atom_site_label", origin1Operators), 5900, 32, ""},
        {"origin choice named", replaced("'P m m n'", "'P m m n:1'"), 5900, 32, ""},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Loaded loaded = load(folder.write("origin.cif", c.text));
        ASSERT_EQ(loaded.result.status, LoadStatus::Ok) << loaded.result.errorText;
        auto structure = loaded.structure();
        EXPECT_EQ(settingCode(*structure), c.setting);
        EXPECT_EQ(listOf(*structure, &EntityListCache::unitCellAtoms).size(), c.cellAtoms);
        EXPECT_EQ(loaded.result.warningText, c.warning);
        if (c.cellAtoms == 12) {
            EXPECT_GT(shortestContact(*structure), 1.8);
        }
    }
}

// A placeholder site (calc flag "dum", or -1, -1, -1 with an occupancy above 1) is left
// out with a warning that names it, not drawn at every cell corner.
TEST(CifFileFormsTest, DummySitesAreLeftOut) {
    const Loaded flagged = load(fixture("cif/dummy_site.cif"));
    ASSERT_EQ(flagged.result.status, LoadStatus::Ok) << flagged.result.errorText;
    EXPECT_EQ(names(*flagged.structure(), &EntityListCache::asymmetricUnitAtoms),
              (std::vector<std::string>{"Na1", "Cl1"}));
    EXPECT_EQ(listOf(*flagged.structure(), &EntityListCache::unitCellAtoms).size(), 8u);
    EXPECT_EQ(flagged.result.warningText,
              "Warning:\n- The dummy sites of structure 'dummy_site' are left out: 'O9'.\n");

    // Without the flag column the coordinates and occupancy tell; a real site with an
    // occupancy above 1 stays and is warned of.
    TempFolder folder;
    const Loaded unflagged = load(folder.write(
        "placeholder.cif", "data_X\n_cell_length_a 5\n_cell_length_b 5\n_cell_length_c 5\n_cell_angle_alpha 90\n"
                           "_cell_angle_beta 90\n_cell_angle_gamma 90\n_symmetry_space_group_name_H-M 'P 1'\nloop_\n"
                           "_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n"
                           "_atom_site_occupancy\nC1 0.1 0.2 0.3 1\nX1 -1 -1 -1 -2.5\nX2 -1 -1 -1 8.6\n"
                           "C2 -1 -1 -1 0.5\nO1 0.5 0.5 0.5 1.2\n"));
    ASSERT_EQ(unflagged.result.status, LoadStatus::Ok) << unflagged.result.errorText;
    EXPECT_EQ(names(*unflagged.structure(), &EntityListCache::asymmetricUnitAtoms),
              (std::vector<std::string>{"C1", "C2", "O1"}));
    EXPECT_EQ(unflagged.result.warningText,
              "Warnings:\n- The dummy sites of structure 'X' are left out: 'X1', 'X2'.\n"
              "- SOF of atom site 'O1' is invalid (1.200).\n");
}

// Refined coordinates near a special fraction stay as written, so bonds keep the lengths
// the file gives; one written a little off a three-fold axis still makes one atom, not
// three crowded round the axis.
TEST(CifFileFormsTest, RefinedCoordinatesStayAsWritten) {
    const Loaded refined = load(fixture("cif/refined_near_fraction.cif"));
    ASSERT_EQ(refined.result.status, LoadStatus::Ok) << refined.result.errorText;
    auto structure = refined.structure();
    const EntityList bonds = listOf(*structure, &EntityListCache::bonds);
    ASSERT_FALSE(bonds.empty());
    // The lists are copied before the registry lock: their rebuild takes the two the other way round.
    const EntityList sites = structure->entityLists.copy(&EntityListCache::asymmetricUnitAtoms);
    ASSERT_FALSE(sites.empty());
    {
        std::shared_lock lock(structure->registryMutex);
        for (std::uint32_t bond : bonds) {
            EXPECT_NEAR(BondHandle(structure.get(), bond).bondLength(), 12.0 * (0.18627 - 0.0831), 1e-5);
        }
        EXPECT_EQ(component<Scene::FractionalCoordinateComponent>(*structure, sites[0])->value[1], 0.0831);
    }

    const std::string axis = "data_X\n_cell_length_a 5\n_cell_length_b 5\n_cell_length_c 6\n_cell_angle_alpha 90\n"
                             "_cell_angle_beta 90\n_cell_angle_gamma 120\n_symmetry_space_group_name_H-M '{}'\n"
                             "loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n"
                             "Ga1 {}\n";
    struct Case {
        const char* group;
        const char* site;
        std::size_t cellAtoms;
    };
    const Case cases[] = {{"P 3", "0.3330 0.6670 0.25", 1},     {"P 3", "0.6670 0.3330 0.25", 1},
                          {"P 6/m m m", "0.3330 0.6670 0.25", 4}, {"P -3 m 1", "0.3330 0.6670 0.2512", 2},
                          {"P 3", "0.0833 0.1667 0.25", 3},      {"P 3", "0.0831 0.1667 0.25", 3}};
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.group) + " " + c.site);
        std::string text = axis;
        text.replace(text.find("{}"), 2, c.group);
        text.replace(text.find("{}"), 2, c.site);
        const Loaded loaded = load(folder.write("axis.cif", text));
        ASSERT_EQ(loaded.result.status, LoadStatus::Ok) << loaded.result.errorText;
        EXPECT_EQ(listOf(*loaded.structure(), &EntityListCache::unitCellAtoms).size(), c.cellAtoms);
    }
}
