/*
 * Keeps a viewport's hover pixel and its picked entity in step with the pointer. Window pixels are
 * converted to image pixels, stored with their predecessor, and the pick is wiped when nothing may
 * be hovered.
 */
#include "ui/viewport/HoverPixel.h"

#include "ui/viewport/ViewportGeometry.h"
#include "vulkan/Viewport.h"
#include "vulkan/renderdata/ViewportRenderDataImpl.h"

#include <mutex>

void storeHoverPixel(Viewport& viewport, std::array<std::int32_t, 2> pixel) {
    ViewState& state = viewport.viewState;
    const std::array<std::int32_t, 2> previous{state.getInt(14), state.getInt(15)};
    viewport.previousPointer = previous;
    state.setInt(14, pixel[0]);
    state.setInt(15, pixel[1]);
    // The flag is recomputed on every call, so storing (11, 20) after (10, 20) sets it and storing
    // (11, 20) again clears it.
    viewport.pointerMoved = pixel != previous ? 1 : 0;
}

bool clearHoveredPick(Viewport& viewport) {
    constexpr std::array<std::int32_t, 2> kNone{-1, -1};
    auto* data = dynamic_cast<ViewportRenderDataImpl*>(viewport.renderData.get());
    PickBuffer* pick = data ? &data->pickBuffer() : nullptr;
    // Read before the resets below, since the return value reports the state on entry.
    const bool shown = viewport.viewState.getInt(20) != -1 || (pick && pick->lastRead.entity != -1);
    viewport.publishPickAt = kNone;
    // A pick position without a highlight still has to be cleared, but then the result is false.
    if (!shown && viewport.pickedAt == kNone) return false;
    viewport.viewState.setInt(20, -1);
    viewport.pickedAt = kNone;
    if (pick) {
        // The next recording starts from an empty pick and draws no highlight.
        pick->lastRead.entity = -1;
        if (!pick->records.empty()) {
            pick->records[0].entity = -1;
            pick->write();
        }
    }
    return shown;
}

std::array<std::int32_t, 2> hoverPixelOfWindowPixel(Viewport& viewport, std::int32_t x, std::int32_t y) {
    VkExtent2D size{};
    {
        // The lock covers only the copy of the extent.
        std::lock_guard lock(viewport.mutex);
        size = viewport.requestedExtent;
    }
    const std::array<float, 2> inImage{static_cast<float>(x - viewport.imageOrigin[0]),
                                       static_cast<float>(y - viewport.imageOrigin[1])};
    return imagePixel(inImage, {static_cast<float>(size.width), static_cast<float>(size.height)});
}
