/*
 * Holds the layout arithmetic the tool dialogs share, their sizing and the lookup of the structure
 * they act on. The column positions follow from the available size passed in, while the list
 * pointer from dialogStructures is kept by the dialogs and resolved through currentStructureOf
 * whenever they need the structure.
 */
#include "ui/dialogs/DialogForm.h"

#include "appcore/AppContext.h"
#include "appcore/StructureList.h"
#include "ui/dialogs/ImGuiLayerDialog.h"
#include "ui/dialogs/ToolDialogRules.h"
#include "ui/shell/ItemTooltip.h"

DialogForm DialogForm::of(ImVec2 available) {
    DialogForm form;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // An available width of 308 with spacing 8 gives labelWidth 100, fieldX 108 and fieldWidth
    // 208.
    form.labelWidth = (available.x - spacing) / 3.0f;
    form.fieldX = spacing + form.labelWidth;
    form.fieldWidth = 2.0f * form.labelWidth + spacing;
    return form;
}

void DialogForm::label(const char* text, const char* tooltip) const {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(text);
    if (tooltip) showDelayedItemTooltip(tooltip);
    // The position and the width apply to the next item, so the field has to be drawn directly
    // after label().
    ImGui::SameLine(fieldX);
    ImGui::SetNextItemWidth(fieldWidth);
}

PairColumns PairColumns::of(ImVec2 available) {
    PairColumns columns;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // A width of 308 with spacing 8 gives width 100, first 108 and second 216.
    columns.width = (available.x - spacing) / 3.0f;
    columns.first = spacing + columns.width;
    columns.second = 2.0f * (columns.width + spacing);
    return columns;
}

void PairColumns::header(const char* firstTitle, const char* secondTitle) const {
    ImGui::AlignTextToFramePadding();
    ImGui::SetCursorPosX(first);
    ImGui::TextUnformatted(firstTitle);
    ImGui::SameLine(second);
    ImGui::TextUnformatted(secondTitle);
}

void setDialogSize(ImGuiLayerDialog& dialog, float width, float rows, float extra) {
    // Listeners may make a dialog where no ImGui context is current (a window without a
    // user interface): ImGui's default font size then.
    const float fontSize = ImGui::GetCurrentContext() ? ImGui::GetFontSize() : 13.0f;
    dialog.setFixedSize(ImVec2(width * dialogUiScale(), ToolDialogRules::dialogHeight(fontSize, rows, extra)));
}

StructureList* dialogStructures(StructureList* given) {
    if (given) return given;
    AppContext* app = currentAppContext();
    return app ? &app->structures : nullptr;
}

std::shared_ptr<Structure> currentStructureOf(StructureList* structures) {
    // The caller gets shared ownership, so the structure stays alive while it is in use; null when
    // there is no list or the structure has gone.
    return structures ? structures->currentStructure().lock() : nullptr;
}
