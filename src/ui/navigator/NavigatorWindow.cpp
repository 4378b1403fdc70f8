#include "ui/navigator/NavigatorWindow.h"

std::unique_ptr<ImGuiLayer> makeNavigatorLayer(LayerStack& stack) {
    return std::make_unique<PlaceholderWindowLayer>(&stack, LayerTypeId::Navigator, 97, "Navigator###Navigator");
}
