#include <gtest/gtest.h>

#include <cmath>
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
