#pragma once

#include "io/formats/LoadDriver.h"

#include <cstdint>
#include <string>
#include <string_view>

// The texts a user sees after a file load, from the load status and the reader's
// error and warning texts.

// Appends the error and warning blocks of a failure message, each after a blank
// line, and drops one trailing line break.
void appendReportBlocks(std::string& text, std::string_view errorText, std::string_view warningText);

// "The file '{subject}' cannot be opened{suffix}" with the status's reason and the
// report blocks; suffix " for reading" for a structure import.
std::string loadFailureText(std::string_view subject, std::string_view suffix, LoadStatus status,
                            std::string_view errorText, std::string_view warningText);

// The warning after a successful load with reader remarks; empty when there are none.
std::string loadRemarksText(std::string_view path, std::string_view errorText, std::string_view warningText);

// A file strictly larger than this asks the user before it is read.
inline constexpr std::uint64_t kLargeFileLimit = 1073741824u;

// True when the file at path is larger than the limit; a missing file has size 0 here.
bool exceedsLargeFileLimit(const std::string& path);
