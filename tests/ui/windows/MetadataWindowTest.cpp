/*
 * Checks the rules that turn CIF metadata into table rows, colours, links and copy text, then
 * drives the metadata window headless through simulated clicks. The rule tests call MetadataRules
 * functions directly with tables of cases and need no interface. The window tests share a fixture
 * that owns a structure, the layer and an ImGui context, and whose service callbacks record opened
 * addresses and save requests instead of acting on them. A frame must be drawn before a test reads
 * the layer's rows or asks for a cell's position, because both come from the last drawing. Changes
 * to the filter, the entries or the current structure likewise show only after another frame.
 */
#include "ui/windows/MetadataWindow.h"

#include "ui/ImGuiTestContext.h"

#include "appcore/StructureList.h"
#include "io/formats/FormatRegistry.h"
#include "io/formats/LoadDriver.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "ui/shell/LayerStack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

using uitest::ImGuiTestContext;
namespace R = MetadataRules;

namespace {

TEST(MetadataRules, TheFilterMatchesKeyOrValueWithCaseSignificant) {
    // The input is deliberately out of order, so the indices checked below hold only if
    // sortedEntries sorts by key. The "_cell" keys come before "_chemical_name" because 'e' sorts
    // before 'h'.
    const std::vector<R::Entry> entries = R::sortedEntries({{"_cell_length_b", "5.43"},
                                                            {"_cell_length_a", "5.4307(2)"},
                                                            {"_symmetry_cell_setting", "Cell"},
                                                            {"_chemical_name", "silicon"},
                                                            {"_cell", "x"}});
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].first, "_cell") << "the shorter key first on a common prefix";
    EXPECT_EQ(entries[1].first, "_cell_length_a");
    struct Case {
        const char* filter;
        std::vector<std::string> keys;
    } cases[] = {
        {"", {"_cell", "_cell_length_a", "_cell_length_b", "_chemical_name", "_symmetry_cell_setting"}},
        {"cell", {"_cell", "_cell_length_a", "_cell_length_b", "_symmetry_cell_setting"}},
        {"Cell", {"_symmetry_cell_setting"}}, // by its value only
        {"silicon", {"_chemical_name"}},
        {"SILICON", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> keys;
        // Rows must keep the order of the sorted entries, since the whole key lists are compared
        // and not just their contents.
        for (const R::Row& row : R::filterRows(entries, c.filter)) keys.emplace_back(row.first);
        EXPECT_EQ(keys, c.keys) << "filter '" << c.filter << "'";
    }
}

