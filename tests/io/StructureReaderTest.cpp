/*
 * Checks the part of a reader that no file format touches: how message lists are worded, how
 * errors and warnings are recorded, and which option record reaches the format's own code.
 * ProbeReader is a minimal concrete reader. The inherited read looks up a record by key and passes
 * it to readWithOption, which keeps the pointer, so the tests can compare addresses rather than
 * contents.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "appcore/StructureList.h"

#include "io/formats/StructureReader.h"

namespace {

// Records which option record it was handed.
class ProbeReader final : public StructureReader {
public:
    std::uint16_t formatId() const override { return 4; }
    bool isBinary() const override { return false; }
    const void* seen = nullptr;
    int ownDefault = 0;

protected:
    void readWithOption(ReadResult& out, std::istream&, OpenStructures&, const std::filesystem::path&,
                        const void* option) override {
        seen = option;
        // An empty vector is still a value, so the read ends as a success without structures.
        out = std::vector<std::shared_ptr<Structure>>{};
    }
    std::uint32_t optionKey() const override { return 0x3f58bb0au; }
    const void* defaultOption() const override { return &ownDefault; }
};

// Numbering from 1 puts m10 last in a list of ten, so m11 is the first text the summary has to
// drop.
std::vector<std::string> messages(int count) {
    std::vector<std::string> list;
    for (int i = 1; i <= count; ++i) {
        list.push_back("m" + std::to_string(i));
    }
    return list;
}

}  // namespace

TEST(StructureReaderTest, Summaries) {
    EXPECT_EQ(messageSummary({}, false), "");
    EXPECT_EQ(messageSummary({"One."}, false), "Error:\n- One.\n");
    EXPECT_EQ(messageSummary({"A.", "B."}, true), "Warnings:\n- A.\n- B.\n");
    const std::string eleven = messageSummary(messages(11), false);
    EXPECT_EQ(eleven.substr(0, 8), "Errors:\n");
    EXPECT_NE(eleven.find("- m10\n"), std::string::npos);
    EXPECT_EQ(eleven.find("m11"), std::string::npos);
    EXPECT_TRUE(eleven.ends_with("- m10\nAnd 1 more error.")) << eleven;
    EXPECT_TRUE(messageSummary(messages(12), false).ends_with("- m10\nAnd 2 more errors."));
    EXPECT_TRUE(messageSummary(messages(13), true).ends_with("- m10\nAnd 3 more warnings."));
}

TEST(StructureReaderTest, FailAndMessages) {
    ProbeReader reader;
    ReadResult out = std::vector<std::shared_ptr<Structure>>{};
    // An empty text still marks the result as failed but adds no entry to errors.
    reader.fail(out, "");
    EXPECT_FALSE(out.has_value());
    EXPECT_TRUE(reader.errors.empty());
    reader.fail(out, "Broken.");
    reader.addWarning("Odd.");
    EXPECT_EQ(reader.errorSummary(), "Error:\n- Broken.\n");
    EXPECT_EQ(reader.warningSummary(), "Warning:\n- Odd.\n");
    reader.clearMessages();
    EXPECT_TRUE(reader.errors.empty());
    EXPECT_TRUE(reader.warnings.empty());
}

TEST(StructureReaderTest, OptionLookupFallsBackToTheReadersOwnRecord) {
    ProbeReader reader;
    std::istringstream stream;
    ReadResult out;
    OpenStructures list;
    const int other = 1;
    const int mine = 2;
    // The one record passed has a foreign key, so the address of ownDefault must come through.
    reader.read(out, stream, list, {}, {{0x40c213c1u, &other}});
    EXPECT_EQ(reader.seen, &reader.ownDefault);
    reader.read(out, stream, list, {}, {{0x40c213c1u, &other}, {0x3f58bb0au, &mine}});
    EXPECT_EQ(reader.seen, &mine);
}
