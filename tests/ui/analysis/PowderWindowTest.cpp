/*
 * Checks the plotting rules and the powder pattern calculation that feeds such a plot. The plot
 * cases cover tick spacing, labels, zooming and the thinning of long curves, first on bare arrays
 * and then on the vertices ImGui really draws. The powder cases repair bad parameters, compute a
 * rock salt pattern from a cell built here and write its profile as text.
 */
#include "../ImGuiTestContext.h"

#include "ui/analysis/PlotWidget.h"
#include "ui/analysis/PowderPatternWindow.h"

#include "scene/reference/UnitCell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace {

TEST(PlotRulesTest, TicksEveryFiveToTenPercent) {
    // For 0 to 90 the step must lie between 4.5 and 9, which 5 satisfies; the other ranges add
    // negative, tiny and very large spans.
    const std::pair<double, double> ranges[] = {{0, 90}, {-15, 110}, {0, 1}, {0.001, 0.0013}, {3, 7}, {-1e6, 2e6}, {0, 100}, {12, 13.7}};
    for (const auto& [low, high] : ranges) {
        const double step = PlotRules::tickStep(low, high);
        // The small slack absorbs rounding when a step sits exactly on a limit, as 5 and 10 do for
        // 0 to 100.
        EXPECT_GE(step, 0.05 * (high - low) * (1 - 1e-9)) << low << " " << high;
        EXPECT_LE(step, 0.10 * (high - low) * (1 + 1e-9)) << low << " " << high;
        const std::vector<double> t = PlotRules::ticks(low, high);
        ASSERT_FALSE(t.empty());
        EXPECT_GE(t.front(), low - 1e-9 * step);
        EXPECT_LE(t.back(), high + 1e-9 * step);
        // The first tick lies less than a step above the lower end, so none is left out at the
        // start.
        EXPECT_LT(t.front() - low, step);
    }
    // An empty or infinite range has no usable step and yields zero.
    EXPECT_EQ(PlotRules::tickStep(1, 1), 0.0);
    EXPECT_EQ(PlotRules::tickStep(0, INFINITY), 0.0);
    EXPECT_EQ(PlotRules::tickLabel(45, 5), "45");
    EXPECT_EQ(PlotRules::tickLabel(0.25, 0.25), "0.25");
    EXPECT_EQ(PlotRules::tickLabel(2.5, 2.5), "2.5");
    // A tick that misses zero through rounding must not be labelled "-0.0".
    EXPECT_EQ(PlotRules::tickLabel(-1e-12, 0.1), "0.0");
    double low = 0, high = 10;
    // Both ends move towards the fixed point 5 by the factor: 5 - 5 × 0.5 = 2.5 and 5 + 5 × 0.5 =
    // 7.5.
    PlotRules::zoom(low, high, 5, 0.5);
    EXPECT_DOUBLE_EQ(low, 2.5);
    EXPECT_DOUBLE_EQ(high, 7.5);
}

// The overview of a long pattern: fifty points to a pixel column, a peak one point wide.
TEST(PlotRulesTest, ThinningKeepsEveryColumnsHighestAndLowestPoint) {
    constexpr std::size_t n = 36001;
    constexpr float columns = 700.0f;
    std::vector<float> x(n), y(n);
    for (std::size_t i = 0; i < n; ++i) {
        // x is already in pixels and ends at exactly 700, so the points touch 701 columns. That is
        // the columns + 1 in the limit below, which allows four points for each.
        x[i] = float(i) * columns / float(n - 1);
        y[i] = 10.0f + 5.0f * std::sin(float(i) * 0.37f);
    }
    y[12345] = 100.0f;  // the strongest peak
    y[23456] = -40.0f;  // and a dip
    const std::vector<std::size_t> kept = PlotRules::columnExtremes(x, y);
    EXPECT_LE(kept.size(), std::size_t(columns + 1) * 4);
    EXPECT_GT(kept.size(), std::size_t(columns));
    float high = -1e9f, low = 1e9f;
    for (std::size_t k = 0; k < kept.size(); ++k) {
        high = std::max(high, y[kept[k]]);
        low = std::min(low, y[kept[k]]);
        if (k > 0) {
            // Strictly rising indices also mean that a point serving twice, say as first and
            // highest of its column, is kept once.
            EXPECT_LT(kept[k - 1], kept[k]) << "in their order";
        }
    }
    EXPECT_EQ(high, 100.0f);
    EXPECT_EQ(low, -40.0f);
    EXPECT_EQ(kept.front(), 0u);
    EXPECT_EQ(kept.back(), n - 1) << "the line reaches the last point";
    EXPECT_TRUE(PlotRules::columnExtremes({}, {}).empty());
}

