#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "io/readers/LastRowByLabel.h"
#include "scene/ParallelChunks.h"

namespace {

struct Rows {
    std::vector<std::string> labels;
    std::vector<bool> entered;
};

// Many rows over many blocks, with labels given again far apart and rows left out.
Rows manyRows(std::size_t count) {
    Rows rows;
    for (std::size_t r = 0; r < count; ++r) {
        std::string label = "C" + std::to_string(r % 7 == 0 ? r / 3 : r);
        rows.labels.push_back(std::move(label));
        rows.entered.push_back(r % 13 != 5);
    }
    return rows;
}

// A few rows: labels that differ in length only, a label given three times with its last
// row left out, an empty label.
Rows fewRows() {
    return {{"O1", "O", "O1", "O11", "", "N2", "O1", "N2"}, {true, true, true, true, true, true, false, true}};
}

class LastRowByLabelTest : public ::testing::Test {
protected:
    void TearDown() override { chunkThreadLimit() = 0; }
};

}  // namespace

// Whatever the thread count, every label finds the row a map assigned row after row ends
// with, a label never entered finds none, and the table holds its own copy of the labels.
TEST_F(LastRowByLabelTest, FindsTheLastRowOfEveryLabelOnAnyThreadCount) {
    struct Case {
        const char* name;
        Rows rows;
    };
    const Case cases[] = {{"few", fewRows()}, {"many", manyRows(200000)}, {"none entered", {{"A", "B"}, {false, false}}}};
    for (const Case& c : cases) {
        std::unordered_map<std::string, std::size_t> expected;
        for (std::size_t r = 0; r < c.rows.labels.size(); ++r)
            if (c.rows.entered[r]) expected.insert_or_assign(c.rows.labels[r], r);
        for (unsigned threads : {1u, 4u, 0u}) {
            SCOPED_TRACE(std::string(c.name) + " on " + std::to_string(threads) + " threads");
            chunkThreadLimit() = threads;
            std::vector<std::string> text = c.rows.labels;
            LastRowByLabel table;
            table.build(text.size(), [&](std::size_t r, std::string_view& label) {
                label = text[r];
                return static_cast<bool>(c.rows.entered[r]);
            });
            for (std::string& label : text) label.assign(label.size(), '#');
            EXPECT_EQ(table.empty(), expected.empty());
            std::size_t entered = 0;
            for (bool e : c.rows.entered) entered += e ? 1 : 0;
            EXPECT_EQ(table.entries(), entered);
            for (const auto& [label, row] : expected) ASSERT_EQ(table.find(label), row) << label;
            for (const char* absent : {"C", "O1 ", "Z9", "#"})
                EXPECT_EQ(table.find(absent), LastRowByLabel::npos) << absent;
        }
    }
}
