#include "ImGuiTestContext.h"

#include "ui/shell/TableFit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(TableFitTest, InnerWidthGivesEveryStretchColumnItsNeed) {
    struct Case {
        const char* name;
        std::vector<float> needs, weights;
        float available, expected;
    };
    const Case cases[] = {
        {"everything fits: the available width", {40, 40}, {1, 1}, 300, 300},
        {"equal weights: the widest need decides", {40, 120}, {1, 1}, 100, 2 * 120 + 2 * 10},
        {"weights as resized by the user", {60, 60}, {3, 1}, 100, 60 * 4 + 2 * 10},
        {"a fixed column takes its need", {50, 80}, {0, 1}, 60, 50 + 80 + 2 * 10},
        {"no columns", {}, {}, 50, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(fittedInnerWidth(c.needs, c.weights, 10.0f, c.available), c.expected);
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
    EXPECT_TRUE(table->Flags & ImGuiTableFlags_ScrollX) << "too narrow a pane scrolls";
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(cells[std::size_t(c)]);
        const ImGuiTableColumn& column = table->Columns[c];
        EXPECT_GE(column.WorkMaxX - column.WorkMinX + 0.5f, ImGui::CalcTextSize(cells[std::size_t(c)].c_str()).x);
    }
}
