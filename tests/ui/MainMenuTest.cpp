/*
 * Checks the entries that the main menu builds from a MainMenuContext: which rows are enabled,
 * what they are called, and which events or layers their actions produce. The fixture fills one
 * context with pointers to its own window, structure list and recent files, and a test changes
 * those objects and builds the menu again to see the effect. A click that sends an event is
 * followed by mainWindow.flush(), after which the Recorder holds what the listeners received. Most
 * tests call the entry builders directly, while the last one draws the bar in ImGui and clicks it
 * with the mouse.
 */
#include "ImGuiTestContext.h"
#include "RecordingMainWindow.h"

#include "appcore/StructureList.h"
#include "environment/RecentFiles.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "ui/export/RenderImageWindow.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/MainMenu.h"
#include "ui/shell/PersistentLayers.h"

#include <gtest/gtest.h>

#include <QString>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using uitest::ImGuiTestContext;

namespace {

// The result points into `entries`, so that vector has to outlive it. Labels are compared whole,
// including any "##" id part, and the first match wins. Null means that no row has the label,
// which is why the table tests assert on it before they read `enabled`.
const MenuEntry* findEntry(const std::vector<MenuEntry>& entries, std::string_view label) {
    for (const MenuEntry& entry : entries)
        if (entry.label == label) return &entry;
    return nullptr;
}

// Separators become "---", so one comparison of string lists covers names, order and where the
// separators stand.
std::vector<std::string> labels(const std::vector<MenuEntry>& entries) {
    std::vector<std::string> out;
    for (const MenuEntry& entry : entries) out.push_back(entry.kind == MenuEntry::Kind::Separator ? "---" : entry.label);
    return out;
}

// Records the events the menus queue, as the listeners would receive them.
struct Recorder {
    // Events are stored as copies, so they can still be read after flush() has returned.
    std::vector<OpenFileEvent> opened;
    std::vector<NewFileEvent> newFiles;
    std::vector<CloseFileEvent> closedFiles;
    void onOpen(OpenFileEvent& e) { opened.push_back(e); }
    void onNewFile(NewFileEvent& e) { newFiles.push_back(e); }
    void onClose(CloseFileEvent& e) { closedFiles.push_back(e); }
};

// The process id in the name keeps test processes that run at the same time apart. Anything left
// under the same name is deleted first, so a test starts with an empty folder; removing it
// afterwards is up to the test.
std::filesystem::path freshFolder(const char* name) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         (std::string("vx-menu-") + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// The stream is a temporary that closes at the end of the statement, so the one-byte file is on
// disk when the function returns. The parent folder has to exist already.
void touch(const std::filesystem::path& path) { std::ofstream(path) << "x"; }

class MainMenuTest : public ::testing::Test {
protected:
    // The context and the bus refer to members of the fixture, so whatever is queued has to be
    // flushed while the test body still runs.
    MainMenuTest() {
        mainWindow.bus.sink<OpenFileEvent>().connect<&Recorder::onOpen>(recorder);
        mainWindow.bus.sink<NewFileEvent>().connect<&Recorder::onNewFile>(recorder);
        mainWindow.bus.sink<CloseFileEvent>().connect<&Recorder::onClose>(recorder);
        context.mainWindow = &mainWindow;
        context.structures = &list;
        context.recentFiles = &recent;
        // The clipboard is read at the time of the call, so a test changes what the menu sees just
        // by assigning `clipboard`.
        context.clipboardText = [this] { return clipboard; };
    }

    // A current file, and with `withStructure` a current structure in it.
    std::shared_ptr<Structure> openFile(bool withStructure) {
        // A further call adds another file instead of reusing the last one, and `file` then refers
        // to the newest. Without a structure the returned pointer is null, and setActive() gets
        // that null, which is the "empty file" state of the tests.
        file = list.addFile().lock();
        std::shared_ptr<Structure> structure;
        if (withStructure) structure = file->openStructures->create(kNoDefaultView | kNoDefaultLights).lock();
        list.setActive(file, structure);
        return structure;
    }

    uitest::RecordingMainWindow mainWindow;
    Recorder recorder;
    StructureList list;
    RecentFiles recent;
    // An empty JSON object is text that both Paste and Paste View accept, so in the tests that
    // leave it alone those rows depend on what is open and not on the clipboard.
    QString clipboard = QStringLiteral("{}");
    MainMenuContext context;
    std::shared_ptr<StructureFile> file;
};

// The states build on each other in the same list: state 0 has nothing open, state 1 adds a file
// without structures, and state 2 adds a second file with a structure and makes that one current.
// They have to run in this order, since nothing is closed in between.
TEST_F(MainMenuTest, FileAndEditRowsFollowWhatIsOpen) {
    struct Row {
        const char* label;
        bool noFile, emptyFile, structure;
    };
    // "Import…" children, then the rows of the File and Edit menus.
    const Row importRows[] = {
        {"Import Structure…", false, true, true},
        {"Import Volumetric Data…", false, false, true},
    };
    const Row fileRows[] = {
        {"New File", true, true, true},       {"Open File…", true, true, true},  {"Recent Files…", true, true, true},
        {"Examples…", true, true, true},      {"Save File", false, true, true},  {"Save File As…", false, true, true},
        {"Export…", false, false, true},      {"Close File", false, true, true}, {"Exit", true, true, true},
    };
    // Undo, Redo, Cut and Delete are off in all three columns, as even the last state has only a
    // structure that was just created.
    const Row editRows[] = {
        {"Undo", false, false, false},           {"Redo", false, false, false},
        {"Cut", false, false, false},            {"Delete", false, false, false},
        {"Paste", false, false, true},           {"Paste (Special)…", false, false, true},
        {"Copy Image to Clipboard", false, false, true},
        {"Copy View", false, false, true},       {"Paste View", false, false, true},
        {"Reset Structure", false, false, true},
    };
    for (int state = 0; state < 3; ++state) {
        SCOPED_TRACE(state == 0 ? "no file" : state == 1 ? "empty file" : "file with a structure");
        if (state == 1) openFile(false);
        if (state == 2) openFile(true);
        // Picks the column of the current state. For "Export…" that gives false, false, true over
        // the three passes, so it needs a structure and not just a file.
        auto expected = [state](const Row& row) { return state == 0 ? row.noFile : state == 1 ? row.emptyFile : row.structure; };
        const std::vector<MenuEntry> fileMenu = fileMenuEntries(context);
        for (const Row& row : fileRows) {
            const MenuEntry* entry = findEntry(fileMenu, row.label);
            // The assertion ends the test here if a label was renamed, before the null pointer
            // would be read on the next line.
            ASSERT_NE(entry, nullptr) << row.label;
            EXPECT_EQ(entry->enabled, expected(row)) << row.label;
        }
        const std::vector<MenuEntry> imports = findEntry(fileMenu, "Import…")->children();
        for (const Row& row : importRows) EXPECT_EQ(findEntry(imports, row.label)->enabled, expected(row)) << row.label;
        const std::vector<MenuEntry> editMenu = editMenuEntries(context);
        for (const Row& row : editRows) {
            const MenuEntry* entry = findEntry(editMenu, row.label);
            ASSERT_NE(entry, nullptr) << row.label;
            EXPECT_EQ(entry->enabled, expected(row)) << row.label;
        }
    }
}

TEST_F(MainMenuTest, FileMenuClicksQueueTheirEvents) {
    openFile(true);
    const std::vector<MenuEntry> menu = fileMenuEntries(context);
    // An action only queues its event, so the recorder stays empty until flush() delivers both.
    findEntry(menu, "New File")->action();
    findEntry(menu, "Close File")->action();
    mainWindow.flush();
    EXPECT_EQ(recorder.newFiles.size(), 1u);
    ASSERT_EQ(recorder.closedFiles.size(), 1u);
    // The event refers to the file without owning it, so it is locked for the comparison. The
    // recorder closes nothing, and the file is still there after the flush.
    EXPECT_EQ(recorder.closedFiles[0].file.lock(), file);
    EXPECT_EQ(recorder.closedFiles[0].force, 0);
}

// Each choice of "Render Image to File…" opens a window of its own, with an ImGui window
// of its own, where another choice of "Render Image Sequence…" finds the open dialog.
TEST_F(MainMenuTest, RenderImageChosenTwiceOpensTwoWindows) {
    ImGuiTestContext imgui;
    openFile(true);
    LayerStack stack(&mainWindow);
    context.stack = &stack;
    // Counting from here keeps the checks independent of how many layers a new stack starts with.
    const std::size_t before = stack.layers().size();
    // The menu is built anew for each click. The temporary lists live until the end of the whole
    // statement, so the pointers that findEntry() returns into them are valid while the action
    // runs.
    for (int click = 0; click < 2; ++click)
        findEntry(findEntry(fileMenuEntries(context), "Export…")->children(), "Render Image to File…")->action();
    // Both choices wait as pending layers, and neither is among layers() before mergePending().
    EXPECT_EQ(stack.pendingCount(), 2u);
    stack.mergePending();
    ASSERT_EQ(stack.layers().size(), before + 2);
    std::vector<std::string> names;
    for (const std::shared_ptr<ImGuiLayer>& layer : stack.layers())
        if (const auto* window = dynamic_cast<const ImGuiLayerRenderImage*>(layer.get())) names.push_back(window->windowName);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], ImGuiLayerRenderImage::kWindowName);
    EXPECT_NE(names[1], names[0]);
    // rfind() with position 0 tests for a prefix. ImGui takes a window's id from "###" onwards, so
    // a different ending gives a second window under the same visible title.
    EXPECT_EQ(names[1].rfind("Render Image to File###RenderImage", 0), 0u) << names[1];

