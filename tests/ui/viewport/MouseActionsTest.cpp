/*
 * Checks the table of mouse actions row by row, in order, against expected names, shortcuts, icons
 * and tool ids. It then checks the two functions that use the table: which actions are offered
 * with and without a unit cell, and which row counts as current for a tool. Icons are decoded to
 * code points first, so a mismatch shows as a number.
 */
#include "ui/viewport/MouseActions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// The one code point of a three-byte UTF-8 text, 0 when it is anything else.
std::uint32_t singleCodePoint(const char* utf8) {
    const std::string s(utf8);
    // Checked first, so the three byte reads below stay inside the text.
    if (s.size() != 3) return 0;
    const auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    // A three-byte sequence has the form 1110xxxx 10xxxxxx 10xxxxxx; any other lead or
    // continuation byte gives 0.
    if ((b(0) & 0xF0) != 0xE0 || (b(1) & 0xC0) != 0x80 || (b(2) & 0xC0) != 0x80) return 0;
    // Joins 4, 6 and 6 payload bits. Bytes EF 81 87 give 0xF000, 0x40 and 0x07, together 0xF047.
    return (std::uint32_t(b(0) & 0x0F) << 12) | (std::uint32_t(b(1) & 0x3F) << 6) | (b(2) & 0x3F);
}

TEST(MouseActionsTest, EachRowNamesItsToolAndShortcutWithItsGlyph) {
    struct Row {
        const char* name;
        const char* shortcut;
        std::uint32_t icon;
        ToolId id;
    };
    // Compared by index, so the order of the rows is part of what is tested.
    const Row rows[] = {
        {"Pan Camera", "(T)", 0xF047, ToolId::PanCamera},
        {"Rotate Camera", "(R)", 0xF079, ToolId::RotateCamera},
        {"Roll Camera", "(Shift+R)", 0xF021, ToolId::RollSight},
        {"Zoom Camera", "(Z)", 0xF00E, ToolId::ZoomCamera},
        {"Select Objects", "(Q)", 0xF096, ToolId::SelectObjects},
        {"Move Objects", "(M)", 0xF256, ToolId::MoveObjects},
        {"Draw On-Screen", "(P)", 0xF044, ToolId::DrawOnScreen},
        {"Measure", "(I)", 0xF065, ToolId::Measure},
        {"Expand Atoms", "(E)", 0xF055, ToolId::ExpandAtoms},
        {"Delete Objects", "(Shift+Del)", 0xF056, ToolId::DeleteObjects},
    };
    // Must stop the test on a mismatch, because the loop indexes rows by the table's size.
    ASSERT_EQ(std::size(rows), mouseActionTable.size());
    for (std::size_t i = 0; i < mouseActionTable.size(); ++i) {
        const MouseAction& action = mouseActionTable[i];
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(action.name, rows[i].name);
        EXPECT_EQ(action.shortcut, rows[i].shortcut);
        EXPECT_EQ(singleCodePoint(action.icon), rows[i].icon);
        EXPECT_EQ(action.id, rows[i].id);
        EXPECT_FALSE(action.tooltip.empty());
    }
    EXPECT_EQ(mouseActionTable[5].tooltip, "Translates the selected object(s) within the structure.\n")
        << "the trailing line break is part of the text";
}

TEST(MouseActionsTest, ExpandAndDeleteAreOfferedOnlyWithAValidUnitCell) {
    // Without a unit cell the last two of the ten rows drop out, leaving eight that end with
    // Measure. The order stays the same.
    const auto without = offeredMouseActions(false);
    ASSERT_EQ(without.size(), 8u);
    EXPECT_EQ(without.back().name, "Measure");
    const auto with = offeredMouseActions(true);
    ASSERT_EQ(with.size(), 10u);
    EXPECT_EQ(with[8].id, ToolId::ExpandAtoms);
    EXPECT_EQ(with[9].id, ToolId::DeleteObjects);
}

TEST(MouseActionsTest, TheRollRowIsCurrentForEveryRollAxis) {
    const MouseAction& roll = mouseActionTable[2];
    const MouseAction& rotate = mouseActionTable[1];
    // The table has one roll row, with RollSight as its id, so an id comparison alone would miss
    // the horizontal and vertical axes.
    for (ToolId id : {ToolId::RollHorizontal, ToolId::RollVertical, ToolId::RollSight}) {
        EXPECT_TRUE(mouseActionIsCurrent(roll, id)) << static_cast<int>(id);
        EXPECT_FALSE(mouseActionIsCurrent(rotate, id)) << static_cast<int>(id);
    }
    EXPECT_TRUE(mouseActionIsCurrent(rotate, ToolId::RotateCamera));
    EXPECT_FALSE(mouseActionIsCurrent(roll, ToolId::RotateCamera));
    EXPECT_FALSE(mouseActionIsCurrent(mouseActionTable[0], ToolId::None));
}

} // namespace
