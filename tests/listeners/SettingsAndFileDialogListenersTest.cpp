/*
 * Checks the windows and file dialogs that events on the bus bring up. A file dialog is created in
 * a posted call, so openDialog runs the posted calls first and then looks for the visible widget;
 * the test chooses a file, accepts, and compares the callbacks' records and the notifications. The
 * Settings and About windows are layers instead and join the stack at mergePending. A load request
 * with a reader goes through a file task, so its result is complete only after the task has ended
 * and the posted calls have run.
 */
#include "ListenerTestServices.h"

#include "appcore/StructureList.h"
#include "environment/SettingsStore.h"
#include "environment/VulkanSettings.h"
#include "platform/SmallFileSystem.h"
#include "ui/dialogs/ContentFileDialogs.h"
#include "ui/settings/SettingsWindow.h"
#include "ui/windows/AboutWindow.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/PersistentLayers.h"
#include "ui/shell/NotificationCenter.h"
#include "ui/shell/ProgressPopups.h"
#include "ui/shell/UiContext.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

class SettingsAndFileDialogListeners : public ::testing::Test {
protected:
    void SetUp() override {
        // The dialogs are Qt widgets, which cannot be created without an application object.
        ensureOffscreenApplication();
        static VulkanSettings vulkanSettings; // the CVars the UI context reads
        SettingsStore::instance().setCVar("Vulkan.EnableThreadedCommandBufferRecording", CVarValue::boolean(false));
        ui = std::make_unique<UIContext>(&services, nullptr);
        services.ui = ui.get();
        shownBefore = ui->notifications().notifications().size(); // the welcome
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override {
        // A test that stops at a failed assertion can leave its dialog open, and the next search
        // for that type would find the leftover.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (dynamic_cast<QFileDialog*>(widget)) widget->close();
        // The context is destroyed before services, so the pointer is cleared while it is still
        // valid.
        services.ui = nullptr;
    }

    // Gives null when no visible dialog of the type exists, so callers assert on the result before
    // using it.
    template <class Dialog>
    Dialog* openDialog() {
        // The event only posts the creation of the dialog; without this run there would be none to
        // find.
        services.runPosted();
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = dynamic_cast<Dialog*>(widget); dialog && dialog->isVisible()) return dialog;
        return nullptr;
    }

    // The notifications since the test began.
    std::vector<std::string> notificationTexts() {
        // Entries before shownBefore are skipped: with 1 at the start and 3 now, the texts at
        // index 1 and 2 are returned.
        std::vector<std::string> texts;
        const std::vector<Notification> all = ui->notifications().notifications();
        for (std::size_t i = shownBefore; i < all.size(); ++i) texts.push_back(all[i].text);
        return texts;
    }

    StructureList structures;
    ListenerTestServices services{structures};
    std::unique_ptr<UIContext> ui;
    QTemporaryDir dir;
    std::size_t shownBefore = 0;
};

// A request meets four situations in turn: no window, one still pending, one open in the stack,
// and one closed but not yet removed. Only the first and the last may create a window.
TEST_F(SettingsAndFileDialogListeners, OneSettingsWindowAtATime) {
    LayerStack& stack = ui->layerStack();
    services.bus.trigger(ShowSettingsWindowEvent{});
    services.bus.trigger(ShowSettingsWindowEvent{});  // before the next frame: still one
    // Both requests are merged together, so a second window would appear as a second entry in the
    // search below.
    stack.mergePending();
    std::vector<std::shared_ptr<ImGuiLayer>> windows;
    for (const auto& layer : stack.layers())
        if (layer->typeId == ImGuiLayerSettings::kTypeId) windows.push_back(layer);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_TRUE(std::dynamic_pointer_cast<ImGuiLayerSettings>(windows[0]));
    // The second request found the window still pending and left its focus flag alone; only a
    // request for an open window sets it.
    EXPECT_FALSE(windows[0]->focusRequested);

    services.bus.trigger(ShowSettingsWindowEvent{});  // open: brought forward
    EXPECT_TRUE(windows[0]->focusRequested);
    EXPECT_EQ(stack.pendingCount(), 0u);

    windows[0]->closed = true;  // closed in this frame: a new window takes its place
    services.bus.trigger(ShowSettingsWindowEvent{});
    // The closed window no longer counts as open, so the new layer is pending although no merge
    // has run in between.
    EXPECT_EQ(stack.pendingCount(), 1u);
}