    // Here the pending layer is merged after each click, so the second choice meets a dialog that
    // is already in the stack. The total is two image windows plus one sequence dialog, hence
    // `before + 3`.
    for (int click = 0; click < 2; ++click) {
        findEntry(findEntry(fileMenuEntries(context), "Export…")->children(), "Render Image Sequence…")->action();
        stack.mergePending();
    }
    EXPECT_EQ(stack.layers().size(), before + 3) << "the second choice finds the sequence dialog";
}

TEST_F(MainMenuTest, RecentFilesListsEntriesAndClearListEmptiesTheStoredList) {
    const std::filesystem::path folder = freshFolder("recent");
    std::filesystem::create_directories(folder / "one");
    std::filesystem::create_directories(folder / "two");
    // Two files with one name in different folders give equal visible labels, so only the id
    // suffix and the path can tell the rows apart.
    const std::string first = (folder / "one" / "same.cif").string(), second = (folder / "two" / "same.cif").string();
    touch(first);
    touch(second);
    // The file added last heads the list, so adding `second` before `first` puts `first` in row 0.
    recent.add(second);
    recent.add(first);

    std::vector<MenuEntry> rows = recentFileEntries(context);
    // Same visible name, distinct ids, each with its own path as the tooltip.
    EXPECT_EQ(labels(rows), (std::vector<std::string>{"same.cif##FileEntry0", "same.cif##FileEntry1", "---", "Clear List"}));
    EXPECT_EQ(rows[0].tooltip, first);
    EXPECT_EQ(rows[1].tooltip, second);
    // The action has to carry the path of its own row, since looking the file up by its visible
    // name could give the other "same.cif".
    rows[1].action();
    mainWindow.flush();
    ASSERT_EQ(recorder.opened.size(), 1u);
    EXPECT_EQ(recorder.opened[0].path, second);

    findEntry(rows, "Clear List")->action();
    // A separate object that loads the list from storage shows that the stored copy was emptied
    // too, not just the one in memory.
    RecentFiles reloaded;
    reloaded.load();
    EXPECT_TRUE(reloaded.entries().empty());
    // The rows are a snapshot taken before the clearing, so they are built again. "Clear List"
    // stays enabled even when there is nothing to clear.
    rows = recentFileEntries(context);
    EXPECT_EQ(labels(rows), (std::vector<std::string>{"No recent files!", "---", "Clear List"}));
    EXPECT_FALSE(rows[0].enabled);
    EXPECT_TRUE(rows[2].enabled);
    std::filesystem::remove_all(folder);
}

