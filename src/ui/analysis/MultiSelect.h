#pragma once

#include <cstdint>
#include <vector>

// Multi-selection over the rows of a list, for an ImGui without its own: a click picks
// one row, Ctrl toggles one, Shift extends from the range source, dragging along the rows
// selects what the drag passes, Escape clears. It keeps only the range source; the rows'
// selected states live in the document and the caller applies the requests.
struct SelectionRequest {
    bool all = false;  // every row; else rows first..last inclusive
    std::int64_t first = 0;
    std::int64_t last = -1;
    bool selected = false;
};

class MultiSelect {
public:
    // A press on row `index`. `selectedNow` is the row's current state (for Ctrl).
    std::vector<SelectionRequest> press(std::int64_t index, bool ctrl, bool shift, bool selectedNow);
    // The mouse, still down since a press, is over row `index`: the rows from the press
    // to it are selected (with Ctrl added to what was selected).
    std::vector<SelectionRequest> dragTo(std::int64_t index);
    void release() { dragging_ = false; }
    std::vector<SelectionRequest> escape();
    // The list was rebuilt: the source row no longer means anything.
    void reset();

    std::int64_t rangeSource() const { return source_; }
    bool dragging() const { return dragging_; }

private:
    std::int64_t source_ = -1;
    std::int64_t dragEnd_ = -1;
    bool dragging_ = false;
    bool dragAdds_ = false;
};
