#pragma once

#include <cstddef>

// ImGui's clipboard callbacks, through Qt's normal clipboard (not the selection).
// GUI thread only: ImGui calls them during a frame.

// At most this many bytes of the clipboard's UTF-8 text reach ImGui.
inline constexpr std::size_t kClipboardTextLimit = 65535;

// The clipboard's text, cut at kClipboardTextLimit bytes, in a buffer that keeps the
// last text read; the buffer unchanged when the application has no clipboard.
const char* getClipboardTextForImGui(void* userData);
// A null text sets an empty one; nothing without a clipboard.
void setClipboardTextFromImGui(void* userData, const char* text);
