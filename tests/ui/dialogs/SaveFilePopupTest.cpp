/*
 * Follows a save from the question before closing a file to the bytes on disk, including failures,
 * full disks, files changed by other programs and the order of modal popups. A save is planned
 * from the document, written as a file task and finished by a call posted to the GUI thread, where
 * the document's path and modified state are updated. The fixtures hold posted calls back until
 * settle() runs them, so tests can look at the state before and after the write. Close and quit
 * events are recorded and not carried out, and message boxes are collected as text. Later fixtures
 * add an interface context for the overwrite question and helpers for busy popups.
 */
#include "../ImGuiTestContext.h"
#include "../RecordingMainWindow.h"

#include "appcore/StructureList.h"
#include "environment/MessageBoxes.h"
#include "environment/SettingsStore.h"
#include "environment/VulkanSettings.h"
#include "io/native/NativeDocument.h"
#include "platform/SafeFile.h"
#include "platform/SmallFileSystem.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "ui/dialogs/SaveFilePopup.h"
#include "ui/shell/ExitConfirmation.h"
#include "ui/shell/FileSaving.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/OverwriteQuestion.h"
#include "ui/shell/PersistentLayers.h"
#include "ui/shell/ProgressPopups.h"
#include "ui/shell/UiContext.h"
#include "ui/shell/UiKeys.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using uitest::ImGuiTestContext;

namespace {

constexpr std::uint32_t kBare = kNoDefaultView | kNoDefaultLights;

// A main window whose GUI-thread calls wait until the test runs them, as the real
// window's queued calls wait for the event loop.
class QueuingMainWindow final : public uitest::TestMainWindow {
public:
    QueuingMainWindow() {
        // Only records the events: the tests check that a close or quit was asked for, while the
        // file itself stays open.
        listen<CloseFileEvent, &QueuingMainWindow::onClose>(*this);
        listen<QuitApplicationEvent, &QueuingMainWindow::onQuit>(*this);
    }
    // File tasks may call this from their own threads, hence the lock.
    void postToGuiThread(std::function<void()> call) override {
        std::lock_guard lock(postedMutex);
        posted.push_back(std::move(call));
    }
    // Waits for the save tasks, then runs what they posted.
    void settle() {
        bus.fileTasks().waitForAll();
        // A posted call may post another or start a new task, so one pass is not enough. Four
        // rounds cover the chains used here, and the fixed number keeps a call that posts itself
        // again from looping for ever.
        for (int round = 0; round < 4; ++round) {
            std::vector<std::function<void()>> calls;
            {
                std::lock_guard lock(postedMutex);
                // The calls are moved out under the lock and run after it is released. A call that
                // posts again would otherwise lock a mutex its own thread already holds.
                calls.swap(posted);
            }
            for (auto& call : calls) call();
            bus.fileTasks().waitForAll();
        }
    }

    std::vector<CloseFileEvent> closes;
    int quits = 0;

private:
    void onClose(CloseFileEvent& event) { closes.push_back(event); }
    void onQuit(QuitApplicationEvent&) { ++quits; }
    std::mutex postedMutex;
    std::vector<std::function<void()>> posted;
};

class SaveFilePopupTest : public ::testing::Test {
protected:
    SaveFilePopupTest() {
        file = list.addFile().lock();
        structure = file->openStructures->create(kBare).lock();
        structure->atomManager.create(8, {0.0, 0.0, 0.0}, {});
        // Marks the document as unsaved; a completed save is expected to set this back to 0.
        structure->sceneContext()->modified = 1;
        // The presenter is global and would open real boxes. It captures this fixture, so the
        // destructor has to remove it or a later message would reach a destroyed object.
        setMessageBoxPresenter([this](MessageBoxKind, const std::string&, const std::string& text, QWidget*) {
            boxes.push_back(text);
        });
    }
    ~SaveFilePopupTest() override { setMessageBoxPresenter({}); }
    // The first frames of a new window arrange its layout and focus its windows once.
    void SetUp() override {
        for (int i = 0; i < 10; ++i) frame();
    }

