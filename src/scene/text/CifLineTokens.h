#pragma once

#include <string_view>
#include <vector>

// Appends the tokens of one CIF line to `out`, as views into the line. Blanks and tabs
// separate; a single or double quote or ';' opens a quoted token after a separator and
// closes it at the same character. A line with an odd number of single quotes is read
// without quoting, so names such as O'Brien survive. Shared by the structure reader and
// the bond-valence parameter import.
void appendCifTokens(std::string_view line, std::vector<std::string_view>& out);
