#include "scene/text/CifLoopValues.h"

#include <algorithm>
#include <utility>

#include "scene/ParallelChunks.h"
#include "scene/text/CifLineTokens.h"

namespace {

// Lines without text fields are read independently of each other; large loops are then
// read on every core and their values joined in line order.
constexpr std::size_t kLinesPerChunk = 16384;

bool holdsTextField(std::span<const std::string_view> lines) {
    return std::any_of(lines.begin(), lines.end(),
                       [](std::string_view line) { return !line.empty() && line.front() == ';'; });
}

}  // namespace

CifLoopValues::CifLoopValues(std::span<const std::string_view> lines) {
    if (lines.size() >= 2 * kLinesPerChunk && !holdsTextField(lines)) {
        // Counted first, then written in place: the values are held once, with no
        // per-thread copies left behind in the allocator.
        // Blocks of lines go to the cores as each comes free.
        const std::size_t chunks = (lines.size() + kLinesPerChunk - 1) / kLinesPerChunk;
        std::vector<std::size_t> offsets(chunks + 1, 0);
        forEachBlock(lines.size(), kLinesPerChunk, [&](std::size_t begin, std::size_t end, std::size_t) {
            const std::size_t chunk = begin / kLinesPerChunk;
            std::vector<std::string_view> scratch;
            std::size_t count = 0;
            for (std::size_t i = begin; i < end; ++i) {
                scratch.clear();
                appendCifTokens(lines[i], scratch);
                count += scratch.size();
            }
            offsets[chunk + 1] = count;
        });
        for (std::size_t c = 0; c < chunks; ++c) {
            offsets[c + 1] += offsets[c];
        }
        large_ = UntouchedArray<std::string_view>(offsets[chunks]);
        forEachBlock(lines.size(), kLinesPerChunk, [&](std::size_t begin, std::size_t end, std::size_t) {
            std::vector<std::string_view> scratch;
            std::size_t at = offsets[begin / kLinesPerChunk];
            for (std::size_t i = begin; i < end; ++i) {
                scratch.clear();
                appendCifTokens(lines[i], scratch);
                for (const std::string_view value : scratch) {
                    large_.construct(at++, value);
                }
            }
        });
        all_ = std::span<const std::string_view>(large_.data(), large_.size());
        return;
    }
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
    all_ = values_;
}

void CifLoopValues::joinCommaSplitValues() {
    std::vector<std::string_view> joined;
    joined.reserve(all_.size());
    for (const std::string_view value : all_) {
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
    large_ = UntouchedArray<std::string_view>();
    all_ = values_;
}
