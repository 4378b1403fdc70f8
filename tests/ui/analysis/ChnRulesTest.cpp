/*
 * Checks the elemental analysis line, which gives each admitted element's mass as a percentage of
 * the total, and the filter that admits elements.
 */
#include "ui/analysis/ChnRules.h"

#include <gtest/gtest.h>

namespace {

TEST(ChnRulesTest, AnalysisLineAndFilters) {
    const std::vector<ElementStatistic> benzene = {{6, 6, 6 * 12.011}, {1, 6, 6 * 1.00794}};
    const double total = 6 * 12.011 + 6 * 1.00794;
    // Carbon gives 72.066 / 78.114 = 92.26 %, hydrogen the remaining 7.74 %.
    EXPECT_EQ(ChnRules::analysisText(benzene, "C6 H6", total, 0), "Anal. calcd. (%) for C6 H6 (78.11 g/mol): C 92.26, H 7.74.");
    // Iron is left out of "CHN only", its mass still in the total.
    const std::vector<ElementStatistic> ferrocene = {{6, 10, 120.11}, {1, 10, 10.0794}, {26, 1, 55.845}};
    const double all = 120.11 + 10.0794 + 55.845;
    EXPECT_EQ(ChnRules::analysisText(ferrocene, "C10 H10 Fe", all, 0),
              "Anal. calcd. (%) for C10 H10 Fe (186.03 g/mol): C 64.56, H 5.42.");
    EXPECT_EQ(ChnRules::analysisText(ferrocene, "C10 H10 Fe", all, 2),
              "Anal. calcd. (%) for C10 H10 Fe (186.03 g/mol): C 64.56, H 5.42, Fe 30.02.");
    EXPECT_EQ(ChnRules::analysisText({}, "", 0.0, 0), "");
    // A total of zero gives no line, as there is nothing to divide by.
    EXPECT_EQ(ChnRules::analysisText(benzene, "C6 H6", 0.0, 0), "");
    for (std::uint8_t z : {1, 6, 7}) EXPECT_TRUE(ChnRules::filterAdmits(0, z));
    EXPECT_FALSE(ChnRules::filterAdmits(0, 16));
    // Filter 1 takes in sulfur but not oxygen, while filter 2 admits metals too.
    EXPECT_TRUE(ChnRules::filterAdmits(1, 16));
    EXPECT_FALSE(ChnRules::filterAdmits(1, 8));
    EXPECT_TRUE(ChnRules::filterAdmits(2, 26));
}

}  // namespace
