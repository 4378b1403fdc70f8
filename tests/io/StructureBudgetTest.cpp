#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "IoTestSupport.h"
#include "io/formats/StructureBudget.h"
#include "io/readers/ReaderSupport.h"
#include "platform/ProcessInfo.h"

using namespace iotest;

namespace {

constexpr std::uint64_t kBase = StructureBudget::kStructureBytes;
constexpr std::uint64_t kEntity = StructureBudget::kEntityBytes;

// An XYZ trajectory of `frames` frames of three atoms each.
std::string trajectory(std::size_t frames) {
    std::string text;
    for (std::size_t i = 0; i < frames; ++i) text += "3\nframe " + std::to_string(i) + "\nO 0 0 0\nH 0.96 0 0\nH -0.24 0.93 0\n";
    return text;
}

Loaded loadWithBudget(const std::string& path, std::uint64_t budgetBytes, std::uint64_t activeIndex = 0) {
    Loaded loaded;
    loaded.list->activeIndex = activeIndex;
    FormatRegistry registry(false);
    registry.options.structureBudgetBytes = budgetBytes;
    loadStructureFile(loaded.result, registry, *loaded.list, path, {}, 0, false);
    return loaded;
}

} // namespace

TEST(StructureBudgetTest, AdmitsWhatFitsAndAlwaysTheFirst) {
    struct Case {
        std::uint64_t budget;
        std::vector<std::uint64_t> entities;
        std::size_t admitted;
    };
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    const Case cases[] = {
        // exactly two empty structures fit; the third does not
        {2 * kBase, {0, 0, 0}, 2},
        // the entities count: the second structure's atoms take it over the budget
        {2 * kBase + 10 * kEntity, {5, 6}, 1},
        {2 * kBase + 11 * kEntity, {5, 6}, 2},
        // a first structure larger than the budget is still read, then nothing more
        {kBase, {1000000, 0}, 1},
        // a structure that fails does not use up the budget for a smaller one after it
        {3 * kBase, {0, 1000000, 0}, 2},
        // counts from a hostile file cannot wrap the sum round
        {kMax, {kMax, kMax}, 1},
        {kMax, {0, kMax / kEntity}, 1},
    };
    for (const Case& c : cases) {
        StructureBudget budget(c.budget);
        std::size_t admitted = 0;
        for (const std::uint64_t entities : c.entities) admitted += budget.admit(entities) ? 1 : 0;
        EXPECT_EQ(admitted, c.admitted) << "budget " << c.budget << ", " << c.entities.size() << " structures";
        EXPECT_EQ(budget.admitted(), c.admitted);
    }
}

TEST(StructureBudgetTest, TheDefaultIsAShareOfUsableMemory) {
    const std::uint64_t usable = Platform::usableMemoryBytes();
    const std::uint64_t budget = defaultStructureBudgetBytes();
    EXPECT_GE(budget, 256ull << 20);
    if (usable / 4 >= (256ull << 20)) {
        EXPECT_EQ(budget, usable / 4);
    }
}

TEST(StructureBudgetTest, CgroupLimitTexts) {
    struct Case {
        const char* text;
        std::uint64_t value;
    };
    const Case cases[] = {
        {"9663676416\n", 9663676416ull},
        {"max\n", 0},  // no limit
        {"", 0},
        {"12x\n", 0},
        {"-5\n", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Platform::parseCgroupMemoryMax(c.text), c.value) << c.text;
}

// A trajectory with more frames than the budget holds stops at what fits, says how many were
// read, and leaves no structure of the rest behind.
TEST(StructureBudgetTest, ALoadStopsAtTheBudgetAndNamesHowManyWereRead) {
    TempFolder folder;
    const std::string path = folder.write("trajectory.xyz", trajectory(40));

    const Loaded all = loadWithBudget(path, 0);
    ASSERT_EQ(all.result.status, LoadStatus::Ok);
    EXPECT_EQ(all.result.structures.size(), 40u) << "the default budget holds a small file";
    EXPECT_TRUE(all.result.warningText.empty()) << all.result.warningText;

    // Room for about a dozen: each frame costs its base and its entities (atoms, lights, camera…).
    const std::uint64_t perFrame = kBase + structureEntityCount(*all.structure(0)) * kEntity;
    const Loaded cut = loadWithBudget(path, 12 * perFrame + perFrame / 2, 30);
    ASSERT_EQ(cut.result.status, LoadStatus::Ok);
    ASSERT_EQ(cut.result.structures.size(), 12u);
    EXPECT_EQ(cut.list->size(), 12u);
    EXPECT_NE(cut.result.warningText.find(structureBudgetWarning(12)), std::string::npos) << cut.result.warningText;
    EXPECT_EQ(structureTitle(*cut.structure(11)), "frame 11");
    EXPECT_EQ(cut.list->active().lock(), cut.structure(0)) << "the active frame was left out: the first one is";

    const Loaded inside = loadWithBudget(path, 12 * perFrame + perFrame / 2, 3);
    EXPECT_EQ(inside.list->active().lock(), inside.structure(3)) << "an active frame that was read stays active";
}

// Past the readers' count cap the budget still rules, and only its own warning is given.
TEST(StructureBudgetTest, TheBudgetWarningReplacesTheCountWarning) {
    TempFolder folder;
    const std::string path = folder.write("long.xyz", trajectory(kMaxStructuresPerFile + 5));
    const Loaded capped = loadWithBudget(path, 0);
    ASSERT_EQ(capped.result.structures.size(), kMaxStructuresPerFile);
    EXPECT_NE(capped.result.warningText.find(kTooManyStructuresWarning), std::string::npos);

    const Loaded budgeted = loadWithBudget(path, 3 * kBase);
    ASSERT_LT(budgeted.result.structures.size(), 3u);
    EXPECT_EQ(budgeted.result.warningText.find(kTooManyStructuresWarning), std::string::npos) << budgeted.result.warningText;
    EXPECT_NE(budgeted.result.warningText.find(structureBudgetWarning(budgeted.result.structures.size())),
              std::string::npos);
}
