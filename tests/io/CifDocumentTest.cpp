/*
 * Feeds short CIF texts to parseCifDocument and checks the items it returns: data block lines, tag
 * lines and loops, in the order of the text. The tests address an item by its index, with the
 * block line at index 0, so tagAt and loopAt check position and kind together. The item count is
 * asserted before the items are read, which also shows that a skipped line left no item behind.
 * The document holds views into the parsed text, so a text built at run time sits in a variable
 * that outlives the document.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "io/readers/CifDocument.h"

namespace {

// A missing item or one of another kind fails the test by an exception: at() throws
// std::out_of_range, std::get throws std::bad_variant_access. The reference points into the
// document, which must outlive it.
const CifTagLine& tagAt(const CifDocument& document, std::size_t index) {
    return std::get<CifTagLine>(document.items.at(index));
}

const CifLoop& loopAt(const CifDocument& document, std::size_t index) {
    return std::get<CifLoop>(document.items.at(index));
}

}  // namespace

TEST(CifDocumentTest, LinesBeforeTheFirstBlockAreIgnored) {
    const CifDocument document = parseCifDocument("loop_\n_a\n1\n_cell_length_a 5\n#x\ndata_A\n_x 1\n");
    // The loop, the cell length and the comment ahead of data_A leave no item, so the block line
    // is item 0 and _x is item 1.
    ASSERT_EQ(document.items.size(), 2u);
    EXPECT_EQ(std::get<CifDataBlockLine>(document.items[0]).line, "data_A");
    EXPECT_EQ(tagAt(document, 1).tag, "_x");
}

TEST(CifDocumentTest, TagValuesOnTheLine) {
    const CifDocument document = parseCifDocument(
        "data_x\n"
        "_journal_name_full 'Acta Cryst. C'\n"
        "_cell_length_a\t10.523(4)\n"
        "_quoted \"it's\"\n"
        "_odd 'a' b\n"
        "_cell.length_a 5.0\n");
    ASSERT_EQ(document.items.size(), 6u);
    EXPECT_EQ(tagAt(document, 1).value, "Acta Cryst. C");
    EXPECT_TRUE(tagAt(document, 1).valueOnLine);
    EXPECT_EQ(tagAt(document, 2).value, "10.523(4)");
    // The offset counts from the start of the line: _cell_length_a has 14 characters and the tab
    // is one more, so the value starts at 15.
    EXPECT_EQ(tagAt(document, 2).valueOffset, 15u);
    EXPECT_EQ(tagAt(document, 3).value, "it's");
    // Text follows the closing quote, so the value is not unwrapped and keeps its quotes.
    EXPECT_EQ(tagAt(document, 4).value, "'a' b");
    // "." is no tag character: the tag ends before it and nothing is captured.
    EXPECT_EQ(tagAt(document, 5).tag, "_cell");
    EXPECT_FALSE(tagAt(document, 5).hasValue);
}

TEST(CifDocumentTest, ValueOnTheNextLineIsAlsoReadAsALine) {
    const CifDocument document = parseCifDocument("data_x\n_first\n_second value\n_third\n'quoted '\n");
    // The line "_second value" counts twice, as the value of _first and as a tag line of its own.
    // The quoted line after _third is a value only, which leaves the block and three tags.
    ASSERT_EQ(document.items.size(), 4u);
    EXPECT_EQ(tagAt(document, 1).value, "_second value");
    EXPECT_FALSE(tagAt(document, 1).valueOnLine);
    EXPECT_EQ(tagAt(document, 2).tag, "_second");
    EXPECT_EQ(tagAt(document, 3).tag, "_third");
    // The blank before the closing quote goes along with the quotes.
    EXPECT_EQ(tagAt(document, 3).value, "quoted");
}

TEST(CifDocumentTest, TextFieldIsAValueAndNeverCif) {
    // A text field that holds a CIF of its own: its data_, loop_ and tag lines stay text.
    const CifDocument document = parseCifDocument(
        "data_outer\n"
        "_shelx_res_file\n"
        ";\n"
        "TITL inner\n"
        "data_inner\n"
        "_cell_length_a 99\n"
        "loop_\n"
        "_atom_site_label\n"
        ";\n"
        "_cell_length_b 7\n");
    // The block, the text field and _cell_length_b. Inner lines read as CIF would add a second
    // block, a second cell length and a loop.
    ASSERT_EQ(document.items.size(), 3u);
    const CifTagLine& field = tagAt(document, 1);
    EXPECT_EQ(field.value, "TITL inner\ndata_inner\n_cell_length_a 99\nloop_\n_atom_site_label\n");
    EXPECT_TRUE(field.textField);
    EXPECT_EQ(tagAt(document, 2).tag, "_cell_length_b");
}

// A text field's value is every byte between its delimiting lines.
TEST(CifDocumentTest, TextFieldsKeepTheirBytes) {
    struct Case {
        const char* name;
        std::string field;  // the lines after the tag line, delimiters included
        std::string value;
    };
    const Case cases[] = {
        {"leading blanks of fixed columns", ";\n   1   0   0  12.3  0.4\n  -1   2   0   3.1  0.2\n;\n",
         "   1   0   0  12.3  0.4\n  -1   2   0   3.1  0.2\n"},
        {"trailing blanks and blank lines", ";\nREM x   \n\n\nEND\n;\n", "REM x   \n\n\nEND\n"},
        {"line ends of another system", ";\r\nTITL a\r\nEND\r\n;\r\n", "TITL a\r\nEND\r\n"},
        {"an empty field", ";\n;\n", ""},
        {"a field never closed runs to the end", ";\n  1 2 3\n  4 5 6", "  1 2 3\n  4 5 6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only a closed field gets a tag line behind it. In the unclosed case that line would
        // become part of the value, which runs to the end of the text.
        const bool closed = c.field.ends_with(";\n") || c.field.ends_with(";\r\n");
        const std::string text = "data_x\n_shelx_hkl_file\n" + c.field + (closed ? "_after 1\n" : "");
        const CifDocument document = parseCifDocument(text);
        // A closed field gives three items with _after, an unclosed one just the block and the
        // field, so the count is a lower bound.
        ASSERT_GE(document.items.size(), 2u);
        EXPECT_TRUE(tagAt(document, 1).textField);
        EXPECT_EQ(tagAt(document, 1).value, c.value);
    }
}

TEST(CifDocumentTest, LoopsEndAtBlankLinesTagsLoopsAndBlocks) {
    const CifDocument document = parseCifDocument(
        "data_x\n"
        "loop_\n"
        "_atom_site_label\n"
        "# comment\n"
        "_atom_site_fract_x\n"
        "C1 0.1\n"
        "# inside\n"
        "C2 0.2\n"
        "_tag after\n"
        "loop_\n"
        "_a\n"
        "1\n"
        "\n"
        "2\n"
        "loop_\n"
        "loop_\n"
        "_b\n"
        "data_y\n");
    // The block, the loop of sites, _tag, the loop of _a, the empty loop, the loop of _b and the
    // second block. The line "2" after the blank line belongs to no loop and makes no item.
    ASSERT_EQ(document.items.size(), 7u);
    const CifLoop& sites = loopAt(document, 1);
    ASSERT_EQ(sites.headers.size(), 2u);
    // Loop headers come out in upper case, while the tag of a tag line keeps the case of the file.
    EXPECT_EQ(sites.headers[1], "_ATOM_SITE_FRACT_X");
    // The comment between the two rows is dropped and does not end the loop, just as the one
    // between the headers did not end the header.
    ASSERT_EQ(sites.dataLines.size(), 2u);
    EXPECT_EQ(sites.dataLines[1], "C2 0.2");
    EXPECT_EQ(tagAt(document, 2).tag, "_tag");
    EXPECT_EQ(loopAt(document, 3).dataLines.size(), 1u);
    EXPECT_TRUE(loopAt(document, 4).headers.empty());  // ended at once by the next loop_
    EXPECT_EQ(loopAt(document, 5).headers.size(), 1u);
}

TEST(CifDocumentTest, TextFieldInsideALoopStaysInTheLoop) {
    const CifDocument document = parseCifDocument(
        "data_x\n"
        "loop_\n"
        "_publ_author_name\n"
        "_publ_author_address\n"
        "'A. Author'\n"
        ";\n"
        "_not_a_tag\n"
        "\n"
        "data_not_a_block\n"
        ";\n"
        "'B. Author' ?\n");
    ASSERT_EQ(document.items.size(), 2u);
    // All seven lines after the headers count: the two author lines, both semicolons and the three
    // lines between them. Inside the field neither the blank line nor the tag or data_ line ends
    // the loop.
    EXPECT_EQ(loopAt(document, 1).dataLines.size(), 7u);
}

// A loop's header ends at the first line that carries a value, also when that line is
// the loop's one tag: the tag lines after such a loop are tags again.
TEST(CifDocumentTest, LoopHeaderEndsAtTheFirstLineWithAValue) {
    // The expected data lines hold what follows the tag when a value shares its line, so "_b 1"
    // gives the header "_B" and the data line "1".
    struct Case {
        const char* name;
        const char* loop;
        std::vector<std::string> headers;
        std::vector<std::string_view> dataLines;
    };
    const Case cases[] = {
        {"one tag and its value on one line", "loop_\n_publ_author_name 'Oftedal, I'\n", {"_PUBL_AUTHOR_NAME"},
         {"'Oftedal, I'"}},
        {"one tag on one line and more values below", "loop_\n_publ_author_name 'A'\n'B'\nC\n", {"_PUBL_AUTHOR_NAME"},
         {"'A'", "'B'", "C"}},
        {"two tags, values on the next lines", "loop_\n_a\n_b\n1 2\n3 4\n", {"_A", "_B"}, {"1 2", "3 4"}},
        {"two tags, the second with the first value", "loop_\n_a\n_b 1\n2\n", {"_A", "_B"}, {"1", "2"}},
        {"unquoted single words", "loop_\n_publ_author_name\nSmith\nJones\n", {"_PUBL_AUTHOR_NAME"}, {"Smith", "Jones"}},
        {"a comment after a tag is no value", "loop_\n_a # the first\n_b\n1 2\n", {"_A", "_B"}, {"1 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = std::string("data_x\n") + c.loop + "_cell_length_a 4.2\n_cell_length_b 4.3\n";
        const CifDocument document = parseCifDocument(text);  // views into the text
        // The block, the loop and the two cell lengths. A header that ran on past its first value
        // would swallow the cell lengths and lower the count.
        ASSERT_EQ(document.items.size(), 4u);
        EXPECT_EQ(loopAt(document, 1).headers, c.headers);
        EXPECT_EQ(loopAt(document, 1).dataLines, c.dataLines);
        EXPECT_EQ(tagAt(document, 2).tag, "_cell_length_a");
        EXPECT_EQ(tagAt(document, 3).value, "4.3");
    }
}

// A long loop keeps every data line whatever its length, a text field that runs past the
// thousandth line included, and what follows it is read as before.
TEST(CifDocumentTest, LongLoopsKeepEveryLineAndWhatFollows) {
    // The row counts lie on both sides of 1024. 1021 must stay out of the list, because its last
    // row would be the text field and the check of the last data line expects a "C" row.
    for (const std::size_t rows : {1000u, 1022u, 1023u, 1024u, 1025u, 3000u}) {
        std::string text = "data_x\nloop_\n_atom_site_label\n_atom_site_fract_x\n";
        std::size_t lines = 0;
        for (std::size_t i = 0; i < rows; ++i) {
            // This row spreads over six lines, the label, two semicolons and three lines of text,
            // so with 1022 rows the loop has 1027 data lines.
            if (i == 1020) {
                text += "T1\n;\nline one\nline two\nline three\n;\n";
                lines += 6;
                continue;
            }
            text += "C" + std::to_string(i) + " 0.5\n";
            ++lines;
        }
        text += "_tag after\nloop_\n_b\n1\n2\n";
        const CifDocument document = parseCifDocument(text);
        ASSERT_EQ(document.items.size(), 4u) << rows;
        const CifLoop& sites = loopAt(document, 1);
        ASSERT_EQ(sites.dataLines.size(), lines) << rows;
        EXPECT_EQ(sites.dataLines.front(), "C0 0.5") << rows;
        EXPECT_EQ(sites.dataLines.back(), "C" + std::to_string(rows - 1) + " 0.5") << rows;
        // Rows 0 to 1019 take one line each, then T1 is at index 1020, the semicolon at 1021 and
        // "line one" at 1022. With 1000 rows there is no such field.
        if (rows > 1020) {
            EXPECT_EQ(sites.dataLines[1022], "line one") << rows;
        }
        EXPECT_EQ(tagAt(document, 2).value, "after") << rows;
        EXPECT_EQ(loopAt(document, 3).dataLines.size(), 2u) << rows;
    }
}
