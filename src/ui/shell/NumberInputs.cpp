/*
 * Provides number fields for ImGui that parse typed text with the program's own number readers and
 * shorten what does not fit. inputScalar is the core: it formats the value, lets ImGui edit the
 * text, and has readTypedNumber store the result, with optional step buttons beside or below the
 * field. The float, double, int and multi-component variants all pass through it. Text that cannot
 * be read leaves the value as it was. Shortening changes only the displayed text, and a tooltip
 * then shows the longer form.
 */
#include "ui/shell/NumberInputs.h"

#include "scene/text/NumberParsing.h"
#include "scene/text/TextHelpers.h"

#include <imgui_internal.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace {

// The literal text of a printf format before and after its one conversion, "%%" read as "%".
struct FormatText {
    std::string prefix;
    std::string suffix;
};

// "%.3f nm" gives an empty prefix and the suffix " nm"; "x: %d%%" gives "x: " and "%". A null
// format gives two empty texts.
FormatText formatText(const char* format) {
    FormatText text;
    if (format == nullptr) return text;
    std::string* into = &text.prefix;
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            *into += *p;
            continue;
        }
        if (p[1] == '%') {
            *into += '%';
            ++p;
            continue;
        }
        // Flags, width, precision and length up to the conversion letter.
        ++p;
        while (*p != '\0' && std::strchr("diouxXeEfFgGaAcsp", *p) == nullptr) ++p;
        // The format ended inside a conversion; what was collected so far is returned.
        if (*p == '\0') break;
        // Literal text from here on belongs after the number.
        into = &text.suffix;
    }
    return text;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isWhitespace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isWhitespace(text.back())) text.remove_suffix(1);
    return text;
}

// The unit is optional when typing: with the format "%.1f nm", both "12.5 nm" and "12.5" become
// "12.5". Both sides are trimmed before they are compared, so missing spaces do no harm.
std::string_view withoutFormatText(std::string_view text, const FormatText& around) {
    text = trimmed(text);
    const std::string_view prefix = trimmed(around.prefix);
    const std::string_view suffix = trimmed(around.suffix);
    if (!prefix.empty() && text.substr(0, prefix.size()) == prefix) text.remove_prefix(prefix.size());
    if (!suffix.empty() && text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix)
        text.remove_suffix(suffix.size());
    return trimmed(text);
}

template <class T> bool storeInteger(double value, void* data) {
    // Refuses fractions such as 2.5, and also NaN, which compares unequal to itself. The range
    // test then refuses 300 for an 8-bit type. A refused value leaves the target untouched.
    if (value != std::trunc(value)) return false;
    if (value < static_cast<double>(std::numeric_limits<T>::lowest()) ||
        value > static_cast<double>(std::numeric_limits<T>::max()))
        return false;
    *static_cast<T*>(data) = static_cast<T>(value);
    return true;
}

template <class T> bool storeHex(std::string_view text, void* data) {
    using U = std::make_unsigned_t<T>;
    // Parsing as unsigned lets hexadecimal text give the bit pattern of a signed type: "FF" stored
    // as 8-bit signed is -1, while "1FF" overflows and is refused.
    U parsed = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // std::from_chars does not accept a "0x" prefix, so it is skipped here. A bare "0x" is too
    // short for this test and fails below, because parsing stops at the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) first += 2;
    const auto result = std::from_chars(first, last, parsed, 16);
    if (result.ec != std::errc() || result.ptr != last || first == last) return false;
    *static_cast<T*>(data) = static_cast<T>(parsed);
    return true;
}

bool storeHexOfType(ImGuiDataType type, std::string_view text, void* data) {
    switch (type) {
    case ImGuiDataType_S8: return storeHex<std::int8_t>(text, data);
    case ImGuiDataType_U8: return storeHex<std::uint8_t>(text, data);
    case ImGuiDataType_S16: return storeHex<std::int16_t>(text, data);
    case ImGuiDataType_U16: return storeHex<std::uint16_t>(text, data);
    case ImGuiDataType_S32: return storeHex<std::int32_t>(text, data);
    case ImGuiDataType_U32: return storeHex<std::uint32_t>(text, data);
    case ImGuiDataType_S64: return storeHex<std::int64_t>(text, data);
    case ImGuiDataType_U64: return storeHex<std::uint64_t>(text, data);
    default: return false;
    }
}

