#pragma once

#include "ui/viewport/ViewportTool.h"

#include <array>
#include <memory>

// A new instance of the tool with that id for the slot; null for the empty tool (id 0,
// which every slot holds already) and for ids beyond 14.
std::unique_ptr<ViewportTool> makeViewportTool(ToolId id, ToolSlot* slot);

// Fills the main window's four slots (left: the chosen action, left: inspect, right:
// select, middle: centre) with their tools, each under the slot's mutex, and selects
// each slot's start tool. A null slot is skipped.
void installViewportTools(const std::array<ToolSlot*, 4>& slots);
