#include "ui/analysis/MultiSelect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The selection of eight rows after applying the requests, as a string of 0 and 1.
std::string applied(std::string state, const std::vector<SelectionRequest>& requests) {
    for (const SelectionRequest& r : requests) {
        const std::int64_t first = r.all ? 0 : r.first, last = r.all ? std::int64_t(state.size()) - 1 : r.last;
        for (std::int64_t n = first; n <= last; ++n) state[std::size_t(n)] = r.selected ? '1' : '0';
    }
    return state;
}

TEST(MultiSelectTest, ClicksModifiersDragAndEscape) {
    MultiSelect m;
    std::string s = "00000000";
    s = applied(s, m.press(2, false, false, false));
    EXPECT_EQ(s, "00100000");
    m.release();
    s = applied(s, m.press(5, false, true, false));  // Shift: from the source to here, alone
    EXPECT_EQ(s, "00111100");
    s = applied(s, m.press(7, true, false, false));  // Ctrl toggles one and moves the source
    EXPECT_EQ(s, "00111101");
    s = applied(s, m.press(3, true, false, true));
    EXPECT_EQ(s, "00101101");
    m.release();
    s = applied(s, m.press(1, false, false, false));  // a plain press starts a drag
    s = applied(s, m.dragTo(4));
    EXPECT_EQ(s, "01111000");
    s = applied(s, m.dragTo(2));  // dragging back gives rows up
    EXPECT_EQ(s, "01100000");
    m.release();
    EXPECT_TRUE(m.dragTo(6).empty());  // no drag after release
    s = applied(s, m.escape());
    EXPECT_EQ(s, "00000000");
    m.reset();
    EXPECT_EQ(m.rangeSource(), -1);
    s = applied(s, m.press(4, false, true, false));  // Shift without a source picks one row
    EXPECT_EQ(s, "00001000");
    EXPECT_TRUE(m.press(-1, false, false, false).empty());
}

}  // namespace