TEST_F(SettingsAndFileDialogListeners, OneAboutWindowAtATimeAndClosingItMakesRoomForTheNext) {
    LayerStack& stack = ui->layerStack();
    services.bus.trigger(ShowAboutWindowEvent{});
    services.bus.trigger(ShowAboutWindowEvent{});
    stack.mergePending();
    const std::shared_ptr<ImGuiLayer> about = stack.findByType(LayerTypeId::About);
    ASSERT_TRUE(std::dynamic_pointer_cast<ImGuiLayerAbout>(about));
    EXPECT_EQ(about->drawOrderKey, 990u);
    std::size_t count = 0;
    // Adds up the comparisons as 0 or 1. findByType gives a single layer and would not reveal a
    // second one.
    for (const auto& layer : stack.layers()) count += layer->typeId == LayerTypeId::About;
    EXPECT_EQ(count, 1u);
    services.bus.trigger(ShowAboutWindowEvent{});
    EXPECT_TRUE(about->focusRequested);
    EXPECT_EQ(stack.pendingCount(), 0u);
    // Setting the flag is enough to make room; no frame has to pass before the next request.
    about->closed = true;
    services.bus.trigger(ShowAboutWindowEvent{});
    EXPECT_EQ(stack.pendingCount(), 1u);
}

TEST_F(SettingsAndFileDialogListeners, TheLoadDialogHandsThePathThenTheBytes) {
    const QString path = dir.filePath("designs.vadf");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"atomDesigns\":{}}");
    // Closing writes out what the file object still buffers, so the listener reads the complete
    // content.
    file.close();

    std::vector<std::string> calls;
    ShowLoadFileDialogEvent request;
    request.title = "Import Atom Designs...";
    request.nameFilters = {"Vexoral Atom Design File (*.vadf)", "All files (*.*)"};
    // Both callbacks append to the same list, so the comparison also fixes their order: the path
    // comes before the bytes.
    request.onPath = [&](const std::string& p) { calls.push_back("path " + p); };
    request.onContents = [&](const std::vector<std::uint8_t>& bytes) {
        calls.push_back("bytes " + std::string(bytes.begin(), bytes.end()));
    };
    request.notify = 1;
    services.bus.trigger(request);
    LoadFileDialog* dialog = openDialog<LoadFileDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle().toStdString(), "Import Atom Designs...");
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    // The file is chosen by its bare name, so the directory has to be set first.
    dialog->setDirectory(dir.path());
    dialog->selectFile("designs.vadf");
    // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the file
    // dialog's own version still runs.
    static_cast<QDialog*>(dialog)->accept();
    // Without a reader the file is read on this thread, and both callbacks have run by the time
    // accept() returns.
    EXPECT_EQ(calls, (std::vector<std::string>{"path " + path.toStdString(), "bytes {\"atomDesigns\":{}}"}));
    EXPECT_EQ(notificationTexts(), std::vector<std::string>{"File successfully loaded."});
}

// The path is handed over before the file is read. A failed read therefore leaves the path in the
// list, without an entry for the bytes, and gives a failure notification.
TEST_F(SettingsAndFileDialogListeners, AFileThatCannotBeReadIsNamedAndReportedButNotHandedOn) {
    std::vector<std::string> calls;
    ShowLoadFileDialogEvent request;
    request.onPath = [&](const std::string& p) { calls.push_back(p); };
    request.onContents = [&](const std::vector<std::uint8_t>&) { calls.push_back("bytes"); };
    request.notify = 1;
    services.bus.trigger(request);
    LoadFileDialog* dialog = openDialog<LoadFileDialog>();
    ASSERT_NE(dialog, nullptr);
    // The request sets no title, and the dialog shows this one.
    EXPECT_EQ(dialog->windowTitle().toStdString(), "Load File...");
    // Chosen, but gone before it could be read.
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->selectFile(dir.filePath("gone.vadf"));
    static_cast<QDialog*>(dialog)->accept();
    EXPECT_EQ(calls, std::vector<std::string>{dir.filePath("gone.vadf").toStdString()});
    EXPECT_EQ(notificationTexts(), std::vector<std::string>{"File could not be loaded."});
}

