/*
 * Draws the vector input rows headless and checks their widths, step buttons and tooltips through
 * item rectangles and simulated mouse input. The drawing lambdas note screen positions while a
 * frame is built, and the tests read them once the frame is over. Where the mouse is used, a first
 * frame finds the positions, and the same lambda is passed on so that the fields are drawn again
 * while the input is handled.
 */
#include "ui/shell/VectorInputs.h"

#include "ImGuiTestContext.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using uitest::ImGuiTestContext;

// One window whose content starts at x = 8 and is 584 px wide.
constexpr float kWindowWidth = 600.0f;

struct Row {
    float start = 0;      // screen x where the row begins
    float end = 0;        // right edge of the last field
    float lastWidth = 0;  // width of the last field
    float available = 0;
};

TEST(VectorInputsTest, FieldsShareTheRowWidthAfterMarkersAndSpacing) {
    struct Case {
        const char* name;
        int components;
        float width;  // as passed; 0 or less is the available width
        bool clamped;
    };
    const Case cases[] = {
        {"three fields in 300 px", 3, 300.0f, false},
        {"two fields in 300 px", 2, 300.0f, false},
        {"width 0 takes the available width", 3, 0.0f, false},
        {"negative width takes the available width", 2, -5.0f, false},
        {"too narrow: 5 px each and the row overflows", 3, 20.0f, true},
    };
    ImGuiTestContext ui;
    for (const Case& c : cases) {
        Row row;
        double d[3] = {1, 2, 3};
        ui.frame([&] {
            ImGuiTestContext::inWindow("Vectors", ImVec2(0, 0), ImVec2(kWindowWidth, 300), [&] {
                // The start and the available width are read before the row is drawn, because
                // drawing it moves the cursor.
                row.start = ImGui::GetCursorScreenPos().x;
                row.available = ImGui::GetContentRegionAvail().x;
                if (c.components == 3)
                    inputVector3d("vec", d, c.width, "%.3f", 0, "", "", "");
                else
                    inputVector2d("vec", d, c.width, "%.3f", 0, "", "");
                // The item rectangle belongs to the item submitted last, so it has to be read
                // straight after the row, before anything else is drawn.
                row.end = ImGui::GetItemRectMax().x;
                row.lastWidth = ImGui::GetItemRectSize().x;
            });
        });
        const float spacing = ImGui::GetStyle().ItemSpacing.x;
        const float n = static_cast<float>(c.components);
        const float rowWidth = c.width > 0 ? c.width : row.available;
        if (c.clamped) {
            EXPECT_FLOAT_EQ(row.lastWidth, kSmallestVectorFieldWidth) << c.name;
            // With a width of 20, 3 px markers and ImGui's default spacing of 8, the fields would
            // get (20 - 9 - 16) / 3, which is negative. They take the smallest width instead, and
            // the row becomes 3 * (3 + 5) + 2 * 8 = 40 px long.
            EXPECT_FLOAT_EQ(row.end - row.start, n * (kAxisMarkerWidth + 5.0f) + (n - 1) * spacing) << c.name;
        } else {
            // ImGui floors item widths, so the row may end up to a pixel per field short.
            EXPECT_FLOAT_EQ(row.lastWidth, std::floor((rowWidth - n * 3.0f - (n - 1) * spacing) / n)) << c.name;
            // Three fields in 300 px get (300 - 9 - 16) / 3 = 91.67, floored to 91. The row is
            // then 3 * 91 + 9 + 16 = 298 px, inside the allowed range above 297 and up to 300.
            EXPECT_LE(row.end - row.start, rowWidth) << c.name;
            EXPECT_GT(row.end - row.start, rowWidth - n) << c.name;
        }
    }
}

TEST(VectorInputsTest, PlainRowReservesTwoMarkersAndEndsThreePixelsPastTheWidth) {
    ImGuiTestContext ui;
    Row row;
    double d[3] = {1, 2, 3};
    ui.frame([&] {
        ImGuiTestContext::inWindow("Plain", ImVec2(0, 0), ImVec2(kWindowWidth, 300), [&] {
            row.start = ImGui::GetCursorScreenPos().x;
            row.available = ImGui::GetContentRegionAvail().x;
            inputVector3dPlain("plain", d, "%.2f", 0);
            row.end = ImGui::GetItemRectMax().x;
        });
    });
    // With 584 px and a spacing of 8, two reserved markers give fields of (584 - 6 - 16) / 3 =
    // 187.3, floored to 187. Drawing three markers makes 9 + 561 + 16 = 586 px, between the two
    // bounds.
    EXPECT_LE(row.end - row.start, row.available + 3.0f);
    EXPECT_GT(row.end - row.start, row.available) << "past the width even after ImGui floors the three fields";
}

