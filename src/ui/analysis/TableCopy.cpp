/*
 * Builds clipboard text in plain string steps: one function escapes a string for LaTeX, one quotes
 * a CSV field, and one joins finished cells into a tabular environment without escaping them.
 */
#include "ui/analysis/TableCopy.h"

std::string latexEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Each input character is translated once, so the braces written as part of \textbackslash{}
    // are not escaped again, as they would be with successive replacements.
    for (const char c : text) {
        switch (c) {
        case '\\': out += "\\textbackslash{}"; break;
        case '^': out += "\\textasciicircum{}"; break;
        case '~': out += "\\textasciitilde{}"; break;
        case '{': case '}': case '$': case '&': case '#': case '_': case '%':
            out += '\\';
            out += c;
            break;
        default: out += c;
        }
    }
    return out;
}

std::string csvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string out = "\"";
    for (const char c : text) {
        // The inner quote is doubled inside the outer pair, so a"b becomes "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string latexTable(std::string_view alignments, const std::vector<std::string>& header,
                       const std::vector<std::vector<std::string>>& body, bool booktabs) {
    const auto line = [](const std::vector<std::string>& cells) {
        std::string out;
        for (std::size_t n = 0; n < cells.size(); ++n) {
            if (n > 0) out += " & ";
            out += cells[n];
        }
        // The literal yields two backslashes and a newline: cells A and B give the row A & B \\.
        return out + " \\\\\n";
    };
    std::string out = "\\begin{tabular}{" + std::string(alignments) + "}\n";
    out += booktabs ? "\\toprule\n" : "\\hline\n";
    out += line(header);
    out += booktabs ? "\\midrule\n" : "\\hline\n";
    for (const auto& row : body) out += line(row);
    out += booktabs ? "\\bottomrule\n" : "\\hline\n";
    out += "\\end{tabular}\n";
    return out;
}
