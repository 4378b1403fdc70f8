#pragma once

#include <memory>

class MainWindowServices;
class Structure;
class StructureFile;
class StructureList;

// Makes the structure current in the list (StructureList::setActive, whose result this
// returns). A structure whose viewport window is open gets that window's focus request;
// one without a window gets ShowStructureViewportEvent when showViewport is set. A
// rejected choice logs a warning and changes nothing else. mainWindow may be null (no
// viewports, no events). Locks: takes the list's and the view manager's own; the caller
// holds none of them and may hold the event mutex.
bool setActiveStructure(StructureList& structures, MainWindowServices* mainWindow,
                        const std::weak_ptr<StructureFile>& file, const std::weak_ptr<Structure>& structure,
                        bool showViewport);

// The same on the application's structure list and the running main window; false
// without an application context.
bool setActiveStructure(const std::weak_ptr<StructureFile>& file, const std::weak_ptr<Structure>& structure,
                        bool showViewport);
