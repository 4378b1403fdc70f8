/*
 * Turns presses and drags on list rows into selection requests that the caller must apply in
 * order, since a request to clear every row comes before the one that selects.
 */
#include "ui/analysis/MultiSelect.h"

#include <algorithm>

std::vector<SelectionRequest> MultiSelect::press(std::int64_t index, bool ctrl, bool shift, bool selectedNow) {
    std::vector<SelectionRequest> out;
    if (index < 0) return out;
    // source_ stays put here: with the source at 3, Shift on 7 gives 3..7 and Shift on 1 then
    // gives 1..3.
    if (shift && source_ >= 0) {
        if (!ctrl) out.push_back({true, 0, -1, false});
        out.push_back({false, std::min(source_, index), std::max(source_, index), true});
        dragging_ = false;
        return out;
    }
    if (ctrl) {
        out.push_back({false, index, index, !selectedNow});
    } else {
        out.push_back({true, 0, -1, false});
        out.push_back({false, index, index, true});
    }
    source_ = index;
    dragEnd_ = index;
    dragging_ = true;
    dragAdds_ = ctrl;
    return out;
}

std::vector<SelectionRequest> MultiSelect::dragTo(std::int64_t index) {
    std::vector<SelectionRequest> out;
    // Staying on one row yields nothing, so requests come only as the drag enters another row.
    if (!dragging_ || index < 0 || index == dragEnd_ || source_ < 0) return out;
    if (!dragAdds_) out.push_back({true, 0, -1, false});
    out.push_back({false, std::min(source_, index), std::max(source_, index), true});
    dragEnd_ = index;
    return out;
}

std::vector<SelectionRequest> MultiSelect::escape() {
    dragging_ = false;
    return {{true, 0, -1, false}};
}

void MultiSelect::reset() {
    source_ = -1;
    dragEnd_ = -1;
    dragging_ = false;
}
