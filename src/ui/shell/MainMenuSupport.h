#pragma once

#include "appcore/StructureList.h"
#include "commands/Events.h"
#include "io/model/ModelSceneBuilder.h"
#include "scene/Structure.h"
#include "ui/shell/EnqueueEvent.h"
#include "ui/shell/LayerFactory.h"
#include "ui/shell/MainMenu.h"
#include "ui/shell/MenuEntries.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

// What every menu tests, read once when the menu is built.
struct CurrentState {
    bool anyStructure = false;
    bool hasCurrentFile = false;
    bool hasCurrentStructure = false;
    std::weak_ptr<StructureFile> file;
    std::weak_ptr<Structure> structure;
};

inline CurrentState readCurrentState(const MainMenuContext& context) {
    CurrentState state;
    if (!context.structures) return state;
    state.anyStructure = context.structures->hasStructures();
    state.file = context.structures->currentFile();
    state.structure = context.structures->currentStructure();
    state.hasCurrentFile = !state.file.expired();
    state.hasCurrentStructure = !state.structure.expired();
    return state;
}

// The 3-D model rows are enabled while the current structure's view draws something the
// model holds. Asked only while a menu that shows them is open.
inline bool currentDrawsModel(const CurrentState& state) {
    const std::shared_ptr<Structure> structure = state.structure.lock();
    return structure && drawsModelGeometry(*structure);
}

inline constexpr const char* kExportModelTooltip =
    "Writes what the view draws as a binary glTF 2.0 file (.glb), in \u00e5ngstr\u00f6m, one node per kind of object.";

template <class E>
std::function<void()> enqueueAction(const MainMenuContext& context, E event) {
    MainWindowServices* mainWindow = context.mainWindow;
    return [mainWindow, event = std::move(event)] {
        if (mainWindow) enqueueEvent(*mainWindow, event);
    };
}

// An event whose payload is the structure only, or begins with it.
template <class E>
E about(const std::weak_ptr<Structure>& structure) {
    E event{};
    event.structure = structure;
    return event;
}

// Windows of subsystems not built yet have no factory entry: the click does nothing.
inline std::function<void()> showOrCreateAction(const MainMenuContext& context, std::int32_t typeId) {
    LayerStack* stack = context.stack;
    return [stack, typeId] {
        if (stack) showOrCreateLayer(*stack, typeId);
    };
}

inline MenuEntry withTooltip(MenuEntry entry, std::string tooltip) {
    entry.tooltip = std::move(tooltip);
    return entry;
}

inline MenuEntry checkedItem(std::string label, const char* icon, const char* shortcut, bool checked,
                             std::function<void()> action) {
    MenuEntry entry = menuItem(std::move(label), icon, shortcut, true, std::move(action));
    entry.checked = checked;
    return entry;
}

// The loads run where the open listener puts them; the menus start no task of their own.
inline std::function<void()> openFileAction(const MainMenuContext& context, std::string path) {
    OpenFileEvent event;
    event.path = std::move(path);
    return enqueueAction(context, std::move(event));
}
