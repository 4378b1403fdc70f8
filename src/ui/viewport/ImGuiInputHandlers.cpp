#include "ui/viewport/ImGuiInputHandlers.h"

#include "commands/MainWindowServices.h"
#include "ui/shell/UiContext.h"
#include "ui/shell/UiInput.h"
#include "ui/shell/ImGuiCompat.h"
#include "ui/viewport/HoverPixel.h"
#include "ui/viewport/SceneViewportWindow.h"
#include "vulkan/Viewport.h"
#include "vulkan/ViewportManager.h"
#include "vulkan/VulkanContext.h"
#include "vulkan/VulkanWindow.h"

#include <QMouseEvent>
#include <QWheelEvent>
#include <imgui.h>
#include <imgui_internal.h>

#include <memory>
#include <mutex>
#include <vector>

namespace {

// The view whose image holds the pixel, of those whose window is `top` or holds it.
std::shared_ptr<ViewBinding> viewImageUnder(ViewportManager& viewports, const ImGuiWindow* top, std::int32_t x,
                                            std::int32_t y) {
    std::vector<std::shared_ptr<ViewBinding>> bindings;
    {
        std::lock_guard lock(viewports.viewMutex);
        bindings = viewports.live;
    }
    for (const std::shared_ptr<ViewBinding>& binding : bindings) {
        const std::shared_ptr<Viewport> viewport = binding ? binding->viewport.lock() : nullptr;
        const std::shared_ptr<ImGuiLayer> layer = binding ? binding->window.lock() : nullptr;
        const auto* view = dynamic_cast<const SceneViewportWindow*>(layer.get());
        if (!viewport || !view || view->title.empty()) continue;
        const ImGuiWindow* window = ImGui::FindWindowByName(view->title.c_str());
        bool inWindow = false;
        for (const ImGuiWindow* w = top; w && !inWindow; w = w->ParentWindow) inWindow = w == window;
        if (!window || !inWindow) continue;
        VkExtent2D size{};
        {
            std::lock_guard lock(viewport->mutex);
            size = viewport->requestedExtent;
        }
        const std::int32_t dx = x - viewport->imageOrigin[0], dy = y - viewport->imageOrigin[1];
        if (dx >= 0 && dy >= 0 && static_cast<std::uint32_t>(dx) < size.width && static_cast<std::uint32_t>(dy) < size.height)
            return binding;
    }
    return nullptr;
}

// ImGui's buttons 0 left, 1 right, 2 middle.
constexpr Qt::MouseButton kImGuiButtons[3] = {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton};

float sign(int value) { return value > 0 ? 1.0f : (value < 0 ? -1.0f : 0.0f); }

bool takeIf(bool wanted, QEvent& event) {
    if (wanted) event.accept();
    return wanted;
}

// Whether the last frame's windows take the pixel: some window lies under it, and not the
// image of a view (which leaves the mouse to the tools).
bool windowTakes(ViewportManager* viewports, std::int32_t x, std::int32_t y) {
    const ImGuiWindow* top = topWindowAt(ImVec2(static_cast<float>(x), static_cast<float>(y)));
    if (!top) return false;
    return !viewports || !viewImageUnder(*viewports, top, x, y);
}

} // namespace

std::shared_ptr<ViewBinding> viewImageAt(ViewportManager& viewports, std::int32_t x, std::int32_t y) {
    const ImGuiWindow* top = topWindowAt(ImVec2(static_cast<float>(x), static_cast<float>(y)));
    return top ? viewImageUnder(viewports, top, x, y) : nullptr;
}

// Whether ImGui takes a mouse event at the pixel, as the next frame would decide it. At the
// last frame's pointer position: ImGui's answer with the requests of that frame's windows
// (a view's image gives the mouse to the tools, which ImGui applies only at the next
// frame). Elsewhere (a move onto a view, a click straight after it) the last frame's
// windows decide, unless ImGui holds the mouse itself (an item dragged, a popup open).
bool ImGuiMouseHandler::wantsMouse(std::int32_t x, std::int32_t y) const {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    const ImGuiIO& io = g.IO;
    const bool asDrawn = g.WantCaptureMouseNextFrame != -1 ? g.WantCaptureMouseNextFrame != 0 : io.WantCaptureMouse;
    if (static_cast<std::int32_t>(io.MousePos.x) == x && static_cast<std::int32_t>(io.MousePos.y) == y) return asDrawn;
    if (g.ActiveId != 0 || ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId)) return true;
    return windowTakes(owner->viewports(), x, y);
}

bool ImGuiMouseHandler::handle(QEvent* event) {
    if (!event || !ImGui::GetCurrentContext()) return false;
    UIContext* ui = owner->ui();
    if (!ui) return false;
    UiInputQueue& queue = ui->input();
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
        return takeIf(wantsMouse(x, y), *event);
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const auto [x, y] = owner->clampedPixelPosition(mouse);
        queue.mousePosition(static_cast<float>(x), static_cast<float>(y));
        if (takeIf(wantsMouse(x, y), *event)) return true;
        storeHoverPixel(x, y);
        return false;
    }
    case QEvent::Wheel: {
        const QPoint delta = static_cast<QWheelEvent*>(event)->angleDelta();
        queue.wheel(sign(delta.x()), sign(delta.y()));
        return takeIf(ui->wantCaptureMouse(), *event);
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

bool keysGoToView(bool pointerOverView, const TiledLayout& layout) {
    // ImGui keeps the keyboard while its navigation is active in the tool window clicked
    // last, whatever the view asked for; an edit in progress, or a dialog or floating
    // window with the keyboard, outranks the pointer.
    const ImGuiContext* g = ImGui::GetCurrentContext();
    if (!pointerOverView || g == nullptr || g->IO.WantTextInput || g->ActiveId != 0) return false;
    const ImGuiWindow* focused = g->NavWindow ? g->NavWindow->RootWindow : nullptr;
    return focused == nullptr || layout.holdsWindow(focused->ID);
}

bool ImGuiKeyHandler::handle(QEvent* event) {
    if (!event || !ImGui::GetCurrentContext()) return false;
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    UIContext* ui = owner->ui();
    if (!ui) return false;
    if (keysGoToView(ui->layerStack().hoveredViewportWindow != nullptr, ui->layerStack().tiledLayout)) {
        // ImGui sees the modifiers and the release (no key stays down in it), not the
        // press: the list clicked last must not act on the view's keys.
        const auto& key = static_cast<const QKeyEvent&>(*event);
        updateImGuiModifiers(ui->input(), key.modifiers());
        if (event->type() == QEvent::KeyRelease)
            ui->input().key(imGuiKeyFromQtKey(static_cast<std::uint32_t>(key.key())), false);
        return false;
    }
    queueQtKeyEvent(ui->input(), *event);
    const ImGuiIO& io = ImGui::GetIO();
    return takeIf(io.WantCaptureKeyboard || io.WantTextInput, *event);
}