// The conversion of a "%.Nf"-style format alone (no text around it) and its precision.
struct Conversion {
    std::string text;  // such as "%+.3f"
    int digits = 0;
    // For "%+.3f" the precision starts at index 3 and is 1 character long, which is the part
    // roundToFit replaces.
    std::size_t digitsAt = 0, digitsLength = 0;  // within text
};
// Accepts only a conversion with a written precision directly followed by f, F, e or E. "%8.3f"
// passes, while "%f", "%.3g" and "%d" return false and are not shortened.
bool fixedConversionOf(const char* format, Conversion& out) {
    const char* p = format;
    while (*p != '\0' && !(p[0] == '%' && p[1] != '%')) p += (p[0] == '%' && p[1] == '%') ? 2 : 1;
    if (*p != '%') return false;
    const char* start = p++;
    while (*p != '\0' && std::strchr("-+ #0123456789", *p) != nullptr) ++p;
    if (*p != '.') return false;
    const char* digits = ++p;
    while (*p >= '0' && *p <= '9') ++p;
    if (p == digits || (*p != 'f' && *p != 'F' && *p != 'e' && *p != 'E')) return false;
    out.text.assign(start, p + 1);
    out.digits = std::atoi(digits);
    out.digitsAt = static_cast<std::size_t>(digits - start);
    out.digitsLength = static_cast<std::size_t>(p - digits);
    return true;
}

// A real number wider than `room` is shown without the format's unit, then with fewer
// decimals, rounded, rather than cut by the field's edge. True when the text was shortened.
bool roundToFit(char* buf, int size, ImGuiDataType type, const void* data, const char* format, float room) {
    if (type != ImGuiDataType_Float && type != ImGuiDataType_Double) return false;
    if (ImGui::CalcTextSize(buf).x <= room) return false;
    Conversion conversion;
    if (!fixedConversionOf(format, conversion)) return false;
    // The first pass keeps all decimals and drops only the surrounding text. A value of 12.3456
    // with "%.3f nm" goes from "12.346 nm" to "12.346", "12.35", "12.3" and "12" until one fits.
    // If none does, the version without decimals stays in the buffer.
    for (int digits = conversion.digits; digits >= 0; --digits) {
        std::string shorter = conversion.text;
        shorter.replace(conversion.digitsAt, conversion.digitsLength, std::to_string(digits));
        ImGui::DataTypeFormatString(buf, size, type, data, shorter.c_str());
        if (ImGui::CalcTextSize(buf).x <= room) break;
    }
    return true;
}

} // namespace

// Writes to data only when it returns true. The type must match what data points to, since the
// store is an unchecked cast.
bool readTypedNumber(std::string_view text, const char* format, ImGuiDataType type, ImGuiInputTextFlags flags,
                     void* data) {
    const std::string_view number = withoutFormatText(text, formatText(format));
    if (number.empty()) return false;
    // The hexadecimal flag has no effect on floating-point types, which continue to the decimal
    // readers below.
    if ((flags & ImGuiInputTextFlags_CharsHexadecimal) != 0 && type != ImGuiDataType_Float &&
        type != ImGuiDataType_Double)
        return storeHexOfType(type, number, data);
    if (type == ImGuiDataType_Float) {
        float value = 0.0f;
        if (!parseFloat(number, value)) return false;
        *static_cast<float*>(data) = value;
        return true;
    }
    // Integers are read as a double first, so a value equal to a whole number can be stored and
    // one with a fraction is refused.
    double value = 0.0;
    if (!parseDouble(number, value)) return false;
    switch (type) {
    case ImGuiDataType_Double: *static_cast<double*>(data) = value; return true;
    case ImGuiDataType_S8: return storeInteger<std::int8_t>(value, data);
    case ImGuiDataType_U8: return storeInteger<std::uint8_t>(value, data);
    case ImGuiDataType_S16: return storeInteger<std::int16_t>(value, data);
    case ImGuiDataType_U16: return storeInteger<std::uint16_t>(value, data);
    case ImGuiDataType_S32: return storeInteger<std::int32_t>(value, data);
    case ImGuiDataType_U32: return storeInteger<std::uint32_t>(value, data);
    case ImGuiDataType_S64: return storeInteger<std::int64_t>(value, data);
    case ImGuiDataType_U64: return storeInteger<std::uint64_t>(value, data);
    default: return false;
    }
}