// Badness runs from 0 (good) upwards and maps to a hue from 0.333 (green) down to 0 (red). For
// 0.0412 the badness is 0.16, and (1 - 0.16) * 0.333 gives the expected 0.28. A value that is not
// a number, or a key that is no refinement figure, gets no badness at all.
TEST(MetadataRules, RefinementFiguresGetTheirTrafficLightHue) {
    struct Case {
        const char* key;
        const char* value;
        float hue; // < 0: not coloured
    } cases[] = {
        {"_refine_ls_R_factor_gt", "0.0412", 0.28f},
        {"_refine_ls_R_factor_gt", "0.02", 0.333f},
        {"_refine_ls_R_factor_gt", "0.15", 0.0f},
        {"_refine_ls_goodness_of_fit_ref", "1.02", 0.333f},
        {"_refine_ls_goodness_of_fit_ref", "1.5", 0.0f},
        {"_refine_ls_wR_factor_ref", "1.234(5)", 0.0f},
        {"_refine_ls_R_factor_all", "0.10", 0.5f * 0.333f},
        {"_refine_ls_R_factor_gt", "?", -1.0f},
        {"_cell_length_a", "0.03", -1.0f},
    };
    for (const Case& c : cases) {
        const std::optional<float> w = R::qualityBadness(c.key, c.value);
        // A negative hue in the table stands for "no result expected"; the loop moves on here
        // because the optional must not be dereferenced when empty.
        if (c.hue < 0.0f) {
            EXPECT_FALSE(w) << c.key << " " << c.value;
            continue;
        }
        ASSERT_TRUE(w) << c.key << " " << c.value;
        EXPECT_NEAR(R::qualityHue(*w), c.hue, 0.005f) << c.key << " " << c.value;
    }
    EXPECT_NEAR(*R::qualityBadness("_refine_ls_R_factor_gt", "0.0412"), 0.16f, 1e-5f);
    // The uncertainty in brackets is dropped, so 1.234 is what counts. The badness is about 9.6
    // and is not capped at 1; the hue is, which is why the same value expects 0.0 in the table
    // above.
    EXPECT_NEAR(*R::qualityBadness("_refine_ls_wR_factor_ref", "1.234(5)"), (1.234f - 0.08f) / 0.12f, 1e-5f);
    // Brightness follows the window background: dimmer on a light one.
    const ImVec4 onDark = R::qualityColor(-1.0f, ImVec4(0.1f, 0.1f, 0.1f, 1.0f));
    // The two backgrounds differ only in brightness and the badness is the same, so a change in
    // the green channel can come only from the background. The badness of -1 lies below the usual
    // range and still has to give a greenish colour.
    const ImVec4 onLight = R::qualityColor(-1.0f, ImVec4(0.9f, 0.9f, 0.9f, 1.0f));
    EXPECT_NEAR(onDark.y, 0.9f, 1e-4f);
    EXPECT_NEAR(onLight.y, 0.6f, 1e-4f);
    EXPECT_LT(onDark.x, onDark.y);
}

// The key and the shape of the value decide the cell together. An embedded file needs more than
// one line to be exportable, and a DOI spread over two lines counts as several lines and not as a
// link. A COD code of seven digits links while one of nine stays plain, and a refinement figure
// without a number is reported as unparsed.
TEST(MetadataRules, ValueCellsAndLinksOnlyForWellFormedValues) {
    struct Cell {
        const char* key;
        const char* value;
        R::ValueCell cell;
    } cells[] = {
        {"_shelx_hkl_file", "1 2 3\n4 5 6", R::ValueCell::ExportHkl},
        {"_shelx_res_file", "TITL\r\nEND", R::ValueCell::ExportRes},
        {"_shelx_hkl_file", "one line", R::ValueCell::Plain},
        {"_journal_paper_doi", "10.1107/S01\n10.1107/S02", R::ValueCell::SeveralLines},
        {"_journal_paper_doi", "10.1107/S0108768102015756", R::ValueCell::DoiLink},
        {"_journal_doi_x", "10.1107/x", R::ValueCell::Plain},
        {"_cod_database_code", "9008460", R::ValueCell::CodLink},
        {"_cod_database_code", "123456789", R::ValueCell::Plain},
        {"_refine_ls_R_factor_gt", "?", R::ValueCell::Unparsed},
        {"_refine_ls_R_factor_gt", "0.04", R::ValueCell::Quality},
    };
    for (const Cell& c : cells) EXPECT_EQ(R::classifyValueCell(c.key, c.value), c.cell) << c.key << " " << c.value;
    EXPECT_EQ(R::firstLine("a\r\nb"), "a");

    // This string owns the characters that the table's resolver.c_str() pointers refer to, so it
    // has to outlive the loop over the links.
    const std::string resolver(R::kDefaultDoiResolver);
    struct Link {
        const char* value;
        const char* base;
        const char* address; // null: no link
    } links[] = {
        {"10.1107/S0108768102015756", resolver.c_str(), "https://doi.org/10.1107/S0108768102015756"},
        {"10.1000/a#b?c", resolver.c_str(), "https://doi.org/10.1000/a%23b%3Fc"},
        {"10.1000/a%20b", resolver.c_str(), "https://doi.org/10.1000/a%2520b"},
        {"10.1107/S01 087", resolver.c_str(), nullptr},
        {"10.1107/\"onmouseover", resolver.c_str(), nullptr},
        {"10.1107/it's", resolver.c_str(), nullptr},
        {"10.12/short", resolver.c_str(), nullptr},
        {"doi:10.1107/S01", resolver.c_str(), nullptr},
        {"10.1107/S01", "file:///etc", nullptr},
        {"10.1107/S01", "javascript:alert(1)", nullptr},
    };
    for (const Link& l : links) {
        // Characters with a meaning in a URL are percent-encoded, and '%' itself too: "a%20b"
        // becomes "a%2520b", so the resolver sees the DOI as it was written. Blanks and quotes are
        // refused instead of encoded, as are a "doi:" prefix, a registrant of two digits, and a
        // base address with a file or javascript scheme.
        const std::optional<std::string> address = R::doiAddress(l.value, l.base);
        if (l.address) EXPECT_EQ(address.value_or("(none)"), l.address) << l.value;
        else EXPECT_FALSE(address) << l.value << " gave " << address.value_or("");
    }
    EXPECT_EQ(R::codAddress("9008460", R::kDefaultCodHost).value_or(""),
              "https://www.crystallography.net/cod/9008460.html");
    // Only digits make a code: a letter, a path step or an empty value gives no address, and
    // neither does a good code with an ftp host.
    EXPECT_FALSE(R::codAddress("12a4", R::kDefaultCodHost));
    EXPECT_FALSE(R::codAddress("1/../x", R::kDefaultCodHost));
    EXPECT_FALSE(R::codAddress("", R::kDefaultCodHost));
    EXPECT_FALSE(R::codAddress("9008460", "ftp://cod.example"));
    EXPECT_EQ(R::copyBothText("_cell_length_a", "5.4307(2)"), "_cell_length_a\t5.4307(2)");
}

