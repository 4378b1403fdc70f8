#pragma once

#include <cstdint>

class LayerStack;

// Show-or-create by layer type id: a layer of that type already in the stack gets its
// window focused and its tab selected; otherwise a new one is made as at start-up and
// pushed deferred. False when no window of that type can be made in this program.
bool showOrCreateLayer(LayerStack& stack, std::int32_t typeId);

// Whether showOrCreateLayer can make a window of that type.
bool canCreateLayer(std::int32_t typeId);
