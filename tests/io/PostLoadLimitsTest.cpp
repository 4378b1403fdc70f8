#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>

#include <fmt/format.h>

#include "IoTestSupport.h"
#include "scene/components/BondComponents.h"
#include "scene/operations/BondDetermination.h"

using namespace iotest;

namespace {

std::string xyzOfCarbons(std::size_t count, double edge, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> coordinate(0.0, edge);
    std::string text = fmt::format("{:d}\ncarbons\n", count);
    for (std::size_t i = 0; i < count; ++i)
        text += fmt::format("C {:.5f} {:.5f} {:.5f}\n", coordinate(random), coordinate(random), coordinate(random));
    return text;
}

// The largest number of bonds any one atom of the structure has.
std::size_t largestDegree(Structure& structure) {
    std::unordered_map<std::uint32_t, std::size_t> degree;
    const std::vector<std::uint32_t> bonds = listOf(structure, &EntityListCache::bonds);
    std::shared_lock lock(structure.registryMutex);
    for (std::uint32_t bond : bonds) {
        if (const auto* c = structure.registry.tryGet<Scene::BondRecordComponent>(toEntity(bond))) {
            ++degree[c->first];
            ++degree[c->second];
        }
    }
    std::size_t largest = 0;
    for (const auto& [atom, count] : degree) largest = std::max(largest, count);
    return largest;
}

}  // namespace

// 20,000 carbon atoms in a 5 Å cube have millions of pairs in bonding range: the load
// keeps every atom, gives each at most the bond limit and says so.
TEST(PostLoadLimitsTest, DenseMoleculeLoadsWithBondsPerAtomLimited) {
    TempFolder folder;
    const Loaded loaded = load(folder.write("dense.xyz", xyzOfCarbons(20000, 5.0, 7)));
    ASSERT_EQ(loaded.result.status, LoadStatus::Ok) << loaded.result.errorText;
    std::shared_ptr<Structure> structure = loaded.structure();
    ASSERT_TRUE(structure);
    EXPECT_EQ(listOf(*structure, &EntityListCache::atoms).size(), 20000u);
    EXPECT_LE(largestDegree(*structure), kMaxBondsPerAtom);
    EXPECT_GT(listOf(*structure, &EntityListCache::bonds).size(), 0u);
    EXPECT_NE(loaded.result.warningText.find("The structure 'carbons' has too many bonds per atom"), std::string::npos)
        << loaded.result.warningText;
    EXPECT_EQ(loaded.list->size(), 1u);
}

// 200 general sites of F m -3 m in a 10 Å cell make 38,400 unit-cell atoms with
// hundreds of millions of neighbour pairs: the pair list gives up, the crystal loads.
TEST(PostLoadLimitsTest, DenseCrystalLoadsWithoutNeighbourPairs) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> fraction(0.01, 0.49);
    std::string cif = "data_dense\n_cell_length_a 10\n_cell_length_b 10\n_cell_length_c 10\n_cell_angle_alpha 90\n"
                      "_cell_angle_beta 90\n_cell_angle_gamma 90\n_symmetry_space_group_name_H-M 'F m -3 m'\n"
                      "loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n"
                      "_atom_site_fract_z\n";
    for (int i = 1; i <= 200; ++i)
        cif += fmt::format("C{:d} C {:.5f} {:.5f} {:.5f}\n", i, fraction(random), fraction(random), fraction(random));
    TempFolder folder;
    const Loaded loaded = load(folder.write("dense.cif", cif));
    ASSERT_EQ(loaded.result.status, LoadStatus::Ok) << loaded.result.errorText;
    std::shared_ptr<Structure> structure = loaded.structure();
    ASSERT_TRUE(structure);
    EXPECT_GT(listOf(*structure, &EntityListCache::unitCellAtoms).size(), 30000u);
    EXPECT_FALSE(listOf(*structure, &EntityListCache::atoms).empty());
    EXPECT_TRUE(structure->neighbourPairCache.limitReached());
    EXPECT_LE(largestDegree(*structure), kMaxBondsPerAtom);
    EXPECT_NE(loaded.result.warningText.find("The structure 'dense' has too many neighbouring atom pairs"),
              std::string::npos)
        << loaded.result.warningText;
}

