#include "ui/viewport/HoverPixel.h"

#include "ui/viewport/ViewportGeometry.h"
#include "vulkan/Viewport.h"

#include <mutex>

void storeHoverPixel(Viewport& viewport, std::array<std::int32_t, 2> pixel) {
    ViewState& state = viewport.viewState;
    const std::array<std::int32_t, 2> previous{state.getInt(14), state.getInt(15)};
    viewport.previousPointer = previous;
    state.setInt(14, pixel[0]);
    state.setInt(15, pixel[1]);
    viewport.pointerMoved = pixel != previous ? 1 : 0;
}

std::array<std::int32_t, 2> hoverPixelOfWindowPixel(Viewport& viewport, std::int32_t x, std::int32_t y) {
    VkExtent2D size{};
    {
        std::lock_guard lock(viewport.mutex);
        size = viewport.requestedExtent;
    }
    const std::array<float, 2> inImage{static_cast<float>(x - viewport.imageOrigin[0]),
                                       static_cast<float>(y - viewport.imageOrigin[1])};
    return imagePixel(inImage, {static_cast<float>(size.width), static_cast<float>(size.height)});
}
