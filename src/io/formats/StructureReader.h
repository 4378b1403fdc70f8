#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "io/formats/FormatTable.h"

class Structure;
class OpenStructures;

// Option records per reader, keyed by each reader's own 32-bit key. Loading jobs pass an
// empty map, so every reader works with its built-in defaults.
using ReaderOptionMap = std::unordered_map<std::uint32_t, const void*>;

// The structures of a successful read in file order (possibly none); no value when the
// read failed. Structures of a failed or discarded result die with it.
using ReadResult = std::optional<std::vector<std::shared_ptr<Structure>>>;

// The base of every format reader. A reader lives for one load: it collects the messages
// of its read and raises the post-load flags for the steps the file has settled. Readers
// never throw and never stop the program; a failed read is a result without a value.
class StructureReader {
public:
    StructureReader() = default;
    StructureReader(const StructureReader&) = delete;
    StructureReader& operator=(const StructureReader&) = delete;
    virtual ~StructureReader() = default;

    virtual std::uint16_t formatId() const = 0;
    virtual bool isBinary() const = 0;

    // Reads one whole file from `stream` (positioned at its first byte), creating the
    // structures for `structures` without adding them to it. Looks the reader's option key
    // up and hands the record found, or the reader's default, to readWithOption.
    virtual void read(ReadResult& out, std::istream& stream, OpenStructures& structures,
                      const std::filesystem::path& path, const ReaderOptionMap& options);

    // Appends a non-empty message to the errors and makes `out` a failed result.
    void fail(ReadResult& out, std::string_view message);
    void addError(std::string message) { errors.push_back(std::move(message)); }
    void addWarning(std::string message) { warnings.push_back(std::move(message)); }
    void clearMessages();

    std::string errorSummary() const;
    std::string warningSummary() const;

    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    PostLoadFlags postLoadFlags{};
    // Set by the load driver while this reader is the last one it would try on the file:
    // frees the driver's copy of the file. A reader that has taken what it needs of the
    // bytes may call it so that a large file is not held while its structures are made;
    // the stream must not be read after.
    std::function<void()> releaseInput;

protected:
    // The format's read body; `option` is never null.
    virtual void readWithOption(ReadResult& out, std::istream& stream, OpenStructures& structures,
                                const std::filesystem::path& path, const void* option) = 0;
    virtual std::uint32_t optionKey() const = 0;
    virtual const void* defaultOption() const;
};

// The report text of a message list: a header, at most ten "- " lines, and a count of
// the rest; empty for no messages.
std::string messageSummary(const std::vector<std::string>& messages, bool warnings);
