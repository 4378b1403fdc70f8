#pragma once

#include <imgui.h>

#include <memory>

class ImGuiLayerDialog;
class Structure;
class StructureList;

// The label-and-field rows the tool dialogs share: a label column of a third of the
// content width, the field starting after it and filling the rest.
struct DialogForm {
    float labelWidth = 0.0f;
    float fieldX = 0.0f;      // window-local
    float fieldWidth = 0.0f;

    // From the dialog's available size, as written at the top of the window.
    static DialogForm of(ImVec2 available);
    // Aligns to the frame padding, draws the label (with its tooltip when one is given),
    // moves to the field's column and sets the next item's width to the field's.
    void label(const char* text, const char* tooltip = nullptr) const;
};

// The fixed size W × UI scale by N rows and M pixels, as every tool dialog sizes itself.
void setDialogSize(ImGuiLayerDialog& dialog, float width, float rows, float extra);

// The list the dialogs read the current structure from: the given one, else the
// application's (null without either).
StructureList* dialogStructures(StructureList* given);
std::shared_ptr<Structure> currentStructureOf(StructureList* structures);
