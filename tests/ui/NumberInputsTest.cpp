/*
 * Checks how number fields read typed text and how they show a value that does not fit. The first
 * test calls the parser readTypedNumber() directly, and the others draw real fields in an ImGui
 * test context and then type, hover or click. Fields are drawn from a `body` lambda that runs once
 * per frame and also reports item positions and ids back to the test, so at least one frame has to
 * pass before the mouse can be aimed. Two tests use the program's own fonts and scale, and skip
 * when those cannot be loaded.
 */
#include "ImGuiTestContext.h"
#include "ProgramLook.h"

#include "ui/inspector/PropertyRow.h"
#include "ui/shell/NumberInputs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

TEST(NumberInputsTest, TheTypedTextIsTheNumber) {
    struct Case {
        const char* text;
        const char* format;
        bool ok;
        double value;  // meaningful when ok
    };
    // A sign must touch its digits, so "+ 2" is refused, while spaces around the number are
    // accepted. "*3" and "/2" are not read as sums on the old value, a decimal comma is refused
    // whatever the locale, and so is "inf". Text after the number is allowed where it is the unit
    // of the format, with "%%" standing for a typed "%".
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
        // -7 is no result in the table, so finding it afterwards proves that a refused text wrote
        // nothing.
        double d = -7.0;
        EXPECT_EQ(readTypedNumber(c.text, c.format, ImGuiDataType_Double, 0, &d), c.ok);
        EXPECT_DOUBLE_EQ(d, c.ok ? c.value : -7.0) << "a refused text leaves the value";
        float f = -7.0f;
        EXPECT_EQ(readTypedNumber(c.text, c.format, ImGuiDataType_Float, 0, &f), c.ok);
        EXPECT_FLOAT_EQ(f, c.ok ? static_cast<float>(c.value) : -7.0f);
    }
    float f = 0.0f;
    // A float ends near 3.4e38, so this number is refused and not stored as infinity, though a
    // double could hold it.
    EXPECT_FALSE(readTypedNumber("1e39", "%g", ImGuiDataType_Float, 0, &f)) << "beyond single precision";

    struct IntCase {
        const char* text;
        ImGuiDataType type;
        ImGuiInputTextFlags flags;
        bool ok;
        std::int64_t value;
    };
    // Numbers outside the type are refused and not wrapped: 256 would become 0 in a U8, and -1
    // would become 4294967295 in a U32. With the hexadecimal flag the digits are read in base 16,
    // even though the format passed is "%d", and a sign is refused.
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
        // Eight bytes are enough for each type in the table. The value is copied out with memcpy,
        // as reading the bytes through a pointer to another type would be undefined.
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
    // The refused texts would show if they were taken as sums: -2 * 3 gives -6 and -2 / 2 gives
    // -1, but the field keeps -2.
    const Case cases[] = {{"+2", 2.0f}, {"-2", -2.0f}, {"*3", -2.0f}, {"/2", -2.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        uitest::ImGuiTestContext ui;
        float charge = -2.0f;
        const float step = 1.0f, fast = 5.0f;
        auto body = [&] {
            uitest::ImGuiTestContext::inWindow("form", ImVec2(0, 0), ImVec2(400, 100), [&] {
                // Focus is asked for only when the window first appears. Asked for in each frame,
                // it would start the editing over while the text is being typed.
                if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
                inputScalar("###totalCharge", ImGuiDataType_Float, &charge, &step, &fast, "%+.1f");
            });
        };
        // Focus asked for in one frame takes effect in a later one, and the assertion below makes
        // sure that the field is being edited before anything is typed.
        for (int i = 0; i < 3; ++i) ui.frame(body);
        ASSERT_TRUE(ImGui::GetIO().WantTextInput);
        // The whole text is selected on focus, so typing replaces it.
        for (const char* p = c.typed; *p != '\0'; ++p) ui.typeText(std::string(1, *p).c_str(), body);
        ui.frame(body);
        // No Enter is sent, so the value has to follow the text while the field is still active.
        EXPECT_FLOAT_EQ(charge, c.expected);
    }
}

