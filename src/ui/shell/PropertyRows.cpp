/*
 * Supplies drawing helpers for property panels and tables: bold labels, tooltips, shortened text,
 * centred messages, aligned header rows and window focus. They work in ImGui's immediate mode, on
 * the current window, table or last item, so each must be called at the matching point of a frame.
 * Text widths are measured in the current font; ellipsizedText alone takes them as arguments and
 * needs no frame.
 */
#include "ui/shell/PropertyRows.h"

#include "ui/shell/UiFonts.h"
#include "ui/shell/TableFit.h"

#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

constexpr const char* kEllipsis = "\u2026";
constexpr const char* kEmptyStateIcon = "\uF071";
constexpr const char* kUnsupportedIcon = "\uF057";

// In UTF-8, the bytes after a character's first one have the form 10xxxxxx.
bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0u) == 0x80u; }

std::string_view untilZero(std::string_view line) {
    const std::size_t zero = line.find('\0');
    return zero == std::string_view::npos ? line : line.substr(0, zero);
}

// The offset moves the line down from the window's middle, or up when negative. In a 400 by 300
// window, text of 100 by 20 with offset -1.75 and font size 16 starts at x 150 and y 140 - 28 =
// 112.
void drawCentred(std::string_view text, float offsetInFontSizes, float fontSize) {
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    const ImVec2 size = ImGui::CalcTextSize(begin, end);
    const ImVec2 window = ImGui::GetWindowSize();
    ImGui::SetCursorPos(ImVec2((window.x - size.x) * 0.5f, (window.y - size.y) * 0.5f + offsetInFontSizes * fontSize));
    ImGui::TextUnformatted(begin, end);
}

// The two messages share one layout; the second line decides the offsets, by the
// lengths of the views even where the drawn text ends earlier at a zero byte.
void drawCentredMessage(std::string_view icon, std::string_view line1, std::string_view line2, bool endAtZero) {
    const float f = ImGui::GetFontSize();
    auto shown = [endAtZero](std::string_view line) { return endAtZero ? untilZero(line) : line; };
    // Rows stand 1.5 font sizes apart in both layouts. A second line given with an empty first one
    // still takes the three-row layout and leaves a gap in the middle.
    if (!line2.empty()) {
        drawCentred(icon, -1.75f, f);
        drawCentred(shown(line1), -0.25f, f);
        drawCentred(shown(line2), 1.25f, f);
    } else if (!line1.empty()) {
        drawCentred(icon, -0.75f, f);
        drawCentred(shown(line1), 0.75f, f);
    } else {
        drawCentred(icon, 0.0f, f);
    }
}

enum class HeaderAlign { Right, Centre };

void tableHeadersRow(int columnCount, float padding, HeaderAlign align) {
    ImGui::TableNextRow(ImGuiTableRowFlags_Headers, 0.0f);
    if (columnCount < 1) return;
    // Each header needs its text and the sort arrow's room beside it, also while its column
    // is scrolled out of sight (it then keeps the room it needs when it comes back).
    const bool firstShown = ImGui::TableSetColumnIndex(0);
    noteCellTextWidth(ImGui::CalcTextSize(ImGui::TableGetColumnName(0), nullptr, true).x + padding);
    // The first column's header stays at the left whatever the alignment; only the columns after
    // it are shifted.
    if (firstShown) ImGui::TableHeader(ImGui::TableGetColumnName(0));
    for (int column = 1; column < columnCount; ++column) {
        const bool shown = ImGui::TableSetColumnIndex(column);
        const char* name = ImGui::TableGetColumnName(column);
        const char* visibleEnd = ImGui::FindRenderedTextEnd(name);
        // Only the part of the name before a "##" is drawn, so only that part is measured. A name
        // with no visible part notes the padding alone.
        const float width = visibleEnd == name ? 0.0f : std::ceil(ImGui::CalcTextSize(name, visibleEnd).x);
        noteCellTextWidth(width + padding);
        if (!shown) continue;
        // The column number in the ID keeps headers with equal names apart.
        ImGui::PushID(column);
        // With 100 pixels available, a width of 40 and padding of 10, the text shifts by 50 when
        // right-aligned and by 25 when centred. With 30 available both shifts are negative, and
        // the text stays at x.
        const float avail = ImGui::GetContentRegionAvail().x;
        const float x = ImGui::GetCursorPosX();
        // Too narrow a column starts the text at its edge rather than cutting its front.
        ImGui::SetCursorPosX(std::max(x, align == HeaderAlign::Right ? x + avail - width - padding
                                                                     : x + (avail - width - padding) * 0.5f));
        ImGui::TableHeader(name);
        ImGui::PopID();
    }
}

}  // namespace