// The window drawn headless on a structure of our own.
class MetadataWindowTest : public ::testing::Test {
protected:
    // The three keys are already in sorted order, so the unfiltered rows are 0 cell length, 1 DOI
    // and 2 R factor; the tests click cells by these numbers. The callbacks capture the fixture
    // and read its members at call time, which lets a test switch structures by assigning
    // `current` without rebuilding the layer.
    void SetUp() override {
        file = structures.addFile().lock();
        shown = file->openStructures->create(kNoDefaultView | kNoDefaultLights).lock();
        shown->metadataContext()->entries = {{"_cell_length_a", "5.4307(2)"},
                                             {"_journal_paper_doi", "10.1107/S0108768102015756"},
                                             {"_refine_ls_R_factor_gt", "0.0412"}};
        MetadataWindowServices services;
        services.files = [this] { return structures.fileInfos(); };
        services.currentStructure = [this] { return std::weak_ptr<Structure>(current ? current : shown); };
        services.openUrl = [this](const std::string& url) { opened.push_back(url); };
        services.requestSaveFile = [this](ShowSaveFileDialogEvent event) { saved.push_back(std::move(event)); };
        layer = std::make_unique<ImGuiLayerMetadata>(&stack, services);
    }
    // Frames and clicks alike draw this same content: first the tiled host over the whole display
    // at scale 1, then the window inside it.
    std::function<void()> body() {
        return [this] {
            stack.tiledLayout.drawHost(ImVec2(0, 0), ImGui::GetIO().DisplaySize, 1.0f);
            layer->onImGuiRender();
        };
    }
    // The centre of a body cell of the table, by its row and column.
    ImVec2 cell(int row, int column) {
        // The table must have been drawn already, as its column and outer rectangles are read back
        // from ImGui's internal state. One header row is assumed above rows of one text line each:
        // row 0 is centred 1.5 row heights below the table's top, row 1 at 2.5. Horizontally the
        // point lies 10 pixels inside the column.
        ImGuiTable* table = GImGui->Tables.GetByIndex(0);
        const ImGuiTableColumn& c = table->Columns[column];
        const float rowHeight = ImGui::GetTextLineHeight() + 2.0f * GImGui->Style.CellPadding.y;
        return ImVec2(c.MinX + 10.0f, table->OuterRect.Min.y + rowHeight * (static_cast<float>(row) + 1.5f));
    }

