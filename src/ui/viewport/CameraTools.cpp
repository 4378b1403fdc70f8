/*
 * Turns mouse drags into view events for rotating, rolling, panning and zooming the camera. Each
 * drag step scales the pixel distance from (x0, y0) to (x, y) by a rate taken from the swapchain
 * extent or, for panning, from the camera's own extents. Rotation triggers its events, while the
 * other tools enqueue theirs. The end of a drag sends one camera snapshot by the same route.
 */
#include "ui/viewport/CameraTools.h"

#include "commands/events/CameraEvents.h"
#include "commands/events/DocumentEvents.h"
#include "environment/RendererSettings.h"
#include "scene/EntityHandle.h"
#include "scene/Structure.h"
#include "scene/components/CameraData.h"
#include "scene/undo/HistorySnapshot.h"

#include <algorithm>
#include <cmath>
#include <memory>

// A width of 1920 gives 0.1875 degrees per pixel, the same as the fallback that keeps a zero width
// from dividing.
float horizontalDegreesPerPixel(std::uint32_t width) {
    return width == 0 ? 0.1875f : 360.0f / static_cast<float>(width);
}

float verticalDegreesPerPixel(std::uint32_t height) {
    return height == 0 ? 0.33333334f : 360.0f / static_cast<float>(height);
}

// A fifth of the vertical turn rate: at a height of 1080, 360 / 1080 * 0.2 is about 0.0667 per
// pixel.
float zoomPerPixel(std::uint32_t height) {
    return height == 0 ? 0.06666667f : 360.0f / static_cast<float>(height) * 0.2f;
}

namespace {

PushUndoSnapshotEvent camerasSnapshot(const std::weak_ptr<Structure>& structure) {
    return PushUndoSnapshotEvent{{structure}, 1, static_cast<std::uint16_t>(SnapshotKind::Cameras), 0};
}

// Every id other than the two named ones gets the negative z axis, so a new roll tool needs its
// own case here.
std::array<float, 3> rollAxis(ToolId id) {
    switch (id) {
    case ToolId::RollHorizontal: return {1.0f, 0.0f, 0.0f};
    case ToolId::RollVertical: return {0.0f, 1.0f, 0.0f};
    default: return {0.0f, 0.0f, -1.0f};
    }
}

} // namespace

void RotateCameraTool::applyDrag(std::int32_t x0, std::int32_t y0, std::int32_t x, std::int32_t y) {
    const auto [width, height] = input().swapchainExtent();
    // 100 pixels to the right at a width of 1920 turn 18.75 degrees about negative y. The vertical
    // part follows as a separate event about x, positive for an upward drag.
    trigger(RotateViewEvent{{{structure_}, kActiveCamera},
                            horizontalDegreesPerPixel(width) * static_cast<float>(x - x0),
                            {0.0f, -1.0f, 0.0f}});
    trigger(RotateViewEvent{{{structure_}, kActiveCamera},
                            verticalDegreesPerPixel(height) * static_cast<float>(y0 - y),
                            {1.0f, 0.0f, 0.0f}});
}

void RotateCameraTool::finishDrag() { trigger(camerasSnapshot(structure_)); }

RollCameraTool::RollCameraTool(ToolSlot* slot, ToolId id) : DragTool(id, slot), axis_(rollAxis(id)) {}

void RollCameraTool::applyDrag(std::int32_t x0, std::int32_t, std::int32_t x, std::int32_t) {
    const std::uint32_t width = input().swapchainExtent().first;
    // The difference is x0 - x, so a drag to the right gives a negative angle: 160 pixels at a
    // width of 1920 make -30 degrees.
    enqueue(RotateViewEvent{{{structure_}, kActiveCamera}, horizontalDegreesPerPixel(width) * static_cast<float>(x0 - x),
                            axis_});
}

void RollCameraTool::finishDrag() { enqueue(camerasSnapshot(structure_)); }

void PanCameraTool::applyDrag(std::int32_t x0, std::int32_t y0, std::int32_t x, std::int32_t y) {
    const std::shared_ptr<Structure> structure = structure_.lock();
    if (!structure) return;
    // The extents below need a concrete camera, so the active one is looked up here and the event
    // names that same view instead of kActiveCamera.
    const std::uint32_t view = structure->cameraManager.activeCamera();
    if (!structure->viewManager.isView(view)) return;
    struct Extents {
        float halfWidth, halfHeight;
        std::uint32_t width, height;
    };
    const Extents e = CameraHandle(structure.get(), view).read<Extents>([](const Scene::CameraData& c) {
        return Extents{c.halfWidth, c.halfHeight, c.viewportSize[0], c.viewportSize[1]};
    });
    // The full width of the view divided by its pixels gives the distance per pixel. With a half
    // width of 8 and 1600 pixels, 100 pixels to the right give dx = -1. The absolute value keeps a
    // negative half extent from reversing the pan, and the lower bound of 1 avoids a division by
    // zero.
    const float dx = 2.0f * std::fabs(e.halfWidth) * static_cast<float>(x0 - x) /
                     static_cast<float>(std::max<std::uint32_t>(e.width, 1));
    const float dy = 2.0f * std::fabs(e.halfHeight) * static_cast<float>(y0 - y) /
                     static_cast<float>(std::max<std::uint32_t>(e.height, 1));
    enqueue(PanViewEvent{{{structure_}, view}, dx, dy, 1});
}

void PanCameraTool::finishDrag() {
    if (!structure_.expired()) enqueue(camerasSnapshot(structure_));
}

void ZoomCameraTool::applyDrag(std::int32_t, std::int32_t y0, std::int32_t, std::int32_t y) {
    float amount = zoomPerPixel(input().swapchainExtent().second) * static_cast<float>(y0 - y);
    // The option is read at every step, so changing it takes effect on the next one.
    if (RendererSettings::instance().hasOption(RendererOption::ReverseDirection)) amount = -amount;
    enqueue(ZoomViewInEvent{{{structure_}, kActiveCamera}, amount});
}

void ZoomCameraTool::finishDrag() { enqueue(camerasSnapshot(structure_)); }