    void frame() {
        // Draws the whole stack, so layers added with pushDeferred appear and several popups can
        // compete; queued events are delivered afterwards.
        ui.frame([this] { stack.drawFrame(); });
        mainWindow.flush();
    }
    // Opens the question and draws it until it is up. The returned pointer keeps the layer alive
    // after the stack lets go of it, so tests can still read whether it closed.
    std::shared_ptr<ImGuiLayerSaveFile> ask() {
        auto layer = stack.pushDeferred(std::make_unique<ImGuiLayerSaveFile>(&stack, file));
        // Replaces the file dialog. The path is read when the save asks for it, so a test may
        // change chosenPath beforehand, and an empty path means the dialog was cancelled.
        layer->askPath = [this](const StructureFile&) { return chosenPath; };
        frame();
        frame();
        frame();
        return layer;
    }
    // The centre of one of the three buttons (-1 Yes, 0 No, +1 Cancel), centred on the
    // popup's last row.
    static ImVec2 buttonCentre(int side) {
        const float width = 10.0f * ImGui::CalcTextSize("m").x;
        // A button is ten letters "m" wide and neighbouring centres are 1.1 widths apart, a gap of
        // a tenth of a button.
        return ImGuiTestContext::lastRowPoint(ImGuiLayerSaveFile::kPopupName, static_cast<float>(side) * 1.1f * width);
    }
    void clickButton(int side) {
        ui.mouseMove(buttonCentre(side));
        frame();
        ui.mouseButton(true);
        frame();
        ui.mouseButton(false);
        frame();
        frame();
    }
    // Takes a plain int so that both ImGui keys and the program's own UiKey values fit.
    void releaseKey(int key) {
        ui.keyDown(key, true);
        frame();
        ui.keyDown(key, false);
        frame();
        frame();
    }
    bool questionShown() { return ImGuiTestContext::windowShown(ImGuiLayerSaveFile::kPopupName); }

