/*
 * Opens and imports files through the event bus and checks the list of open files, the queued
 * events and the message boxes. Message boxes are redirected into a list of strings, so no window
 * appears and their texts can be compared. Most tests raise an event and wait for its file task to
 * finish, then look at what is still queued, since delivery needs a separate flush. Large files
 * have their own fixture, because their load stops for a question that the user may decline or
 * never answer.
 */
#include "ListenerTestServices.h"

#include "appcore/StructureList.h"
#include "environment/DefaultViewSettings.h"
#include "environment/MessageBoxes.h"
#include "environment/SettingsStore.h"
#include "commands/LoadReport.h"
#include "listeners/LargeFileQuestion.h"
#include "scene/Structure.h"

#include <QApplication>
#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Ends in a slash, so the tests append file names directly.
const std::string kData = VX_TEST_DATA_DIR "/listeners/";

class FileOpenListeners : public ::testing::Test {
protected:
    void SetUp() override {
        // Start-up defines these before any file can be opened; an import reads them.
        if (!SettingsStore::instance().isDefined("Default.View.BackgroundFirstColor")) defineDefaultViewCVars();
        // Stores title and text joined by a colon, in the order in which the boxes are raised. The
        // presenter captures the fixture and must not outlive it.
        setMessageBoxPresenter([this](MessageBoxKind, const std::string& title, const std::string& text, QWidget*) {
            boxes.push_back(title + ": " + text);
        });
    }
    // Removes the presenter, which would otherwise keep a pointer to a destroyed fixture for the
    // next test in the process.
    void TearDown() override { setMessageBoxPresenter({}); }

    // Gives access to the file listeners behind the bus, so that a test can replace their
    // large-file question. The cast is unchecked and depends on the bus holding a ListenerGroups.
    FileListeners& files() { return static_cast<ListenerGroups*>(services.bus.listeners())->files; }

    void raiseAndWait(auto event) { services.triggerAndWait(std::move(event)); }

    StructureList structures;
    ListenerTestServices services{structures};
    std::vector<std::string> boxes;
};

TEST_F(FileOpenListeners, AnOpenedFileIsActivatedAtTheSecondAndThirdDelivery) {
    const std::string path = kData + "water.xyz";
    raiseAndWait(OpenFileEvent{path, 0});
    ASSERT_EQ(structures.fileCount(), 1u);
    const std::vector<StructureList::StructureRef> all = structures.allStructures();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(structures.fileInfos()[0].pathText, path);
    EXPECT_EQ(services.bus.queued<ActivateStructureEvent>(), 2u);
    EXPECT_TRUE(boxes.empty());

    // One flush must leave the structure inactive, the second activates it, and after the third
    // nothing remains queued. The two activation events counted above are therefore spread over
    // later deliveries.
    services.bus.flush();
    EXPECT_TRUE(structures.currentStructure().expired());
    services.bus.flush();
    EXPECT_EQ(structures.currentStructure().lock(), all[0].structure.lock());
    services.bus.flush();
    EXPECT_EQ(services.bus.queued(), 0u);
}

TEST_F(FileOpenListeners, OpeningAnOpenFileAgainShowsItInsteadOfReadingIt) {
    const std::string path = kData + "two-molecules.xyz";
    raiseAndWait(OpenFileEvent{path, 0});
    ASSERT_EQ(structures.allStructures().size(), 2u);
    const std::weak_ptr<Structure> first = structures.allStructures()[0].structure;
    // Drops the activations queued by the first opening, so the count of zero below speaks for the
    // second one alone.
    services.bus.clear<ActivateStructureEvent>();

    raiseAndWait(OpenFileEvent{path, 0});
    EXPECT_EQ(structures.fileCount(), 1u);
    EXPECT_EQ(structures.allStructures().size(), 2u);
    // No window shows the file yet: its first structure is asked for one.
    ASSERT_EQ(services.bus.queued<ShowStructureViewportEvent>(), 1u);
    EXPECT_EQ(services.bus.queued<ActivateStructureEvent>(), 0u);

    // Another spelling of the same file is another path.
    raiseAndWait(OpenFileEvent{kData + "./two-molecules.xyz", 0});
    EXPECT_EQ(structures.fileCount(), 2u);
}

TEST_F(FileOpenListeners, FailuresAndRemarksAreReportedWithTheirTexts) {
    const std::string missing = kData + "missing.xyz";
    raiseAndWait(OpenFileEvent{missing, 0});
    EXPECT_EQ(structures.fileCount(), 0u);

    // A file with remarks is still opened; the remark only adds a warning, so the file count goes
    // up while a box appears.
    const std::string noted = kData + "water-with-notes.xyz";
    raiseAndWait(OpenFileEvent{noted, 0});
    EXPECT_EQ(structures.fileCount(), 1u);

    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], "Vexoral - Fatal Error!: The file '" + missing + "' cannot be opened because it was not found.");
    EXPECT_EQ(boxes[1], "Vexoral - Warning!: The file '" + noted +
                            "' was loaded with the following remarks:\n\n"
                            "Warning:\n- Additional data at the end of the file have been ignored.");
}

