#pragma once

class InputManager;

// Adds the viewport's input handlers in their order of creation: shortcuts (10), the
// drags of the four tool slots (20-23), ImGui's mouse (30) and keys (40), the slots'
// clicks (50-53), the wheel (54), the viewport keys (60) and the tick (70). A slot that
// is not set gets no handlers. Called once, after the renderer exists.
void installInputHandlers(InputManager& input);
