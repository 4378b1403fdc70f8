/*
 * Pins down what a FormatRegistry holds once built, and a few rows of the format tables. A filter
 * string consists of entries joined by '|', and a parallel list gives the format id at each
 * entry's position, so the tests cut the string apart and compare by index. The readers are
 * checked separately, for their order and their starting state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "io/formats/FormatRegistry.h"
#include "io/formats/FormatTable.h"

namespace {

// Without a further bar, find gives npos and substr cuts the overlong count at the end of the
// text, so the last part is kept. Empty text gives one empty part, and a bar at the end gives an
// empty last part.
std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t bar = text.find('|', start);
        parts.push_back(text.substr(start, bar - start));
        if (bar == std::string::npos) {
            return parts;
        }
        start = bar + 1;
    }
}

}  // namespace

TEST(FormatRegistryTest, StructureFilterListsEveryPatternAndMapsEntriesToIds) {
    const FormatRegistry registry(true);
    const std::string prefix =
        "All Known Formats (*.vxr *.jvxr *.png *.cif *.coo *.cub *.cube *.dsf *.edf *.diamdoc *.cel *.res *.ins "
        "coord *.tmol *.vasp CHG CHGCAR CONTCAR ELFCAR LOCPOT POSCAR *.xyz)|Vexoral Files (*.vxr)|";
    EXPECT_EQ(registry.structureFilter.substr(0, prefix.size()), prefix);
    // The 0 at both ends stands for the combined entry and for "All Files", which name no single
    // format.
    const std::vector<std::uint16_t> ids{0, 1, 2, 3, 7, 6, 10, 14, 15, 9, 8, 5, 16, 4, 0};
    EXPECT_EQ(registry.structureFilterIds, ids);
    const std::vector<std::string> entries = split(registry.structureFilter);
    ASSERT_EQ(entries.size(), ids.size());
    EXPECT_EQ(entries.back(), "All Files (*)");
    EXPECT_EQ(entries[7], "Diamond 2 Files (*.dsf *.edf)");
    EXPECT_EQ(ids[7], 14);
    EXPECT_EQ(entries[11], "Turbomole Coordinate Files (coord *.tmol)");
}

TEST(FormatRegistryTest, VolumetricFilter) {
    const FormatRegistry registry(true);
    // "*.plt" appears twice in the combined entry because two formats use it; the patterns are
    // joined without removing repeats.
    EXPECT_EQ(registry.volumetricFilter,
              "All Known Formats (*.cub *.cube *.plt *.plt *.3d *.vasp CHG CHGCAR CONTCAR ELFCAR LOCPOT POSCAR)|"
              "Cube Files (*.cub *.cube)|Binary Plot Files (*.plt)|Plot Files (*.plt)|ORCA 3D Files (*.3d)|"
              "VASP Files (*.vasp CHG CHGCAR CONTCAR ELFCAR LOCPOT POSCAR)|All Files (*)");
    EXPECT_EQ(registry.volumetricFilterIds, (std::vector<std::uint16_t>{0, 10, 11, 12, 13, 16, 0}));
}

TEST(FormatRegistryTest, RegistryWithoutFiltersAndItsDefaults) {
    const FormatRegistry registry(false);
    EXPECT_TRUE(registry.structureFilter.empty());
    EXPECT_TRUE(registry.structureFilterIds.empty());
    EXPECT_EQ(registry.options.initialStructure, 3);
    EXPECT_TRUE(registry.options.createUnitCellBox);
    EXPECT_FLOAT_EQ(registry.options.unitCellColour[0], 0.2f);
    // The readers, in trial order (a subsequence of the full order while readers are
    // added); each starts clean, and the binary ones are those of the binary formats.
    const std::vector<std::uint16_t> fullOrder{1, 2, 3, 7, 6, 10, 14, 15, 8, 9, 5, 16, 4};
    // The position only moves forward. If reader 9 came before 8, the search for 8 would start at
    // index 9, run to the end at 13 and fail.
    std::size_t position = 0;
    for (const auto& reader : registry.structureReaders) {
        const std::uint16_t id = reader->formatId();
        while (position < fullOrder.size() && fullOrder[position] != id) {
            ++position;
        }
        EXPECT_LT(position, fullOrder.size()) << "reader " << id << " out of order";
        const bool binary = id == 1 || id == 3 || id == 11 || id == 14 || id == 15;
        EXPECT_EQ(reader->isBinary(), binary) << id;
        EXPECT_TRUE(reader->errors.empty());
        EXPECT_EQ(reader->postLoadFlags, PostLoadFlags{});
    }
    // The order check above also passes with readers left out, so these six are asked for by id.
    for (std::uint16_t id : {7, 6, 8, 9, 5, 4}) {
        const bool present = std::any_of(registry.structureReaders.begin(), registry.structureReaders.end(),
                                         [id](const auto& reader) { return reader->formatId() == id; });
        EXPECT_TRUE(present) << id;
    }
}

TEST(FormatRegistryTest, TableRows) {
    // Row n is entry n + 1 of the structure filter, which starts with the combined entry: row 4
    // has id 6, as ids[5] does.
    EXPECT_EQ(kStructureFormats[4].formatId, 6);
    EXPECT_TRUE(kStructureFormats[4].mimeType.empty());
    EXPECT_EQ(kStructureFormats[10].shortName, "Turbomole Coord File");
    EXPECT_TRUE(kStructureFormats[10].defaultExtension.empty());
    EXPECT_EQ(kStructureFormats[3].postLoadFlags, postLoadFlagsOf({0, 1, 2, 7, 9, 11, 29}));
    EXPECT_EQ(kVolumetricFormats[1].encoding, 2);
}