TEST_F(FileOpenListeners, ImportingMovesEveryStructureIntoTheTargetFile) {
    // The test keeps just a weak reference, as the event does, so the list of open files stays the
    // owner of the target.
    const std::weak_ptr<StructureFile> target = structures.addFile();
    raiseAndWait(ImportStructureFileEvent{target, kData + "two-molecules.xyz", 0});
    ASSERT_FALSE(target.expired());
    EXPECT_EQ(target.lock()->openStructures->size(), 2u);
    EXPECT_TRUE(target.lock()->modified);
    // Still one file: the imported structures join the target and don't bring an entry of their
    // own.
    EXPECT_EQ(structures.fileCount(), 1u);
    EXPECT_EQ(services.bus.queued(), 0u) << "imported structures are not activated";
    EXPECT_TRUE(boxes.empty());
}

TEST_F(FileOpenListeners, AnImportIntoAClosedFileOrFromABadFileSaysSo) {
    std::weak_ptr<StructureFile> closed;
    {
        // Adding a file and removing it at once leaves a weak reference to a file that is no
        // longer in the list, as when the user closes the target before the import starts.
        const std::weak_ptr<StructureFile> file = structures.addFile();
        structures.removeFile(file);
        closed = file;
    }
    raiseAndWait(ImportStructureFileEvent{closed, kData + "water.xyz", 0});
    const std::weak_ptr<StructureFile> target = structures.addFile();
    raiseAndWait(ImportStructureFileEvent{target, kData + "missing.xyz", 0});
    // A failed import must not mark the target as changed, or the user would be asked to save
    // nothing new.
    EXPECT_FALSE(target.lock()->modified);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], "Vexoral - Fatal Error!: Importing of structures failed, because the target file was not found!");
    EXPECT_EQ(boxes[1], "Vexoral - Fatal Error!: The file '" + kData +
                            "missing.xyz' cannot be opened for reading because it was not found.");
}

class LargeFile : public FileOpenListeners {
protected:
    void SetUp() override {
        // The base set-up comes first, since the message boxes must be redirected before any file
        // is opened.
        FileOpenListeners::SetUp();
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("huge.xyz").toStdString();
        { std::ofstream(path).put('3'); }
        // One byte above the limit is the smallest size that brings up the question. Growing the
        // file this way writes no data, so the test stays quick.
        std::filesystem::resize_file(path, kLargeFileLimit + 1); // sparse
    }
    QTemporaryDir dir;
    std::string path;
};

TEST_F(LargeFile, ADeclinedLargeFileLeavesNoTrace) {
    std::atomic<int> asked{0};
    // Answers in place of the message box: it counts the call and returns false, which declines
    // the load.
    files().largeFileQuestion = [&] {
        ++asked;
        return false;
    };
    raiseAndWait(OpenFileEvent{path, 0});
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(structures.fileCount(), 0u);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(services.bus.queued(), 0u);
}

// The window closes while a load waits for the user's answer: the tear-down answers no
// and waits for the task (run under the sanitizers).
TEST_F(LargeFile, ClosingTheWindowEndsALoadThatWaitsForTheQuestion) {
    // Triggered without waiting, because the load can't finish until its question is answered and
    // nobody answers it here.
    services.bus.trigger(OpenFileEvent{path, 0});
    while (services.postedCount() == 0) std::this_thread::yield(); // the question was posted
    // Has to return although the posted question has not run; the checks below then expect no
    // running task and no opened file.
    services.bus.closeFileTasks();
    EXPECT_EQ(services.bus.fileTasks().running(), 0);
    EXPECT_EQ(structures.fileCount(), 0u);
    services.runPosted(); // the question, run late, no longer shows
}

TEST(LargeFileQuestion, HasTheTextsAndButtonsOfTheQuestion) {
    // A QMessageBox is a widget and can't be created before the application object exists.
    ensureOffscreenApplication();
    const std::unique_ptr<QMessageBox> box = makeLargeFileQuestionBox();
    EXPECT_EQ(box->windowTitle().toStdString(), "Warning: Extremely Large File");
    EXPECT_EQ(box->text().toStdString(), "The selected file exceeds the recommended maximum file size of 1 GiB.");
    EXPECT_EQ(box->informativeText().toStdString(),
              "Loading such large datasets may freeze the system or cause the program to crash. Proceeding is at "
              "your own risk.\n\nDo you still want to load this file?");
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
    // No is the default, so pressing Enter without reading declines the load. The cast brings both
    // pointers to the same type for the comparison.
    EXPECT_EQ(static_cast<QAbstractButton*>(box->defaultButton()), box->button(QMessageBox::No));
}

} // namespace
