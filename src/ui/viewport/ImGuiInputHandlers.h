#pragma once

#include "ui/viewport/InputManager.h"

// Mouse, wheel and the hover pixel for ImGui (priority 30). Presses, releases, moves
// and the wheel are queued for the next ImGui frame; while ImGui wanted the mouse last
// frame they are taken, otherwise a move also updates the active viewport's hover pixel.
class ImGuiMouseHandler final : public InputHandler {
public:
    static constexpr std::uint32_t kPriority = 30;
    explicit ImGuiMouseHandler(InputManager* owner) : InputHandler(owner, kPriority, HandlerKind::UiPointer) {}
    bool handle(QEvent* event) override;

private:
    void storeHoverPixel(std::int32_t x, std::int32_t y) const;
    // Whether ImGui takes a mouse event at the pixel.
    bool wantsMouse(std::int32_t x, std::int32_t y) const;
};

// The binding of the view whose image holds the pixel in the last frame's windows, as the
// next frame's hover test would find it (another window over the image hides it); null
// elsewhere. For a pointer position no frame has seen yet.
struct ViewBinding;
std::shared_ptr<ViewBinding> viewImageAt(ViewportManager& viewports, std::int32_t x, std::int32_t y);

// Whether the keys belong to the view under the pointer rather than to ImGui: the pointer
// is over a view's image in the last frame, no field is being edited or held, and the
// keyboard is in a tiled window (a tool window or a view), not in a dialog.
class TiledLayout;
bool keysGoToView(bool pointerOverView, const TiledLayout& layout);

// Keys and typed text for ImGui (priority 40); taken while ImGui wants the keyboard or
// text input, except while the keys go to the view under the pointer.
class ImGuiKeyHandler final : public InputHandler {
public:
    static constexpr std::uint32_t kPriority = 40;
    explicit ImGuiKeyHandler(InputManager* owner) : InputHandler(owner, kPriority, HandlerKind::UiKeys) {}
    bool handle(QEvent* event) override;
};
