/*
 * Takes a COD entry number in a digits-only field and, on Open, queues an import event for it on
 * the main window. The constructor hangs drawContent and accept onto the base dialog's callbacks.
 * Drawing keeps the accept button in step with the field's text, and accept sends the number only
 * if it passes the same check.
 */
#include "ui/dialogs/ImportFromCodDialog.h"

#include "commands/CodDownload.h"
#include "commands/Events.h"
#include "ui/dialogs/DialogForm.h"
#include "ui/shell/EnqueueEvent.h"
#include "ui/shell/ItemTooltip.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/PersistentLayers.h"

#include <imgui.h>

#include <string>

namespace {

// ImGui drops the typed character when a character filter returns non-zero.
int digitsOnly(ImGuiInputTextCallbackData* data) {
    return ImGuiLayerImportFromCod::acceptsCharacter(data->EventChar) ? 0 : 1;
}

} // namespace

ImGuiLayerImportFromCod::ImGuiLayerImportFromCod(LayerStack* owner)
    : ImGuiLayerDialog(owner, LayerTypeId::ImportFromCod) {
    setTitle(kTitle, kIdSuffix);
    acceptLabel = "\uf019 Open";
    cancelLabel = "\uf057 Cancel";
    setDialogSize(*this, 460.0f, 3.0f, 8.0f);
    contentCallback = [this] { drawContent(); };
    acceptCallback = [this] { accept(); };
    acceptEnabled = false;
}

void ImGuiLayerImportFromCod::setNumber(std::string_view text) {
    // Clearing first leaves a terminating null behind the copied digits. The test on n + 1 keeps
    // the ninth byte null, so "12a3456789" is stored as "12345678".
    number_.fill('\0');
    std::size_t n = 0;
    for (const char c : text)
        if (n + 1 < number_.size() && acceptsCharacter(static_cast<unsigned char>(c))) number_[n++] = c;
}

void ImGuiLayerImportFromCod::drawContent() {
    const DialogForm form = DialogForm::of(availableSize);
    ImGui::Dummy(ImVec2(0.0f, 2.0f));
    form.label("COD Number:", "The number of the entry in the COD database, such as 1000041.");
    // The call aims at the next widget, so it has to come before the input field. It runs once,
    // since repeating it would pull the focus back in every frame.
    if (focusField_) ImGui::SetKeyboardFocusHere();
    focusField_ = false;
    ImGui::InputTextWithHint("##codNumber", "1000041", number_.data(), number_.size(),
                             ImGuiInputTextFlags_CallbackCharFilter, &digitsOnly);
    ImGui::Dummy(ImVec2(0.0f, 2.0f));
    ImGui::TextDisabled("Downloads the entry's CIF and opens it as a new file.");
    acceptEnabled = isCodNumber(number());
    acceptTooltip = acceptEnabled ? "" : "Enter the number of a COD entry: one to eight digits.";
}

void ImGuiLayerImportFromCod::accept() {
    MainWindowServices* mainWindow = stack ? stack->owner() : nullptr;
    if (!mainWindow || !isCodNumber(number())) return;
    // The event gets its own string because number() is only a view into this dialog's buffer.
    enqueueEvent(*mainWindow, ImportStructureFromCodEvent{std::string(number())});
}
