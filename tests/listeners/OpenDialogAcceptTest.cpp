/*
 * Follows a choice in the open dialog to the loads it raises. An event on the bus leads to the
 * dialog through a posted call, accepting the dialog raises one OpenFileEvent for each chosen
 * file, and an extra sink notes the format id of each event that arrives on a task's thread. Those
 * notes are written on other threads, so the file tasks are closed before the test reads them.
 */
#include "ListenerTestServices.h"

#include "appcore/StructureList.h"
#include "ui/dialogs/StructureFileDialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// The loads that reached a task: raised on the GUI thread, each load hands itself to one.
struct Opened {
    // Called on the GUI thread when the event is raised and again on the task's thread. Skipping
    // the first call counts each load once; the lock is needed because several tasks may append at
    // the same time.
    void open(OpenFileEvent& event) {
        if (std::this_thread::get_id() == guiThread) return;
        std::lock_guard lock(mutex);
        formats.push_back(event.formatId);
    }
    std::thread::id guiThread = std::this_thread::get_id();
    std::mutex mutex;
    std::vector<std::uint16_t> formats;
};

// Only a visible dialog counts, since a closed one can stay among the top-level widgets until it
// is deleted.
StructureFileDialog* openDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = dynamic_cast<StructureFileDialog*>(widget); dialog && dialog->isVisible()) return dialog;
    return nullptr;
}

TEST(OpenDialogAccept, TheChosenFilterGivesTheFormatId) {
    ensureOffscreenApplication();
    StructureFileDialog dialog(nullptr, "Open Structure...");
    dialog.selectNameFilter("Diamond 2 Files (*.dsf *.edf)");
    EXPECT_EQ(dialog.selectedFormatId(), 14);
    dialog.selectNameFilter("All Files (*)");
    EXPECT_EQ(dialog.selectedFormatId(), 0);
}

TEST(OpenDialogAccept, ThreeChosenFilesRaiseThreeLoads) {
    ensureOffscreenApplication();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* name : {"a.xyz", "b.xyz", "c.xyz"}) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("1\nwater\nO 0 0 0\n");
    }
    StructureList structures;
    ListenerTestServices services{structures};
    Opened opened;
    services.bus.sink<OpenFileEvent>().connect<&Opened::open>(opened);
    services.bus.trigger(ShowOpenFileDialogEvent{});
    // The dialog is created in a posted call, so there is nothing to find before this runs.
    services.runPosted();
    StructureFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->setDirectory(dir.path());
    dialog->selectNameFilter("XYZ Files (*.xyz)");
    // Quoted names separated by spaces choose several files at once; the size check below confirms
    // that all three were taken.
    dialog->selectFile("\"a.xyz\" \"b.xyz\" \"c.xyz\"");
    const std::uint16_t id = dialog->selectedFormatId();
    ASSERT_EQ(dialog->selectedFiles().size(), 3);
    static_cast<QDialog*>(dialog)->accept(); // the accept path a click on Open takes
    // Returns once the tasks have ended, so no thread is still appending to formats when it is
    // compared.
    services.bus.closeFileTasks();
    services.bus.sink<OpenFileEvent>().disconnect(opened);
    EXPECT_EQ(opened.formats, std::vector<std::uint16_t>(3, id));
    // The catch-all filter gives 0, so another value shows that the XYZ filter was taken up.
    EXPECT_NE(id, 0);
}

} // namespace