// A few thousand atoms packed as tightly as real solids are bonded in full, with no remark.
TEST(PostLoadLimitsTest, OrdinaryDensityIsNotLimited) {
    std::string xyz = fmt::format("{:d}\ngrid\n", 14 * 14 * 14);
    for (int i = 0; i < 14; ++i)
        for (int j = 0; j < 14; ++j)
            for (int k = 0; k < 14; ++k) xyz += fmt::format("C {:.3f} {:.3f} {:.3f}\n", 1.5 * i, 1.5 * j, 1.5 * k);
    TempFolder folder;
    const Loaded loaded = load(folder.write("grid.xyz", xyz));
    ASSERT_EQ(loaded.result.status, LoadStatus::Ok);
    std::shared_ptr<Structure> structure = loaded.structure();
    ASSERT_TRUE(structure);
    EXPECT_EQ(loaded.result.warningText, "");
    // Each of the three axes has 13 × 14 × 14 nearest-neighbour pairs at 1.5 Å.
    EXPECT_EQ(listOf(*structure, &EntityListCache::bonds).size(), 3u * 13u * 14u * 14u);
    EXPECT_EQ(largestDegree(*structure), 6u);
}

// An octanol-like crystal with its hydrogens, about 60 atoms within 5 Å of each: it opens
// with whole molecules, each atom with all its bonds, and no remark, both as the asymmetric
// unit with its fragment and as the cell with its fragments.
TEST(PostLoadLimitsTest, AMolecularCrystalWithHydrogensOpensWithWholeMolecules) {
    struct Case {
        std::int32_t initialStructure;
        std::size_t molecules;  // the cell's atoms belong to three molecules: two cross its faces
    };
    for (const Case& c : {Case{2, 1}, Case{4, 3}}) {
        SCOPED_TRACE(c.initialStructure);
        Loaded loaded;
        FormatRegistry registry(false);
        registry.options.initialStructure = c.initialStructure;
        loadStructureFile(loaded.result, registry, *loaded.list, fixture("cif/octanol_chains.cif"), {}, 0, false);
        ASSERT_EQ(loaded.result.status, LoadStatus::Ok) << loaded.result.errorText;
        EXPECT_EQ(loaded.result.warningText, "");
        std::shared_ptr<Structure> structure = loaded.structure();
        const std::vector<std::uint32_t> atoms = listOf(*structure, &EntityListCache::atoms);
        const std::vector<std::uint32_t> bonds = listOf(*structure, &EntityListCache::bonds);
        EXPECT_EQ(atoms.size(), 27u * c.molecules);
        EXPECT_EQ(bonds.size(), 26u * c.molecules);
        std::unordered_map<std::uint32_t, std::size_t> degree;
        std::shared_lock lock(structure->registryMutex);
        for (std::uint32_t bond : bonds) {
            const auto& connection = structure->registry.get<Scene::BondRecordComponent>(toEntity(bond));
            ++degree[connection.first];
            ++degree[connection.second];
        }
        for (std::uint32_t atom : atoms) {
            const std::uint8_t element = structure->registry.get<Scene::AtomDataComponent>(toEntity(atom)).atomicNumber;
            EXPECT_EQ(degree[atom], element == 6 ? 4u : element == 8 ? 2u : 1u) << "element " << int(element);
        }
        lock.unlock();
        const std::size_t cellAtoms = listOf(*structure, &EntityListCache::unitCellAtoms).size();
        const double partners = 2.0 * static_cast<double>(structure->neighbourPairCache.allPairs().size()) / cellAtoms;
        EXPECT_NEAR(partners, 60.0, 3.0);
    }
}
