#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class MainWindowServices;
class StructureFile;
class Structure;

// Runs on the GUI thread once a save has ended: true when the file was written.
using SaveFinished = std::function<void(bool written)>;
// The path to save a file to, asked of the user; empty when they cancelled.
using SavePathQuestion = std::function<std::string(const StructureFile&)>;

// Save File and Save File As…: writes the file as a native document (.vxr, .jvxr) to its
// own path when that is one and askForPath is false, otherwise to the path the save
// dialog returns. The dialog runs on the GUI thread outside the frame (posted through
// mainWindow), since it runs its own event loop; the document is then encoded and
// written on a pool thread while the "Saving…" popup shows, and the outcome comes back
// to the GUI thread. A failure shows a warning and leaves the file as it was; a success
// records the save's time and revision in the document, takes the new path, clears the
// modified flags of the structures that were not edited while it wrote, and adds the
// path to the recent files. A save to the file's own path after another program changed
// or deleted the file there asks first (the save goes ahead only on "Yes"). Without a
// main window it all runs at once on the caller's thread, without that question.
// Locks: none held by the caller.
void saveFileLater(MainWindowServices* mainWindow, const std::weak_ptr<StructureFile>& file, bool askForPath,
                   SaveFinished finished = {}, SavePathQuestion askPath = {});

// The steps of one save, apart so that they can be tested without a dialog or a pool.
struct SavePlan {
    std::string path;
    std::uint16_t encoding = 1;  // NativeEncoding
    // The document information as it was, put back when the write fails.
    std::string previousLastSaved;
    std::uint64_t previousRevision = 0;
    // Each structure with the number of its undo pushes when the save began: one pushed
    // since was edited while the file was written, and stays modified.
    std::vector<std::pair<std::weak_ptr<Structure>, std::int32_t>> pushes;
};

// The plan for saving the file as it is now, or empty (path "") when there is nothing to
// save to: askPath is asked when the file has no native path of its own or askForPath is
// set. Stamps the save's time and the next revision into the file's document information.
// GUI thread. Locks: takes the file's listMutex.
SavePlan planSave(StructureFile& file, bool askForPath, const SavePathQuestion& askPath);
// Encodes and writes; any thread. False with the reason in `error`.
bool writePlannedSave(StructureFile& file, const SavePlan& plan, std::string& error);
// The file after the write: its new path and format and cleared flags on success, the
// previous document information on failure. GUI thread.
void finishSave(StructureFile& file, const SavePlan& plan, bool written);
