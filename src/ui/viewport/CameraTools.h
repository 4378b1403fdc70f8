#pragma once

#include "ui/viewport/ViewportTool.h"

#include <array>
#include <cstdint>

// Turn and zoom per physical pixel of the swapchain extent, so that a drag across the
// whole width turns the view by 360 degrees. A zero extent takes a 1920 x 1080 window's.
float horizontalDegreesPerPixel(std::uint32_t width);
float verticalDegreesPerPixel(std::uint32_t height);
float zoomPerPixel(std::uint32_t height);

// The camera tools only raise view events on the structure the drag began in; the
// listeners move its active camera. A finished drag records the cameras for undo.

// Orbits: horizontal motion about the camera's vertical axis, vertical motion about its
// horizontal one. Its events run before the move returns.
class RotateCameraTool final : public DragTool {
public:
    explicit RotateCameraTool(ToolSlot* slot) : DragTool(ToolId::RotateCamera, slot) {}

protected:
    void applyDrag(std::int32_t x0, std::int32_t y0, std::int32_t x, std::int32_t y) override;
    void finishDrag() override;
};

// Turns about one fixed camera axis by horizontal motion only; the id (RollHorizontal,
// RollVertical or RollSight) chooses the axis.
class RollCameraTool final : public DragTool {
public:
    RollCameraTool(ToolSlot* slot, ToolId id);
    const std::array<float, 3>& axis() const { return axis_; }

protected:
    std::int32_t dragCursor() const override { return ToolCursor::HorizontalResize; }
    void applyDrag(std::int32_t x0, std::int32_t y0, std::int32_t x, std::int32_t y) override;
    void finishDrag() override;

private:
    std::array<float, 3> axis_;
};

// Moves the view so that the scene follows the mouse at the look-at distance.
class PanCameraTool final : public DragTool {
public:
    explicit PanCameraTool(ToolSlot* slot) : DragTool(ToolId::PanCamera, slot) {}

protected:
    void applyDrag(std::int32_t x0, std::int32_t y0, std::int32_t x, std::int32_t y) override;
    void finishDrag() override;
};

// Moves the camera along its line of sight: up zooms in unless the zoom direction is
// reversed.
class ZoomCameraTool final : public DragTool {
public:
    explicit ZoomCameraTool(ToolSlot* slot) : DragTool(ToolId::ZoomCamera, slot) {}

protected:
    std::int32_t dragCursor() const override { return ToolCursor::VerticalResize; }
    void applyDrag(std::int32_t x0, std::int32_t y0, std::int32_t x, std::int32_t y) override;
    void finishDrag() override;
};
