#pragma once

#include "ui/analysis/AtomListRules.h"
#include "ui/shell/EnqueueEvent.h"
#include "ui/shell/LayerStack.h"

#include <string>
#include <string_view>
#include <vector>

struct ImGuiTableSortSpecs;

// What the analysis and list windows draw alike.

// The tooltip of the item just drawn, after the hover delay, also over disabled items.
void analysisTooltip(std::string_view text);
bool analysisHoverDelayPassed();
// The search field: the search icon and " Search Filter" as its hint.
bool drawFilterInput(const char* id, std::string& filter);
void textRightAligned(std::string_view text);
// The table's sort columns by user id, in the order of the specification.
std::vector<AtomListRules::SortColumn> sortColumnsOf(const ImGuiTableSortSpecs& specs);

// Puts the text on the application's clipboard and tells the user; nothing for an empty
// text or without a clipboard.
void copyToClipboard(LayerStack& stack, const std::string& text, const char* message);

// Queues the event on the main window that owns the stack, for the next frame.
template <class E>
bool raiseAnalysisEvent(LayerStack& stack, E event) {
    MainWindowServices* window = stack.owner();
    return window != nullptr && enqueueEvent(*window, std::move(event));
}