void drawBoldLabel(std::string_view text, bool sameLine) {
    if (sameLine) ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    pushUiFont(UiFontKey::Bold, 0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    popUiFont();
    ImGui::PopStyleColor(1);
}

void showItemTooltipWithDetail(std::string_view title, std::string_view detail, ImGuiHoveredFlags hoverFlags) {
    // The hover test concerns the item submitted last, so call this straight after that item. An
    // empty title suppresses the detail too.
    if (title.empty() || !ImGui::IsItemHovered(hoverFlags)) return;
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(title.data(), title.data() + title.size());
    if (!detail.empty()) {
        ImGui::SameLine();
        ImGui::BeginDisabled(true);
        ImGui::TextUnformatted(detail.data(), detail.data() + detail.size());
        ImGui::EndDisabled();
    }
    ImGui::EndTooltip();
}

// All widths must be in the same unit. For 20 bytes with fullWidth 200, maxWidth 100 and
// ellipsisWidth 10, the room is 90, at 10 per byte 9 bytes fit, and one is given up as a margin: 8
// bytes and the ellipsis come back.
std::string ellipsizedText(std::string_view text, float maxWidth, float fullWidth, float ellipsisWidth) {
    if (maxWidth <= 0.0f || text.empty()) return {};
    if (maxWidth >= fullWidth) return std::string(text);
    const float room = maxWidth - ellipsisWidth;
    if (room <= 0.0f) return {};
    // The average width per byte is only an estimate; the cut is never measured again.
    const auto fitting = static_cast<std::size_t>(std::floor(room / (fullWidth / static_cast<float>(text.size()))));
    // One byte is given up below, so a fit of 1 would leave a bare ellipsis; the result is empty
    // instead.
    if (fitting < 2) return {};
    // The cut then steps back to the first byte of a character, so none is split: with a two-byte
    // character at bytes 7 and 8, a cut at 8 becomes 7 and drops it whole.
    std::size_t cut = std::min(fitting - 1, text.size());
    while (cut > 0 && cut < text.size() && isContinuationByte(text[cut])) --cut;
    std::string result(text.substr(0, cut));
    result += kEllipsis;
    return result;
}

void drawTextEllipsized(std::string_view text, float maxWidth) {
    if (maxWidth <= 0.0f || text.empty()) return;
    const float full = std::ceil(ImGui::CalcTextSize(text.data(), text.data() + text.size()).x);
    const float ellipsis = std::ceil(ImGui::CalcTextSize(kEllipsis).x);
    const std::string shown = ellipsizedText(text, maxWidth, full, ellipsis);
    if (!shown.empty()) ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
}

void drawEmptyStateMessage(std::string_view line1, std::string_view line2) {
    drawCentredMessage(kEmptyStateIcon, line1, line2, true);
}

// Unlike the empty-state message, this one draws its lines at full length, past any zero byte.
void drawUnsupportedMessage(std::string_view line1, std::string_view line2) {
    drawCentredMessage(kUnsupportedIcon, line1, line2, false);
}

void tableHeadersRowRightAligned(int columnCount, float padding) {
    tableHeadersRow(columnCount, padding, HeaderAlign::Right);
}

void tableHeadersRowCentered(int columnCount, float padding) {
    tableHeadersRow(columnCount, padding, HeaderAlign::Centre);
}

// With includeChildWindows, a focused child counts as focus here, so it keeps the focus instead of
// losing it to its parent. Must be called between the window's Begin and End.
void focusCurrentWindow(bool includeChildWindows) {
    if (ImGui::IsWindowFocused(includeChildWindows ? ImGuiFocusedFlags_ChildWindows : 0)) return;
    ImGui::FocusWindow(ImGui::GetCurrentWindow());
}
