/*
 * Holds what the format readers share: it picks the option record, hands it to the derived
 * reader's read body, and turns the messages collected on the way into a short report.
 */
#include "io/formats/StructureReader.h"

#include <fmt/format.h>

void StructureReader::read(ReadResult& out, std::istream& stream, OpenStructures& structures,
                           const std::filesystem::path& path, const ReaderOptionMap& options) {
    const auto found = options.find(optionKey());
    // A null record in the map counts as no record, which keeps the fallback in one place.
    const void* option = found != options.end() && found->second != nullptr ? found->second : defaultOption();
    readWithOption(out, stream, structures, path, option);
}

const void* StructureReader::defaultOption() const {
    // The address of a static byte is non-null and outlives the call, so a reader without options
    // still gets a valid pointer.
    static const char kNoOption = 0;
    return &kNoOption;
}

void StructureReader::fail(ReadResult& out, std::string_view message) {
    // An empty message adds no line to the report but still fails the read.
    if (!message.empty()) {
        errors.emplace_back(message);
    }
    out.reset();
}

void StructureReader::clearMessages() {
    errors.clear();
    warnings.clear();
}

std::string StructureReader::errorSummary() const { return messageSummary(errors, false); }

std::string StructureReader::warningSummary() const { return messageSummary(warnings, true); }

std::string messageSummary(const std::vector<std::string>& messages, bool warnings) {
    if (messages.empty()) {
        return {};
    }
    std::string text;
    if (messages.size() == 1) {
        text = warnings ? "Warning:\n" : "Error:\n";
    } else {
        text = warnings ? "Warnings:\n" : "Errors:\n";
    }
    const std::size_t shown = messages.size() < 10 ? messages.size() : 10;
    for (std::size_t i = 0; i < shown; ++i) {
        text += "- ";
        text += messages[i];
        text += '\n';
    }
    if (messages.size() > 10) {
        // Twelve errors give ten lines and then "And 2 more errors."
        const std::size_t more = messages.size() - 10;
        const char* plural = more == 1 ? "" : "s";
        text += warnings ? fmt::format("And {:d} more warning{:s}.", more, plural)
                         : fmt::format("And {:d} more error{:s}.", more, plural);
    }
    return text;
}
