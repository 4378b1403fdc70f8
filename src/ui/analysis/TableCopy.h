#pragma once

#include <string>
#include <string_view>
#include <vector>

// The clipboard formats shared by the list windows. Names come from outside files, so
// every field is made safe for the format it lands in.

// The LaTeX specials \ { } $ & # ^ _ % ~ written as text, not commands.
std::string latexEscape(std::string_view text);
// A CSV field as RFC 4180 wants it: quoted only when it holds a comma, a quote, CR or LF,
// with inner quotes doubled.
std::string csvField(std::string_view text);

// A tabular environment: one alignment letter per column ('l', 'r', 'c'), the header
// cells and the body cells as given (the caller escapes them); booktabs rules
// (\toprule, \midrule, \bottomrule) or \hline.
std::string latexTable(std::string_view alignments, const std::vector<std::string>& header,
                       const std::vector<std::vector<std::string>>& body, bool booktabs);
