/*
 * Checks how a filter string is split into rows and how the chosen row is turned into a format id.
 */
#include "ui/dialogs/StructureFileDialogs.h"

#include <gtest/gtest.h>

namespace {

TEST(StructureFileDialogsTest, FiltersSplitAtEveryBarAndKeepEmptyParts) {
    // The doubled bar yields an empty third entry; dropping it would shift the later rows against
    // an id list matched by position.
    const QStringList filters = splitNameFilters("All Known Formats (*.cif *.xyz)|CIF Files (*.cif)||All Files (*)");
    EXPECT_EQ(filters, (QStringList{"All Known Formats (*.cif *.xyz)", "CIF Files (*.cif)", "", "All Files (*)"}));
}

TEST(StructureFileDialogsTest, TheChosenFilterGivesTheFormatId) {
    const QStringList filters{"All Known Formats (*.cif *.xyz)", "CIF Files (*.cif)", "XYZ Files (*.xyz)",
                              "All Files (*)"};
    // Ids pair with filters by position. 0 stands both for the catch-all rows and for no match.
    const std::vector<std::uint16_t> ids{0, 7, 12, 0};
    struct Case {
        const char* name;
        QString selected;
        std::uint16_t id;
    };
    const Case cases[] = {
        {"a format row", "XYZ Files (*.xyz)", 12},
        {"all known formats", "All Known Formats (*.cif *.xyz)", 0},
        {"all files", "All Files (*)", 0},
        {"compared case-sensitively", "xyz files (*.xyz)", 0},
        {"not in the list", "PNG (*.png)", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(formatIdForFilter(filters, ids, c.selected), c.id) << c.name;
    // The filter is at index 2 but only two ids exist, so the lookup has to check the length.
    EXPECT_EQ(formatIdForFilter(filters, {0, 7}, "XYZ Files (*.xyz)"), 0) << "an id list too short";
}

} // namespace