// With an item 100 wide, buttons of 20, spacing 4 and padding 4, the field beside the buttons is
// 52 wide. Text of 50 needs 58, so the buttons go below; text of 40 needs 48 and they stay beside.
bool stepButtonsBelow(float itemWidth, float textWidth, float buttonSize, float spacing, float paddingX) {
    return textWidth + 2.0f * paddingX > itemWidth - 2.0f * (buttonSize + spacing);
}

bool inputScalar(const char* label, ImGuiDataType type, void* data, const void* step, const void* stepFast,
                 const char* format, ImGuiInputTextFlags flags) {
    // ImGui 1.86's own InputScalar, but for the text-to-number step.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    ImGuiContext& g = *GImGui;
    ImGuiStyle& style = g.Style;
    if (format == nullptr) format = ImGui::DataTypeGetInfo(type)->PrintFmt;

    char buf[64];
    ImGui::DataTypeFormatString(buf, IM_ARRAYSIZE(buf), type, data, format);
    if ((flags & (ImGuiInputTextFlags_CharsHexadecimal | ImGuiInputTextFlags_CharsScientific)) == 0)
        flags |= ImGuiInputTextFlags_CharsDecimal;
    flags |= ImGuiInputTextFlags_AutoSelectAll;
    // Keeps InputText from marking the item as edited for text that does not parse; MarkItemEdited
    // at the end does it for real changes.
    flags |= static_cast<ImGuiInputTextFlags>(ImGuiInputTextFlags_NoMarkEdited);

    bool changed = false;
    const auto readText = [&] { return readTypedNumber(buf, format, type, flags, data); };
    // Shown rounded when the field is too narrow for the whole number; not while it is edited.
    char whole[64];
    // Taken before fitShown may shorten buf, so the tooltip can still show the full text.
    std::memcpy(whole, buf, sizeof whole);
    bool rounded = false;
    const auto fitShown = [&](ImGuiID field, float fieldWidth) {
        // While the field is active its text is being edited, and shortening it would lose what
        // was typed.
        if (g.ActiveId == field) return;
        rounded = roundToFit(buf, IM_ARRAYSIZE(buf), type, data, format, fieldWidth - 2.0f * style.FramePadding.x);
    };
    const auto wholeValueTooltip = [&] {
        if (rounded && ImGui::IsItemHovered() && !ImGui::IsItemActive()) ImGui::SetTooltip("%s", whole);
    };
    if (step != nullptr) {
        const float buttonSize = ImGui::GetFrameHeight();
        const float itemWidth = ImGui::CalcItemWidth();
        ImGui::BeginGroup();
        ImGui::PushID(label);
        // Inside the same PushID these are the ids the field and buttons will get, so their state
        // can be tested before they are submitted.
        const ImGuiID fieldId = ImGui::GetID("");
        const ImGuiID minusId = ImGui::GetID("-");
        const ImGuiID plusId = ImGui::GetID("+");
        // Where the buttons go is decided anew only while the pointer and the keyboard are
        // elsewhere: a number that grows as + is held must not move the button away.
        ImGuiStorage* storage = ImGui::GetStateStorage();
        const ImGuiID belowKey = ImGui::GetID("##stepButtonsBelow");
        // Hover is taken from the previous frame because this frame's items have not been
        // submitted yet.
        const auto inUse = [&](ImGuiID id) { return g.ActiveId == id || g.HoveredIdPreviousFrame == id; };
        bool below = storage->GetBool(belowKey, false);
        if (!inUse(fieldId) && !inUse(minusId) && !inUse(plusId)) {
            below = stepButtonsBelow(itemWidth, ImGui::CalcTextSize(buf).x, buttonSize, style.ItemInnerSpacing.x,
                                     style.FramePadding.x);
            storage->SetBool(belowKey, below);
        }
        // An item 150 wide with buttons of 20 and spacing 4 leaves 102 for the field beside them.
        // The lower bound of 1 keeps the width positive in very narrow layouts.
        const float fieldWidth =
            ImMax(1.0f, below ? itemWidth : itemWidth - (buttonSize + style.ItemInnerSpacing.x) * 2);
        fitShown(fieldId, fieldWidth);
        ImGui::SetNextItemWidth(fieldWidth);
        if (ImGui::InputText("", buf, IM_ARRAYSIZE(buf), flags)) changed = readText();
        wholeValueTooltip();

        const char* labelEnd = ImGui::FindRenderedTextEnd(label);
        const auto drawLabel = [&] {
            if (label == labelEnd) return;
            ImGui::SameLine(0, style.ItemInnerSpacing.x);
            ImGui::TextEx(label, labelEnd);
        };
        // Drawn once in either layout: beside the field here, or after the buttons at the end.
        if (below) drawLabel();

        // The padding belongs to the shared style and is restored after the buttons; an early
        // return in between would leave it changed for later widgets.
        const ImVec2 framePadding = style.FramePadding;
        style.FramePadding.x = style.FramePadding.y;
        const ImGuiButtonFlags buttonFlags = ImGuiButtonFlags_Repeat | ImGuiButtonFlags_DontClosePopups;
        if ((flags & ImGuiInputTextFlags_ReadOnly) != 0) ImGui::BeginDisabled();
        if (below) {
            // The next line, the buttons under the field's right end.
            const float lineStart = ImGui::GetCursorPosX();
            // Right-aligns the pair: with an item 100 wide, buttons of 20 and spacing 4, the shift
            // is 56 and the second button ends at 100.
            ImGui::SetCursorPosX(lineStart + ImMax(0.0f, itemWidth - 2 * buttonSize - style.ItemInnerSpacing.x));
        } else {
            ImGui::SameLine(0, style.ItemInnerSpacing.x);
        }
        // Ctrl selects the fast step only if there is one; otherwise the normal step applies.
        const void* by = g.IO.KeyCtrl && stepFast != nullptr ? stepFast : step;
        if (ImGui::ButtonEx("-", ImVec2(buttonSize, buttonSize), buttonFlags)) {
            // Works on the value in place. buf was formatted earlier, so the field shows the new
            // number in the next frame.
            ImGui::DataTypeApplyOp(type, '-', data, data, by);
            changed = true;
        }
        ImGui::SameLine(0, style.ItemInnerSpacing.x);
        if (ImGui::ButtonEx("+", ImVec2(buttonSize, buttonSize), buttonFlags)) {
            ImGui::DataTypeApplyOp(type, '+', data, data, by);
            changed = true;
        }
        if ((flags & ImGuiInputTextFlags_ReadOnly) != 0) ImGui::EndDisabled();
        style.FramePadding = framePadding;
        if (!below) drawLabel();
        ImGui::PopID();
        ImGui::EndGroup();
    } else {
        fitShown(ImGui::GetID(label), ImGui::CalcItemWidth());
        if (ImGui::InputText(label, buf, IM_ARRAYSIZE(buf), flags)) changed = readText();
        wholeValueTooltip();
    }
    if (changed) ImGui::MarkItemEdited(g.LastItemData.ID);
    return changed;
}

