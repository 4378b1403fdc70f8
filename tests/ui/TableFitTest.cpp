/*
 * Checks how column widths are shared out when a table has less room than its texts want. The
 * first test feeds fitColumns plain numbers and compares the weights and inner width it returns,
 * without creating an ImGui context. The second draws a real table through beginFittedTable and
 * noteCellText for a few frames, then reads the column widths ImGui settled on.
 */
#include "ImGuiTestContext.h"

#include "ui/shell/TableFit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(TableFitTest, ColumnsGetTheirNeedsFromTheirNeighboursBeforeTheTableScrolls) {
    struct Case {
        const char* name;
        std::vector<float> needs, weights;
        float available;
        std::vector<float> weightsAfter;
        float innerWidth;
    };
    // Each column costs its need plus the 10 passed to fitColumns. Needs of 20 and 150 in 220
    // leave 30 spare: 15 each at equal weights, 22.5 and 7.5 at 3 to 1. Needs of 100 and 150 cost
    // 270, so the inner width grows past the 200 available.
    const Case cases[] = {
        {"every share holds its need: unchanged", {40, 40}, {1, 1}, 300, {1, 1}, 300},
        {"a wide column takes room from a narrow one", {20, 150}, {1, 1}, 220, {20 + 15, 150 + 15}, 220},
        {"the rest follows the weights", {20, 150}, {3, 1}, 220, {20 + 22.5f, 150 + 7.5f}, 220},
        {"needs wider than the table: they scroll", {100, 150}, {1, 1}, 200, {100, 150}, 270},
        {"a fixed column: left as it is", {50, 80}, {0, 1}, 60, {0, 1}, 60},
        {"no columns", {}, {}, 50, {}, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ColumnFit fit = fitColumns(c.needs, c.weights, 10.0f, c.available);
        ASSERT_EQ(fit.weights.size(), c.weightsAfter.size());
        for (std::size_t i = 0; i < fit.weights.size(); ++i) EXPECT_FLOAT_EQ(fit.weights[i], c.weightsAfter[i]) << i;
        EXPECT_FLOAT_EQ(fit.innerWidth, c.innerWidth);
    }
}

// A table of numbers in a narrow pane at 150 %: after one frame of measuring, no column is
// narrower than its widest text, and the table scrolls sideways instead.
TEST(TableFitTest, ColumnsOfAFittedTableHoldTheirTexts) {
    uitest::ImGuiTestContext ui;
    ImGui::GetIO().FontGlobalScale = 1.5f;
    const std::vector<std::string> cells{"-0.047", "12.345 (1.744)", "Symmetry", "0.333"};
    ImGuiID tableId = 0;
    auto body = [&] {
        uitest::ImGuiTestContext::inWindow("pane", ImVec2(0, 0), ImVec2(160, 300), [&] {
            // The ID depends on the window's ID stack, so it is taken inside the pane, before the
            // table opens.
            tableId = ImGui::GetID("##numbers");
            if (beginFittedTable("##numbers", 4, ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_ScrollY |
                                                     ImGuiTableFlags_Resizable)) {
                for (int row = 0; row < 3; ++row) {
                    ImGui::TableNextRow();
                    for (int c = 0; c < 4; ++c) {
                        ImGui::TableSetColumnIndex(c);
                        noteCellText(cells[std::size_t(c)].c_str());
                        ImGui::TextUnformatted(cells[std::size_t(c)].c_str());
                    }
                }
                ImGui::EndTable();
            }
        });
    };
    for (int i = 0; i < 3; ++i) ui.frame(body);
    const ImGuiTable* table = ImGui::TableFindByID(tableId);
    ASSERT_NE(table, nullptr);
    // The flags passed in do not hold ScrollX, so the fitting must have added it.
    EXPECT_TRUE(table->Flags & ImGuiTableFlags_ScrollX) << "a pane too narrow for all the texts scrolls";
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(cells[std::size_t(c)]);
        const ImGuiTableColumn& column = table->Columns[c];
        EXPECT_GE(column.WorkMaxX - column.WorkMinX + 0.5f, ImGui::CalcTextSize(cells[std::size_t(c)].c_str()).x);
    }
}
