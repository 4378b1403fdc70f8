/*
 * Checks that the load report, which is joined from pieces of text, equals the dump of one whole
 * JSON object. A shared helper compares the full and brief forms for fixture files and for a
 * generated crystal. The crystal is large enough to be split into chunks, so its test also
 * compares the order and values of the sites.
 */
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../StructureSummary.h"
#include "io/IoTestSupport.h"

namespace {

using iotest::fixture;

// The options must match those of the report's own dump, or equal objects would differ as text.
std::string treeDump(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A P1 crystal of helium sites on a grid, far enough apart to stay unbonded, numbered in
// file order: more sites than one chunk of the report holds.
std::string gridCrystal(int perEdge) {
    std::string text = "data_grid\n_cell_length_a 99\n_cell_length_b 99\n_cell_length_c 99\n"
                       "_cell_angle_alpha 90\n_cell_angle_beta 90\n_cell_angle_gamma 90\n"
                       "_symmetry_space_group_name_H-M 'P 1'\nloop_\n_symmetry_equiv_pos_as_xyz\nx,y,z\n"
                       "loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n"
                       "_atom_site_fract_y\n_atom_site_fract_z\n_atom_site_occupancy\n";
    int number = 0;
    // The last index runs fastest, so number = i * perEdge * perEdge + j * perEdge + k + 1. The
    // added 0.5 keeps sites off the cell faces; with 22 per edge, neighbours are 99 / 22 = 4.5
    // apart.
    for (int i = 0; i < perEdge; ++i)
        for (int j = 0; j < perEdge; ++j)
            for (int k = 0; k < perEdge; ++k) {
                ++number;
                text += fmt::format("He{} He {:.6f} {:.6f} {:.6f} {}\n", number, (i + 0.5) / perEdge,
                                    (j + 0.5) / perEdge, (k + 0.5) / perEdge, number % 3 == 0 ? "0.5" : "1");
            }
    return text;
}

// The report is written as text piece by piece; it must read back as the same object and
// print exactly as the whole object would, and the brief form is the full one without
// the site lists.
void expectSameAsOneTree(const std::string& path) {
    SCOPED_TRACE(path);
    const iotest::Loaded loaded = iotest::load(path);
    const std::string full = summariseLoad(path, loaded.result, 0, false);
    const std::string brief = summariseLoad(path, loaded.result, 0, true);
    const nlohmann::json parsed = nlohmann::json::parse(full);
    // Parsing sorts the keys again, so a key written out of order shows up here even though the
    // JSON is valid.
    EXPECT_EQ(treeDump(parsed), full);
    nlohmann::json withoutSites = parsed;
    // A failed ASSERT leaves this helper only; the calling test goes on with its next line.
    ASSERT_EQ(withoutSites["structures"].size(), loaded.result.structures.size());
    for (nlohmann::json& structure : withoutSites["structures"]) {
        ASSERT_TRUE(structure.contains("asymmetricUnit"));
        EXPECT_EQ(structure["asymmetricUnit"].size(), structure["asymmetricUnitAtoms"].get<std::size_t>());
        structure.erase("asymmetricUnit");
    }
    EXPECT_EQ(treeDump(withoutSites), brief);
}

TEST(StructureSummaryTest, TextReadsBackAsTheObjectItPrints) {
    expectSameAsOneTree(fixture("cif/nacl.cif"));
    expectSameAsOneTree(fixture("cif/spinel_mixed_site.cif"));
    expectSameAsOneTree(fixture("xyz/frames.xyz"));  // two structures
    expectSameAsOneTree(fixture("no-such-file.cif"));  // no structure at all
}

TEST(StructureSummaryTest, ManySitesKeepTheirOrderAndValues) {
    const iotest::TempFolder folder;
    // 22 cubed is 10648, above the chunk size of 4096 used for the site list, so the commas where
    // chunks meet are covered too.
    const std::string path = folder.write("grid.cif", gridCrystal(22));  // 10648 sites
    expectSameAsOneTree(path);
    const iotest::Loaded loaded = iotest::load(path);
    const nlohmann::json parsed = nlohmann::json::parse(summariseLoad(path, loaded.result, 0, false));
    const nlohmann::json& sites = parsed["structures"][0]["asymmetricUnit"];
    Structure& structure = *loaded.structure();
    const std::vector<std::string> labels = iotest::names(structure, &EntityListCache::asymmetricUnitAtoms);
    ASSERT_EQ(sites.size(), labels.size());
    ASSERT_EQ(labels.size(), 10648u);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        // Stops at the first mismatch, because the number parsed from the label decides the
        // expected occupancy below.
        ASSERT_EQ(sites[i]["label"], labels[i]) << i;
        const int number = std::stoi(labels[i].substr(2));
        EXPECT_EQ(sites[i]["element"], "He");
        EXPECT_EQ(sites[i]["occupancy"].get<double>(), number % 3 == 0 ? 0.5 : 1.0) << labels[i];
    }
    const int last = 10648;
    // Inverts the numbering of gridCrystal: 10647 / 484, 483 % 22 and 10647 % 22 all give 21, the
    // far corner of the grid.
    const int i = (last - 1) / (22 * 22), j = (last - 1) / 22 % 22, k = (last - 1) % 22;
    for (const nlohmann::json& site : sites) {
        if (site["label"] != "He10648") continue;
        // The file holds six decimals, so 21.5 / 22 = 0.9772727 arrives as 0.977273, which the
        // tolerance allows.
        EXPECT_NEAR(site["xyz"][0].get<double>(), (i + 0.5) / 22, 1e-6);
        EXPECT_NEAR(site["xyz"][1].get<double>(), (j + 0.5) / 22, 1e-6);
        EXPECT_NEAR(site["xyz"][2].get<double>(), (k + 0.5) / 22, 1e-6);
    }
}

}  // namespace