    ImGuiTestContext ui;
    QueuingMainWindow mainWindow;
    LayerStack stack{&mainWindow};
    StructureList list;
    std::shared_ptr<StructureFile> file;
    std::shared_ptr<Structure> structure;
    // Has to stand before chosenPath, whose initial value is built from it.
    QTemporaryDir folder;
    std::string chosenPath = QDir(folder.path()).filePath("chosen.vxr").toStdString();
    std::vector<std::string> boxes;
};

TEST_F(SaveFilePopupTest, TheQuestionNamesTheFileWhenItHasAName) {
    // A missing file and a file without a name both get the general wording, so the question never
    // shows empty quotes.
    EXPECT_EQ(saveFileQuestion(nullptr), "You have unsaved changes. Do you want to save the file before closing?");
    EXPECT_EQ(saveFileQuestion(file.get()), "You have unsaved changes. Do you want to save the file before closing?");
    file->fileName = "rutile.cif";
    EXPECT_EQ(saveFileQuestion(file.get()),
              "You have unsaved changes in 'rutile.cif'. Do you want to save the file before closing?");

    const auto layer = ask();
    EXPECT_EQ(layer->typeId, 52);
    EXPECT_EQ(layer->drawOrderKey, 99u);
    ASSERT_TRUE(questionShown());
    const ImGuiWindow* popup = ImGuiTestContext::window(ImGuiLayerSaveFile::kPopupName);
    EXPECT_TRUE(popup->Flags & ImGuiWindowFlags_Modal);
    EXPECT_NEAR(popup->Pos.x + 0.5f * popup->Size.x, 640.0f, 1.0f);
    EXPECT_NEAR(popup->Pos.y + 0.5f * popup->Size.y, 400.0f, 1.0f);
}

TEST_F(SaveFilePopupTest, NoAndNCloseWithoutSavingCancelAndEscapeKeepTheFile) {
    struct Case {
        const char* name;
        // The real buttons are -1 to 1, so -2 is free to say that the case presses a key.
        int button;  // -2: a key instead
        int key;
        std::size_t forcedCloses;
    };
    const Case cases[] = {
        {"No", 0, 0, 1},
        {"N", -2, static_cast<int>(UiKey::N), 1},
        {"Cancel", 1, 0, 0},
        {"Escape", -2, ImGuiKey_Escape, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mainWindow.closes.clear();
        const auto layer = ask();
        ASSERT_TRUE(questionShown());
        if (c.button == -2) releaseKey(c.key);
        else clickButton(c.button);
        EXPECT_TRUE(layer->closed);
        EXPECT_FALSE(questionShown());
        ASSERT_EQ(mainWindow.closes.size(), c.forcedCloses);
        if (c.forcedCloses) {
            // Force 1 asks for the close in spite of the unsaved changes; without it the same
            // question would come up again.
            EXPECT_EQ(mainWindow.closes[0].force, 1);
            EXPECT_EQ(mainWindow.closes[0].file.lock(), file);
        }
        EXPECT_FALSE(std::filesystem::exists(chosenPath)) << "nothing is written";
        // One more frame before the next case, so the answered layer is out of the way when a new
        // question is pushed.
        frame();
    }
}

TEST_F(SaveFilePopupTest, YesWritesTheFileAndClosesItOnlyAfterTheWrite) {
    ask();
    clickButton(-1);
    EXPECT_FALSE(questionShown());
    // At this point the write has at most been started as a task. Its finishing call is still held
    // in the queue, so no close can have been sent.
    EXPECT_TRUE(mainWindow.closes.empty()) << "nothing is closed before the write";
    mainWindow.settle();
    ASSERT_TRUE(std::filesystem::exists(chosenPath));
    ASSERT_EQ(mainWindow.closes.size(), 1u);
    EXPECT_EQ(mainWindow.closes[0].force, 0) << "a change made meanwhile would bring the question back";
    // The modified mark, the path and the name change only in the finishing step, after the write
    // has succeeded.
    EXPECT_EQ(structure->sceneContext()->modified, 0);
    EXPECT_FALSE(file->modified);
    EXPECT_EQ(file->pathText, chosenPath);
    EXPECT_EQ(file->fileName, "chosen.vxr");
    EXPECT_TRUE(boxes.empty());

    // The document read back carries the save's time and revision.
    std::ifstream in(chosenPath, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    StructureList readBack;
    auto target = readBack.addFile().lock();
    // Reading the file into a new, empty list shows that what was written is a complete UBJSON
    // document and not just that a file exists.
    const NativeReadResult read = readNativeDocument(bytes, NativeEncoding::Ubjson, *target->openStructures, true);
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(target->openStructures->revision, 1u);
    EXPECT_FALSE(target->openStructures->lastSaved.empty());
    EXPECT_EQ(target->openStructures->lastSaved, file->openStructures->lastSaved);
}

TEST_F(SaveFilePopupTest, AFailedWriteKeepsTheFileOpenAndModifiedAndSaysWhy) {
    // The folder does not exist, so the write itself fails after the path was accepted.
    chosenPath = QDir(folder.path()).filePath("no such folder/chosen.vxr").toStdString();
    ask();
    clickButton(-1);
    mainWindow.settle();
    EXPECT_TRUE(mainWindow.closes.empty());
    EXPECT_EQ(structure->sceneContext()->modified, 1);
    // The failed path must not be remembered, or the next plain save would go to the same place
    // without asking.
    EXPECT_TRUE(file->pathText.empty());
    EXPECT_EQ(file->openStructures->revision, 0u) << "the revision counts saves that were written";
    EXPECT_TRUE(file->openStructures->lastSaved.empty());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("could not be saved"), std::string::npos);
}

// Save and Save As onto a full disk: each says why, the file on disk stays byte for
// byte, the document stays modified and leaving still asks.
TEST_F(SaveFilePopupTest, AFullDiskLeavesTheOldFileAndTheDocumentModified) {
    // The first save has no path yet and therefore asks for one; from here on the document has
    // chosenPath as its own.
    saveFileLater(&mainWindow, file, false, {}, [this](const StructureFile&) { return chosenPath; });
    mainWindow.settle();
    const auto bytes = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string saved = bytes(chosenPath);
    ASSERT_FALSE(saved.empty());
    const std::string other = QDir(folder.path()).filePath("other.vxr").toStdString();
    std::ofstream(other, std::ios::binary) << "another document";
    for (const bool saveAs : {false, true}) {
        SCOPED_TRACE(saveAs ? "Save As" : "Save");
        structure->sceneContext()->modified = 1;
        boxes.clear();
        {
            // Half the size of the finished document lets a write begin but not end. The settle
            // call belongs inside the block because the task writes there; the limit ends before
            // the files are compared.
            Platform::ScopedFileSpaceLimit full(saved.size() / 2);
            // Plain Save goes to the document's own path and has no use for the callback. Save As
            // calls it and aims at the other file, so between them both existing files are put at
            // risk.
            saveFileLater(&mainWindow, file, saveAs, {}, [&](const StructureFile&) { return other; });
            mainWindow.settle();
        }
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find("could not be saved: No space left on device"), std::string::npos) << boxes[0];
        // An unchanged file means that the old contents are not given up before the new ones are
        // complete.
        EXPECT_EQ(bytes(chosenPath), saved);
        EXPECT_EQ(bytes(other), "another document");
        EXPECT_EQ(structure->sceneContext()->modified, 1);
        EXPECT_EQ(file->pathText, chosenPath) << "the file keeps the path it was last written to";
        EXPECT_TRUE(anyFileUnsaved(list)) << "leaving asks";
    }
}

// The same on a real file system that filled up after the first save.
TEST_F(SaveFilePopupTest, OnAFullFileSystemSaveAndSaveAsKeepTheOldFiles) {
    testfs::SmallFileSystem disk(std::filesystem::path(folder.path().toStdString()) / "disk");
    VX_REQUIRE_SMALL_FILE_SYSTEM(disk);
    const auto bytes = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::filesystem::path own = disk.path() / "own.vxr";
    const std::filesystem::path other = disk.path() / "other.vxr";
    // A few thousand atoms make a document larger than a page.
    for (int i = 0; i < 3000; ++i) structure->atomManager.create(6, {0.1 * i, 0.2 * i, 0.3 * i}, {});
    saveFileLater(&mainWindow, file, false, {}, [&](const StructureFile&) { return own.string(); });
    mainWindow.settle();
    const std::string saved = bytes(own);
    ASSERT_GT(saved.size(), 4096u);
    { std::ofstream(other, std::ios::binary) << "another document"; }
    struct Case {
        const char* name;
        bool saveAs;
        std::uint64_t leave; // bytes still free
    };
    const Case cases[] = {
        {"Save with one page free", false, 4096},
        {"Save with nothing free", false, 0},
        {"Save As with nothing free", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Frees the space taken by the previous case before filling up again, so each case starts
        // with its own amount of free space.
        disk.release();
        disk.fill(c.leave);
        structure->sceneContext()->modified = 1;
        boxes.clear();
        saveFileLater(&mainWindow, file, c.saveAs, {}, [&](const StructureFile&) { return other.string(); });
        mainWindow.settle();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find("could not be saved: No space left on device"), std::string::npos) << boxes[0];
        EXPECT_EQ(bytes(own), saved);
        EXPECT_EQ(bytes(other), "another document");
        // The two entries are the documents themselves; a temporary file left by the failed save
        // would be a third.
        EXPECT_EQ(disk.entries(), 2u) << "no part-written file is left";
        EXPECT_EQ(structure->sceneContext()->modified, 1);
        EXPECT_EQ(file->pathText, own.string());
        EXPECT_TRUE(anyFileUnsaved(list)) << "leaving asks";
    }
}

TEST_F(SaveFilePopupTest, CancellingTheSaveDialogKeepsTheFileOpen) {
    // An empty path is what a cancelled file dialog returns. It must count neither as a written
    // save nor as permission to close.
    chosenPath.clear();
    ask();
    clickButton(-1);
    mainWindow.settle();
    EXPECT_TRUE(mainWindow.closes.empty());
    EXPECT_EQ(structure->sceneContext()->modified, 1);
}

TEST_F(SaveFilePopupTest, AStructureEditedWhileTheFileIsWrittenStaysModified) {
    structure->undoHistory.push(0, 0.0, false, true);
    // The three steps of a save are called one by one here, without tasks, so that the edit falls
    // exactly between the write and the finish on every run.
    const SavePlan plan = planSave(*file, false, [this](const StructureFile&) { return chosenPath; });
    ASSERT_EQ(plan.path, chosenPath);
    std::string error;
    ASSERT_TRUE(writePlannedSave(*file, plan, error)) << error;
    structure->undoHistory.push(0, 1.0, true, false);  // an edit lands before the save has finished
    // The file holds the state from before the edit. The finish may therefore take over the path
    // but must not mark the newer state as saved.
    finishSave(*file, plan, true);
    EXPECT_EQ(structure->sceneContext()->modified, 1);
    EXPECT_EQ(file->pathText, chosenPath) << "the file was written all the same";
}

// A save over a file that another program changed or deleted since it was read or last
// written here asks first; "No" leaves the file on disk and the document as they were.
class OverwriteQuestionTest : public SaveFilePopupTest {
protected:
    OverwriteQuestionTest() {
        // Static, so the variables are defined once for the process, and placed first because the
        // next two lines rely on them.
        static const VulkanSettings defineCVars; // the CVars the interface context reads
        SettingsStore::instance().setCVar("Vulkan.EnableThreadedCommandBufferRecording", CVarValue::boolean(false));
        interface = std::make_unique<UIContext>(&mainWindow, nullptr);
        // Gives the saving code an interface whose layer stack can show the question. That stack
        // is separate from the fixture's own, which is why step() is used here in place of
        // frame().
        mainWindow.ui = interface.get();
    }
    // The interface belongs to this class and is destroyed before the base class's main window, so
    // the pointer to it must be cleared first.
    ~OverwriteQuestionTest() override { mainWindow.ui = nullptr; }
    void step() {
        ui.frame([this] { interface->layerStack().drawFrame(); });
        mainWindow.flush();
    }
    // Save File (to the file's own path once it has one); the outcome, or nullopt while
    // a question is open.
    std::optional<bool> save() {
        // Cleared first, so an empty result means that the completion callback has not run in this
        // call.
        outcome.reset();
        saveFileLater(&mainWindow, file, false, [this](bool written) { outcome = written; },
                      [this](const StructureFile&) { return chosenPath; });
        mainWindow.settle();
        // If the save has stopped to ask, these frames bring the question up, so asking() can be
        // checked right after the return.
        for (int i = 0; i < 4; ++i) step();
        return outcome;
    }
    void answer(bool yes) {
        const float width = 10.0f * ImGui::CalcTextSize("m").x;
        // Two buttons lie on either side of the middle, so each centre is half of the 1.1 widths
        // between them away: Yes to the left, No to the right.
        ui.mouseMove(ImGuiTestContext::lastRowPoint(ImGuiLayerOverwriteFile::kPopupName, (yes ? -0.55f : 0.55f) * width));
        step();
        ui.mouseButton(true);
        step();
        ui.mouseButton(false);
        step();
        // Yes starts the write as a task, so the outcome is known only after its posted calls have
        // run.
        mainWindow.settle();
        step();
    }
    bool asking() { return ImGuiTestContext::windowShown(ImGuiLayerOverwriteFile::kPopupName); }
    void releaseKeyIn(ImGuiKey key) {
        ui.keyDown(key, true);
        step();
        ui.keyDown(key, false);
        step();
        mainWindow.settle();
        step();
    }
    std::string onDisk() {
        std::ifstream in(chosenPath, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void edit() { structure->sceneContext()->modified = 1; }

    std::unique_ptr<UIContext> interface;
    std::optional<bool> outcome;
};

TEST_F(OverwriteQuestionTest, AFileChangedOnDiskIsOnlyOverwrittenAfterYes) {
    ASSERT_EQ(save(), true) << "the first save asks for the path and writes";
    edit();
    // The program's own write changed the file too. It must be taken as the new known state, or
    // each save after the first would ask.
    ASSERT_EQ(save(), true) << "a file nobody else touched is saved without a question";
    EXPECT_FALSE(asking());

    // Another program writes the file: the save asks and writes nothing yet.
    std::ofstream(chosenPath, std::ios::binary | std::ios::trunc) << "written elsewhere";
    edit();
    EXPECT_EQ(save(), std::nullopt);
    ASSERT_TRUE(asking());
    EXPECT_NE(interface->layerStack().findByType(LayerTypeId::OverwriteFile), nullptr);
    const auto question = std::dynamic_pointer_cast<ImGuiLayerOverwriteFile>(
        interface->layerStack().findByType(LayerTypeId::OverwriteFile));
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->question(), "The file 'chosen.vxr' was changed by another program since it was opened or "
                                    "last saved. Do you want to overwrite it?");
    answer(false);
    EXPECT_FALSE(asking());
    // No completes the save with false. That differs from the empty outcome of an open question,
    // so a waiting caller still gets its answer.
    EXPECT_EQ(outcome, false);
    EXPECT_EQ(onDisk(), "written elsewhere");
    EXPECT_EQ(structure->sceneContext()->modified, 1) << "the document keeps its changes";
    EXPECT_FALSE(file->saving) << "a later save may ask again";

    // Saying No does not accept the foreign version as known, so the same difference is found
    // again.
    EXPECT_EQ(save(), std::nullopt) << "the next save asks again";
    answer(true);
    EXPECT_EQ(outcome, true);
    EXPECT_NE(onDisk(), "written elsewhere");
    EXPECT_EQ(structure->sceneContext()->modified, 0);
    edit();
    EXPECT_EQ(save(), true) << "after writing it, the file is ours again";
}

TEST_F(OverwriteQuestionTest, AFileDeletedOnDiskIsNotSilentlyMadeAgain) {
    ASSERT_EQ(save(), true);
    // The document still knows its path, but nothing is there now; a missing file calls for a
    // question just as a changed one does.
    std::filesystem::remove(chosenPath);
    edit();
    EXPECT_EQ(save(), std::nullopt);
    ASSERT_TRUE(asking());
    const auto question = std::dynamic_pointer_cast<ImGuiLayerOverwriteFile>(
        interface->layerStack().findByType(LayerTypeId::OverwriteFile));
    ASSERT_NE(question, nullptr);
    EXPECT_NE(question->question().find("was deleted or moved by another program"), std::string::npos);
    // Sends the key through the interface's stack, where the question lives.
    releaseKeyIn(ImGuiKey_Escape);
    EXPECT_EQ(outcome, false) << "Escape answers No";
    EXPECT_FALSE(std::filesystem::exists(chosenPath));
    EXPECT_EQ(save(), std::nullopt);
    answer(true);
    EXPECT_TRUE(std::filesystem::exists(chosenPath)) << "written again after Yes";
}

// Modal questions and busy popups share ImGui's top popup level.
class ModalTurnsTest : public SaveFilePopupTest {
protected:
    // The cast result is used without a check, so a progress layer of this type must be in the
    // stack. Tests also call shown() after the count is back at 0, so the layer has to outlast its
    // own work.
    ImGuiLayerProgressPopup& popup(std::int32_t typeId) {
        return *dynamic_cast<ImGuiLayerProgressPopup*>(stack.findByType(typeId).get());
    }
    bool shown(std::int32_t typeId) { return ImGuiTestContext::windowShown(popup(typeId).popupName().c_str()); }
};

TEST_F(ModalTurnsTest, TheExitQuestionOverALoadStaysUntilItIsAnswered) {
    const std::int32_t loading = LayerTypeId::LoadingPopup;
    // Raises the count of running loads; the popup is wanted as long as the count is above 0.
    ASSERT_TRUE(adjustProgressCount(stack, loading, +1, true));
    frame();
    frame();
    ASSERT_TRUE(shown(loading));

    requestExitConfirmation(stack, &list);
    for (int i = 0; i < 30; ++i) {
        frame();
        // The first two frames are left for the change from one popup to the other. After that a
        // single frame with the wrong popup fails, so flicker is caught as well as a lost
        // question.
        if (i < 2) continue;
        ASSERT_TRUE(ImGuiTestContext::windowShown(ImGuiLayerExitConfirmation::kPopupName)) << "frame " << i;
        EXPECT_FALSE(shown(loading)) << "the busy popup steps aside, frame " << i;
    }
    EXPECT_EQ(mainWindow.quits, 0);

    // "No": the question goes and the load shows again while it runs.
    releaseKey(ImGuiKey_Escape);
    // The count is still 1, so the busy popup has to come back without being asked for again,
    // within the next two frames.
    frame();
    EXPECT_FALSE(ImGuiTestContext::windowShown(ImGuiLayerExitConfirmation::kPopupName));
    frame();
    EXPECT_TRUE(shown(loading));
    adjustProgressCount(stack, loading, -1, true);
    frame();
    frame();
    EXPECT_FALSE(shown(loading));
}

TEST_F(ModalTurnsTest, TwoBusyPopupsShowInTurnWithoutFlicker) {
    const std::int32_t loading = LayerTypeId::LoadingPopup;
    const std::int32_t importing = LayerTypeId::ImportingPopup;
    ASSERT_TRUE(adjustProgressCount(stack, importing, +1, true));
    frame();
    // The second popup arrives while the first is open; if both tried to open, they would keep
    // closing each other.
    ASSERT_TRUE(adjustProgressCount(stack, loading, +1, true));
    for (int i = 0; i < 20; ++i) {
        frame();
        EXPECT_TRUE(shown(importing)) << "the first keeps its place, frame " << i;
        EXPECT_FALSE(shown(loading)) << "frame " << i;
    }
    // Once the first count falls to 0 its popup gives up the place, and the waiting one follows
    // within three frames.
    adjustProgressCount(stack, importing, -1, true);
    frame();
    frame();
    frame();
    EXPECT_FALSE(shown(importing));
    EXPECT_TRUE(shown(loading)) << "then the second";
    adjustProgressCount(stack, loading, -1, true);
}

TEST_F(ModalTurnsTest, ASaveQuestionWaitsForNothingButOtherQuestions) {
    requestExitConfirmation(stack, &list);
    frame();
    // Pushed while the exit question is already open, so it has to wait and must not be dropped.
    const auto save = stack.pushDeferred(std::make_unique<ImGuiLayerSaveFile>(&stack, file));
    for (int i = 0; i < 10; ++i) frame();
    EXPECT_TRUE(ImGuiTestContext::windowShown(ImGuiLayerExitConfirmation::kPopupName));
    EXPECT_FALSE(questionShown()) << "questions wait in the order they came";
    // Escape answers only the question on screen. The waiting one must neither take the key as its
    // own Cancel nor close unseen.
    releaseKey(ImGuiKey_Escape);
    frame();
    frame();
    EXPECT_TRUE(questionShown());
    EXPECT_FALSE(save->closed);
}

} // namespace
