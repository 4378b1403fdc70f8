#pragma once

#include "ui/shell/MenuEntries.h"
#include "ui/shell/PersistentLayers.h"

#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class DeviceCapabilitySet;
class LayerStack;
class MainWindowServices;
class RendererSettings;
class StructureList;
class UiThemeList;
class UndoHistory;
struct RecentFiles;

// What the menus read and act on at the moment they are drawn. The layer fills it from
// the running program every frame; tests fill it from their own objects.
struct MainMenuContext {
    MainWindowServices* mainWindow = nullptr;
    StructureList* structures = nullptr;
    LayerStack* stack = nullptr;
    RecentFiles* recentFiles = nullptr;
    std::optional<std::filesystem::path> examplesFolder;
    // Unset: the program has no clipboard.
    std::function<QString()> clipboardText;
    bool activeViewHasStructure = false;
    bool windowMaximized = false;
    bool windowFullScreen = false;
    const UiThemeList* themes = nullptr;
    float uiScale = 0.0f; // 0: automatic
    float automaticUiScale = 1.0f;
    // Options: null shows every option off and changes nothing.
    RendererSettings* renderer = nullptr;
    std::uint32_t sampleCount = 1; // the scene renderer's multisample count
    // Null: no multisample count beyond 1 is offered.
    const DeviceCapabilitySet* capabilities = nullptr;
};

// Undo needs a whole-scene entry at or before the position; both need a history that is
// not suspended. Locks: takes suspendMutex, then historyMutex; the caller holds neither.
struct UndoAvailability {
    bool canUndo = false;
    bool canRedo = false;
};
UndoAvailability undoAvailability(UndoHistory& history);

// Clipboard text that may be a view: shorter than 1024 UTF-16 units and syntactically JSON.
bool clipboardTextMayBeView(const QString& text);

// The example files of the folder: regular files only (links by their target), sorted by
// the bytes of their UTF-8 names. The listing stops at the first entry it cannot read.
std::vector<std::filesystem::path> listExampleFiles(const std::filesystem::path& folder);

std::vector<MenuEntry> fileMenuEntries(const MainMenuContext& context);
std::vector<MenuEntry> recentFileEntries(const MainMenuContext& context);
std::vector<MenuEntry> exampleFileEntries(const MainMenuContext& context);
std::vector<MenuEntry> editMenuEntries(const MainMenuContext& context);
std::vector<MenuEntry> structuresMenuEntries(const MainMenuContext& context);
std::vector<MenuEntry> displayMenuEntries(const MainMenuContext& context);
std::vector<MenuEntry> buildMenuEntries(const MainMenuContext& context);
std::vector<MenuEntry> selectionMenuEntries(const MainMenuContext& context);
std::vector<MenuEntry> propertiesMenuEntries(const MainMenuContext& context);
std::vector<MenuEntry> optionsMenuEntries(const MainMenuContext& context);
std::vector<MenuEntry> windowMenuEntries(const MainMenuContext& context);
std::vector<MenuEntry> helpMenuEntries(const MainMenuContext& context);

// The main menu bar across the top of the window.
class ImGuiLayerMainMenu : public PersistentLayer {
public:
    explicit ImGuiLayerMainMenu(LayerStack* stack);
    void onImGuiRender() override;

    // The program's state for this frame's menus.
    MainMenuContext currentContext() const;
    // Draws the bar with the given state (the layer's draw passes currentContext()).
    static void drawBar(const MainMenuContext& context);
};
