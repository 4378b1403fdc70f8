/*
 * Tests the helpers that shorten text, centre messages, place table headers, draw bold labels and
 * move window focus. Apart from the pure shortening test, they draw inside a test window and copy
 * ImGui's item rectangles and window data into locals within the frame, because those values
 * describe the last item or current window and are replaced by the next one. The expectations run
 * after the frame on the copies.
 */
#include "ui/shell/PropertyRows.h"

#include "ImGuiTestContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using uitest::ImGuiTestContext;

TEST(PropertyRowsTest, EllipsizedTextKeepsWholeCharactersThatFit) {
    // Widths as if every byte were 10 px wide and "…" 10 px.
    struct Case {
        const char* name;
        std::string text;
        float maxWidth;
        std::string expected;
    };
    // The kept text is one byte shorter than what fits beside the ellipsis. "Carbon" at 40 leaves
    // 30 px, room for three bytes, and two are kept. "ABÅCD" at 52 leaves 42 px, room for four, so
    // three would be kept; the third is the first byte of the two-byte Å, and the cut moves back
    // to "AB".
    const Case cases[] = {
        {"a text that fits is whole", "Carbon", 60, "Carbon"},
        {"six letters in about four", "Carbon", 40, "Ca\u2026"},
        {"a cut inside Å drops the whole character", "AB\u00C5CD", 52, "AB\u2026"},
        {"a cut after Å keeps it", "AB\u00C5CDEFG", 62, "AB\u00C5\u2026"},
        {"narrower than the ellipsis draws nothing", "Carbon", 8, ""},
        {"room for fewer than two bytes draws nothing", "Carbon", 21, ""},
        {"no width draws nothing", "Carbon", 0, ""},
        {"no text draws nothing", "", 50, ""},
    };
    for (const Case& c : cases) {
        // size() counts bytes, not characters, so Å adds 20 px here.
        const float full = 10.0f * static_cast<float>(c.text.size());
        EXPECT_EQ(ellipsizedText(c.text, c.maxWidth, full, 10.0f), c.expected) << c.name;
    }
}

TEST(PropertyRowsTest, EllipsizedTextInTheFontIsCutOnlyWhenItDoesNotFit) {
    ImGuiTestContext ui;
    float whole = 0, full = 0, cut = 0;
    ui.frame([&] {
        ImGuiTestContext::inWindow("Text", ImVec2(0, 0), ImVec2(400, 200), [&] {
            // Rounded up so that the width offered is not a fraction of a pixel below the text's
            // own, which would cut it.
            full = std::ceil(ImGui::CalcTextSize("Magnesium sulfate").x);
            drawTextEllipsized("Magnesium sulfate", full);
            whole = ImGui::GetItemRectSize().x;
            drawTextEllipsized("Magnesium sulfate", full * 0.5f);
            cut = ImGui::GetItemRectSize().x;
        });
    });
    EXPECT_NEAR(whole, full, 1.0f);
    EXPECT_LT(cut, full * 0.5f + 8.0f);
    EXPECT_GT(cut, 0.0f);
}

TEST(PropertyRowsTest, MessagesAreCentredWithTheirLinesOneAndAHalfFontSizesApart) {
    struct Case {
        const char* name;
        std::string_view line1, line2;
        // Only the last line can be checked, since ImGui reports the rectangle of the last item.
        std::string_view lastDrawn;  // the text of the last line drawn
        float lastOffset;            // its offset from the centre, in font sizes
    };
    const Case cases[] = {
        {"two lines", "No structure active", "Open a file", "Open a file", 1.25f},
        {"one line", "No structure active", "", "No structure active", 0.75f},
        {"icon only", "", "", "\uF071", 0.0f},
        {"a line ends at its zero byte", std::string_view("No structure\0 junk", 18), "", "No structure", 0.75f},
    };
    ImGuiTestContext ui;
    for (const Case& c : cases) {
        ImVec2 itemMin{}, windowPos{}, windowSize{}, textSize{};
        float fontSize = 0;
        ui.frame([&] {
            ImGuiTestContext::inWindow("Empty", ImVec2(20, 10), ImVec2(500, 300), [&] {
                drawEmptyStateMessage(c.line1, c.line2);
                itemMin = ImGui::GetItemRectMin();
                windowPos = ImGui::GetWindowPos();
                windowSize = ImGui::GetWindowSize();
                textSize = ImGui::CalcTextSize(c.lastDrawn.data(), c.lastDrawn.data() + c.lastDrawn.size());
                fontSize = ImGui::GetFontSize();
            });
        });
        // Centred over the whole window, not its content region. In a window 500 px wide, a text
        // of 100 px starts 200 px from the window's left edge.
        EXPECT_FLOAT_EQ(itemMin.x - windowPos.x, (windowSize.x - textSize.x) * 0.5f) << c.name;
        EXPECT_FLOAT_EQ(itemMin.y - windowPos.y, (windowSize.y - textSize.y) * 0.5f + c.lastOffset * fontSize) << c.name;
    }
}

TEST(PropertyRowsTest, UnsupportedMessageUsesTheWholeView) {
    ImGuiTestContext ui;
    float drawnWidth = 0, expected = 0;
    const std::string_view line("Object\0type", 11);
    ui.frame([&] {
        ImGuiTestContext::inWindow("Unsupported", ImVec2(0, 0), ImVec2(500, 300), [&] {
            drawUnsupportedMessage(line, "");
            drawnWidth = ImGui::GetItemRectSize().x;
            // Measured over all 11 bytes: here the zero byte does not end the line, unlike in
            // drawEmptyStateMessage.
            expected = ImGui::CalcTextSize(line.data(), line.data() + line.size()).x;
        });
    });
    EXPECT_FLOAT_EQ(drawnWidth, expected);
}

