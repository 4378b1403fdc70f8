#pragma once

#include "ui/shell/PersistentLayers.h"

class StructureList;

// The file tab bar under the main menu: a leading Home tab and one tab per open file,
// with the unsaved marker, activation on click and closing. Writes the bar's size into
// the stack every frame for the layout below it.
class ImGuiLayerFileTabs : public PersistentLayer {
public:
    static constexpr const char* kWindowName = "(Files)##ToolBar";
    static constexpr const char* kTabBarName = "##TabBarFiles";
    static constexpr const char* kHomeLabel = "\uf015";
    static constexpr const char* kUnnamedLabel = "Unnamed File";

    // structures null: the application context's list.
    explicit ImGuiLayerFileTabs(LayerStack* stack, StructureList* structures = nullptr);
    void onImGuiRender() override;

private:
    void drawTabs();

    StructureList* structures_;
};
