#pragma once

#include <cstdint>
#include <memory>

class LayerStack;
class Structure;

// Show-or-create by layer type id: a layer of that type already in the stack gets its
// window focused and its tab selected; otherwise a new one is made as at start-up and
// pushed deferred. False when no window of that type can be made in this program.
bool showOrCreateLayer(LayerStack& stack, std::int32_t typeId);

// Whether showOrCreateLayer can make a window of that type.
bool canCreateLayer(std::int32_t typeId);

// The dialogs made for one object or one request: Add Vector anchored at the entity, Paste
// Objects for the structure. A new one joins the stack at the next frame; while one is
// open, the request goes to it (its window brought to the front), so no two forms share
// one window.
void openAddVectorDialog(LayerStack& stack, std::weak_ptr<Structure> structure, std::uint32_t anchorEntity);
void openPasteObjectsDialog(LayerStack& stack, std::weak_ptr<Structure> structure);
// A new "Render Image to File" window for the current structure, beside those already open.
void openRenderImageWindow(LayerStack& stack);