TEST_F(MainMenuTest, ExamplesAreRegularFilesInByteOrderOfTheirNames) {
    const std::filesystem::path folder = freshFolder("examples");
    // The names separate byte order from a sort that ignores case or follows a locale: 'B' is
    // 0x42, 'a' 0x61, 'b' 0x62, and the accented name begins with 0xC3. "a" comes before "ab"
    // because it is a prefix of it.
    for (const char* name : {"b.cif", "ab", "B.cif", "a", "\xc3\xa9tain.cif"}) touch(folder / name);
    std::filesystem::create_directories(folder / "Sub folder");
    // Neither the folder nor the file inside it may appear, so the listing does not descend.
    touch(folder / "Sub folder" / "hidden.cif");
    context.examplesFolder = folder;

    const std::vector<MenuEntry> rows = exampleFileEntries(context);
    EXPECT_EQ(labels(rows), (std::vector<std::string>{"B.cif", "a", "ab", "b.cif", "\xc3\xa9tain.cif"}));
    EXPECT_EQ(rows[0].tooltip, (folder / "B.cif").string());
    rows[3].action();
    mainWindow.flush();
    ASSERT_EQ(recorder.opened.size(), 1u);
    EXPECT_EQ(recorder.opened[0].path, (folder / "b.cif").string());

    // A folder that does not exist gives an empty list and no exception.
    context.examplesFolder = folder / "missing";
    EXPECT_TRUE(exampleFileEntries(context).empty());
    std::filesystem::remove_all(folder);
}

