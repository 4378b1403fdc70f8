/*
 * Checks that a load gives the same result however many threads share its work. A generated
 * methanol crystal or cluster is written to a temporary file and loaded twice, under a limit of
 * one thread and then of seven. Each loaded structure is flattened into plain rows of atoms, bonds
 * and neighbour pairs, and the two sets must match exactly, order included. The thread limit is
 * state shared by the whole process, so the fixture resets it after the test.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "IoTestSupport.h"
#include "scene/ParallelChunks.h"
#include "scene/components/BondComponents.h"
#include "scene/operations/Hybridization.h"

using namespace iotest;

namespace {

// Methanol with a little seeded jitter per molecule, so no two sites tie by symmetry.
struct Molecule {
    const char* symbol;
    double x, y, z;
};
const Molecule kMethanol[] = {{"C", 0.0, 0.66, 0.0},   {"O", 0.0, -0.76, 0.0},   {"H", -1.04, 0.98, 0.0},
                              {"H", 0.49, 1.07, 0.89}, {"H", 0.49, 1.07, -0.89}, {"H", 0.86, -1.07, 0.0}};

// A P1 cell of n^3 molecules, oblique so that images across the faces carry shifts.
std::string methanolCrystal(int n, unsigned seed) {
    // The cell grows with n, so every molecule keeps a box of 4.2 x 4.0 x 4.4 whatever the size.
    const double a = 4.2 * n, b = 4.0 * n, c = 4.4 * n;
    std::string text = fmt::format(
        "data_methanol\n_cell_length_a {:.4f}\n_cell_length_b {:.4f}\n_cell_length_c {:.4f}\n"
        "_cell_angle_alpha 90\n_cell_angle_beta 97\n_cell_angle_gamma 90\n_symmetry_space_group_name_H-M 'P 1'\n"
        "loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n",
        a, b, c);
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> jitter(-0.05, 0.05);
    int label = 0;
    // Rows are collected first so that some can be appended again at the end. With n = 8 there are
    // 3072 rows, and rows 0, 997, 1994 and 2991 are repeated. The added X changes only the label;
    // element and coordinates stay identical.
    std::vector<std::string> rows;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k) {
                // Drawn once per molecule, outside the atom loop: the molecule shifts as a whole
                // and the jitter leaves its bond lengths alone.
                const double dx = jitter(random), dy = jitter(random), dz = jitter(random);
                // Offsets are divided by the box edge, then everything by n to get fractions of
                // the cell. Without jitter, the first carbon for n = 8 has x = 0.5 / 8 = 0.0625.
                for (const Molecule& m : kMethanol)
                    rows.push_back(fmt::format("{:s}{:d} {:s} {:.6f} {:.6f} {:.6f}\n", m.symbol, ++label, m.symbol,
                                               (i + 0.5 + (m.x + dx) / 4.2) / n, (j + 0.5 + (m.y + dy) / 4.0) / n,
                                               (k + 0.5 + (m.z + dz) / 4.4) / n));
            }
    for (const std::string& row : rows) text += row;
    // Sites listed twice, far apart in the file: the load drops the second copies.
    for (std::size_t r = 0; r < rows.size(); r += 997) text += "X" + rows[r];
    return text;
}

std::string methanolCluster(int n, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> jitter(-0.05, 0.05);
    // An XYZ file starts with its atom count, which must agree with the rows below: six per
    // molecule, so 3072 for n = 8.
    std::string text = fmt::format("{:d}\nmethanol cluster\n", 6 * n * n * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k) {
                const double dx = jitter(random), dy = jitter(random), dz = jitter(random);
                for (const Molecule& m : kMethanol)
                    text += fmt::format("{:s} {:.5f} {:.5f} {:.5f}\n", m.symbol, 4.2 * i + m.x + dx, 4.0 * j + m.y + dy,
                                        4.4 * k + m.z + dz);
            }
    return text;
}

using AtomRow = std::tuple<std::uint32_t, std::string, double, double, double, int, int, int>;
using BondRow = std::tuple<std::uint32_t, std::uint32_t, int>;
using PairRow = std::tuple<std::uint32_t, std::uint32_t, int, int, int, float, int>;

// What a load leaves that the post-load steps compute per atom or per pair, in list order.
struct Document {
    std::vector<AtomRow> atoms;  // displayed, then unit-cell atoms
    std::vector<BondRow> bonds;
    std::vector<PairRow> pairs;
};

// Flattens a structure into rows that compare with ==. Entity ids are part of the rows, so both
// loads must also create their entities in the same order.
Document documentOf(Structure& s) {
    Document d;
    std::vector<std::uint32_t> atoms = listOf(s, &EntityListCache::atoms);
    const std::vector<std::uint32_t> unitCell = listOf(s, &EntityListCache::unitCellAtoms);
    atoms.insert(atoms.end(), unitCell.begin(), unitCell.end());
    const std::vector<std::uint32_t> bonds = listOf(s, &EntityListCache::bonds);
    for (std::uint32_t atom : atoms) {
        const std::string name = EntityHandle(&s, atom).name();
        std::shared_lock lock(s.registryMutex);
        const auto* p = component<Scene::CoordinateComponent>(s, atom);
        const auto* id = component<Scene::AtomIDComponent>(s, atom);
        const auto* h = component<Scene::AtomHybridizationComponent>(s, atom);
        const auto* data = component<Scene::AtomDataComponent>(s, atom);
        d.atoms.emplace_back(atom, name, p ? p->value[0] : 0.0, p ? p->value[1] : 0.0, p ? p->value[2] : 0.0,
                             id ? id->id : -1, h ? h->value : -1, data ? data->symmetryOperation : -1);
    }
    {
        std::shared_lock lock(s.registryMutex);
        for (std::uint32_t bond : bonds) {
            const auto* c = component<Scene::BondRecordComponent>(s, bond);
            const auto* t = component<Scene::BondRecordComponent>(s, bond);
            d.bonds.emplace_back(c ? c->first : 0, c ? c->second : 0, t ? t->type : -1);
        }
    }
    for (const NeighbourPair& p : s.neighbourPairCache.allPairs())
        d.pairs.emplace_back(p.firstAtom, p.secondAtom, p.shift[0], p.shift[1], p.shift[2], p.distance, p.type);
    return d;
}

class PostLoadThreadsTest : public ::testing::Test {
protected:
    // Runs even when an ASSERT leaves the test body early, so a limit of 1 or 7 does not carry
    // over into later tests of the same process.
    void TearDown() override { chunkThreadLimit() = 0; }
};

struct Case {
    const char* name;
    std::string (*text)(int, unsigned);
    const char* file;
    // Molecules along each edge: 8 gives 8^3 = 512 molecules and 3072 sites, above the 2048
    // mentioned below.
    int size;
    bool periodic;
};

// More than 2048 sites, so the neighbour pairs come from the binned search, and enough
// atoms that every step cuts its work into several chunks.
const Case kCases[] = {
    {"binned crystal", methanolCrystal, "crystal.cif", 8, true},
    {"molecules without a cell", methanolCluster, "cluster.xyz", 8, false},
};

}  // namespace

TEST_F(PostLoadThreadsTest, OneThreadAndManyGiveTheSameDocument) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string path = folder.write(c.file, c.text(c.size, 11));
        // Without a cell the load leaves hybridization to the first analysis that asks.
        const auto loadWith = [&](unsigned threads) {
            // Set before the load, so that both the load and the hybridization step after it run
            // under this limit.
            chunkThreadLimit() = threads;
            Loaded loaded = load(path);
            if (!c.periodic && loaded.structure()) DetermineHybridization{}.execute(*loaded.structure());
            return loaded;
        };
        const Loaded serial = loadWith(1);
        const Loaded parallel = loadWith(7);
        ASSERT_EQ(serial.result.status, LoadStatus::Ok) << serial.result.errorText;
        ASSERT_EQ(parallel.result.status, LoadStatus::Ok) << parallel.result.errorText;
        const Document one = documentOf(*serial.structure());
        const Document many = documentOf(*parallel.structure());
        // 3072 atoms for the cluster. The crystal counts twice, 6144, because displayed and
        // unit-cell atoms are both listed. Any repeated site that survived the load would break
        // the equality.
        EXPECT_EQ(one.atoms.size(), std::size_t(6 * c.size * c.size * c.size * (c.periodic ? 2 : 1)));
        // Guards against two empty lists comparing equal. A methanol molecule has 5 bonds, so 512
        // of them have 2560, above the thresholds of 1024 for the cluster and 2048 for the
        // crystal.
        EXPECT_GT(one.bonds.size(), one.atoms.size() / 3);
        EXPECT_EQ(one.pairs.empty(), !c.periodic);
        // Hybridization reached every atom.
        for (const AtomRow& row : one.atoms) ASSERT_GT(std::get<6>(row), 0) << std::get<1>(row);
        // Exact comparison, floating-point values included: a sum taken in another order on
        // several threads could already fail here. Comparing inside EXPECT_TRUE also keeps a
        // mismatch from printing thousands of rows.
        EXPECT_TRUE(one.atoms == many.atoms);
        EXPECT_TRUE(one.bonds == many.bonds);
        EXPECT_TRUE(one.pairs == many.pairs);
    }
}