// Clicks the right end of the Y field, where a wide field has its "+" step button.
double clickYStep(float rowWidth) {
    ImGuiTestContext ui;
    double d[3] = {1, 2, 3};
    float yRight = 0, yMid = 0;
    auto body = [&] {
        ImGuiTestContext::inWindow("Steps", ImVec2(0, 0), ImVec2(kWindowWidth, 300), [&] {
            const float w = vectorFieldWidth(rowWidth, 3, ImGui::GetStyle().ItemSpacing.x);
            const ImVec2 p = ImGui::GetCursorScreenPos();
            // Two markers, two fields and one gap lead to the right edge of the Y field; 4 px back
            // lies inside it.
            yRight = p.x + 2 * 3.0f + 2 * w + ImGui::GetStyle().ItemSpacing.x - 4.0f;
            yMid = p.y + ImGui::GetFrameHeight() * 0.5f;
            inputVector3d("step", d, rowWidth, "%.3f", 0, "", "", "");
        });
    };
    ui.frame(body);
    ui.click(ImVec2(yRight, yMid), body);
    // The Y value starts at 2, so the result tells a step from a click that changed nothing.
    return d[1];
}

TEST(VectorInputsTest, StepButtonsOnlyWhenTheFieldHasRoomForTwoNumbers) {
    // The text is measured inside a frame because ImGui has no current font before the first one.
    const float probe = [] {
        ImGuiTestContext ui;
        float w = 0;
        ui.frame([&] { w = std::ceil(ImGui::CalcTextSize("-12.345").x); });
        return w;
    }();
    // No ImGui context is alive at this point, so the spacing comes from a default style instead
    // of ImGui::GetStyle.
    const float spacing = ImGuiStyle().ItemSpacing.x;
    // This is the field width formula turned round, with 9 px for three markers. At 7 px a
    // character the probe is 49 px, which gives fields of 118 px here and 98 px in the narrow row.
    const float wideRow = 3 * (2 * probe + 20) + 9 + 2 * spacing;
    const float narrowRow = 3 * (2 * probe) + 9 + 2 * spacing;  // fields exactly twice the probe: no steps
    EXPECT_NEAR(clickYStep(wideRow), 2.01, 1e-9) << "the + button adds the small step";
    EXPECT_DOUBLE_EQ(clickYStep(narrowRow), 2.0) << "no step button, the click lands in the text";
}

TEST(VectorInputsTest, ComponentTooltipsShowAfterTheDelayAndAnEmptyOneShowsNothing) {
    ImGuiTestContext ui;
    float f[2] = {0, 0};
    ImVec2 xCentre{}, yCentre{};
    auto body = [&] {
        ImGuiTestContext::inWindow("Tips", ImVec2(0, 0), ImVec2(kWindowWidth, 300), [&] {
            const float w = vectorFieldWidth(400, 2, ImGui::GetStyle().ItemSpacing.x);
            const ImVec2 p = ImGui::GetCursorScreenPos();
            // A quarter of the way into the field keeps the pointer over the text, away from the
            // right end where step buttons sit.
            xCentre = ImVec2(p.x + 3 + w * 0.25f, p.y + ImGui::GetFrameHeight() * 0.5f);
            yCentre = ImVec2(p.x + 6 + w + ImGui::GetStyle().ItemSpacing.x + w * 0.25f, xCentre.y);
            inputVector2f("tip", f, 400, "%.1f", 0, "Along a", "");
        });
    };
    ui.frame(body);
    ui.mouseMove(xCentre);
    ui.frames(0.5f, body, 0.05f);
    EXPECT_TRUE(ImGuiTestContext::tooltipShown());
    // The pointer goes straight from a field whose tip is showing to one with an empty tip, so
    // this also shows that the first tip disappears.
    ui.mouseMove(yCentre);
    ui.frames(0.5f, body, 0.05f);
    EXPECT_FALSE(ImGuiTestContext::tooltipShown());
}

}  // namespace
