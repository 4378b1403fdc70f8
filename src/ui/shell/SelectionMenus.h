#pragma once

#include <memory>

class MainWindowServices;
class Structure;

// The "Selection Mode…" sub-menu: Add, Replace, Subtract, the structure's mode checked;
// a click queues SetSelectionModeEvent, also for the mode already set. A vanished
// structure gets the title disabled. True when an item was clicked. The mode is read
// without a lock.
bool selectionModeMenu(MainWindowServices& mainWindow, const std::weak_ptr<Structure>& structure);

// The "Selection Filter…" sub-menu in the same form: No Filter, Atoms, Bonds, Polyhedra;
// a click queues SetSelectionFilterEvent.
bool selectionFilterMenu(MainWindowServices& mainWindow, const std::weak_ptr<Structure>& structure);