    // Members are destroyed in reverse order, so the layer goes before the stack it points to, and
    // the ImGui context goes last.
    ImGuiTestContext ui;
    StructureList structures;
    std::shared_ptr<StructureFile> file;
    std::shared_ptr<Structure> shown;
    std::shared_ptr<Structure> current; // the current structure when set, else `shown`
    LayerStack stack{nullptr};
    std::unique_ptr<ImGuiLayerMetadata> layer;
    std::vector<std::string> opened;
    std::vector<ShowSaveFileDialogEvent> saved;
};

TEST_F(MetadataWindowTest, CopyBothPutsKeyTabValueOnTheClipboardAndTheDoiOpensItsAddress) {
    ui.frame(body());
    // The second frame lets the layout settle, because cell() takes its positions from the table
    // as last drawn.
    ui.frame(body());
    ASSERT_EQ(layer->rows.size(), 3u);
    EXPECT_EQ(layer->rows[0].first, "_cell_length_a");

    ui.click(cell(0, 0), body(), ImGuiMouseButton_Right);
    ASSERT_FALSE(GImGui->OpenPopupStack.empty()) << "the copy menu is open";
    ImGuiWindow* menu = GImGui->OpenPopupStack.back().Window;
    ASSERT_NE(menu, nullptr);
    const float itemHeight = ImGui::GetTextLineHeight() + GImGui->Style.ItemSpacing.y;
    // An offset of 2.5 item heights points at the middle of the third menu entry, so a change in
    // the menu's order or spacing moves the target.
    const ImVec2 copyBoth(menu->Pos.x + menu->WindowPadding.x + 20.0f,
                          menu->Pos.y + menu->WindowPadding.y + 2.5f * itemHeight);
    ui.click(copyBoth, body());
    EXPECT_STREQ(ImGui::GetClipboardText(), "_cell_length_a\t5.4307(2)");

    // The pointer leaves the menu's place and a frame passes before the next click, which goes to
    // the value column of the DOI row.
    ui.mouseMove(ImVec2(5.0f, 795.0f));
    ui.frame(body());
    ui.click(cell(1, 1), body());
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "https://doi.org/10.1107/S0108768102015756");
}

TEST_F(MetadataWindowTest, TheFilterAndANewEntryRebuildTheRows) {
    ui.frame(body());
    layer->filter = "refine";
    ui.frame(body());
    ASSERT_EQ(layer->rows.size(), 1u);
    EXPECT_EQ(layer->appliedFilter, "refine");
    {
        // The metadata is changed under its own mutex, and the scope ends before the next frame so
        // that the drawing does not run while this test still holds the lock.
        std::unique_lock lock(*shown->metadataContext()->mutex);
        shown->metadataContext()->entries["_refine_ls_wR_factor_ref"] = "0.1";
    }
    ui.frame(body());
    EXPECT_EQ(layer->entries.size(), 4u);
    EXPECT_EQ(layer->rows.size(), 2u) << "a changed count copies the metadata again";
    // With the structure removed and the fixture's reference dropped, the current-structure
    // callback returns an empty pointer. The layer has to come through a frame without a structure
    // and keep its copy marked as stale.
    file->openStructures->remove(shown);
    shown.reset();
    ui.frame(body());
    EXPECT_TRUE(layer->dirty);
}

