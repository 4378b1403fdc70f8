#pragma once

#include "ui/viewport/ViewportTool.h"

#include <cstdint>
#include <memory>
#include <vector>

class Viewport;

// Click selection of the object under the mouse (Ctrl: its whole molecule; Shift with
// Ctrl: added to the selection), or, after a 5-pixel drag, a rubber band whose contents
// the listener selects. In the right button's slot a plain click is left to the context
// menu.
class SelectObjectsTool final : public DragTool {
public:
    explicit SelectObjectsTool(ToolSlot* slot) : DragTool(ToolId::SelectObjects, slot) {}
    bool press(QMouseEvent* event) override;
    bool move(QMouseEvent* event) override;
    bool release(QMouseEvent* event) override;
    void activate() override { reset(); }
    void deactivate() override { reset(); }

    bool rubberBandActive() const { return started_; }

protected:
    // Moves the band's second corner to (x, y); the first stays at the press.
    void applyDrag(std::int32_t x0, std::int32_t y0, std::int32_t x, std::int32_t y) override;
    void reset() override;

private:
    bool selectClicked(QMouseEvent* event);

    std::weak_ptr<Viewport> viewport_;
};

// Slot 1's click: inspects the object under the mouse, Shift toggles its selection,
// empty space clears the selection and the Inspector.
class InspectClickTool final : public ViewportTool {
public:
    explicit InspectClickTool(ToolSlot* slot) : ViewportTool(ToolId::InspectClick, slot) {}
    bool clickRelease(QMouseEvent* event) override;
};

// The middle click: points the view at the object under the mouse.
class CenterClickTool final : public ViewportTool {
public:
    explicit CenterClickTool(ToolSlot* slot) : ViewportTool(ToolId::CenterClick, slot) {}
    bool clickRelease(QMouseEvent* event) override;
};

// Picks up to four atoms whose distances, angles and dihedral the viewport overlays;
// empty space or another object starts over.
class MeasureTool final : public ViewportTool {
public:
    static constexpr std::size_t kMaxAtoms = 4;

    explicit MeasureTool(ToolSlot* slot) : ViewportTool(ToolId::Measure, slot) {}
    bool clickRelease(QMouseEvent* event) override;
    void activate() override { picks_.clear(); }

    const std::vector<std::uint32_t>& picks() const { return picks_; }

private:
    // Empties the picks and the structure's selection, as one selection undo step.
    void restart(Structure& structure, const std::shared_ptr<Structure>& shared);

    std::weak_ptr<Structure> structure_;
    std::vector<std::uint32_t> picks_;
};
