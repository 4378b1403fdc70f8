#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "scene/text/CifLineTokens.h"

// The tokens of one CIF line as views into it. Blanks and tabs separate; a single or
// double quote or ';' opens a quoted token after a separator and closes it at the same
// character. A line with an odd number of single quotes is read without quoting, so
// names such as O'Brien survive.
std::vector<std::string_view> tokenizeCifLine(std::string_view line, std::size_t expectedCount = 0);

// Left to right; the search resumes after each inserted replacement. An empty `from`
// changes nothing.
void replaceAll(std::string& text, std::string_view from, std::string_view to);

// The CIF markup codes of a metadata text (\a → α, \\db → =, ^2^ → ², ...) in UTF-8.
std::string convertCifMarkup(std::string text);
