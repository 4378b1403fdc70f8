/*
 * Composes the texts shown after a load failed or succeeded with remarks, and checks a file's size
 * against the large-file limit.
 */
#include "commands/LoadReport.h"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

namespace {
void dropOneTrailingNewline(std::string& text) {
    if (!text.empty() && text.back() == '\n') text.pop_back();
}
} // namespace

// With error "E" and warning "W" the text gains a blank line, E, another blank line and W. With
// both empty nothing is added, though a line break already at the end of the text is still
// dropped.
void appendReportBlocks(std::string& text, std::string_view errorText, std::string_view warningText) {
    if (!errorText.empty() || !warningText.empty()) text += '\n';
    if (!errorText.empty()) {
        text += '\n';
        text += errorText;
        if (!warningText.empty()) text += '\n';
    }
    if (!warningText.empty()) {
        text += '\n';
        text += warningText;
    }
    dropOneTrailingNewline(text);
}

std::string loadFailureText(std::string_view subject, std::string_view suffix, LoadStatus status,
                            std::string_view errorText, std::string_view warningText) {
    std::string text = fmt::format("The file '{:s}' cannot be opened{:s}", subject, suffix);
    text += loadStatusReason(status);
    appendReportBlocks(text, errorText, warningText);
    return text;
}

std::string loadRemarksText(std::string_view path, std::string_view errorText, std::string_view warningText) {
    if (errorText.empty() && warningText.empty()) return {};
    std::string remarks(errorText);
    if (!errorText.empty() && !warningText.empty()) remarks += '\n';
    remarks += warningText;
    std::string text = fmt::format("The file '{:s}' was loaded with the following remarks:\n\n{:s}", path, remarks);
    dropOneTrailingNewline(text);
    return text;
}

bool exceedsLargeFileLimit(const std::string& path) {
    std::error_code error;
    // Going through u8string makes the path's bytes count as UTF-8 on every platform, whatever the
    // local code page.
    const std::filesystem::path file(std::u8string(path.begin(), path.end()));
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    // The error must be tested first: on failure file_size returns the largest possible value,
    // which would pass the size comparison.
    return !error && size > kLargeFileLimit;
}