// The reader runs on a file task and returns a function, and that function is posted to the GUI
// thread to apply the result. The test stops between the two steps to see that nothing has been
// applied yet.
TEST_F(SettingsAndFileDialogListeners, AReaderTakesTheFileOnAFileTaskUnderTheBusyPopupAndItsAnswerOnTheGuiThread) {
    const QString path = dir.filePath("large.vadf");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"atomDesigns\":{}}");
    file.close();
    // A plain pointer is enough here because the layer stack keeps the popup alive.
    auto* importing = dynamic_cast<ImGuiLayerProgressPopup*>(ui->layerStack().findByType(LayerTypeId::ImportingPopup).get());
    ASSERT_NE(importing, nullptr);

    std::vector<std::string> calls;
    std::thread::id readOn;
    // This value and the next would fail the checks below, -1 against 1 and true against false, so
    // a reader that never ran cannot go unnoticed.
    std::int32_t busyWhileReading = -1;
    bool stopWhileReading = true;
    ShowLoadFileDialogEvent request;
    request.onPath = [&](const std::string&) { calls.push_back("path"); };
    request.readContents = [&](const std::vector<std::uint8_t>& bytes, const std::atomic<bool>& stop) {
        readOn = std::this_thread::get_id();
        busyWhileReading = importing->activeCount();
        stopWhileReading = stop.load();
        // The answer carries its own copy of the text, because it runs after the reader has
        // returned and must not rely on the reader's bytes.
        return std::function<void()>([&, text = std::string(bytes.begin(), bytes.end())] {
            EXPECT_EQ(std::this_thread::get_id(), services.guiThread);
            EXPECT_EQ(importing->activeCount(), 1) << "counted until the answer is applied";
            calls.push_back("applied " + text);
        });
    };
    request.notify = 1;
    services.bus.trigger(request);
    LoadFileDialog* dialog = openDialog<LoadFileDialog>();
    ASSERT_NE(dialog, nullptr);
    dialog->setDirectory(dir.path());
    dialog->selectFile("large.vadf");
    static_cast<QDialog*>(dialog)->accept();
    // Only the path callback has run so far, on this thread. The reader does not touch this list;
    // its answer does, later and on the GUI thread.
    EXPECT_EQ(calls, std::vector<std::string>{"path"});
    while (services.bus.fileTasks().running() > 0) std::this_thread::yield();
    // The values written by the reader are looked at only now, when no task is running any more.
    EXPECT_NE(readOn, services.guiThread);
    EXPECT_EQ(busyWhileReading, 1);
    EXPECT_FALSE(stopWhileReading);
    EXPECT_EQ(calls, std::vector<std::string>{"path"}) << "nothing applied before the GUI thread runs it";
    EXPECT_TRUE(notificationTexts().empty());

    // Applies the answer, counts the job out of the popup and shows the notification, all on this
    // thread.
    services.runPosted();
    EXPECT_EQ(calls, (std::vector<std::string>{"path", "applied {\"atomDesigns\":{}}"}));
    EXPECT_EQ(importing->activeCount(), 0);
    EXPECT_EQ(notificationTexts(), std::vector<std::string>{"File successfully loaded."});
}

// Uses one request twice: first for a missing file, which must fail before the reader is called,
// and then for a real file whose reader is still busy when the file tasks are closed.
TEST_F(SettingsAndFileDialogListeners, AFileGoneReachesNoReaderAndAClosingWindowStopsTheReader) {
    // These are atomic because the reader sets them on a pool thread while the test's thread
    // watches.
    std::atomic<bool> reading{false};
    std::atomic<bool> sawStop{false};
    std::atomic<int> readers{0};
    ShowLoadFileDialogEvent request;
    request.readContents = [&](const std::vector<std::uint8_t>&, const std::atomic<bool>& stop) {
        ++readers;
        reading = true;
        // A long parse that gives up when asked.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!stop.load() && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
        // False here means that the 30 second limit ended the loop and not the stop request, so a
        // lost request fails the test instead of hanging it.
        sawStop = stop.load();
        return std::function<void()>([] { ADD_FAILURE() << "an answer after the window closed"; });
    };
    request.notify = 1;

    services.bus.trigger(request);
    LoadFileDialog* dialog = openDialog<LoadFileDialog>();
    ASSERT_NE(dialog, nullptr);
    // In ExistingFile mode the dialog itself would refuse a name that does not exist. AnyFile lets
    // the name through, so the failure arises in the load.
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->selectFile(dir.filePath("gone.vadf"));
    static_cast<QDialog*>(dialog)->accept();
    // The task has to end first, so that the failure it posts is among the calls run next.
    services.bus.fileTasks().waitForAll();
    services.runPosted();
    EXPECT_EQ(readers.load(), 0);
    EXPECT_EQ(notificationTexts(), std::vector<std::string>{"File could not be loaded."});

    const QString path = dir.filePath("large.vadf");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{}");
    file.close();
    services.bus.trigger(request);
    dialog = openDialog<LoadFileDialog>();
    ASSERT_NE(dialog, nullptr);
    dialog->setDirectory(dir.path());
    dialog->selectFile("large.vadf");
    static_cast<QDialog*>(dialog)->accept();
    while (!reading.load()) std::this_thread::yield();
    // Called only after the reader has reported that it is running; otherwise the stop could come
    // first and sawStop would show nothing.
    services.bus.closeFileTasks();  // what the window's tear-down does: it returns once the reader gave up
    EXPECT_TRUE(sawStop.load());
    // The one call comes from the second request; the missing file added none.
    EXPECT_EQ(readers.load(), 1);
    services.posted.clear();  // a closing window drops what was posted to it
}

