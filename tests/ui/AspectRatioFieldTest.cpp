/*
 * Exercises the aspect ratio field at two levels: the text conversions through plain tables, and
 * the widget through simulated mouse and keyboard input. FieldFrames holds the ratio and an ImGui
 * test context; its type() replays a click, select-all, typing and Enter over several frames and
 * reports whether the widget signalled a change in one of them.
 */
#include "ui/shell/AspectRatioField.h"

#include "ImGuiTestContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using uitest::ImGuiTestContext;

TEST(AspectRatioFieldTest, RatiosShowAsSmallFractionsOrThreeDecimals) {
    struct Case {
        const char* name;
        float ratio;
        const char* text;
    };
    // 22/7 is 3.14286, about 0.0013 away from pi, and is refused, while 0.9995 is 0.0005 away from
    // 1 and accepted. An absolute tolerance has to lie between the two.
    const Case cases[] = {
        {"16/9", 16.0f / 9.0f, "16:9"},
        {"4/3", 4.0f / 3.0f, "4:3"},
        {"21/9 in lowest terms", 21.0f / 9.0f, "7:3"},
        {"1.6", 1.6f, "8:5"},
        {"2.35", 2.35f, "47:20"},
        {"a whole number", 1.0f, "1"},
        {"just below 1, within tolerance of the upper bound", 0.9995f, "1"},
        {"0.5", 0.5f, "1:2"},
        {"negative", -1.25f, "-5:4"},
        {"no fraction up to 20", 2.39f, "2.390"},
        {"pi: 22/7 is too far", std::numbers::pi_v<float>, "3.142"},
    };
    for (const Case& c : cases) EXPECT_EQ(aspectRatioText(c.ratio), c.text) << c.name;
}

TEST(AspectRatioFieldTest, TypedRatiosAreReadAsFractionsOrNumbers) {
    struct Case {
        const char* name;
        const char* text;
        std::optional<float> value;
    };
    // 1e39 is above the largest float, about 3.4e38. In "1e38:1e-38" both parts can be held by a
    // float, but their quotient of 1e76 cannot, so the result needs its own range check.
    const Case cases[] = {
        {"colon", "16:9", 16.0f / 9.0f},
        {"slash", "16/9", 16.0f / 9.0f},
        {"decimal", "1.7778", 1.7778f},
        {"a lone dot reads as zero", ".", 0.0f},
        {"a lone dot as numerator", ".:4", 0.0f},
        {"empty", "", std::nullopt},
        {"empty denominator", "16:", std::nullopt},
        {"empty numerator", ":9", std::nullopt},
        {"zero denominator", "16:0", std::nullopt},
        {"not a number", "abc", std::nullopt},
        {"trailing garbage", "1.5x", std::nullopt},
        {"beyond a float", "1e39", std::nullopt},
        {"infinite denominator", "1:inf", std::nullopt},
        {"quotient beyond a float", "1e38:1e-38", std::nullopt},
        {"second separator belongs to the denominator", "1:2:3", std::nullopt},
    };
    // The optionals are compared exactly, so "16:9" has to give the very float that 16.0f / 9.0f
    // gives.
    for (const Case& c : cases) EXPECT_EQ(parseAspectRatio(c.text), c.value) << c.name;
}

// A field in a window; typing replaces its whole text and presses Enter.
class FieldFrames {
public:
    explicit FieldFrames(float ratio) : ratio_(ratio) {}
    bool type(const char* text) {
        // The flag is cleared per call and then latched, since only one of the frames may report
        // the change.
        changed_ = false;
        auto body = [this] {
            ImGuiTestContext::inWindow("View", ImVec2(0, 0), ImVec2(300, 100), [this] {
                // Read before the field is drawn, because drawing moves the cursor on. The offsets
                // then lead from the field's top left corner into it.
                centre_ = ImGui::GetCursorScreenPos();
                centre_.x += 20.0f;
                centre_.y += ImGui::GetFrameHeight() * 0.5f;
                if (aspectRatioField("###aspect", ratio_)) changed_ = true;
            });
        };
        // This frame fills centre_, which the click needs; before it the point is still (0, 0).
        ui_.frame(body);
        ui_.click(centre_, body);
        ui_.modifiers(true);
        ui_.pressKey(ImGuiKey_A, body);  // select all
        ui_.modifiers(false);
        ui_.typeText(text, body);
        ui_.pressKey(ImGuiKey_Enter, body);
        ui_.frame(body);
        return changed_;
    }
    float ratio() const { return ratio_; }

private:
    ImGuiTestContext ui_;
    float ratio_;
    bool changed_ = false;
    ImVec2 centre_{};
};

TEST(AspectRatioFieldTest, EnterStoresANewValueAndRejectsBadText) {
    struct Case {
        const char* name;
        float stored;
        const char* typed;
        bool changed;
        float after;
    };
    const Case cases[] = {
        {"a fraction", 1.0f, "16:9", true, 16.0f / 9.0f},
        {"a slash fraction", 1.0f, "16/9", true, 16.0f / 9.0f},
        {"a decimal", 1.0f, "1.7778", true, 1.7778f},
        {"the same value is no change", 1.5f, "3/2", false, 1.5f},
        {"bad text keeps the stored value", 1.5f, "16:0", false, 1.5f},
        {"letters keep the stored value", 1.5f, "abc", false, 1.5f},
    };
    for (const Case& c : cases) {
        FieldFrames field(c.stored);
        EXPECT_EQ(field.type(c.typed), c.changed) << c.name;
        EXPECT_FLOAT_EQ(field.ratio(), c.after) << c.name;
    }
}

}  // namespace
