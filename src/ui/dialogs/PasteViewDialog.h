#pragma once

#include "ui/dialogs/ImGuiLayerDialog.h"

#include <cstdint>
#include <memory>

class Structure;
class StructureList;

// "Paste View": which parts of a view on the clipboard the current structure's view
// takes. Apply sends one PasteViewSpecialEvent; the listener reads the clipboard. The
// dialog follows the current structure and closes by itself when none is open.
class ImGuiLayerPasteView : public ImGuiLayerDialog {
public:
    static constexpr const char* kTitle = "Paste View";
    static constexpr const char* kIdSuffix = "###PasteView";

    // structures null: the application context's list.
    explicit ImGuiLayerPasteView(LayerStack* stack, StructureList* structures = nullptr);
    ~ImGuiLayerPasteView() override;

    std::weak_ptr<Structure> structure;
    std::uint32_t camera = 0xFFFFFFFFu;  // the listener's default view
    bool pastePosition = true;
    bool pasteTarget = true;
    bool pasteOrientation = true;
    bool pasteRotationCenter = true;
    bool pasteProjection = true;
    bool pasteZoom = true;

private:
    void drawContent();
    void accept();

    StructureList* structures_;
};
