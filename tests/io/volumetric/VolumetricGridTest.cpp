/*
 * Checks the arithmetic behind reading volumetric grids: where a value of the file goes in
 * storage, how a line splits into fields, which texts count as numbers and how many points a grid
 * may have. The plain functions run over small tables of cases. The writer is driven through its
 * sequence of pushes closed by a flush, and its result is compared with the index function, so the
 * two have to agree.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "io/readers/VolumetricGrid.h"

namespace {

TEST(VolumetricGridTest, StorageIndexOfEachFileOrderVisitsEveryPointOnce) {
    const std::array<std::int32_t, 3> dims{2, 3, 4};
    for (std::uint8_t order = 0; order <= 6; ++order) {
        std::vector<int> seen(24, 0);
        for (std::uint64_t n = 0; n < 24; ++n) {
            // The order must be a permutation of the 24 points: each index stays below 24 and each
            // slot is hit exactly once. The bound is an ASSERT because the next line would
            // otherwise write past the vector.
            const std::uint64_t index = gridStorageIndex(dims, static_cast<GridFileOrder>(order), n);
            ASSERT_LT(index, 24u) << "order " << int(order);
            ++seen[index];
        }
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 24) << "order " << int(order);
    }
}

TEST(VolumetricGridTest, StorageIndexOfTheZyxOrder) {
    struct Case {
        const char* name;
        std::uint64_t position;
        std::uint64_t index;
    };
    // Here x runs fastest in the file and z fastest in storage, so the index is (x*3 + y)*4 + z.
    // Position 6 is 2*3 points on, thus x=0, y=0, z=1, which gives index 1.
    const Case cases[] = {
        {"x steps one point: one plane of ny*nz further", 1, 12},
        {"y steps one point: one row of nz further", 2, 4},
        {"z steps one point: the next value", 6, 1},
        {"the last point stays last", 23, 23},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gridStorageIndex({2, 3, 4}, GridFileOrder::ZYX, c.position), c.index) << c.name;
    }
    EXPECT_EQ(gridStorageIndex({2, 3, 4}, static_cast<GridFileOrder>(9), 7), 7u) << "unlisted orders keep the file order";
}

TEST(VolumetricGridTest, SplitFieldsStopsAtItsLimitAndKeepsOtherWhiteSpace) {
    std::string line;
    for (int i = 0; i < 40; ++i) line += std::to_string(i) + (i % 3 == 0 ? "\t" : "  ");
    // A run of blanks and tabs counts as one separator, so field 31 holds "31". The eight numbers
    // past the limit are dropped, not joined to the last field.
    const FieldList<32> fields = splitFields<32>(line);
    ASSERT_EQ(fields.size(), 32u);
    EXPECT_EQ(fields[31], "31");
    const FieldList<10> cr = splitFields<10>(" 1 2\r\f ");
    ASSERT_EQ(cr.size(), 2u);
    EXPECT_EQ(cr[1], "2\r\f");
    EXPECT_TRUE(splitFields<10>(" \t ").empty());
}

TEST(VolumetricGridTest, GridNumberRule) {
    struct Case {
        const char* field;
        bool ok;
        double value;
    };
    // A lone dot reads as zero. 1e999 is beyond the range of a double and is refused instead of
    // becoming infinity.
    const Case cases[] = {{".", true, 0.0},   {"1.5e3", true, 1500.0}, {"-2.5E-1", true, -0.25}, {"1,5", false, 0.0},
                          {"nan", false, 0.0}, {"inf", false, 0.0},    {"", false, 0.0},         {"1e999", false, 0.0}};
    for (const Case& c : cases) {
        double value = -1.0;
        EXPECT_EQ(parseGridNumber(c.field, value), c.ok) << c.field;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(value, c.value) << c.field;
        }
    }
}

TEST(VolumetricGridTest, PointCountIsCappedAndNeverWraps) {
    EXPECT_EQ(cappedGridPointCount(2, 3, 4), 24u);
    EXPECT_EQ(cappedGridPointCount(0, 3, 4), 0u);
    EXPECT_EQ(cappedGridPointCount(256, 4096, 4096), 0u) << "2^32, which wraps to 0 in 32 bits";
    EXPECT_EQ(cappedGridPointCount(10000, 10000, 10000), 0u);
    // The full product is 2^120, and already the first two factors exceed 64 bits, so a check made
    // after multiplying would come too late.
    EXPECT_EQ(cappedGridPointCount(1ull << 40, 1ull << 40, 1ull << 40), 0u);
    // 512*512*1024 is 2^28, exactly the cap, so the cap itself is still allowed.
    EXPECT_EQ(cappedGridPointCount(512, 512, 1024), kMaxGridPoints);
}

}  // namespace

namespace {

TEST(VolumetricGridTest, ZyxWriterStoresAsTheStorageIndexSaysAcrossManyPlanes) {
    struct Case {
        const char* name;
        std::array<std::int32_t, 3> dims;
    };
    const Case cases[] = {{"fewer planes than one gathering", {3, 2, 5}},
                          {"several gatherings and a short last one", {3, 5, 37}},
                          {"one point per plane", {1, 1, 40}}};
    for (const Case& c : cases) {
        const std::uint64_t count = static_cast<std::uint64_t>(c.dims[0]) * c.dims[1] * c.dims[2];
        std::vector<double> values(count, -1.0);
        // The last two arguments are the strides of x and y: for 3×5×37 a step in x is 5*37 = 185
        // values and a step in y is 37.
        ZyxGridWriter writer(values.data(), c.dims[0], c.dims[1], c.dims[2],
                             static_cast<std::uint64_t>(c.dims[1]) * c.dims[2], c.dims[2]);
        ASSERT_TRUE(writer.ready()) << c.name;
        for (std::uint64_t n = 0; n < count; ++n) writer.push(static_cast<double>(n));
        writer.flush();
        for (std::uint64_t n = 0; n < count; ++n) {
            ASSERT_EQ(values[gridStorageIndex(c.dims, GridFileOrder::ZYX, n)], static_cast<double>(n)) << c.name;
        }
    }
}

TEST(VolumetricGridTest, ZyxWriterLeavesPaddingAndMissingPointsAlone) {
    // A 2×2×20 grid inside 3×3×21 storage, cut off after 2.5 planes.
    std::vector<double> values(3 * 3 * 21, -1.0);
    ZyxGridWriter writer(values.data(), 2, 2, 20, 3 * 21, 21);
    ASSERT_TRUE(writer.ready());
    // A plane holds 2*2 points, so ten values fill z=0 and z=1 and half of z=2. Value 6 is 4 + 2,
    // thus x=0, y=1, z=1.
    for (int n = 0; n < 10; ++n) writer.push(n);
    writer.flush();
    EXPECT_EQ(values[(1 * 3 + 0) * 21 + 0], 1.0);
    EXPECT_EQ(values[(0 * 3 + 1) * 21 + 1], 6.0);
    EXPECT_EQ(values[(1 * 3 + 0) * 21 + 2], 9.0);
    EXPECT_EQ(values[(0 * 3 + 1) * 21 + 2], -1.0) << "the cut-off plane's missing point";
    // The pushed values are 0 to 9, so -1 can only mean a slot never written: 189 slots less 10.
    EXPECT_EQ(std::count(values.begin(), values.end(), -1.0), 3 * 3 * 21 - 10);
}

}  // namespace
