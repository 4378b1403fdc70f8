#pragma once

#include "ui/viewport/ViewportTool.h"

// The pen: the viewport records the strokes while the button is held; the release
// makes each stroke one camera undo step.
class DrawOnScreenTool final : public ViewportTool {
public:
    explicit DrawOnScreenTool(ToolSlot* slot) : ViewportTool(ToolId::DrawOnScreen, slot) {}
    bool clickRelease(QMouseEvent* event) override;
};

// Grows the coordination sphere of the clicked atom by one shell; Ctrl completes its
// fragment instead.
class ExpandAtomsTool final : public ViewportTool {
public:
    explicit ExpandAtomsTool(ToolSlot* slot) : ViewportTool(ToolId::ExpandAtoms, slot) {}
    bool clickRelease(QMouseEvent* event) override;
};

// Deletes the clicked object; Ctrl deletes its whole molecule.
class DeleteObjectsTool final : public ViewportTool {
public:
    explicit DeleteObjectsTool(ToolSlot* slot) : ViewportTool(ToolId::DeleteObjects, slot) {}
    bool clickRelease(QMouseEvent* event) override;
};
