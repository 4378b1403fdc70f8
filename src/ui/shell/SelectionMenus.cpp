/*
 * Draws the two selection sub-menus and turns a click into a queued event; the structure itself is
 * only read here. Both public functions lock the weak pointer for the length of the call, read the
 * current value, let choiceMenu draw the rows and copy the clicked value into their event.
 */
#include "ui/shell/SelectionMenus.h"

#include "commands/Events.h"
#include "scene/Structure.h"
#include "ui/shell/EnqueueEvent.h"

#include <imgui.h>

#include <array>
#include <cstdint>

namespace {

struct MenuChoice {
    const char* label;
    std::uint8_t value;
};

// In display order, which is not numeric order: the value goes into the event, so the first row
// sends 2.
constexpr std::array<MenuChoice, 3> kModeChoices{{{"Add", 2}, {"Replace", 1}, {"Subtract", 3}}};
constexpr std::array<MenuChoice, 4> kFilterChoices{{{"No Filter", 0}, {"Atoms", 1}, {"Bonds", 2}, {"Polyhedra", 3}}};

// The sub-menu with one checked item per choice; the clicked choice's value, or -1.
template <std::size_t N>
int choiceMenu(const char* title, bool alive, std::uint8_t current, const std::array<MenuChoice, N>& choices) {
    if (!alive) {
        if (ImGui::BeginMenu(title, false)) ImGui::EndMenu();
        return -1;
    }
    if (!ImGui::BeginMenu(title, true)) return -1;
    // Negative because 0 is a real choice ("No Filter"); the callers therefore test for < 0.
    int clicked = -1;
    for (const MenuChoice& choice : choices)
        if (ImGui::MenuItem(choice.label, nullptr, current == choice.value)) clicked = choice.value;
    ImGui::EndMenu();
    return clicked;
}

} // namespace

bool selectionModeMenu(MainWindowServices& mainWindow, const std::weak_ptr<Structure>& structure) {
    std::shared_ptr<Structure> alive = structure.lock();
    // The 0 for a vanished structure is never compared: choiceMenu returns before it reaches the
    // rows.
    const std::uint8_t mode = alive ? alive->selection.mode.load() : 0;
    const int clicked = choiceMenu("Selection Mode…", alive != nullptr, mode, kModeChoices);
    if (clicked < 0) return false;
    SetSelectionModeEvent event{{structure}};
    event.mode = static_cast<std::uint8_t>(clicked);
    enqueueEvent(mainWindow, std::move(event));
    return true;
}

bool selectionFilterMenu(MainWindowServices& mainWindow, const std::weak_ptr<Structure>& structure) {
    std::shared_ptr<Structure> alive = structure.lock();
    const std::uint8_t filter = alive ? alive->selection.kindFilter.load() : 0;
    const int clicked = choiceMenu("Selection Filter…", alive != nullptr, filter, kFilterChoices);
    if (clicked < 0) return false;
    SetSelectionFilterEvent event{{structure}};
    event.filter = static_cast<std::uint8_t>(clicked);
    enqueueEvent(mainWindow, std::move(event));
    return true;
}
