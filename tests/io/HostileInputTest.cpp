/*
 * Feeds malformed, oversized and extreme files to the loader and checks that it refuses them, or
 * caps or wraps what it can still use. Each test writes its files into a TempFolder, runs them
 * through load() and looks at the status, the structures and the list that would own them. The CIF
 * inputs are put together from a shared cell header and site loop header, to which a case adds its
 * rows or its damage.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "IoTestSupport.h"

using namespace iotest;

namespace {

// A complete 5 Å cube in P 1, in a block named X. The space group line comes last and is 37 bytes
// long with its line end, so the case that cuts 37 bytes off keeps the cell and gives symmetry
// operations instead.
const std::string kCell = "data_X\n_cell_length_a 5\n_cell_length_b 5\n_cell_length_c 5\n_cell_angle_alpha 90\n"
                          "_cell_angle_beta 90\n_cell_angle_gamma 90\n_symmetry_space_group_name_H-M 'P 1'\n";
// Ends right after the column names, so whatever is appended is read as rows of four values.
const std::string kSites = "loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n";

std::string repeated(const std::string& piece, std::size_t count) {
    std::string out;
    out.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i) {
        out += piece;
    }
    return out;
}

}  // namespace

// Damaged and hostile files end in a failed load with the list unchanged, never in a
// crash or a hang; those that still hold a readable structure may load.
TEST(HostileInputTest, DamagedFilesFailCleanly) {
    TempFolder folder;
    struct Case {
        std::string name;
        std::string content;
    };
    // The fixed seed gives the same noise in each run, so a failure can be repeated.
    std::mt19937 random(12345);
    std::string noise(4096, '\0');
    for (char& c : noise) {
        c = static_cast<char>(random() & 0xFF);
    }
    // The noise goes out under six names, five with the extension of a reader and .bin, which has
    // to go through the trial. Of the atom counts, twenty nines overflow 64 bits,
    // 18446744073709551615 is the largest value that still fits, and 2147483647 is the largest
    // signed 32-bit one; memory must not be reserved on their word. Element index 999 points far
    // past an SFAC list of one, and each line ending in "=" asks to be joined with the next,
    // 20,000 times over.
    const std::vector<Case> cases = {
        {"noise.cif", noise},
        {"noise.res", noise},
        {"noise.xyz", noise},
        {"noise.coo", noise},
        {"noise.cel", noise},
        {"noise.bin", noise},
        {"huge_count.xyz", "99999999999999999999\nx\nC 0 0 0\n"},
        {"near_max_count.xyz", "18446744073709551615\nx\nC 0 0 0\n"},
        {"huge_atoms.coo", "$COO001\nATOMS 2147483647\nC1 6 0 0 0\n"},
        {"nan_cell.cif", "data_X\n_cell_length_a nan\n" + kSites + "C1 0 0 0\n"},
        {"inf_coordinate.cif", kCell + kSites + "C1 inf 0 0\n"},
        {"giant_cell.cif", "data_X\n_cell_length_a 1e300\n_cell_length_b 1e300\n_cell_length_c 1e300\n"
                           "_symmetry_space_group_name_H-M 'P 1'\n" + kSites + "C1 0 0 0\n"},
        {"tiny_cell.cif", "data_X\n_cell_length_a 1e-300\n_cell_length_b 1\n_cell_length_c 1\n"
                          "_symmetry_space_group_name_H-M 'P 1'\n" + kSites + "C1 0 0 0\n"},
        {"zero_angle.cif", kCell + "_cell_angle_beta 0\n" + kSites + "C1 0 0 0\n"},
        {"short_rows.cif", kCell + kSites + "C1 0 0\nC2 0\n"},
        {"truncated_loop.cif", kCell + "loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n"},
        {"open_text_field.cif", kCell + "_publ_section_title\n;\n" + kSites + "C1 0 0 0\n"},
        {"aniso_short.cif", kCell + kSites + "C1 0 0 0\nloop_\n_atom_site_aniso_label\n_atom_site_aniso_U_11\n"
                            "_atom_site_aniso_U_22\n_atom_site_aniso_U_33\n_atom_site_aniso_U_12\n"
                            "_atom_site_aniso_U_13\n_atom_site_aniso_U_23\nC1 0.01 0.01\n"},
        {"symop_garbage.cif", kCell.substr(0, kCell.size() - 37) + "loop_\n_symmetry_equiv_pos_as_xyz\n'x,y,z'\n"
                              "'" + repeated("x+", 10000) + "1, y, z'\n" + kSites + "C1 0 0 0\n"},
        {"endless_continuation.res", "CELL 0.7 5 5 5 90 90 90\nSFAC C\n" + repeated("C1 1 0 0 0 =\n", 20000)},
        {"nan_shelx.res", "CELL 0.7 nan 5 5 90 90 90\nSFAC C\nC1 1 0 0 0\n"},
        {"sfac_index_beyond_list.res", "CELL 0.7 5 5 5 90 90 90\nSFAC C\nC1 999 0 0 0\n"},
        {"bad_cell.cel", "CELL 1e300 1e300 1e300 90 90 90\nC1  C0 0 0 0\nRGNR 1\n"},
        {"long_line.xyz", "1\nx\nC " + std::string(1 << 20, '1') + " 0 0\n"},
        // Finite as a double, infinite as a float.
        {"far_atom.coord", "$coord\n 0 0 0 o\n 0 5.6e70 0.9 h\n$end\n"},
        // Images of the atom one cell away lie 1e8 Å off.
        {"long_cell.cif", "data_X\n_cell_length_a 1e8\n_cell_length_b 1e8\n_cell_length_c 5\n"
                          "_symmetry_space_group_name_H-M 'P 1'\n" + kSites + "C1 0 0 0\n"},
        {"many_symm.res", "CELL 0.7 5 5 5 90 90 90\nLATT -1\nSFAC C\n" + repeated("SYMM -X, -Y, Z\n", 50000) +
                              "C1 1 0 0 0\n"},
    };
    for (const Case& c : cases) {
        const std::string path = folder.write(c.name, c.content);
        const Loaded loaded = load(path);
        // Which failure is reported is left open, as the cases fail at different stages.
        EXPECT_NE(loaded.result.status, LoadStatus::Ok) << c.name;
        EXPECT_TRUE(loaded.result.structures.empty()) << c.name;
        // The result refers to its structures only weakly, so one left behind by a failed load
        // would show up in the list.
        EXPECT_EQ(loaded.list->size(), 0u) << c.name;
    }
}

TEST(HostileInputTest, StructureCountIsCapped) {
    TempFolder folder;
    // "0\n\n" is a whole frame: no atoms and an empty title line. The 5000 frames are thus valid,
    // and the load succeeds with a warning rather than failing.
    const Loaded frames = load(folder.write("frames.xyz", repeated("0\n\n", 5000)));
    ASSERT_EQ(frames.result.status, LoadStatus::Ok);
    EXPECT_EQ(frames.result.structures.size(), 1000u);
    EXPECT_EQ(frames.result.warningText,
              "Warning:\n- The file holds more than 1000 structures; only the first 1000 have been read.\n");
    // Blocks without sites cost nothing and do not count.
    const Loaded blocks = load(folder.write("blocks.cif", repeated("data_x\n_cell_length_a 5\n", 20000) + kCell +
                                                               kSites + "C1 0 0 0\n"));
    ASSERT_EQ(blocks.result.status, LoadStatus::Ok);
    // If the 20,000 blocks without sites counted, the limit of 1000 would be used up before the
    // last block, the only one with an atom.
    EXPECT_EQ(blocks.result.structures.size(), 1u);
}

TEST(HostileInputTest, LargeValuesThatStillFormAStructureLoad) {
    TempFolder folder;
    // Coordinates far outside the cell are wrapped, not trusted as indices.
    const Loaded far = load(folder.write("far.cif", kCell + kSites + "C1 1e9 -1e9 3.5\n"));
    ASSERT_EQ(far.result.status, LoadStatus::Ok) << far.result.errorText;
    EXPECT_EQ(listOf(*far.structure(), &EntityListCache::asymmetricUnitAtoms).size(), 1u);
    // Beyond what a cell index or a float can hold the file is refused, with the reason.
    const Loaded farther = load(folder.write("farther.cif", kCell + kSites + "C1 3e9 0 0\n"));
    // 3e9 is above 2147483647, the largest signed 32-bit value, while the 1e9 of the file before
    // is below it.
    EXPECT_EQ(farther.result.status, LoadStatus::InvalidFormat);
    EXPECT_NE(farther.result.errorText.find("The structure 'X' has coordinates too far from the origin."), std::string::npos)
        << farther.result.errorText;
    EXPECT_EQ(farther.list->size(), 0u);

    // Many sites of one element in P 1: the duplicate search stays linear.
    std::string sites;
    // Sites lie on a grid of fifteenths, x running fastest, then y, then z by integer division.
    // Site 999 gets 9/15, 6/15 and 4/15. The 1000 sites fill less than five layers of 225, so no
    // two coincide and none may be merged as a duplicate.
    for (int i = 0; i < 1000; ++i) {
        sites += "C" + std::to_string(i) + " " + std::to_string((i % 15) / 15.0) + " " +
                 std::to_string(((i / 15) % 15) / 15.0) + " " + std::to_string((i / 225) / 15.0) + "\n";
    }
    const Loaded many = load(folder.write("many.cif", kCell + kSites + sites));
    ASSERT_EQ(many.result.status, LoadStatus::Ok);
    EXPECT_EQ(listOf(*many.structure(), &EntityListCache::asymmetricUnitAtoms).size(), 1000u);
}
