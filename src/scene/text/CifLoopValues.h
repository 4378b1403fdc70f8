#pragma once

#include <cstddef>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "scene/ParallelChunks.h"

// The data of a CIF loop as one stream of values filled into rows: a line may hold
// several rows and a row may run over several lines. The lines of a text field (a line
// beginning with ';' up to the next such line) are joined with blanks and give further
// values. Shared by the structure reader and the bond-valence parameter import.
class CifLoopValues {
public:
    // `lines` are trimmed; the values are views into them or into the joined text fields,
    // so the lines must outlive this object.
    explicit CifLoopValues(std::span<const std::string_view> lines);

    // Symmetry operations written unquoted with blanks ("x, y, z") fall apart at the
    // blanks; a value ending in ',' or one beginning with ',' joins its neighbour again.
    void joinCommaSplitValues();

    std::size_t valueCount() const { return all_.size(); }
    // Whether the values fill rows of `columns` exactly; a partial last row is no loop.
    bool fillsRows(std::size_t columns) const { return columns != 0 && all_.size() % columns == 0; }
    std::size_t rowCount(std::size_t columns) const { return columns == 0 ? 0 : all_.size() / columns; }
    std::span<const std::string_view> row(std::size_t index, std::size_t columns) const {
        return all_.subspan(index * columns, columns);
    }

private:
    std::deque<std::string> texts_;  // joined text fields and joined operations
    std::vector<std::string_view> values_;
    UntouchedArray<std::string_view> large_;  // the values of a loop read on every core
    std::span<const std::string_view> all_;   // values_ or large_
};
