#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

class OpenStructures;
class Structure;

// Selections and structures travel through the system clipboard as compact JSON text.
// The clipboard functions run on the GUI thread of a running QGuiApplication; the text
// functions beside them do the same work on a given text.

enum class PasteStatus { NoClipboard, Empty, Invalid, Failed, Success };

struct PasteOptions {
    std::array<double, 3> shift{};
    bool useShift = false;
    bool pasteAtoms = true;
    bool pasteBonds = true;
    bool pasteBoxes = true;
    bool pasteLines = true;
    bool pasteLabels = true;
    bool pastePolyhedra = true;
    bool pasteSurfaces = true;
    bool pasteVectors = true;
    bool pasteAxes = true;
};

// The selection object as text; empty when nothing is selected.
std::string selectionToText(Structure& structure);
// Empty text: Empty. Shorter than 8 bytes, not "{…}" or not strict JSON: Invalid. Else
// clears the selection and pastes (the pasted entities come in selected): Success or
// Failed (what was pasted before the failure stays, selected).
PasteStatus pasteSelectionText(Structure& structure, std::string_view text, const PasteOptions& options);

// False when nothing is selected or there is no clipboard.
bool copySelectionToClipboard(Structure& structure);
PasteStatus pasteSelectionFromClipboard(Structure& structure, const PasteOptions& options);

// A pasted structure always becomes a new structure of `file` (numbered from its counter,
// without default view and lights), so a failed or foreign paste never touches an open
// one; null when the text is no structure object. The caller adds it to the file.
std::shared_ptr<Structure> structureFromText(OpenStructures& file, std::string_view text);
bool copyStructureToClipboard(Structure& structure);
std::shared_ptr<Structure> pasteStructureFromClipboard(OpenStructures& file);

// The style object texts ({"atomStyle": …}, {"bondStyle": …}) through the clipboard; texts
// longer than 1024 UTF-16 units are not taken.
bool setClipboardText(const std::string& text);
// Empty when there is no clipboard, no text or the text is too long for a style object.
std::string styleTextFromClipboard();