// Goes through three dialogs in turn: one saves bytes, one saves nothing into a new file, and one
// is cancelled.
TEST_F(SettingsAndFileDialogListeners, TheSaveDialogWritesTheBytesAndCancellingDoesNothing) {
    ShowSaveFileDialogEvent request;
    request.title = "Export Bond Designs...";
    request.bytes = {'{', '}'};
    request.notify = 1;
    services.bus.trigger(request);
    SaveFileDialog* dialog = openDialog<SaveFileDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    // A full path, so the dialog's directory does not have to be set.
    const QString target = dir.filePath("rules.vbdf");
    dialog->selectFile(target);
    static_cast<QDialog*>(dialog)->accept();
    QFile written(target);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll().toStdString(), "{}");
    EXPECT_EQ(notificationTexts(), std::vector<std::string>{"File successfully saved."});

    // No bytes: an empty file, and success. Then a cancelled dialog: nothing at all.
    services.bus.trigger(ShowSaveFileDialogEvent{"", {}, {}, 1});
    // Looked up again for each request. The dialog accepted before is no longer visible, so the
    // search passes over it.
    dialog = openDialog<SaveFileDialog>();
    ASSERT_NE(dialog, nullptr);
    const QString empty = dir.filePath("empty.vbdf");
    dialog->selectFile(empty);
    static_cast<QDialog*>(dialog)->accept();
    // QFileInfo also gives size 0 for a file that does not exist; the next check is the one that
    // shows a file was created.
    EXPECT_EQ(QFileInfo(empty).size(), 0);
    EXPECT_TRUE(QFileInfo::exists(empty));

    services.bus.trigger(ShowSaveFileDialogEvent{"", {'x'}, {}, 1});
    dialog = openDialog<SaveFileDialog>();
    ASSERT_NE(dialog, nullptr);
    dialog->selectFile(dir.filePath("never.vbdf"));
    dialog->reject();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("never.vbdf")));
    // One notification for each of the two accepted dialogs and none for the cancelled one.
    EXPECT_EQ(notificationTexts().size(), 2u);
}

// An atom or bond design file exported over an older one on a full disk: the failure is
// notified and the older file stays as it was.
TEST_F(SettingsAndFileDialogListeners, ADesignFileExportedOntoAFullDiskKeepsTheOldFile) {
    testfs::SmallFileSystem disk(std::filesystem::path(dir.path().toStdString()) / "disk");
    VX_REQUIRE_SMALL_FILE_SYSTEM(disk);
    const std::filesystem::path target = disk.path() / "designs.vadf";
    const std::string old = "{\"atomColors\":{}}";
    { std::ofstream(target, std::ios::binary) << old; }
    // Filled only after the old file has been written, so that file is complete and the export
    // finds no room.
    disk.fill();
    services.bus.trigger(ShowSaveFileDialogEvent{"Export Atom Designs...", std::vector<std::uint8_t>(9000, 0x78), {}, 1});
    SaveFileDialog* dialog = openDialog<SaveFileDialog>();
    ASSERT_NE(dialog, nullptr);
    dialog->setOption(QFileDialog::DontConfirmOverwrite); // no box of the dialog's own in the test
    dialog->selectFile(QString::fromStdString(target.string()));
    static_cast<QDialog*>(dialog)->accept();
    EXPECT_EQ(notificationTexts(), std::vector<std::string>{"File could not be saved."});
    // Read back from the disk, because the notification alone would not show whether the failed
    // export had cut the old file short.
    std::ifstream in(target, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), old);
    // The one entry is designs.vadf itself, so a temporary file left beside it would raise the
    // count to 2.
    EXPECT_EQ(disk.entries(), 1u) << "no part-written file is left";
}

} // namespace