// Too narrow a field shows its number rounded to fewer decimals, the whole value in a
// tooltip; a field wide enough shows it as formatted.
TEST(NumberInputsTest, ANumberTooWideForItsFieldIsRoundedNotCut) {
    // One width on each side of the room that "-0.2034" needs. The 100 in the check below only
    // tells the two cases apart and is no limit of the field.
    for (const float width : {40.0f, 300.0f}) {
        SCOPED_TRACE(width);
        uitest::ImGuiTestContext ui;
        double value = -0.2034;
        ImVec2 centre;
        auto body = [&] {
            uitest::ImGuiTestContext::inWindow("form", ImVec2(0, 0), ImVec2(400, 100), [&] {
                ImGui::SetNextItemWidth(width);
                inputScalar("##component", ImGuiDataType_Double, &value, nullptr, nullptr, "%.4f");
                // GetItemRectMin() and GetItemRectMax() describe the last item drawn, so they have
                // to be read right after the field and within the frame.
                centre = ImVec2((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) * 0.5f,
                                (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) * 0.5f);
            });
        };
        ui.frame(body);
        ui.mouseMove(centre);
        // Frames run for 0.2 s with the mouse at rest, so that a tooltip with a delay has time to
        // appear.
        ui.frames(0.2f, body);
        EXPECT_EQ(uitest::ImGuiTestContext::tooltipShown(), width < 100.0f);
        EXPECT_DOUBLE_EQ(value, -0.2034) << "only what is shown is rounded";
    }
}

// The Inspector's value rows at 100, 125 and 150 % in the default left tile of a 1280 and
// a 1920 pixel wide window, after the atom page's widest label: a number field with - and
// + buttons shows its whole number (none rounded away, no tooltip needed), and + still
// steps it.
TEST(NumberInputsTest, AStepFieldInAnInspectorRowShowsItsWholeNumberAtEveryScale) {
    struct Field {
        const char* label;
        const char* id;
        const char* format;
        float value, step;
        bool checkbox;  // an atom property's row: its switch before the field
    };
    const Field fields[] = {
        {"Radius", "###radius", "%.2f \xc3\x85", 0.43f, 0.01f, false},
        {"SOF", "###SOF", "%.3f", 1.0f, 0.001f, true},
        {"Charge", "###charge", "%.3f", -0.047f, 0.001f, true},
        {"Thickness", "###thickness", "%.2f \xc3\x85", 12.25f, 0.01f, false},
    };
    for (const float scale : {1.0f, 1.25f, 1.5f}) {
        for (const float tile : {270.0f, 415.0f}) {
            for (const Field& field : fields) {
                SCOPED_TRACE(testing::Message() << field.label << " at " << scale << " in " << tile << " px");
                // Each of the 24 combinations of scale, tile width and field gets a context of its
                // own, so no focus, layout or changed value carries over.
                uitest::ImGuiTestContext ui;
                if (!uitest::useProgramLook(scale)) GTEST_SKIP() << "the program's fonts are not staged";
                ValuePropertyRow<float> row(field.label, field.id, nullptr, nullptr, nullptr, nullptr, "", "", true,
                                            true, false);
                float value = field.value;
                ImGuiID fieldId = 0, plusId = 0;
                float top = 0.0f;
                // The atom page's widest label before it, which moves every value column.
                ValuePropertyRow<float> widest("Hybridization", "objHybridization", nullptr, nullptr, nullptr, nullptr,
                                               "", "", true, true, false);
                auto body = [&] {
                    uitest::ImGuiTestContext::inWindow("Inspector", ImVec2(0, 0), ImVec2(tile, 400), [&] {
                        beginValueRow(widest);
                        bool on = true;
                        ImGui::Checkbox("##hybridization", &on);
                        drawValueRowEnd(widest, [] {});
                        // The row under test starts here, below the widest label's row. lineY()
                        // measures from this point.
                        top = ImGui::GetCursorScreenPos().y;
                        beginValueRow(row);
                        if (field.checkbox) {
                            bool present = true;
                            ImGui::Checkbox("##has", &present);
                            ImGui::SameLine();
                            // The field gets what is left after the checkbox, less the column for
                            // the button at the end of the row, which would otherwise be pushed
                            // out of the tile.
                            ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - rowButtonColumnWidth(kUndoGlyph));
                        }
                        inputFloat(field.id, &value, field.step, 0.1f, field.format);
                        drawValueRowEnd(row, [] {});
                        // ImGui draws a field with step buttons as an unnamed text box and buttons
                        // "-" and "+" under the pushed label. Repeating that here gives the same
                        // ids, and it has to happen inside the window, whose own id goes into the
                        // hash.
                        ImGui::PushID(field.id);
                        fieldId = ImGui::GetID("");
                        plusId = ImGui::GetID("+");
                        ImGui::PopID();
                    });
                };
                for (int i = 0; i < 3; ++i) ui.frame(body);
                // The row's lines: label, field and buttons side by side, or each on its own.
                const auto lineY = [&](int k) {
                    return top + (static_cast<float>(k) + 0.5f) * ImGui::GetFrameHeight() +
                           static_cast<float>(k) * ImGui::GetStyle().ItemSpacing.y;
                };
                const auto find = [&](ImGuiID id, float& y) {
                    // Whether the parts share a line depends on scale and tile width, so up to
                    // three lines are searched for the id. A span whose first value exceeds its
                    // second means not found, and {0, -1} passes that on to the assertions.
                    for (int k = 0; k < 3; ++k) {
                        y = lineY(k);
                        const auto span = uitest::hoveredSpan(ui, body, id, y, tile);
                        if (span.first <= span.second) return span;
                    }
                    return std::pair<float, float>{0.0f, -1.0f};
                };
                float fieldY = 0.0f;
                const auto [left, right] = find(fieldId, fieldY);
                ASSERT_LE(left, right) << "the field is drawn";
                char whole[64];
                std::snprintf(whole, sizeof whole, field.format, static_cast<double>(field.value));
                // Both ends of the span are hovered pixels, hence the + 1. The field has to hold
                // the formatted text plus the padding on its left and right.
                EXPECT_GE(right - left + 1.0f, ImGui::CalcTextSize(whole).x + 2.0f * ImGui::GetStyle().FramePadding.x)
                    << "the field holds \"" << whole << "\"";
                ui.mouseMove(ImVec2(0.5f * (left + right), fieldY));
                ui.frame(body);
                EXPECT_FALSE(uitest::ImGuiTestContext::tooltipShown()) << "nothing rounded away";

                float plusY = 0.0f;
                const auto plus = find(plusId, plusY);
                ASSERT_LE(plus.first, plus.second) << "the + button is drawn";
                EXPECT_LE(plus.second, tile) << "inside the tile";
                // A plain click adds the normal step and not the fast one of 0.1: the radius goes
                // from 0.43 to 0.44.
                ui.click(ImVec2(0.5f * (plus.first + plus.second), plusY), body);
                EXPECT_NEAR(value, field.value + field.step, 1e-6f);
            }
        }
    }
}