// Two structures with as many entries each: the window shows the one that is current, and
// a pick in its own list shows the picked one from that frame on.
TEST_F(MetadataWindowTest, EachStructureShowsItsOwnValues) {
    std::shared_ptr<Structure> other = file->openStructures->create(kNoDefaultView | kNoDefaultLights).lock();
    // Three entries here as in the fixture's structure, so comparing counts alone would not notice
    // the switch.
    other->metadataContext()->entries = {{"_cell_length_a", "7.1"},
                                         {"_chemical_name_mineral", "other"},
                                         {"_refine_ls_R_factor_gt", "0.09"}};
    // Searches the layer's own copy and not the structure, so it tells what the window would show.
    const auto valueOf = [this](std::string_view key) {
        for (const R::Entry& e : layer->entries)
            if (e.first == key) return e.second;
        return std::string("(none)");
    };
    ui.frame(body());
    EXPECT_EQ(valueOf("_cell_length_a"), "5.4307(2)");
    current = other;
    ui.frame(body());
    ui.frame(body());
    EXPECT_EQ(valueOf("_cell_length_a"), "7.1");
    EXPECT_EQ(valueOf("_chemical_name_mineral"), "other");
    ASSERT_EQ(layer->rows.size(), 3u);
    EXPECT_EQ(layer->rows[0].second, "7.1") << "the rows follow the entries";
    current = shown;
    // Switching back has to take effect within a single frame. The mineral key exists only in the
    // other structure, so its absence proves that the entries were replaced and not merged.
    ui.frame(body());
    EXPECT_EQ(valueOf("_cell_length_a"), "5.4307(2)");
    EXPECT_EQ(valueOf("_chemical_name_mineral"), "(none)");
}

// The bytes of the text field that follows `tag` in `text`: from the line after its opening
// semicolon line to the start of its closing one.
std::string textFieldOf(const std::string& text, const std::string& tag) {
    // The tag must end its line, and the text must use plain line feeds. For "_t\n;\nAB\n;\n" the
    // opening is found at 2, the content starts at 5 and the result is "AB\n".
    const std::size_t open = text.find("\n;\n", text.find(tag + "\n"));
    const std::size_t start = open + 3;
    // The search starts one character early, at the line feed that ends the opening line, so that
    // an empty field finds its closing line at once and yields an empty string.
    return text.substr(start, text.find("\n;\n", start - 1) + 1 - start);
}

// A CIF read by the program's reader: each embedded file is exported as the file held it,
// leading blanks, markup-like text and the final line feed included.
TEST_F(MetadataWindowTest, EmbeddedFilesExportByteForByte) {
    const std::string path = std::string(VX_TEST_DATA_DIR) + "/io/cif/embedded_shelx.cif";
    // Binary mode keeps the line ends as they are on disk; a translated text could not serve for a
    // comparison byte by byte.
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    OpenStructures loadedFiles;
    LoadResult result;
    FormatRegistry registry(false);
    loadStructureFile(result, registry, loadedFiles, path, {}, 0, false);
    ASSERT_EQ(result.structures.size(), 1u);
    current = result.structures[0].lock();
    ASSERT_TRUE(current);
    ui.frame(body());
    ui.frame(body());
    for (const char* tag : {"_shelx_res_file", "_shelx_hkl_file"}) {
        SCOPED_TRACE(tag);
        const std::string expected = textFieldOf(text, tag);
        // Guards the expectation itself: the reflection data must start with blanks, or the test
        // would not show that leading blanks survive. One side is a std::string because comparing
        // two char pointers would compare addresses.
        ASSERT_EQ(expected.substr(0, 4), tag == std::string("_shelx_hkl_file") ? "   1" : "TITL");
        int row = -1;
        // The row is looked up by key since its number depends on what else the file contains; -1
        // means the tag has no row.
        for (std::size_t i = 0; i < layer->rows.size(); ++i)
            if (layer->rows[i].first == tag) row = static_cast<int>(i);
        ASSERT_GE(row, 0);
        // Requests of the previous tag are dropped, so the count of one belongs to this click.
        saved.clear();
        ui.click(cell(row, 1), body());
        ASSERT_EQ(saved.size(), 1u) << "the export button asks for a file";
        EXPECT_EQ(std::string(saved[0].bytes.begin(), saved[0].bytes.end()), expected);
    }
}

} // namespace
