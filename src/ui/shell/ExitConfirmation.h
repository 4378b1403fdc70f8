#pragma once

#include "ui/shell/ImGuiLayer.h"

class LayerStack;
class StructureList;

// The question before quitting with unsaved changes. Its first frame looks at the open
// files once: with nothing unsaved it asks for the quit at once and closes; otherwise it
// opens "Exit Vexoral?###appExit". "Yes" quits, "No" and Escape just close the layer.
class ImGuiLayerExitConfirmation : public ImGuiLayer {
public:
    static constexpr const char* kPopupName = "Exit Vexoral?###appExit";
    static constexpr const char* kQuestion = "You have unsaved changes. Are you sure you want to exit Vexoral?";

    // structures null: the application context's list.
    explicit ImGuiLayerExitConfirmation(LayerStack* stack, StructureList* structures = nullptr);
    void onImGuiRender() override;

private:
    StructureList* structures_;
    bool opened_ = false;
};

// A file counts as unsaved when it or one of its structures is marked modified.
// Locks: takes the list's lock shared, then each file's list mutex.
bool anyFileUnsaved(const StructureList& structures);

// The exit request: focuses the question when it is already up, else pushes a new one
// (draw-order key 99) deferred.
void requestExitConfirmation(LayerStack& stack, StructureList* structures = nullptr);
