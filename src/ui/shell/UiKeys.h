#pragma once

#include <cstdint>

struct ImGuiIO;

// Our key indices into ImGui 1.86's io.KeysDown[512]: the keys Qt's key codes map to.
// io.KeyMap points ImGui's navigation and text-editing keys at them.
enum class UiKey : std::int16_t {
    None = 0,
    Tab, LeftArrow, RightArrow, UpArrow, DownArrow, PageUp, PageDown, Home, End,
    Insert, Delete, Backspace, Space, Enter, Escape,
    LeftCtrl, LeftShift, LeftAlt, LeftSuper, RightAlt, RightSuper, Menu,
    Key0, Key1, Key2, Key3, Key4, Key5, Key6, Key7, Key8, Key9,
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Apostrophe, Comma, Minus, Period, Slash, Semicolon, Equal,
    LeftBracket, Backslash, RightBracket, GraveAccent,
    CapsLock, ScrollLock, NumLock, PrintScreen, Pause,
    KeypadAdd, KeypadEnter,
    Count
};
static_assert(static_cast<int>(UiKey::Count) <= 512, "io.KeysDown has 512 slots");

// Qt key code (Qt::Key) to our key; None for every code not in the table (lower-case
// letters, F13 and above, the keypad's own codes, Meta).
UiKey imGuiKeyFromQtKey(std::uint32_t qtKey);

// Points io.KeyMap's entries at our keys.
void setUiKeyMap(ImGuiIO& io);
