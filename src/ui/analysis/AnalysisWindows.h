#pragma once

#include <cstdint>
#include <memory>

class ImGuiLayer;
class LayerStack;

// The analysis and list window of that layer type as start-up and the Window menu make
// it, with its stored settings; null for any other type.
std::unique_ptr<ImGuiLayer> makeAnalysisWindowLayer(LayerStack& stack, std::int32_t typeId);
