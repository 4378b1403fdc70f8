/*
 * Turns Qt key codes into the UiKey indices of io.KeysDown, and tells ImGui which of those indices
 * its own navigation and editing keys read. Letters, digits and F1 to F12 are found by arithmetic
 * on their code ranges, the rest by searching a constant table. The result of the lookup travels
 * through UiInputQueue into io.KeysDown, while io.KeyMap is filled with the same indices, so both
 * sides have to agree on UiKey.
 */
#include "ui/shell/UiKeys.h"

#include <imgui.h>

namespace {

// Relies on UiKey listing 0 to 9, A to Z and F1 to F12 as unbroken runs in Qt's order; a value
// inserted inside a run would shift the keys after it.
UiKey offset(UiKey first, std::uint32_t by) {
    return static_cast<UiKey>(static_cast<int>(first) + static_cast<int>(by));
}

// Codes may share a key, as 0x01000004 and 0x01000005 both give Enter, but a second row for the
// same code would never be reached.
struct KeyRow {
    std::uint32_t qtKey;
    UiKey key;
};

// Qt::Key values, written out so that the table reads against Qt's documentation.
constexpr KeyRow kKeyRows[] = {
    {0x20, UiKey::Space},
    {0x27, UiKey::Apostrophe},
    {0x2B, UiKey::KeypadAdd}, // whichever key produced the plus
    {0x2C, UiKey::Comma},
    {0x2D, UiKey::Minus},
    {0x2E, UiKey::Period},
    {0x2F, UiKey::Slash},
    {0x3B, UiKey::Semicolon},
    {0x3D, UiKey::Equal},
    {0x5B, UiKey::LeftBracket},
    {0x5C, UiKey::Backslash},
    {0x5D, UiKey::RightBracket},
    {0x7E, UiKey::GraveAccent},
    {0x01000000, UiKey::Escape},
    {0x01000001, UiKey::Tab},
    {0x01000003, UiKey::Backspace},
    {0x01000004, UiKey::Enter},
    {0x01000005, UiKey::Enter},
    {0x01000006, UiKey::Insert},
    {0x01000007, UiKey::Delete},
    {0x01000008, UiKey::Pause},
    {0x01000009, UiKey::PrintScreen},
    {0x01000010, UiKey::Home},
    {0x01000011, UiKey::End},
    {0x01000012, UiKey::LeftArrow},
    {0x01000013, UiKey::UpArrow},
    {0x01000014, UiKey::RightArrow},
    {0x01000015, UiKey::DownArrow},
    {0x01000016, UiKey::PageUp},
    {0x01000017, UiKey::PageDown},
    {0x01000020, UiKey::LeftShift},
    {0x01000021, UiKey::LeftCtrl},
    {0x01000023, UiKey::LeftAlt},
    {0x01000024, UiKey::CapsLock},
    {0x01000025, UiKey::NumLock},
    {0x01000026, UiKey::ScrollLock},
    {0x01000053, UiKey::LeftSuper},
    {0x01000054, UiKey::RightSuper},
    {0x01000055, UiKey::Menu},
    {0x01001103, UiKey::RightAlt},
};

} // namespace

UiKey imGuiKeyFromQtKey(std::uint32_t qtKey) {
    // For example 0x43 lies 2 past 0x41 and gives A + 2, which is C.
    if (qtKey >= 0x41 && qtKey <= 0x5A) return offset(UiKey::A, qtKey - 0x41);
    if (qtKey >= 0x30 && qtKey <= 0x39) return offset(UiKey::Key0, qtKey - 0x30);
    if (qtKey >= 0x01000030 && qtKey <= 0x0100003B) return offset(UiKey::F1, qtKey - 0x01000030);
    for (const KeyRow& row : kKeyRows)
        if (row.qtKey == qtKey) return row.key;
    // UiInputQueue::key drops None, so an unmapped key queues no key event, though its printable
    // text is still queued.
    return UiKey::None;
}

void setUiKeyMap(ImGuiIO& io) {
    struct MapRow {
        ImGuiKey imgui;
        UiKey key;
    };
    constexpr MapRow rows[] = {
        {ImGuiKey_Tab, UiKey::Tab},           {ImGuiKey_LeftArrow, UiKey::LeftArrow},
        {ImGuiKey_RightArrow, UiKey::RightArrow}, {ImGuiKey_UpArrow, UiKey::UpArrow},
        {ImGuiKey_DownArrow, UiKey::DownArrow}, {ImGuiKey_PageUp, UiKey::PageUp},
        {ImGuiKey_PageDown, UiKey::PageDown}, {ImGuiKey_Home, UiKey::Home},
        {ImGuiKey_End, UiKey::End},           {ImGuiKey_Insert, UiKey::Insert},
        {ImGuiKey_Delete, UiKey::Delete},     {ImGuiKey_Backspace, UiKey::Backspace},
        {ImGuiKey_Space, UiKey::Space},       {ImGuiKey_Enter, UiKey::Enter},
        {ImGuiKey_Escape, UiKey::Escape},     {ImGuiKey_KeyPadEnter, UiKey::KeypadEnter},
        {ImGuiKey_A, UiKey::A},               {ImGuiKey_C, UiKey::C},
        {ImGuiKey_V, UiKey::V},               {ImGuiKey_X, UiKey::X},
        {ImGuiKey_Y, UiKey::Y},               {ImGuiKey_Z, UiKey::Z},
    };
    for (const MapRow& row : rows) io.KeyMap[row.imgui] = static_cast<int>(row.key);
}
