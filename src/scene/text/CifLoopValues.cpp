#include "scene/text/CifLoopValues.h"

#include <utility>

#include "scene/text/CifLineTokens.h"

CifLoopValues::CifLoopValues(std::span<const std::string_view> lines) {
    values_.reserve(lines.size() * 4);
    std::size_t i = 0;
    while (i < lines.size()) {
        const std::string_view line = lines[i++];
        if (line.empty() || line.front() != ';') {
            appendCifTokens(line, values_);
            continue;
        }
        // The field's lines are joined with blanks and read as further values, so a
        // quoted value inside it stays one value.
        std::string& text = texts_.emplace_back(line.substr(1));
        while (i < lines.size()) {
            const std::string_view next = lines[i++];
            if (!next.empty() && next.front() == ';') {
                break;
            }
            text += ' ';
            text += next;
        }
        appendCifTokens(text, values_);
    }
}

void CifLoopValues::joinCommaSplitValues() {
    std::vector<std::string_view> joined;
    joined.reserve(values_.size());
    for (const std::string_view value : values_) {
        const bool continues = !joined.empty() && !value.empty() && !joined.back().empty() &&
                               (joined.back().back() == ',' || value.front() == ',');
        if (!continues) {
            joined.push_back(value);
            continue;
        }
        std::string& text = texts_.emplace_back(joined.back());
        text += value;
        joined.back() = text;
    }
    values_ = std::move(joined);
}
