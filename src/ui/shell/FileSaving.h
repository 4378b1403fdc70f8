#pragma once

#include <memory>

class MainWindowServices;
class StructureFile;

// Save File and Save File As…: writes the file as a native document (.vxr, .jvxr) to its
// own path when that is one and askForPath is false, otherwise to the path the save
// dialog returns. Runs on the GUI thread outside the frame (posted through mainWindow, at
// once without one), since the dialog runs its own event loop. Failures show a warning
// and leave the file as it was. Locks: none held by the caller.
void saveFileLater(MainWindowServices* mainWindow, const std::weak_ptr<StructureFile>& file, bool askForPath);
