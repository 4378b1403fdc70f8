/*
 * Checks the readers for PLT files, in binary and text form, and for ORCA 3D text on small grids
 * built in memory. Helper functions write a well-formed file, with arguments that can spoil one
 * part of it, and the tests either hand the text straight to a parser or write it to a temporary
 * folder and load it. Both formats list their counts as z, y, x, while the grid comes out sized x,
 * y, z with z varying fastest in storage. PLT values have to be reordered for that, whereas ORCA
 * values are stored as they come.
 */
#include <gtest/gtest.h>

#include "io/readers/Orca3dReader.h"
#include "io/readers/PltReader.h"
#include "io/volumetric/VolumetricTestSupport.h"

namespace {

// Values 0..n-1 in the file's order (x fastest), so each value names its file position.
std::vector<float> positions(std::size_t n) {
    // Whole numbers this small are exact in a float, so the tests can compare them without a
    // tolerance.
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<float>(i);
    return v;
}

// A text PLT of counts z=4, y=3, x=2 with the values 0..23 in file order.
std::string pltText(const std::string& firstLine = "3 2", const std::string& counts = "4 3 2",
                    const std::string& tail = "") {
    // The ranges go z, y, x like the counts: 0..3 over 4 points, 0..2 over 3 and 0..1 over 2, so
    // the step is 1 along each axis.
    std::string text = firstLine + "\n" + counts + "\n0 3 0 2 0 1\n";
    // Lines break after five values, which does not match the rows of 2 along x, so a reader must
    // not take a line for a row.
    for (int i = 0; i < 24; ++i) text += std::to_string(i) + (i % 5 == 4 ? "\n" : " ");
    return text + "\n" + tail;
}

TEST(PltReaderTest, BothFormsStoreTheZyxFileOrderAlike) {
    iotest::TempFolder folder;
    const std::string binary =
        gridtest::binaryPlt(3, 200, {4, 3, 2}, {0.0f, 3.0f, 0.0f, 2.0f, 0.0f, 1.0f}, positions(24));
    // Both names end in .plt and the load gets format id 0, so the ids 11 and 12 have to come from
    // the content. The junk behind the 24 binary values must not make the load fail.
    const std::string files[] = {folder.write("b.plt", binary + "junk"), folder.write("t.plt", pltText())};
    const std::uint16_t ids[] = {11, 12};
    for (int k = 0; k < 2; ++k) {
        const iotest::Loaded loaded = gridtest::loadGrid(files[k], 0, true);
        ASSERT_EQ(loaded.result.status, LoadStatus::Ok) << files[k] << loaded.result.errorText;
        EXPECT_EQ(loaded.result.formatId, ids[k]);
        EXPECT_EQ(loaded.result.postLoadFlags[19], 1);
        std::shared_ptr<Structure> s = loaded.structure();
        EXPECT_TRUE(iotest::listOf(*s, &EntityListCache::atoms).empty());
        const auto surface = gridtest::firstSurface(*s);
        ASSERT_TRUE(surface);
        EXPECT_EQ(surface->size, (std::array<std::uint32_t, 3>{2, 3, 4}));
        EXPECT_FALSE(surface->hasNote);
        for (std::uint64_t n = 0; n < 24; ++n) {
            // For example, file position 7 is x = 1, y = 0, z = 1, since 7 = (1 * 3 + 0) * 2 + 1,
            // and is stored at (1 * 3 + 0) * 4 + 1 = 13.
            ASSERT_EQ(surface->values[gridStorageIndex({2, 3, 4}, GridFileOrder::ZYX, n)], static_cast<double>(n));
        }
        EXPECT_DOUBLE_EQ(surface->values[12], 1.0) << "file position 1 is x = 1";
        EXPECT_DOUBLE_EQ(surface->steps[0][0], 1.0);
        EXPECT_DOUBLE_EQ(surface->steps[1][1], 1.0);
        EXPECT_DOUBLE_EQ(surface->steps[2][2], 1.0);
        EXPECT_DOUBLE_EQ(surface->steps[0][1], 0.0);
        EXPECT_DOUBLE_EQ(surface->max, 23.0);
    }
}

// Each row is tried twice: the parser must give exactly the expected message, and a load through
// the list must end as InvalidFormat with that message somewhere in its text.
TEST(PltReaderTest, HeadersEachFormRefuses) {
    struct Case {
        const char* name;
        std::string bytes;
        std::uint16_t formatId;
        std::string error;
    };
    const std::string binInvalid = "Error while parsing the binary PLT file: the format appears to be invalid.";
    const std::string binMissing = "Error while parsing the binary PLT file: data points are missing.";
    const std::string textInvalid = "Error while parsing the PLT file: the format appears to be invalid.";
    const std::string textMissing = "Error while parsing the PLT file: data points are missing.";
    const std::array<float, 6> ranges{0, 1, 0, 1, 0, 1};
    // The binary header takes 44 bytes, eleven fields of 4. Cut to 43 it is invalid, while 44 + 31
    // bytes leave the eighth value one byte short, which counts as missing data. 256 * 4096 * 4096
    // is exactly 2^32, hence 0 in a 32-bit product. In text, 10000^3 points are refused as an
    // invalid format, but the 10^7 points of 1000 * 1000 * 10 get the message about missing data.
    const Case cases[] = {
        {"a product that wraps to 0 in 32 bits", gridtest::binaryPlt(3, 1, {256, 4096, 4096}, ranges, {}), 11, binInvalid},
        {"a count of 10001", gridtest::binaryPlt(3, 1, {2, 2, 10001}, ranges, positions(8)), 11, binInvalid},
        {"a negative count", gridtest::binaryPlt(3, 1, {2, 0xFFFFFFFEu, 2}, ranges, positions(8)), 11, binInvalid},
        {"a zero count", gridtest::binaryPlt(3, 1, {2, 0, 2}, ranges, {}), 11, binInvalid},
        {"rank 2", gridtest::binaryPlt(2, 1, {2, 2, 2}, ranges, positions(8)), 11, binInvalid},
        {"type 1000", gridtest::binaryPlt(3, 1000, {2, 2, 2}, ranges, positions(8)), 11, binInvalid},
        {"min equal to max", gridtest::binaryPlt(3, 1, {2, 2, 2}, {0, 1, 1, 1, 0, 1}, positions(8)), 11, binInvalid},
        {"a NaN range", gridtest::binaryPlt(3, 1, {2, 2, 2}, {0, 1, 0, std::nanf(""), 0, 1}, positions(8)), 11, binInvalid},
        {"a short header", gridtest::binaryPlt(3, 1, {2, 2, 2}, ranges, {}).substr(0, 43), 11, binInvalid},
        {"a 10000^3 header in 44 bytes", gridtest::binaryPlt(3, 1, {10000, 10000, 10000}, ranges, {}), 11, binInvalid},
        {"a value cut short", gridtest::binaryPlt(3, 1, {2, 2, 2}, ranges, positions(8)).substr(0, 44 + 31), 11, binMissing},
        {"three fields on line 1", pltText("3 2 1"), 12, textInvalid},
        {"rank 2", pltText("2 2"), 12, textInvalid},
        {"a count of 1 in text", pltText("3 2", "4 3 1"), 12, textInvalid},
        {"a count of 10001", pltText("3 2", "4 3 10001"), 12, textInvalid},
        {"a signed count", pltText("3 2", "4 -3 2"), 12, textInvalid},
        {"a 10000^3 header", "3 2\n10000 10000 10000\n0 1 0 1 0 1\n0\n", 12, textInvalid},
        {"more points than the file holds", "3 2\n1000 1000 10\n0 1 0 1 0 1\n0\n", 12, textMissing},
        {"min above max", "3 2\n2 2 2\n1 0 0 1 0 1\n0 1 2 3 4 5 6 7\n", 12, textInvalid},
        {"a value that is no number", "3 2\n2 2 2\n0 1 0 1 0 1\n0 1 2 x 4 5 6 7\n", 12, textInvalid},
        {"values missing", "3 2\n2 2 2\n0 1 0 1 0 1\n0 1 2 3 4 5 6\n", 12, textMissing},
        {"only line 1", "3 2\n", 12, textMissing},
    };
    iotest::TempFolder folder;
    for (const Case& c : cases) {
        const PltParse parse = c.formatId == 11 ? parseBinaryPlt(c.bytes) : parsePltText(c.bytes);
        EXPECT_FALSE(parse.ok) << c.name;
        EXPECT_EQ(parse.error, c.error) << c.name;
        // The format id is passed instead of 0, so the outcome does not depend on a damaged header
        // still being recognised.
        const iotest::Loaded loaded = gridtest::loadGrid(folder.write("bad.plt", c.bytes), c.formatId, true);
        EXPECT_EQ(loaded.result.status, LoadStatus::InvalidFormat) << c.name;
        EXPECT_NE(loaded.result.errorText.find(c.error), std::string::npos) << c.name << ": " << loaded.result.errorText;
    }
}

TEST(PltReaderTest, BinaryAllowsOnePointAlongAnAxisAndTextStopsWhenFull) {
    // The single point lies along z, whose range is 2..5. Dividing by count - 1 would divide by
    // zero here, so the step is the whole range, 5 - 2 = 3. The text form refuses a count of 1.
    const PltParse flat = parseBinaryPlt(gridtest::binaryPlt(3, 1, {1, 4, 4}, {2, 5, 0, 3, 0, 3}, positions(16)));
    ASSERT_TRUE(flat.ok) << flat.error;
    EXPECT_EQ(flat.grid.size, (std::array<std::uint32_t, 3>{4, 4, 1}));
    EXPECT_DOUBLE_EQ(flat.grid.steps[2][2], 3.0) << "one point: the step spans the range";
    EXPECT_DOUBLE_EQ(flat.grid.origin[2], 2.0);
    // The 24 values are complete before the tail starts. If the reader went on, the words in it
    // would fail as values that are no numbers.
    const PltParse full = parsePltText(pltText("3 2", "4 3 2", "99 98\nnot even numbers\n"));
    ASSERT_TRUE(full.ok) << full.error;
    EXPECT_EQ(full.grid.values.size(), 24u);
}

TEST(PltReaderTest, BinaryValuesLandWhereANaiveReorderPutsThem) {
    struct Case {
        const char* name;
        std::uint32_t nx, ny, nz;
    };
    const Case cases[] = {
        {"x and z narrower than one tile", 3, 4, 5},
        {"a full tile of x with one left over, z short of two tiles", 17, 5, 9},
        {"rows enough to split over threads, x tiles cut short", 40, 1300, 9},
    };
    for (const Case& c : cases) {
        const std::size_t count = static_cast<std::size_t>(c.nx) * c.ny * c.nz;
        std::vector<float> file(count);
        // The added half keeps every value different from 0, so a cell that the reader leaves at
        // zero shows up as a mismatch. Even the largest case, 468000 values, stays exact in a
        // float, which allows the comparison by equality.
        for (std::size_t n = 0; n < count; ++n) file[n] = static_cast<float>(n) + 0.5f;
        Scene::GridValues expected(count, 0.0);
        std::size_t n = 0;
        // The loops follow the file, x fastest, while the index makes z fastest. In the 3, 4, 5
        // case the second value read is x = 1 and goes to (1 * 4 + 0) * 5 + 0 = 20.
        for (std::size_t z = 0; z < c.nz; ++z)
            for (std::size_t y = 0; y < c.ny; ++y)
                for (std::size_t x = 0; x < c.nx; ++x) expected[(x * c.ny + y) * c.nz + z] = file[n++];
        // One byte in front, so that the values sit at no natural alignment.
        const std::string bytes = "?" + gridtest::binaryPlt(3, 1, {c.nz, c.ny, c.nx}, {0, 1, 0, 1, 0, 1}, file);
        const PltParse parse = parseBinaryPlt(std::string_view(bytes).substr(1));
        ASSERT_TRUE(parse.ok) << c.name << ": " << parse.error;
        EXPECT_EQ(parse.grid.values, expected) << c.name;
    }
}

// Builds title, counts, origin, steps and then one value per line. A non-empty values argument
// replaces the 24 default lines, so it has to bring its own line ends.
std::string orca(const std::string& counts = "4 3 2", const std::string& origin = "0.5 -1 2",
                 const std::string& values = "") {
    std::string text = "my orbital\n" + counts + "\n" + origin + "\n0.1 0.2 0.3\n";
    if (!values.empty()) return text + values;
    // Position 3 holds a bare point instead of its number, so a test of the default values has to
    // expect 0 there.
    for (int i = 0; i < 24; ++i) text += (i == 3 ? std::string(".") : std::to_string(i)) + "\n";
    return text;
}

TEST(Orca3dReaderTest, CountsAreReversedAndValuesKeepTheFileOrder) {
    iotest::TempFolder folder;
    // A single tab separates counts as well as a blank does, and the line after the 24th value
    // must not spoil the load.
    const iotest::Loaded loaded = gridtest::loadGrid(folder.write("m.3d", orca("4\t3 2") + "extra\n"), 0, true);
    ASSERT_EQ(loaded.result.status, LoadStatus::Ok) << loaded.result.errorText;
    EXPECT_EQ(loaded.result.formatId, 13);
    const auto surface = gridtest::firstSurface(*loaded.structure());
    ASSERT_TRUE(surface);
    EXPECT_EQ(surface->size, (std::array<std::uint32_t, 3>{2, 3, 4}));
    EXPECT_EQ(surface->note, "my orbital");
    // Only the counts are reversed: origin and steps are listed x, y, z in the file and keep that
    // order.
    EXPECT_DOUBLE_EQ(surface->origin[0], 0.5);
    EXPECT_DOUBLE_EQ(surface->steps[1][1], 0.2);
    EXPECT_DOUBLE_EQ(surface->steps[2][2], 0.3);
    ASSERT_EQ(surface->values.size(), 24u);
    EXPECT_DOUBLE_EQ(surface->values[2], 2.0);
    EXPECT_DOUBLE_EQ(surface->values[3], 0.0) << "a lone point reads as 0";
    EXPECT_DOUBLE_EQ(surface->values[23], 23.0);
}

TEST(Orca3dReaderTest, BadFilesGiveTheirMessage) {
    struct Case {
        const char* name;
        std::string text;
        std::string error;
    };
    const std::string invalid = "Error while parsing the volumetric data: the format appears to be invalid.";
    const std::string missing = "Error while parsing the volumetric data: data points are missing.";
    // Value lines are strict: two numbers on a line or an empty line make the format invalid, even
    // where the values would also be too few. As with PLT text, 10000^3 points are an invalid
    // format and 10^7 points are missing data.
    const Case cases[] = {
        {"two blanks between counts", orca("4  3 2"), invalid},
        {"four counts", orca("4 3 2 1"), invalid},
        {"a count of 1", orca("4 3 1"), invalid},
        {"an origin of two fields", orca("4 3 2", "0 1"), invalid},
        {"two numbers on a value line", orca("2 2 2", "0 0 0", "1 2\n"), invalid},
        {"an empty value line", orca("2 2 2", "0 0 0", "1\n\n2\n"), invalid},
        {"too few values", orca("2 2 2", "0 0 0", "1\n2\n3\n"), missing},
        {"only a title", "title only\n", missing},
        {"a 10000^3 header", orca("10000 10000 10000", "0 0 0", "1\n"), invalid},
        {"more points than the file holds", orca("10 1000 1000", "0 0 0", "1\n"), missing},
    };
    for (const Case& c : cases) {
        const Orca3dParse parse = parseOrca3dText(c.text);
        EXPECT_FALSE(parse.ok) << c.name;
        EXPECT_EQ(parse.error, c.error) << c.name;
    }
    // Empty text is the exception, since it gives no message at all.
    EXPECT_TRUE(parseOrca3dText("").error.empty());
}

}  // namespace