TEST_F(MainMenuTest, UndoAndRedoFollowTheHistory) {
    constexpr std::uint16_t kScene = 0, kCameras = 3;
    struct Case {
        const char* name;
        std::vector<std::uint16_t> kinds;
        std::uint32_t position;
        std::int32_t suspendCount;
        bool canUndo, canRedo;
    };
    // Undo needs an entry other than a camera one before the position. Redo is possible where at
    // least two entries stand at or after it: {kScene, kCameras, kCameras} at 1 leaves two and can
    // redo, {kCameras, kCameras, kScene} at 2 leaves one and cannot. A suspended history, or a
    // position beyond the entries, allows neither.
    const Case cases[] = {
        {"empty history", {}, 0, 0, false, false},
        {"only camera entries before the position", {kCameras, kCameras, kScene}, 2, 0, false, false},
        {"at the end with a scene entry first", {kScene, kCameras}, 2, 0, true, false},
        {"scene entry then two to redo", {kScene, kCameras, kCameras}, 1, 0, true, true},
        {"position 0 cannot undo", {kScene, kScene}, 0, 0, false, true},
        {"suspended history", {kScene, kScene, kScene}, 1, 1, false, false},
        {"position beyond the entries", {kScene}, 2, 0, false, false},
    };
    const std::shared_ptr<Structure> structure = openFile(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The history is written directly, without real edits, so the cases can include states
        // such as a position past the end.
        UndoHistory& history = structure->undoHistory;
        history.entries.clear();
        for (std::uint16_t kind : c.kinds) history.entries.push_back(HistorySnapshot{0, kind, 1, 0.0, {}});
        history.position = c.position;
        history.suspendCount = c.suspendCount;
        const UndoAvailability availability = undoAvailability(history);
        EXPECT_EQ(availability.canUndo, c.canUndo);
        EXPECT_EQ(availability.canRedo, c.canRedo);
        // The menu rows are compared with the same expectations as undoAvailability(), so the two
        // cannot drift apart unnoticed.
        const std::vector<MenuEntry> menu = editMenuEntries(context);
        EXPECT_EQ(findEntry(menu, "Undo")->enabled, c.canUndo);
        EXPECT_EQ(findEntry(menu, "Redo")->enabled, c.canRedo);
    }
    // Takes back the made-up snapshots and the suspension before the structure goes away with the
    // fixture.
    structure->undoHistory.entries.clear();
    structure->undoHistory.suspendCount = 0;
}

