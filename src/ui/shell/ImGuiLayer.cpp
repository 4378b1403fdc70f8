/*
 * Fills in a layer's identity, with sequence 0 when it has no stack.
 */
#include "ui/shell/ImGuiLayer.h"

#include "ui/shell/LayerStack.h"

ImGuiLayer::ImGuiLayer(LayerStack* owner, std::int32_t type)
    : stack(owner), typeId(type), sequence(owner ? owner->takeSequence() : 0) {}