// A read-only number in a cell too narrow for its five digits is shown with fewer, rounded,
// and whole in its tooltip; a wide enough cell shows all five.
TEST(NumberInputsTest, AReadOnlyNumberIsRoundedToItsCellNotCut) {
    for (const float scale : {1.0f, 1.5f}) {
        for (const float width : {44.0f, 200.0f}) {
            SCOPED_TRACE(testing::Message() << width << " px at " << scale);
            uitest::ImGuiTestContext ui;
            // The fonts are set up after the context is made and before the first frame, since the
            // widths measured below depend on them.
            if (!uitest::useProgramLook(scale)) GTEST_SKIP() << "the program's fonts are not staged";
            std::string fitted;
            ImVec2 centre;
            auto body = [&] {
                uitest::ImGuiTestContext::inWindow("cell", ImVec2(0, 0), ImVec2(300, 100), [&] {
                    // Worked out inside the frame, where the current font and style apply, with
                    // the field's width less the padding on both sides. The same room is checked
                    // again below.
                    fitted = significantToFit(-4.59373, 5, width - 2.0f * ImGui::GetStyle().FramePadding.x);
                    ImGui::SetNextItemWidth(width);
                    readOnlyNumberField("##m00", -4.59373, 5);
                    centre = ImVec2((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) * 0.5f,
                                    (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) * 0.5f);
                });
            };
            ui.frame(body);
            ui.mouseMove(centre);
            ui.frames(0.1f, body);
            const bool wide = width > 100.0f;
            EXPECT_LE(ImGui::CalcTextSize(fitted.c_str()).x, width - 2.0f * ImGui::GetStyle().FramePadding.x);
            if (wide) {
                EXPECT_EQ(fitted, "-4.5937");
            }
            // Five digits give -4.5937, which is 0.00003 off. In the narrow cell 0.5 still allows
            // "-4.6" or even "-5", but not "-4", which is 0.59 off and is what cutting the text
            // would leave.
            EXPECT_NEAR(std::stod(fitted), -4.59373, wide ? 1e-4 : 0.5) << "rounded: " << fitted;
            EXPECT_EQ(uitest::ImGuiTestContext::tooltipShown(), !wide) << "the whole number when rounded";
        }
    }
}
