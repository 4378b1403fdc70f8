#include "ui/viewport/ImGuiInputHandlers.h"

#include "commands/MainWindowServices.h"
#include "ui/shell/UiContext.h"
#include "ui/shell/UiInput.h"
#include "ui/viewport/HoverPixel.h"
#include "vulkan/Viewport.h"
#include "vulkan/ViewportManager.h"
#include "vulkan/VulkanContext.h"
#include "vulkan/VulkanWindow.h"

#include <QMouseEvent>
#include <QWheelEvent>
#include <imgui.h>

#include <mutex>

namespace {

// ImGui's buttons 0 left, 1 right, 2 middle.
constexpr Qt::MouseButton kImGuiButtons[3] = {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton};

float sign(int value) { return value > 0 ? 1.0f : (value < 0 ? -1.0f : 0.0f); }

bool takeIf(bool wanted, QEvent& event) {
    if (wanted) event.accept();
    return wanted;
}

} // namespace

bool ImGuiMouseHandler::handle(QEvent* event) {
    if (!event || !ImGui::GetCurrentContext()) return false;
    UIContext* ui = owner->ui();
    if (!ui) return false;
    UiInputQueue& queue = ui->input();
    const bool wanted = ui->wantCaptureMouse();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const auto [x, y] = owner->clampedPixelPosition(mouse);
        queue.mousePosition(static_cast<float>(x), static_cast<float>(y));
        const bool press = event->type() == QEvent::MouseButtonPress;
        for (int button = 0; button < 3; ++button) {
            const bool down = mouse->buttons().testFlag(kImGuiButtons[button]);
            if (press && down) queue.mouseButton(button, true);
            if (!press && !down) queue.mouseButton(button, false);
        }
        return takeIf(wanted, *event);
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const auto [x, y] = owner->clampedPixelPosition(mouse);
        queue.mousePosition(static_cast<float>(x), static_cast<float>(y));
        if (takeIf(wanted, *event)) return true;
        storeHoverPixel(x, y);
        return false;
    }
    case QEvent::Wheel: {
        const QPoint delta = static_cast<QWheelEvent*>(event)->angleDelta();
        queue.wheel(sign(delta.x()), sign(delta.y()));
        return takeIf(wanted, *event);
    }
    default: return false;
    }
}

void ImGuiMouseHandler::storeHoverPixel(std::int32_t x, std::int32_t y) const {
    ViewportManager* viewports = owner->viewports();
    if (!viewports) return;
    std::shared_ptr<ViewBinding> binding;
    {
        std::lock_guard lock(viewports->viewMutex);
        binding = viewports->activeBinding.lock();
    }
    const std::shared_ptr<Viewport> viewport = binding ? binding->viewport.lock() : nullptr;
    if (!viewport) return;
    ::storeHoverPixel(*viewport, hoverPixelOfWindowPixel(*viewport, x, y));
    // The window's next frame sees the pixel unchanged, so the redraw is asked for here,
    // and the frame with it: the pick of this pixel is there before a quick click's release.
    if (!viewport->pointerMoved) return;
    binding->forceRedraw = 1;
    MainWindowServices* services = owner->services();
    VulkanContext* vulkan = services ? services->vulkanContext() : nullptr;
    if (VulkanWindow* window = vulkan ? vulkan->window() : nullptr) window->requestUpdate();
}

bool ImGuiKeyHandler::handle(QEvent* event) {
    if (!event || !ImGui::GetCurrentContext()) return false;
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    UIContext* ui = owner->ui();
    if (!ui) return false;
    queueQtKeyEvent(ui->input(), *event);
    const ImGuiIO& io = ImGui::GetIO();
    return takeIf(io.WantCaptureKeyboard || io.WantTextInput, *event);
}