// Drops significant digits one at a time: 1234.5678 with 6 digits is tried as 1234.57, 1234.6 and
// 1235. If nothing fits, the one-digit form is returned. digits must be at least 1, because the
// loop is what fills the text.
std::string significantToFit(double value, int digits, float room) {
    char text[64];
    for (int n = digits; n >= 1; --n) {
        std::snprintf(text, sizeof text, "%.*g", n, value);
        if (ImGui::CalcTextSize(text).x <= room) break;
    }
    return text;
}

void readOnlyNumberField(const char* id, double value, int digits) {
    const ImGuiStyle& style = ImGui::GetStyle();
    char whole[64];
    std::snprintf(whole, sizeof whole, "%.*g", digits, value);
    const std::string shown = significantToFit(value, digits, ImGui::CalcItemWidth() - 2.0f * style.FramePadding.x);
    char buf[64];
    // InputText takes a writable buffer even when read-only, hence the copy.
    std::snprintf(buf, sizeof buf, "%s", shown.c_str());
    ImGui::InputText(id, buf, sizeof buf, ImGuiInputTextFlags_ReadOnly);
    if (shown != whole && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", whole);
}

bool inputScalarN(const char* label, ImGuiDataType type, void* data, int components, const void* step,
                  const void* stepFast, const char* format, ImGuiInputTextFlags flags) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    ImGuiContext& g = *GImGui;
    bool changed = false;
    ImGui::BeginGroup();
    ImGui::PushID(label);
    // Pushes one width per component; each pass of the loop pops one, which keeps the width stack
    // balanced.
    ImGui::PushMultiItemsWidths(components, ImGui::CalcItemWidth());
    const std::size_t size = ImGui::DataTypeGetInfo(type)->Size;
    for (int i = 0; i < components; ++i) {
        // The components share an empty label, so the index is what keeps their ids apart.
        ImGui::PushID(i);
        if (i > 0) ImGui::SameLine(0, g.Style.ItemInnerSpacing.x);
        // The offset is in bytes, by the size of the type, so the components must lie next to each
        // other in memory. Using |= still draws each field after one has changed.
        changed |= inputScalar("", type, static_cast<char*>(data) + size * static_cast<std::size_t>(i), step, stepFast,
                               format, flags);
        ImGui::PopID();
        ImGui::PopItemWidth();
    }
    ImGui::PopID();
    const char* labelEnd = ImGui::FindRenderedTextEnd(label);
    if (label != labelEnd) {
        ImGui::SameLine(0.0f, g.Style.ItemInnerSpacing.x);
        ImGui::TextEx(label, labelEnd);
    }
    ImGui::EndGroup();
    return changed;
}

