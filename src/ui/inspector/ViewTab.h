#pragma once

#include "ui/inspector/EntityTab.h"

// "Properties" of one view: its name and note, how it is perceived (outline, colour
// filter, gamma) and its projection, field of view, position and fixed aspect ratio. Every
// edit goes into the view's camera data at once; the undo button of a row restores the
// value the row loaded when the view was picked.
class ViewEntityTab final : public EntityTab {
public:
    ViewEntityTab();
};
