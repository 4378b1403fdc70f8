#pragma once

#include <functional>
#include <string_view>

// Icon buttons of the property rows and toolbars, ForkAwesome glyphs of the regular UI
// font. The action runs inside the call when the button is clicked; a disabled button
// draws dimmed, ignores clicks and still shows its tooltip. An `id` keeps the button's
// ImGui identity when its glyph changes.
using ButtonAction = std::function<void()>;

// The width of a toolbar button: the wider of the two visibility glyphs plus frame
// padding and one item spacing, so a row keeps its width whichever glyph a toggle shows.
float toggleButtonWidth();
// The width ImGui gives the undo button, which read-only rows reserve in its place.
float undoButtonWidth();

// Toggles: the glyph shows `state`; a switched-on toggle rests in the pressed colour.
void selectedToggleButton(const ButtonAction& onClick, std::string_view id, bool state, bool enabled,
                          std::string_view tooltip);
void lightingToggleButton(const ButtonAction& onClick, std::string_view id, bool state, bool enabled,
                          std::string_view tooltip);
void visibilityToggleButton(const ButtonAction& onClick, std::string_view id, bool state, bool enabled,
                            std::string_view tooltip);

void focusButton(const ButtonAction& onClick, std::string_view id, bool enabled, std::string_view tooltip);
void undoButton(const ButtonAction& onClick, std::string_view id, bool enabled, std::string_view tooltip);
void deleteButton(const ButtonAction& onClick, std::string_view id, bool enabled, std::string_view tooltip);
void settingsButton(const ButtonAction& onClick, std::string_view id, bool enabled, std::string_view tooltip);
void copyButton(const ButtonAction& onClick, std::string_view id, bool enabled, std::string_view tooltip);
void downloadButton(const ButtonAction& onClick, std::string_view id, bool enabled, std::string_view tooltip);
void styleButton(const ButtonAction& onClick, std::string_view id, bool enabled, std::string_view tooltip);

// Takes the undo button's place in a row that cannot be edited; no action.
void readOnlyMarker(std::string_view id, bool enabled, std::string_view tooltip);