// The overview of a 36,001-point pattern (0 to 90° in steps of 0.0025°) draws its
// strongest peak as high as the same peak drawn from its three points alone.
TEST(PlotRulesTest, TheOverviewOfALongPatternDrawsItsStrongestPeakAtItsHeight) {
    uitest::ImGuiTestContext ui;
    const ImVec4 line = ImGui::GetStyle().Colors[ImGuiCol_PlotLines];
    // The alpha bits are masked off because antialiasing varies the alpha of a line's vertices but
    // not their colour.
    const ImU32 lineRgb = ImGui::GetColorU32(ImVec4(line.x, line.y, line.z, 1.0f)) & ~IM_COL32_A_MASK;
    // The highest point of the profile as drawn, in pixels from the top.
    const auto topOfLine = [&](const std::vector<float>& x, const std::vector<float>& y) {
        PlotWidget plot;
        plot.xMin = 0.0, plot.xMax = 90.0, plot.yMin = -15.0, plot.yMax = 110.0;
        PlotData data;
        // PlotData holds pointers, so both vectors must outlive the frame; it is drawn inside this
        // lambda, while even temporaries passed as arguments still exist.
        data.lineX = &x;
        data.lineY = &y;
        ui.frame([&] {
            uitest::ImGuiTestContext::inWindow("plot", ImVec2(0, 0), ImVec2(800, 400),
                                               [&] { plot.draw("##pattern", 780.0f, 380.0f, data); });
        });
        // Screen y grows downwards, so the smallest y is the highest point. If no line vertex is
        // found, FLT_MAX remains and the assertion on the lone peak fails.
        float top = FLT_MAX;
        const ImGuiWindow* window = ImGui::FindWindowByName("plot");
        // Vertices with zero alpha are the faded outer edge of the line and are passed over.
        for (const ImDrawVert& v : window->DrawList->VtxBuffer)
            if ((v.col & ~IM_COL32_A_MASK) == lineRgb && (v.col & IM_COL32_A_MASK) != 0) top = std::min(top, v.pos.y);
        return top;
    };
    constexpr std::size_t n = 36001, peak = 18001;
    std::vector<float> x(n), y(n);
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = 0.0025f * float(i);
        y[i] = 1.0f + 0.5f * std::sin(float(i) * 0.37f);
    }
    y[peak] = 100.0f;
    const float whole = topOfLine(x, y);
    // Three neighbours are too few to need thinning, so this height is the reference for the full
    // curve.
    const float alone = topOfLine({x[peak - 1], x[peak], x[peak + 1]}, {y[peak - 1], y[peak], y[peak + 1]});
    ASSERT_LT(alone, 200.0f) << "the peak is drawn in the upper half";
    EXPECT_NEAR(whole, alone, 1.0f);
}

