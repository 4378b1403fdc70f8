#pragma once

#include <cstdint>
#include <memory>

class MainWindowServices;
class Structure;
class StructureList;

// What the Inspector's tabs reach outside the document: the main window's bus for their
// events and the open-structure list for the current structure. Either may be null
// (tests without them): events are then dropped.
struct InspectorContext {
    MainWindowServices* mainWindow = nullptr;
    StructureList* structures = nullptr;
    // The structure whose page is drawn, and how many undo snapshots the tabs recorded
    // themselves (the window then leaves the edit to them).
    std::weak_ptr<Structure> inspected;
    mutable std::uint32_t snapshotsPushed = 0;

    std::weak_ptr<Structure> currentStructure() const;
    // Triggers ShowViewportMessageEvent for the current structure, 1.5 s.
    void showMessage(const char* text) const;
};
