#include "ImGuiTestContext.h"

#include "ui/shell/NumberInputs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

TEST(NumberInputsTest, TheTypedTextIsTheNumber) {
    struct Case {
        const char* text;
        const char* format;
        bool ok;
        double value;  // meaningful when ok
    };
    const Case cases[] = {
        {"+2", "%+.1f", true, 2.0},
        {"-2", "%+.1f", true, -2.0},
        {"*3", "%.3f", false, 0},
        {"/2", "%.3f", false, 0},
        {"+ 2", "%.3f", false, 0},
        {"  1.5 ", "%.3f", true, 1.5},
        {"1.25 \xc3\x85", "%.2f \xc3\x85", true, 1.25},      // the unit of the format may stay
        {"1.54060 \xc3\x85", "%g \xc3\x85", true, 1.5406},
        {"90\xc2\xb0", "%g\xc2\xb0", true, 90.0},
        {"12 %", "%.0f %%", true, 12.0},
        {"1e-3", "%g", true, 1e-3},
        {"1,5", "%.3f", false, 0},
        {"", "%.3f", false, 0},
        {"-", "%.3f", false, 0},
        {"2 3", "%.3f", false, 0},
        {"inf", "%.3f", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        double d = -7.0;
        EXPECT_EQ(readTypedNumber(c.text, c.format, ImGuiDataType_Double, 0, &d), c.ok);
        EXPECT_DOUBLE_EQ(d, c.ok ? c.value : -7.0) << "a refused text leaves the value";
        float f = -7.0f;
        EXPECT_EQ(readTypedNumber(c.text, c.format, ImGuiDataType_Float, 0, &f), c.ok);
        EXPECT_FLOAT_EQ(f, c.ok ? static_cast<float>(c.value) : -7.0f);
    }
    float f = 0.0f;
    EXPECT_FALSE(readTypedNumber("1e39", "%g", ImGuiDataType_Float, 0, &f)) << "beyond single precision";

    struct IntCase {
        const char* text;
        ImGuiDataType type;
        ImGuiInputTextFlags flags;
        bool ok;
        std::int64_t value;
    };
    const IntCase ints[] = {
        {"+7", ImGuiDataType_S32, 0, true, 7},
        {"-7", ImGuiDataType_S32, 0, true, -7},
        {"*7", ImGuiDataType_S32, 0, false, 0},
        {"2.5", ImGuiDataType_S32, 0, false, 0},
        {"256", ImGuiDataType_U8, 0, false, 0},
        {"-1", ImGuiDataType_U32, 0, false, 0},
        {"255", ImGuiDataType_U8, 0, true, 255},
        {"00FF00FF", ImGuiDataType_U32, ImGuiInputTextFlags_CharsHexadecimal, true, 0x00FF00FF},
        {"+FF", ImGuiDataType_U32, ImGuiInputTextFlags_CharsHexadecimal, false, 0},
    };
    for (const IntCase& c : ints) {
        SCOPED_TRACE(c.text);
        unsigned char storage[8] = {};
        EXPECT_EQ(readTypedNumber(c.text, "%d", c.type, c.flags, storage), c.ok);
        if (!c.ok) continue;
        std::int64_t read = 0;
        switch (c.type) {
        case ImGuiDataType_S32: { std::int32_t v; std::memcpy(&v, storage, 4); read = v; break; }
        case ImGuiDataType_U32: { std::uint32_t v; std::memcpy(&v, storage, 4); read = v; break; }
        case ImGuiDataType_U8: read = storage[0]; break;
        default: break;
        }
        EXPECT_EQ(read, c.value);
    }
}

// What a user does: a field that shows a signed value, "+2" typed over "-2.0".
TEST(NumberInputsTest, AFieldHoldingMinusTwoTakesPlusTwoAsTwo) {
    struct Case {
        const char* typed;
        float expected;
    };
    const Case cases[] = {{"+2", 2.0f}, {"-2", -2.0f}, {"*3", -2.0f}, {"/2", -2.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        uitest::ImGuiTestContext ui;
        float charge = -2.0f;
        const float step = 1.0f, fast = 5.0f;
        auto body = [&] {
            uitest::ImGuiTestContext::inWindow("form", ImVec2(0, 0), ImVec2(400, 100), [&] {
                if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
                inputScalar("###totalCharge", ImGuiDataType_Float, &charge, &step, &fast, "%+.1f");
            });
        };
        for (int i = 0; i < 3; ++i) ui.frame(body);
        ASSERT_TRUE(ImGui::GetIO().WantTextInput);
        // The whole text is selected on focus, so typing replaces it.
        for (const char* p = c.typed; *p != '\0'; ++p) ui.typeText(std::string(1, *p).c_str(), body);
        ui.frame(body);
        EXPECT_FLOAT_EQ(charge, c.expected);
    }
}

// Too narrow a field shows its number rounded to fewer decimals, the whole value in a
// tooltip; a field wide enough shows it as formatted.
TEST(NumberInputsTest, ANumberTooWideForItsFieldIsRoundedNotCut) {
    for (const float width : {40.0f, 300.0f}) {
        SCOPED_TRACE(width);
        uitest::ImGuiTestContext ui;
        double value = -0.2034;
        ImVec2 centre;
        auto body = [&] {
            uitest::ImGuiTestContext::inWindow("form", ImVec2(0, 0), ImVec2(400, 100), [&] {
                ImGui::SetNextItemWidth(width);
                inputScalar("##component", ImGuiDataType_Double, &value, nullptr, nullptr, "%.4f");
                centre = ImVec2((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) * 0.5f,
                                (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) * 0.5f);
            });
        };
        ui.frame(body);
        ui.mouseMove(centre);
        ui.frames(0.2f, body);
        EXPECT_EQ(uitest::ImGuiTestContext::tooltipShown(), width < 100.0f);
        EXPECT_DOUBLE_EQ(value, -0.2034) << "only what is shown is rounded";
    }
}