TEST(PowderWindowTest, ValidationRepairsInput) {
    ImGuiLayerPXRD::Parameters p;
    p.twoThetaMin = 50;
    p.twoThetaMax = 40;
    p.wavelength = 0.1;
    p.twoThetaStep = 0;
    p.fwhm = 20;
    ImGuiLayerPXRD::validate(p);
    // A minimum above the maximum falls back to 0 and the maximum of 40 is kept; the other fields
    // move to their nearest limit.
    EXPECT_EQ(p.twoThetaMin, 0.0);
    EXPECT_EQ(p.twoThetaMax, 40.0);
    EXPECT_EQ(p.wavelength, 0.3);
    EXPECT_EQ(p.twoThetaStep, 0.001);
    EXPECT_EQ(p.fwhm, 10.0f);
    // NaN compares false with everything, so limiting alone would let it through; it needs a
    // fallback value, whereas infinity can simply be cut to 180.
    p.twoThetaMin = NAN;
    p.twoThetaMax = INFINITY;
    p.wavelength = NAN;
    ImGuiLayerPXRD::validate(p);
    EXPECT_EQ(p.twoThetaMin, 0.0);
    EXPECT_EQ(p.twoThetaMax, 180.0);
    EXPECT_EQ(p.wavelength, 1.5405929);
}

// Builds a cubic cell of edge a holding four sodium and four chlorine atoms.
ImGuiLayerPXRD::Input rockSalt(double a) {
    ImGuiLayerPXRD::Input input;
    input.cell = std::make_shared<Scene::UnitCellContext>(22500, a, a, a, 90, 90, 90);
    // Fractional coordinates: the first four sites form one face-centred set, the last four the
    // same set shifted by half an edge. The n < 4 below relies on this order, and each atom's
    // coefficients share its index.
    const double sites[8][3] = {{0, 0, 0}, {0, .5, .5}, {.5, 0, .5}, {.5, .5, 0}, {.5, .5, .5}, {.5, 0, 0}, {0, .5, 0}, {0, 0, .5}};
    for (int n = 0; n < 8; ++n) {
        input.atoms.push_back({sites[n][0], sites[n][1], sites[n][2], 1.0});
        input.coefficients.push_back(lookupFormFactor(n < 4 ? 11 : 17, 0));
    }
    return input;
}

TEST(PowderWindowTest, RockSaltGivesItsNineFamiliesAndAProfileText) {
    const ImGuiLayerPXRD::Output out = ImGuiLayerPXRD::compute(rockSalt(5.6402), nullptr);
    ASSERT_TRUE(out.ok);
    // In a face-centred lattice h, k and l are all even or all odd, so h² + k² + l² takes the
    // values 3, 4, 8, 11, 12, 16, 19, 20 and 24 before 90°, nine families in all. The second,
    // (200), is the strongest and is scaled to 100.
    ASSERT_EQ(out.pattern.mergedReflections.size(), 9u);
    EXPECT_EQ(out.pattern.mergedReflections[1].h, 2);
    EXPECT_NEAR(out.pattern.mergedReflections[1].intensity, 100.0, 1e-9);
    EXPECT_EQ(out.pattern.gridTwoTheta.size(), 1801u);  // 0 to 90 by 0.05
    const std::string tsv = ImGuiLayerPXRD::profileText(out.pattern, false);
    EXPECT_EQ(tsv.substr(0, tsv.find('\n')), "2theta\tintensity");
    // One header line and 1801 points, each ended by a newline, the last included.
    EXPECT_EQ(std::count(tsv.begin(), tsv.end(), '\n'), 1802);
    EXPECT_EQ(ImGuiLayerPXRD::profileText(out.pattern, true).substr(0, 17), "2theta,intensity\n");
    // An axis under 1 Å: no reflections, an all-zero diffractogram, no failure.
    const ImGuiLayerPXRD::Output tiny = ImGuiLayerPXRD::compute(rockSalt(0.9), nullptr);
    EXPECT_TRUE(tiny.ok);
    EXPECT_TRUE(tiny.pattern.mergedReflections.empty());
    EXPECT_TRUE(std::all_of(tiny.pattern.profile.begin(), tiny.pattern.profile.end(), [](float v) { return v == 0.0f; }));
}

}  // namespace