bool inputFloat(const char* label, float* value, float step, float stepFast, const char* format,
                ImGuiInputTextFlags flags) {
    flags |= ImGuiInputTextFlags_CharsScientific;
    // A step of 0 or less becomes null, which leaves out the buttons. The addresses of the
    // parameters stay valid for the length of the call.
    return inputScalar(label, ImGuiDataType_Float, value, step > 0.0f ? &step : nullptr,
                       stepFast > 0.0f ? &stepFast : nullptr, format, flags);
}

bool inputDouble(const char* label, double* value, double step, double stepFast, const char* format,
                 ImGuiInputTextFlags flags) {
    flags |= ImGuiInputTextFlags_CharsScientific;
    return inputScalar(label, ImGuiDataType_Double, value, step > 0.0 ? &step : nullptr,
                       stepFast > 0.0 ? &stepFast : nullptr, format, flags);
}

bool inputInt(const char* label, int* value, int step, int stepFast, ImGuiInputTextFlags flags) {
    // The same flag chooses the hexadecimal reader in readTypedNumber, so display and input agree:
    // 255 is shown as 000000FF and read back as 255.
    const char* format = (flags & ImGuiInputTextFlags_CharsHexadecimal) != 0 ? "%08X" : "%d";
    return inputScalar(label, ImGuiDataType_S32, value, step > 0 ? &step : nullptr, stepFast > 0 ? &stepFast : nullptr,
                       format, flags);
}