TEST(PropertyRowsTest, HeaderLabelsArePlacedByTheirVisiblePart) {
    struct Case {
        const char* name;
        bool centred;
    };
    const Case cases[] = {{"right-aligned", false}, {"centred", true}};
    ImGuiTestContext ui;
    for (const Case& c : cases) {
        float itemX = 0, workMin = 0, workMax = 0, visible = 0;
        ui.frame([&] {
            ImGuiTestContext::inWindow("Table", ImVec2(0, 0), ImVec2(600, 300), [&] {
                // EndTable may be called only after BeginTable returned true, hence the early
                // return.
                if (!ImGui::BeginTable("values", 2)) return;
                ImGui::TableSetupColumn("Name");
                // ImGui does not display what follows "##". Measuring the full label would place
                // the header too far left.
                ImGui::TableSetupColumn("Value##hidden suffix");
                if (c.centred)
                    tableHeadersRowCentered(2, 4.0f);
                else
                    tableHeadersRowRightAligned(2, 4.0f);
                // The header's item spans the cell; its label starts where the cursor was put.
                itemX = ImGui::GetCurrentWindow()->DC.CursorPosPrevLine.x;
                // The table is current only until EndTable, so the column's limits are copied
                // before it.
                const ImGuiTableColumn& column = ImGui::GetCurrentTable()->Columns[1];
                workMin = column.WorkMinX;
                workMax = column.WorkMaxX;
                visible = std::ceil(ImGui::CalcTextSize("Value").x);
                ImGui::EndTable();
            });
        });
        // With a work area from 300 to 600 and a label 40 px wide, the right-aligned label starts
        // at 600 - 40 - 4 = 556 and the centred one at 300 + (300 - 40 - 4) / 2 = 428.
        const float expected = c.centred ? workMin + (workMax - workMin - visible - 4.0f) * 0.5f : workMax - visible - 4.0f;
        EXPECT_NEAR(itemX, expected, 0.5f) << c.name;
    }
}

TEST(PropertyRowsTest, BoldLabelContinuesTheLineOnlyWhenAsked) {
    ImGuiTestContext ui;
    ImVec2 before{}, sameLine{}, newLine{};
    float beforeRight = 0;
    ui.frame([&] {
        ImGuiTestContext::inWindow("Labels", ImVec2(0, 0), ImVec2(400, 200), [&] {
            ImGui::TextUnformatted("Value");
            before = ImGui::GetItemRectMin();
            // Read before the next label is drawn, which becomes the last item.
            beforeRight = ImGui::GetItemRectMax().x;
            drawBoldLabel("Label", true);
            sameLine = ImGui::GetItemRectMin();
            drawBoldLabel("Next", false);
            newLine = ImGui::GetItemRectMin();
        });
    });
    EXPECT_FLOAT_EQ(sameLine.y, before.y);
    // Continuing the line leaves the style's usual item spacing, as ImGui::SameLine() does by
    // default.
    EXPECT_FLOAT_EQ(sameLine.x, beforeRight + ImGui::GetStyle().ItemSpacing.x);
    EXPECT_FLOAT_EQ(newLine.x, before.x);
    EXPECT_GT(newLine.y, before.y);
}

TEST(PropertyRowsTest, FocusGoesToTheCurrentWindowUnlessItOrItsChildHasIt) {
    struct Case {
        const char* name;
        bool focusChildFirst;
        bool includeChildren;
        const char* expectFocused;  // "A", "B" or "child"
    };
    const Case cases[] = {
        {"another window loses focus", false, false, "A"},
        {"a focused child keeps focus when children count", true, true, "child"},
        {"a focused child loses it to its parent otherwise", true, false, "A"},
    };
    for (const Case& c : cases) {
        // A new context for each case, so no focus carries over from the one before.
        ImGuiTestContext ui;
        // The body captures this by reference: it stays false while the windows appear and the
        // click sets the focus, and is then switched on for the frame under test.
        bool callFocus = false;
        ImGuiWindow *a = nullptr, *b = nullptr, *child = nullptr;
        ImVec2 childCentre{};
        auto body = [&] {
            ImGuiTestContext::inWindow("A", ImVec2(0, 0), ImVec2(300, 300), [&] {
                a = ImGui::GetCurrentWindow();
                ImGui::BeginChild("child", ImVec2(200, 200), true);
                child = ImGui::GetCurrentWindow();
                childCentre = ImVec2(child->Pos.x + 100, child->Pos.y + 100);
                ImGui::EndChild();
                // Called after EndChild, so the current window is A again and not its child.
                if (callFocus) focusCurrentWindow(c.includeChildren);
            });
            ImGuiTestContext::inWindow("B", ImVec2(400, 0), ImVec2(300, 300), [&] { b = ImGui::GetCurrentWindow(); });
        };
        ui.frame(body);
        // childCentre was stored by the frame before. (550, 150) is the middle of B, which spans
        // 400 to 700 across and 0 to 300 down.
        ui.click(c.focusChildFirst ? childCentre : ImVec2(550, 150), body);
        // Without the intended starting focus the final check could pass without
        // focusCurrentWindow having done anything.
        ASSERT_EQ(ImGui::GetCurrentContext()->NavWindow, c.focusChildFirst ? child : b) << c.name;
        callFocus = true;
        ui.frame(body);
        ImGuiWindow* expected = std::string_view(c.expectFocused) == "A" ? a : std::string_view(c.expectFocused) == "B" ? b : child;
        EXPECT_EQ(ImGui::GetCurrentContext()->NavWindow, expected) << c.name;
    }
}

}  // namespace
