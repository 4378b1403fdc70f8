/*
 * Checks the messages shown after a load and the size test for large files. A failure text is one
 * sentence built from path, purpose and status, followed by the error and warning blocks; a
 * remarks text lists the same two kinds of report for a file that did load. The texts are compared
 * whole, so a changed line break fails too.
 */
#include "commands/LoadReport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

struct FailureCase {
    const char* name;
    // Kept as a number and cast in the test, so that a row can also pass a status without a reason
    // of its own: 9 ends the sentence right after "opened".
    int status;
    const char* error;
    const char* warning;
    const char* expected;
};

class LoadFailureText : public ::testing::TestWithParam<FailureCase> {};

TEST_P(LoadFailureText, IsTheReasonAndTheReportBlocks) {
    const FailureCase& c = GetParam();
    EXPECT_EQ(loadFailureText("dir/a.cif", "", static_cast<LoadStatus>(c.status), c.error, c.warning), c.expected);
}

// An empty block adds nothing, not even its blank line. With both present, the error "Bad cell.\n"
// keeps its line break and two more follow before the warning, hence three in a row, while the
// break at the end of the warning is dropped.
INSTANTIATE_TEST_SUITE_P(
    Statuses, LoadFailureText,
    ::testing::Values(
        FailureCase{"NotFound", 1, "", "", "The file 'dir/a.cif' cannot be opened because it was not found."},
        FailureCase{"CannotOpen", 2, "", "", "The file 'dir/a.cif' cannot be opened because it could not be opened."},
        FailureCase{"Empty", 3, "", "", "The file 'dir/a.cif' cannot be opened because it is empty."},
        FailureCase{"Directory", 4, "", "", "The file 'dir/a.cif' cannot be opened because it is a directory."},
        FailureCase{"NotRegularFile", 5, "", "",
                    "The file 'dir/a.cif' cannot be opened because it is not a regular file."},
        FailureCase{"InvalidFormat", 6, "", "",
                    "The file 'dir/a.cif' cannot be opened because the format seems to be invalid."},
        FailureCase{"UnknownFormat", 7, "", "", "The file 'dir/a.cif' cannot be opened because the format is unknown."},
        FailureCase{"OtherStatus", 9, "", "", "The file 'dir/a.cif' cannot be opened."},
        FailureCase{"InvalidWithError", 6, "Bad cell.", "",
                    "The file 'dir/a.cif' cannot be opened because the format seems to be invalid.\n\nBad cell."},
        FailureCase{"InvalidWithWarning", 6, "", "Odd atom.",
                    "The file 'dir/a.cif' cannot be opened because the format seems to be invalid.\n\nOdd atom."},
        FailureCase{"InvalidWithBoth", 6, "Bad cell.\n", "Odd atom.\n",
                    "The file 'dir/a.cif' cannot be opened because the format seems to be invalid.\n\nBad cell.\n\n\n"
                    "Odd atom."}),
    [](const ::testing::TestParamInfo<FailureCase>& row) { return std::string(row.param.name); });

// The purpose is inserted directly after "opened", so it must bring its own leading space.
TEST(LoadFailureText, StructureImportSaysForReading) {
    EXPECT_EQ(loadFailureText("b.res", " for reading", LoadStatus::EmptyFile, "", ""),
              "The file 'b.res' cannot be opened for reading because it is empty.");
}

TEST(LoadRemarksText, SeparatesErrorsAndWarningsByOneLineBreak) {
    // Without errors and warnings the result is empty, with no heading.
    EXPECT_EQ(loadRemarksText("x.cif", "", ""), "");
    EXPECT_EQ(loadRemarksText("x.cif", "E1", "W1"),
              "The file 'x.cif' was loaded with the following remarks:\n\nE1\nW1");
    EXPECT_EQ(loadRemarksText("x.cif", "", "W1\n"), "The file 'x.cif' was loaded with the following remarks:\n\nW1");
}

TEST(LargeFileLimit, OnlyAFileLargerThanOneGibibyteAsks) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string exact = dir.filePath("exact.xyz").toStdString();
    const std::string larger = dir.filePath("larger.xyz").toStdString();
    // Sparse files: the size is set without writing the bytes.
    { std::ofstream(exact).put('x'); }
    { std::ofstream(larger).put('x'); }
    // Resizing needs an existing file, which is why one byte was written and the stream closed
    // first. The limit itself does not count as large; one byte more does.
    std::filesystem::resize_file(exact, kLargeFileLimit);
    std::filesystem::resize_file(larger, kLargeFileLimit + 1);
    EXPECT_FALSE(exceedsLargeFileLimit(exact));
    EXPECT_TRUE(exceedsLargeFileLimit(larger));
    // A file that does not exist counts as not large.
    EXPECT_FALSE(exceedsLargeFileLimit(dir.filePath("missing.xyz").toStdString()));
}

} // namespace
