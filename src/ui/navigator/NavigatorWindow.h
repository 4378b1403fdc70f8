#pragma once

#include "ui/shell/PersistentLayers.h"

#include <memory>

class LayerStack;

std::unique_ptr<ImGuiLayer> makeNavigatorLayer(LayerStack& stack);