TEST_F(MainMenuTest, PasteViewWantsShortJsonWhilePasteTakesAnyText) {
    struct Case {
        const char* name;
        QString text;
        bool paste, pasteView;
    };
    // Two characters, 1019 letters and two more make 1023. The last case adds a space, which JSON
    // allows after a value, so length alone decides between 1023 accepted and 1024 refused.
    const QString longJson = QStringLiteral("[\"") + QString(1019, QLatin1Char('a')) + QStringLiteral("\"]");
    const Case cases[] = {
        {"empty clipboard", QString(), false, false},
        {"a JSON object", QStringLiteral("{\"rotationCenter\": [0, 0, 0]}"), true, true},
        {"plain text", QStringLiteral("Fe 0 0 0"), true, false},
        {"JSON with a comment", QStringLiteral("{} // view"), true, false},
        {"1023 characters of JSON", longJson, true, true},
        {"1024 characters of JSON", longJson + QStringLiteral(" "), true, false},
    };
    openFile(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clipboard = c.text;
        const std::vector<MenuEntry> menu = editMenuEntries(context);
        EXPECT_EQ(findEntry(menu, "Paste")->enabled, c.paste);
        EXPECT_EQ(findEntry(menu, "Paste View")->enabled, c.pasteView);
        EXPECT_EQ(findEntry(menu, "Paste View (Special)…")->enabled, c.pasteView);
    }
}

TEST_F(MainMenuTest, StructuresAreNumberedByFileAndTheCurrentOneIsChecked) {
    // With its tag cleared, the structure has to be listed as "Unnamed Structure".
    openFile(true)->sceneContext()->tag.clear();
    auto second = file->openStructures->create(kNoDefaultView | kNoDefaultLights).lock();
    second->sceneContext()->tag = "Quartz";
    // openFile() below points `file` at a new file, so the earlier one is held here.
    std::shared_ptr<StructureFile> first = file;
    const std::shared_ptr<Structure> third = openFile(true);
    third->sceneContext()->tag = "Quartz";
    const std::vector<MenuEntry> menu = structuresMenuEntries(context);
    const std::vector<std::string> all = labels(menu);
    // Five entries come before the structure rows, so row 0 is menu[5] and row 2 is menu[7]. The
    // visible number is file and structure, both counted from 1, while the id after "###" counts
    // on from 0 across files and keeps the two "Quartz" rows apart.
    const std::vector<std::string> rows(all.begin() + 5, all.end());
    EXPECT_EQ(rows, (std::vector<std::string>{"1.1: Unnamed Structure###SceneMenuItem0", "1.2: Quartz###SceneMenuItem1",
                                              "2.1: Quartz###SceneMenuItem2"}));
    EXPECT_FALSE(menu[5].checked);
    EXPECT_TRUE(menu[7].checked);

    // From here the context points at a local list, so these have to be the last checks of the
    // test.
    StructureList none;
    context.structures = &none;
    const std::vector<MenuEntry> empty = structuresMenuEntries(context);
    EXPECT_EQ(empty.back().label, "Empty Structure List");
    EXPECT_FALSE(empty.back().enabled);
}

TEST_F(MainMenuTest, TheBarOpensFileAndAClickQueuesTheEvent) {
    ImGuiTestContext ui;
    const auto draw = [this] { ImGuiLayerMainMenu::drawBar(context); };
    // The bar's window exists only once a frame has been drawn, and its position is needed to aim
    // the click.
    ui.frame(draw);
    ImGuiWindow* bar = ImGuiTestContext::window("##MainMenuBar");
    ASSERT_NE(bar, nullptr);
    ui.click(ImVec2(bar->Pos.x + 20.0f, bar->Pos.y + 0.5f * bar->Size.y), draw);
    ui.frame(draw);
    // ImGui names menu windows by their depth and not by their title, so this is whichever
    // top-level menu is open. The "New File" event at the end shows that it was the File menu.
    ASSERT_TRUE(ImGuiTestContext::windowShown("##Menu_00"));
    ImGuiWindow* menu = ImGuiTestContext::window("##Menu_00");
    // "New File" is the first row.
    const ImVec2 row(menu->DC.CursorStartPos.x + 40.0f, menu->DC.CursorStartPos.y + 0.5f * ImGui::GetFontSize());
    ui.click(row, draw);
    mainWindow.flush();
    EXPECT_EQ(recorder.newFiles.size(), 1u);
}

} // namespace
