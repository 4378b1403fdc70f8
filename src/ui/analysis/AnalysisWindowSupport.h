#pragma once

#include "ui/analysis/AtomListRules.h"
#include "ui/shell/EnqueueEvent.h"
#include "ui/shell/LayerStack.h"

#include <string>
#include <string_view>
#include <functional>
#include <memory>
#include <cstdint>
#include <vector>

struct ImGuiTableSortSpecs;

// What the analysis and list windows draw alike.

// The tooltip of the item just drawn, after the hover delay, also over disabled items.
void analysisTooltip(std::string_view text);
bool analysisHoverDelayPassed();
// The search field: the search icon and " Search Filter" as its hint.
bool drawFilterInput(const char* id, std::string& filter);
void textRightAligned(std::string_view text);
// Escape pressed for a list's selection: the keyboard is anywhere in the list's window (the
// navigation leaves the table for its parent on Escape) and no field was being edited.
bool listEscapePressed();
// The table's sort columns by user id, in the order the table lists them.
std::vector<AtomListRules::SortColumn> sortColumnsOf(const ImGuiTableSortSpecs& sorting);

// Puts the text on the application's clipboard and tells the user; nothing for an empty
// text or without a clipboard.
void copyToClipboard(LayerStack& stack, const std::string& text, const char* message);
// Asks where to save the text as a text file and tells the user how that went.
void saveTextFile(LayerStack& stack, const char* title, const std::string& text);

// Queues the event on the main window that owns the stack, for the next frame.
template <class E>
bool raiseAnalysisEvent(LayerStack& stack, E event) {
    MainWindowServices* window = stack.owner();
    return window != nullptr && enqueueEvent(*window, std::move(event));
}

class PersistentLayer;
class Structure;
struct SelectionRequest;

// The tool window of the layer in its tile, with its focus request and close box; the
// content callback runs while the window is open.
void drawTiledToolWindow(PersistentLayer& layer, const std::function<void()>& content);
// The same for the analysis windows of one atom: the structure falls back to the current
// one when it has gone; without one the window says "No structure active".
void drawStructureToolWindow(PersistentLayer& layer, std::weak_ptr<Structure>& structure,
                             const std::function<void(Structure&)>& content);

// The head of the list windows: the empty state without open files, the reset when the
// current structure changed, the structure combo (which makes its choice current). The
// locked structure, or null when the window shows "No structure active".
std::shared_ptr<Structure> listWindowStructure(std::weak_ptr<Structure>& structure, bool& rowsDirty,
                                               const std::function<void()>& reset);

// Sets the selected state of the listed entities as the requests say, selectable ones
// only; then marks the selection changed. Locks: registryMutex exclusive, then the lists'.
void applyListSelection(Structure& structure, const std::vector<std::uint32_t>& rows,
                        const std::vector<SelectionRequest>& requests);
