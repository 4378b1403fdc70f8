#pragma once

#include "ui/shell/MainMenu.h"
#include "ui/shell/MenuEntries.h"
#include "ui/shell/PersistentLayers.h"

#include <imgui.h>

#include <vector>

class NotificationCenter;
class UiThemeList;

// What the side bar reads and acts on; the layer fills it every frame, tests from their
// own objects.
struct SideBarContext {
    MainMenuContext menu; // the file, structure, recent-file and event services the menus use
    NotificationCenter* notifications = nullptr;
    const UiThemeList* themes = nullptr;
    float uiScale = 1.0f; // effective: the chosen scale, else the automatic one
};

// The rows of the side bar's popups, so that tests read their rules without drawing.
std::vector<MenuEntry> sideBarNewEntries(const SideBarContext& context);
std::vector<MenuEntry> sideBarOpenEntries(const SideBarContext& context);
std::vector<MenuEntry> sideBarCameraEntries(const SideBarContext& context);
std::vector<MenuEntry> sideBarNotificationEntries(const SideBarContext& context);

// The column of square icon buttons along the left edge, below the main menu bar. It
// publishes its width in the stack, so the file tabs and the tiles leave room for it.
class ImGuiLayerSideBar : public PersistentLayer {
public:
    explicit ImGuiLayerSideBar(LayerStack* stack);
    void onImGuiRender() override;

    SideBarContext currentContext() const;
    void draw(const SideBarContext& context);

    static float buttonSizeFor(float uiScale) { return 36.0f * uiScale; }

    float buttonSize = 36.0f;
    ImVec2 buttonExtent{36.0f, 36.0f};

private:
    // The program's look, restored around the popups and tooltips of the bar, which is
    // itself drawn without padding, spacing, rounding or borders.
    void saveStyle();
    void pushSavedStyle() const;
    static void popSavedStyle();
    void drawButtons(const SideBarContext& context);
    // The popup at the last button's top-right corner; true while open.
    bool beginPopup(const char* id);
    void endPopup();

    // The last button's top-right corner (its popup's place) and whether it is hovered.
    ImVec2 buttonCorner{};
    bool buttonHovered = false;
    ImVec2 savedItemSpacing{};
    float savedFrameRounding = 0.0f;
    float savedWindowBorderSize = 0.0f;
    ImVec2 savedWindowPadding{};
    float savedWindowRounding = 0.0f;
};
