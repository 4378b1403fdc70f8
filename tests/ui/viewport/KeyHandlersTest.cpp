/*
 * Sends key presses and releases through the handlers that installInputHandlers() puts on an
 * InputWorld, then compares what comes out: the event texts from w.delivered(), the handled and
 * accepted flags, and the tool in slot 0. Reading delivered() also empties the log, so each check
 * sees only what came since the last one. Two tables cover single keys with and without an active
 * viewport window. The other tests cover sequences, where the clock w.now, bookmarks, auto-repeat
 * or the order of modifier releases decide the result.
 */
#include "ui/viewport/InputTestSupport.h"

#include "environment/RendererSettings.h"
#include "scene/RegistryIds.h"
#include "scene/SceneContext.h"
#include "scene/components/CameraData.h"
#include "ui/shell/UiKeys.h"
#include "ui/viewport/InputHandlers.h"
#include "ui/viewport/ShortcutHandler.h"

#include <gtest/gtest.h>

#include <shared_mutex>

namespace {

using Lines = std::vector<std::string>;
constexpr Qt::KeyboardModifiers kNone{};
constexpr Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers kShift = Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers kAlt = Qt::AltModifier;
constexpr Qt::KeyboardModifiers kCtrlShift = Qt::ControlModifier | Qt::ShiftModifier;
// Qt can set this flag on arrow keys as well as on number pad keys, on macOS for instance, so the
// keypad rows expect the same event as the rows without it.
constexpr Qt::KeyboardModifiers kKeypad = Qt::KeypadModifier;

// The one undo step expected once a camera key is let go, and also after the on-screen drawing is
// erased.
constexpr const char* kCameraSnapshot = "PushUndoSnapshot on=current advance=1 kind=3 storeAsBase=0";

// Gives each test its own world with the handlers installed, one open structure and an active
// viewport window. Tests of the viewport keys switch that window off again first.
class KeyHandlersTest : public ::testing::Test {
protected:
    void SetUp() override {
        installInputHandlers(*w.input);
        // The handlers are held by base pointer, so the cast picks out the ShortcutHandler, whose
        // bookmarks and clipboard hook the tests reach directly.
        for (const auto& handler : w.input->handlers())
            if (auto* found = dynamic_cast<ShortcutHandler*>(handler.get())) shortcuts = found;
        // A fatal failure here leaves SetUp before the pointer is used, and GoogleTest then skips
        // the test body.
        ASSERT_NE(shortcuts, nullptr);
        // Reads the member at each call instead of copying it, so a test can empty the clipboard
        // between two keys. It also replaces any dependence on the real system clipboard.
        shortcuts->clipboardHasText = [this] { return clipboardText; };
        structure = w.openStructure();
        w.setViewportWindowActive(true);
    }
    // Marks one renderable as selected, which is enough for copy and cut to act. The lock ends
    // with the function, so it is not held while a key is handled.
    void select() {
        std::lock_guard lock(structure->entityLists.updateMutex);
        structure->entityLists.selectedRenderables = {1};
    }
    // Slot 0 is the left button's slot, the only one that the tool keys change.
    ToolId tool() const { return w.slots[0]->current(); }

    // Declared before structure, so it is destroyed after it: the fixture lets go of its share of
    // the structure while the world still exists.
    inputtest::InputWorld w;
    // Not owned; it points into the handler list of w.input and is valid as long as that handler
    // stays installed.
    ShortcutHandler* shortcuts = nullptr;
    std::shared_ptr<Structure> structure;
    bool clipboardText = true;
};

// The state that a row needs before its key is sent. Plain means an active viewport window, text
// in the clipboard, nothing selected and no full screen.
enum class Setup { Plain, NoViewportWindow, Selection, EmptyClipboard, FullScreen };

// One key event and what it must raise. An empty expected list also means that the event must be
// left unhandled and not accepted.
struct KeyCase {
    const char* name;
    QEvent::Type type;
    int key;
    Qt::KeyboardModifiers modifiers;
    Lines expected;
    Setup setup = Setup::Plain;
    bool autoRepeat = false;
};

constexpr QEvent::Type kPress = QEvent::KeyPress;
constexpr QEvent::Type kRelease = QEvent::KeyRelease;

// Every row gets its state set again in full, so rows can be added or moved without one leaking a
// selection, an empty clipboard or full screen into the next.
TEST_F(KeyHandlersTest, ShortcutTableRaisesItsEventsWithTheirPayloads) {
    // The same letter can act at different moments: Ctrl+R and Ctrl+G act on the press, while
    // Ctrl+Shift+R and Ctrl+Shift+G act on the release. Release rows carry their modifiers in the
    // event itself, with no events for Ctrl or Shift; the X11Keys tests cover those.
    const KeyCase cases[] = {
        // Presses, with a viewport window active.
        {"Ctrl+A selects all", kPress, Qt::Key_A, kCtrl, {"SelectAll on=current"}},
        {"Ctrl+Shift+A is not Ctrl exactly", kPress, Qt::Key_A, kCtrlShift, {}},
        {"Ctrl+B adds a bond and refreshes", kPress, Qt::Key_B, kCtrl, {"AddBond on=current", "RefreshRenderData on=current"}},
        {"Ctrl+C with nothing selected goes on", kPress, Qt::Key_C, kCtrl, {}},
        {"Ctrl+C copies a selection", kPress, Qt::Key_C, kCtrl, {"CopySelection on=current"}, Setup::Selection},
        {"Ctrl+X cuts a selection", kPress, Qt::Key_X, kCtrl, {"CutSelection on=current"}, Setup::Selection},
        {"Ctrl+D deselects", kPress, Qt::Key_D, kCtrl, {"DeselectAll on=current"}},
        {"Ctrl+I inverts", kPress, Qt::Key_I, kCtrl, {"InvertSelection on=current"}},
        {"Ctrl+M selects molecules", kPress, Qt::Key_M, kCtrl, {"SelectMolecules on=current"}},
        {"Ctrl+V pastes", kPress, Qt::Key_V, kCtrl, {"PasteSelection on=current"}},
        {"Ctrl+Shift+V asks how to paste", kPress, Qt::Key_V, kCtrlShift, {"ShowPasteSpecialPopup on=current"}},
        {"Ctrl+V with an empty clipboard", kPress, Qt::Key_V, kCtrl, {}, Setup::EmptyClipboard},
        {"Delete deletes the selection once", kPress, Qt::Key_Delete, kNone, {"DeleteSelection on=current"}},
        {"Ctrl+R reduces the structure", kPress, Qt::Key_R, kCtrl, {"ReduceStructure on=current"}},
        {"Ctrl+G grows the structure", kPress, Qt::Key_G, kCtrl,
         {"GrowStructure on=current \"Grow Structure\" mode=0 adjustCamera=1 atoms=0"}},
        {"Ctrl+A held down does not repeat", kPress, Qt::Key_A, kCtrl, {}, Setup::Plain, true},
        {"Ctrl+R needs a viewport window", kPress, Qt::Key_R, kCtrl, {}, Setup::NoViewportWindow},
        {"Ctrl+A without one is the viewport keys' select all", kPress, Qt::Key_A, kCtrl, {"SelectAll on=current"},
         Setup::NoViewportWindow},
        // Releases.
        {"Ctrl+Shift+R reduces the selection", kRelease, Qt::Key_R, kCtrlShift, {"ReduceSelection on=current"}},
        {"Ctrl+Shift+G grows the selection", kRelease, Qt::Key_G, kCtrlShift, {"GrowSelection on=current"}},
        {"Ctrl+Shift+R needs a viewport window", kRelease, Qt::Key_R, kCtrlShift, {}, Setup::NoViewportWindow},
        {"Ctrl+, shows the settings", kRelease, Qt::Key_Comma, kCtrl, {"ShowSettingsWindow"}},
        {"Ctrl+, from the keypad too", kRelease, Qt::Key_Comma, kCtrl | kKeypad, {"ShowSettingsWindow"}},
        {"Ctrl+Shift+C copies the image", kRelease, Qt::Key_C, kCtrlShift,
         {"CopyImageToClipboard on=current background=0"}, Setup::NoViewportWindow},
        {"Ctrl+N makes a file", kRelease, Qt::Key_N, kCtrl, {"NewFile"}, Setup::NoViewportWindow},
        {"Ctrl+Shift+N makes a structure", kRelease, Qt::Key_N, kCtrlShift, {"NewStructure"}},
        {"Ctrl+O opens", kRelease, Qt::Key_O, kCtrl, {"ShowOpenFileDialog"}},
        {"Ctrl+Z undoes", kRelease, Qt::Key_Z, kCtrl, {"Undo on=current"}},
        {"Ctrl+Shift+Z redoes", kRelease, Qt::Key_Z, kCtrlShift, {"Redo on=current"}},
        {"a repeated release does nothing", kRelease, Qt::Key_Z, kCtrl, {}, Setup::Plain, true},
        {"Escape outside full screen", kRelease, Qt::Key_Escape, kNone, {}},
        {"Escape in full screen", kRelease, Qt::Key_Escape, kNone, {"ExitFullscreen"}, Setup::FullScreen},
        {"F1 opens the manual", kRelease, Qt::Key_F1, kNone, {"OpenManual"}},
        {"F2 toggles hydrogen", kRelease, Qt::Key_F2, kNone, {"ToggleHydrogenAtomsVisibility on=current"}},
        {"Shift+F2 toggles labels", kRelease, Qt::Key_F2, kShift, {"ToggleLabelsVisibility on=current"}},
        {"F3 toggles the projection", kRelease, Qt::Key_F3, kNone, {"ToggleProjection on=current camera=active"}},
        {"F4 cycles the background on", kRelease, Qt::Key_F4, kNone, {"CycleBackground on=current forward=1"}},
        {"Shift+F4 cycles it back", kRelease, Qt::Key_F4, kShift, {"CycleBackground on=current forward=0"}},
        {"F11 toggles full screen", kRelease, Qt::Key_F11, kNone, {"ToggleFullscreen"}},
        {"Shift+F11 toggles maximized", kRelease, Qt::Key_F11, kShift, {"ToggleMaximized"}},
        {"Ctrl+F11 does nothing", kRelease, Qt::Key_F11, kCtrl, {}},
    };
    for (const KeyCase& c : cases) {
        {
            // The braces around this lock matter: select() below locks the same mutex, and locking
            // it twice from one thread could hang.
            std::lock_guard lock(structure->entityLists.updateMutex);
            structure->entityLists.selectedRenderables.clear();
        }
        if (c.setup == Setup::Selection) select();
        clipboardText = c.setup != Setup::EmptyClipboard;
        w.fullScreen = c.setup == Setup::FullScreen;
        w.setViewportWindowActive(c.setup != Setup::NoViewportWindow);
        bool accepted = false;
        // The key reports its result twice, as the return value and through accepted, and both
        // must agree.
        const bool handled = w.key(c.type, c.key, c.modifiers, c.autoRepeat, {}, &accepted);
        EXPECT_EQ(w.delivered(), c.expected) << c.name;
        // Raising something and being handled go together for every row here. The viewport table
        // needs a separate flag, because its camera key releases raise an undo snapshot and are
        // still not handled.
        EXPECT_EQ(handled, !c.expected.empty()) << c.name;
        EXPECT_EQ(accepted, handled) << c.name;
    }
}

TEST_F(KeyHandlersTest, ShortcutsThatTestTextInputLeaveATypingFieldAlone) {
    // ImGui edits this buffer in place and the callback holds it by reference, so it has to live
    // as long as frames are drawn.
    char text[32] = "";
    w.drawEachFrame([&text] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::Begin("typing");
        // Asks for focus only in the frame where the window appears; the call applies to the next
        // widget, so it must come directly before InputText.
        if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
        ImGui::InputText("##field", text, sizeof(text));
        ImGui::End();
    });
    // ImGui acts on a focus request in a later frame and reports WantTextInput later still, so a
    // single frame would not be enough.
    for (int i = 0; i < 3; ++i) w.frame();
    // Without a focused field the checks below would test ordinary shortcuts, so the test stops
    // here.
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    EXPECT_TRUE(w.press(Qt::Key_A, kCtrl)) << "ImGui takes it instead";
    EXPECT_TRUE(w.press(Qt::Key_Delete)) << "ImGui takes it instead";
    EXPECT_TRUE(w.release(Qt::Key_Z, kCtrl));
    // The log was not read after the two presses, so this single line also proves that neither
    // Ctrl+A nor Delete raised its selection event.
    EXPECT_EQ(w.delivered(), (Lines{"Undo on=current"})) << "Ctrl+Z acts even while typing";
}

TEST_F(KeyHandlersTest, AltDigitTwiceSetsThenRemovesTheBookmarkWithAMessageEachTime) {
    // The digit key is also the index into bookmarks. The first Alt+3 finds slot 3 empty and
    // stores the current structure; the second finds it taken and clears it.
    EXPECT_TRUE(w.release(Qt::Key_3, kAlt));
    EXPECT_EQ(w.delivered(), (Lines{"ShowViewportMessage on=current \"Bookmark #3 set\" 1.5s"}));
    // Bookmarks are weak references: lock() gives the structure back while something else keeps it
    // alive, and expired() is true for a cleared slot.
    EXPECT_EQ(shortcuts->bookmarks[3].lock(), structure);
    EXPECT_TRUE(w.release(Qt::Key_3, kAlt));
    EXPECT_EQ(w.delivered(), (Lines{"ShowViewportMessage on=current \"Bookmark #3 removed\" 1.5s"}));
    EXPECT_TRUE(shortcuts->bookmarks[3].expired());

    EXPECT_FALSE(w.release(Qt::Key_3, kAlt | kShift)) << "Alt exactly";
    EXPECT_TRUE(w.delivered().empty());
}

// Goes through the life of bookmark 0: stored for the first structure, used to return to it from a
// second one, dead once the first is closed, and then free to be stored again.
TEST_F(KeyHandlersTest, CtrlDigitMakesTheBookmarkedStructureCurrentWhileItLives) {
    ASSERT_TRUE(w.release(Qt::Key_0, kAlt));
    // Opening a second structure makes it the current one, which the next line makes sure of;
    // otherwise Ctrl+0 would have nothing to switch.
    std::shared_ptr<Structure> other = w.openStructure();
    ASSERT_EQ(w.structures.currentStructure().lock(), other);
    // Throws away the bookmark message, and whatever opening the structure raised, so that the
    // check below sees only what Ctrl+0 does.
    w.delivered();

    EXPECT_TRUE(w.release(Qt::Key_0, kCtrl));
    EXPECT_EQ(w.structures.currentStructure().lock(), structure);
    EXPECT_EQ(w.delivered(), (Lines{"ShowStructureViewport on=current"})) << "it has no viewport yet";
    EXPECT_FALSE(w.release(Qt::Key_5, kCtrl)) << "an empty bookmark is not handled";

    // A closed structure's bookmark goes dead; Alt then stores the current one again.
    w.structures.removeFile(w.structures.findFile(structure));
    // The fixture's own shared pointer would keep the closed structure alive and the bookmark
    // valid, so it has to go as well.
    structure.reset();
    EXPECT_FALSE(w.release(Qt::Key_0, kCtrl));
    // Alt+0 stores whichever structure is current, so the remaining one is made current
    // explicitly.
    w.structures.setActive(w.structures.findFile(other), other);
    // A dead bookmark counts as an empty one: a single Alt+0 stores the new structure instead of
    // first removing the old entry.
    EXPECT_TRUE(w.release(Qt::Key_0, kAlt));
    EXPECT_EQ(shortcuts->bookmarks[0].lock(), other);
}

// Checks the keys that act on the viewport itself. Presses move the camera and may repeat; the
// release that follows records the undo step.
TEST_F(KeyHandlersTest, ViewportKeyTableMovesTheCameraAndCyclesAlignmentAndStructures) {
    RendererSettings& settings = RendererSettings::instance();
    // The settings object is shared by the whole process, so the old value is kept and put back at
    // the end. The fixed value keeps the fragment row's flag=1 independent of earlier tests.
    const bool adjust = settings.hasOption(RendererOption::AdjustCameraOnGrow);
    settings.setOption(RendererOption::AdjustCameraOnGrow, true);
    struct Case {
        const char* name;
        QEvent::Type type;
        int key;
        Qt::KeyboardModifiers modifiers;
        // Stated per row because it cannot be derived from expected: releasing A raises a snapshot
        // and yet returns false.
        bool handled;
        Lines expected;
        bool autoRepeat = false;
    };
    // Arrow steps depend on the modifiers: 1 alone and 10 with Shift when rotating, 1 with Ctrl
    // and 30 with Ctrl+Shift when rolling. Only Left and Right roll, so Ctrl+Up does nothing. Qt
    // reports Shift+Tab as Key_Backtab, hence the different key code in that row.
    const Case cases[] = {
        {"A pans left", kPress, Qt::Key_A, kNone, true, {"PanViewLeft on=current camera=active amount=1"}},
        {"D pans right", kPress, Qt::Key_D, kNone, true, {"PanViewRight on=current camera=active amount=1"}},
        {"S pans down", kPress, Qt::Key_S, kNone, true, {"PanViewDown on=current camera=active amount=1"}},
        {"Shift+S zooms out", kPress, Qt::Key_S, kShift, true, {"ZoomViewOut on=current camera=active amount=1"}},
        {"W pans up", kPress, Qt::Key_W, kNone, true, {"PanViewUp on=current camera=active amount=1"}},
        {"Shift+W zooms in", kPress, Qt::Key_W, kShift, true, {"ZoomViewIn on=current camera=active amount=1"}},
        {"Alt+A is not unmodified", kPress, Qt::Key_A, kAlt, false, {}},
        {"a held A repeats", kPress, Qt::Key_A, kNone, true, {"PanViewLeft on=current camera=active amount=1"}, true},
        {"Left rotates by 1", kPress, Qt::Key_Left, kNone, true, {"RotateViewLeft on=current camera=active angle=1"}},
        {"Left from the keypad", kPress, Qt::Key_Left, kKeypad, true, {"RotateViewLeft on=current camera=active angle=1"}},
        {"Shift+Left rotates by 10", kPress, Qt::Key_Left, kShift, true, {"RotateViewLeft on=current camera=active angle=10"}},
        {"Ctrl+Left rolls by 1", kPress, Qt::Key_Left, kCtrl, true, {"RollViewLeft on=current camera=active angle=1"}},
        {"Ctrl+Shift+Left rolls by 30", kPress, Qt::Key_Left, kCtrlShift, true, {"RollViewLeft on=current camera=active angle=30"}},
        {"Right rotates", kPress, Qt::Key_Right, kNone, true, {"RotateViewRight on=current camera=active angle=1"}},
        {"Ctrl+Shift+Right rolls", kPress, Qt::Key_Right, kCtrlShift, true, {"RollViewRight on=current camera=active angle=30"}},
        {"Up rotates up", kPress, Qt::Key_Up, kNone, true, {"RotateViewUp on=current camera=active angle=1"}},
        {"Shift+Down rotates down by 10", kPress, Qt::Key_Down, kShift, true, {"RotateViewDown on=current camera=active angle=10"}},
        {"Ctrl+Up is nothing", kPress, Qt::Key_Up, kCtrl, false, {}},
        {"Delete deletes without a viewport window", kPress, Qt::Key_Delete, kNone, true, {"DeleteSelection on=current"}},
        {"a repeated Delete does not", kPress, Qt::Key_Delete, kNone, false, {}, true},
        {"Ctrl+A selects all", kPress, Qt::Key_A, kCtrl, true, {"SelectAll on=current"}},
        {"releasing A makes one undo step", kRelease, Qt::Key_A, kNone, false, {kCameraSnapshot}},
        {"releasing Shift+W too", kRelease, Qt::Key_W, kShift, false, {kCameraSnapshot}},
        {"but not Ctrl+W", kRelease, Qt::Key_W, kCtrl, false, {}},
        {"a repeated release pushes nothing", kRelease, Qt::Key_A, kNone, false, {}, true},
        {"releasing Left", kRelease, Qt::Key_Left, kNone, false, {kCameraSnapshot}},
        {"releasing Ctrl+Right", kRelease, Qt::Key_Right, kCtrl, false, {kCameraSnapshot}},
        {"releasing a keypad Up", kRelease, Qt::Key_Up, kKeypad, false, {kCameraSnapshot}},
        {"V cycles the alignment", kRelease, Qt::Key_V, kNone, true, {"CycleAlignment on=current camera=active reverse=0"}},
        {"Shift+V cycles it back", kRelease, Qt::Key_V, kShift, true, {"CycleAlignment on=current camera=active reverse=1"}},
        {"C completes fragments as option 15 says", kRelease, Qt::Key_C, kNone, true,
         {"CompleteFragments on=current flag=1 atoms=0"}},
        {"Tab activates the next structure", kRelease, Qt::Key_Tab, kNone, true, {"CycleActiveStructure reverse=0"}},
        {"Shift+Tab the previous", kRelease, Qt::Key_Backtab, kShift, true, {"CycleActiveStructure reverse=1"}},
        {"Ctrl+Tab nothing", kRelease, Qt::Key_Tab, kCtrl, false, {}},
        {"X resets the zoom", kRelease, Qt::Key_X, kNone, true, {"ResetZoom on=current camera=active fit=1 showMessage=1"}},
    };
    // With an active window the shortcuts would get Ctrl+A and Delete; without one, those rows
    // show that the viewport keys handle them too.
    w.setViewportWindowActive(false);
    for (const Case& c : cases) {
        w.now += 10.0;  // never a double press
        bool accepted = false;
        const bool handled = w.key(c.type, c.key, c.modifiers, c.autoRepeat, {}, &accepted);
        EXPECT_EQ(w.delivered(), c.expected) << c.name;
        EXPECT_EQ(handled, c.handled) << c.name;
        EXPECT_EQ(accepted, c.handled) << c.name;
    }
    // The loop uses only EXPECT checks, which do not return on failure, so the setting is put back
    // even when a row fails.
    settings.setOption(RendererOption::AdjustCameraOnGrow, adjust);
}

// Tools change on release, not on press, and the change raises no event; it shows only in the
// slot.
TEST_F(KeyHandlersTest, LetterReleasesChooseTheLeftButtonsTool) {
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        ToolId tool;
    };
    const Case cases[] = {
        {"E expands atoms", Qt::Key_E, kNone, ToolId::ExpandAtoms},
        {"I measures", Qt::Key_I, kNone, ToolId::Measure},
        {"M moves objects", Qt::Key_M, kNone, ToolId::MoveObjects},
        {"P draws on screen", Qt::Key_P, kNone, ToolId::DrawOnScreen},
        {"Q selects objects", Qt::Key_Q, kNone, ToolId::SelectObjects},
        {"R rotates the camera", Qt::Key_R, kNone, ToolId::RotateCamera},
        {"Shift+R rolls about the sight axis", Qt::Key_R, kShift, ToolId::RollSight},
        {"T pans", Qt::Key_T, kNone, ToolId::PanCamera},
        {"Z zooms", Qt::Key_Z, kNone, ToolId::ZoomCamera},
        {"Shift+Delete deletes objects", Qt::Key_Delete, kShift, ToolId::DeleteObjects},
    };
    w.setViewportWindowActive(false);
    for (const Case& c : cases) {
        w.now += 10.0;
        // Cleared for every row, so a key that does nothing cannot pass on the tool left by the
        // row before.
        w.slots[0]->setTool(ToolId::None);
        EXPECT_TRUE(w.release(c.key, c.modifiers)) << c.name;
        EXPECT_EQ(tool(), c.tool) << c.name;
        EXPECT_EQ(w.slots[1]->current(), ToolId::None) << c.name << ": only slot 0";
    }
    // Starts from a tool that is neither None nor ExpandAtoms, so both a cleared slot and a
    // wrongly accepted Alt+E would show.
    w.slots[0]->setTool(ToolId::Measure);
    EXPECT_FALSE(w.release(Qt::Key_E, kAlt));
    EXPECT_EQ(tool(), ToolId::Measure) << "Alt+E is no tool key";
    // Nothing read the log during the loop, so this covers every tool key above as well.
    EXPECT_TRUE(w.delivered().empty());
}

// The first X acts at once instead of waiting to see whether a second follows, so a double press
// gives both events, one after the other.
TEST_F(KeyHandlersTest, XTwiceWithinHalfASecondResetsTheZoomThenTheView) {
    const Lines zoom{"ResetZoom on=current camera=active fit=1 showMessage=1"};
    const Lines view{"ResetView on=current camera=active keepClean=0 storeAsBase=0 showMessage=1"};
    w.now = 100.0;
    ASSERT_TRUE(w.release(Qt::Key_X));
    EXPECT_EQ(w.delivered(), zoom);
    // Exactly on the limit, which is included. Both 100.0 and 100.5 are exact in binary floating
    // point, so rounding does not decide the result.
    w.now = 100.5;
    ASSERT_TRUE(w.release(Qt::Key_X));
    EXPECT_EQ(w.delivered(), view) << "0.5 s counts as a double press";
    // 101.1 is 0.6 s after the second X and 1.1 s after the first, so it is a single press
    // measured from either.
    w.now = 101.1;
    ASSERT_TRUE(w.release(Qt::Key_X));
    EXPECT_EQ(w.delivered(), zoom) << "0.6 s later";
}

TEST_F(KeyHandlersTest, PTwiceErasesTheDrawingAsOneCameraUndoStep) {
    const std::uint32_t view = structure->cameraManager.activeCamera();
    // The drawing is stored on the active view's entity, so the test is meaningful only if the
    // active camera really is a view.
    ASSERT_TRUE(structure->viewManager.isView(view));
    // Looks the component up at every use, because a reference kept across key handling could
    // dangle if the registry moved its components.
    auto drawing = [&]() -> Scene::CameraOSDDrawingComponent& {
        return structure->registry.get<Scene::CameraOSDDrawingComponent>(toEntity(view));
    };
    // Only the number of points matters here: three make the drawing non-empty, and their values
    // are never looked at.
    drawing().points.resize(3);
    // Set to zero so that the later check for 1 can only come from the erase.
    structure->sceneContext()->modified = 0;

    w.now = 200.0;
    ASSERT_TRUE(w.release(Qt::Key_P));
    EXPECT_EQ(tool(), ToolId::DrawOnScreen);
    // One P only chooses the tool and leaves the drawing as it is.
    EXPECT_EQ(drawing().points.size(), 3u);
    // Moves away from DrawOnScreen, since otherwise an erase that chose the tool again would look
    // the same as one that left it alone.
    w.slots[0]->setTool(ToolId::RotateCamera);
    // 0.3 s after the first P, well inside the half second, so this one erases.
    w.now = 200.3;
    ASSERT_TRUE(w.release(Qt::Key_P));
    EXPECT_TRUE(drawing().points.empty());
    EXPECT_EQ(structure->sceneContext()->modified, 1) << "an erased drawing is a change";
    // Covers both presses so far: choosing the tool raised nothing, and erasing three points
    // raised one snapshot, not one per point.
    EXPECT_EQ(w.delivered(), (Lines{kCameraSnapshot}));
    EXPECT_EQ(tool(), ToolId::RotateCamera) << "the erase keeps the tool";

    w.now = 200.6;
    ASSERT_TRUE(w.release(Qt::Key_P));
    EXPECT_TRUE(w.delivered().empty()) << "nothing left to erase, no empty undo step";
    // 0.6 s after the previous P at 200.6, so it no longer counts as a double press.
    w.now = 201.2;
    ASSERT_TRUE(w.release(Qt::Key_P));
    EXPECT_EQ(tool(), ToolId::DrawOnScreen) << "after more than half a second only the tool again";
}

// Keeps a long pan undoable in one step: only the release without the repeat flag may push the
// snapshot.
TEST_F(KeyHandlersTest, HoldingAPansOnEveryRepeatAndTheReleasePushesOneSnapshot) {
    w.setViewportWindowActive(false);
    EXPECT_TRUE(w.press(Qt::Key_A));
    for (int i = 0; i < 3; ++i) {
        // Qt's auto-repeat: a repeated release, then a repeated press.
        EXPECT_FALSE(w.release(Qt::Key_A, kNone, true));
        EXPECT_TRUE(w.press(Qt::Key_A, kNone, true));
    }
    EXPECT_FALSE(w.release(Qt::Key_A));
    const std::string pan = "PanViewLeft on=current camera=active amount=1";
    // One pan from the first press and three from the repeats make four, followed by a single
    // snapshot. The three repeated releases in between add nothing.
    EXPECT_EQ(w.delivered(), (Lines{pan, pan, pan, pan, kCameraSnapshot}));
}


// Key events as an X server sends them: each with the modifier state from before it, so
// xdotool's ctrl+z (Ctrl down, Z down, Ctrl up, Z up) brings a Z release without Ctrl.
class X11Keys {
public:
    explicit X11Keys(inputtest::InputWorld& w) : w_(w) {}
    // Sends the event first and updates the state afterwards; the other order would give Qt's
    // usual modifiers. For Ctrl down, Z down, Ctrl up, Z up the events carry none, Ctrl, Ctrl and
    // none.
    void operator()(int code, bool down) {
        w_.key(down ? kPress : kRelease, code, state_);
        const Qt::KeyboardModifier modifier = code == Qt::Key_Control ? Qt::ControlModifier
                                              : code == Qt::Key_Shift ? Qt::ShiftModifier
                                              : code == Qt::Key_Alt   ? Qt::AltModifier
                                                                      : Qt::NoModifier;
        // Other keys leave the state alone. A modifier's flag is set when it goes down and cleared
        // when it comes up.
        if (modifier != Qt::NoModifier) state_.setFlag(modifier, down);
    }

private:
    // Not owned; the world has to outlive this object.
    inputtest::InputWorld& w_;
    // Starts with no modifier held.
    Qt::KeyboardModifiers state_;
};

// A shortcut is what was held when its key went down: modifiers let go before the key
// still count at its release, and the key alone (a tool, a camera step) does not act.
TEST_F(KeyHandlersTest, AReleaseCountsTheModifiersHeldAtItsPress) {
    struct Step {
        int key;
        bool down;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        Lines expected;
        // None means that no tool may be chosen, which catches a Ctrl+Z whose late Z release would
        // also switch to zooming.
        ToolId tool = ToolId::None;
    };
    const int ctrl = Qt::Key_Control, shift = Qt::Key_Shift;
    // Every step list ends with all its keys up, because the rows share the same handlers and a
    // key left down would affect the next row.
    const Case cases[] = {
        {"Ctrl held across Z", {{ctrl, true}, {Qt::Key_Z, true}, {Qt::Key_Z, false}, {ctrl, false}}, {"Undo on=current"}},
        {"Ctrl let go before Z", {{ctrl, true}, {Qt::Key_Z, true}, {ctrl, false}, {Qt::Key_Z, false}},
         {"Undo on=current"}},
        {"Ctrl and Shift let go before Z",
         {{ctrl, true}, {shift, true}, {Qt::Key_Z, true}, {shift, false}, {ctrl, false}, {Qt::Key_Z, false}},
         {"Redo on=current"}},
        {"Ctrl+Shift+C with both let go first copies the image and completes nothing",
         {{ctrl, true}, {shift, true}, {Qt::Key_C, true}, {ctrl, false}, {shift, false}, {Qt::Key_C, false}},
         {"CopyImageToClipboard on=current background=0"}},
        {"Shift+F2 with Shift let go first", {{shift, true}, {Qt::Key_F2, true}, {shift, false}, {Qt::Key_F2, false}},
         {"ToggleLabelsVisibility on=current"}},
        {"Ctrl+A with Ctrl let go first selects and pushes no camera step",
         {{ctrl, true}, {Qt::Key_A, true}, {ctrl, false}, {Qt::Key_A, false}}, {"SelectAll on=current"}},
        {"Z after a Ctrl+Z is Z alone",
         {{ctrl, true}, {Qt::Key_Z, true}, {ctrl, false}, {Qt::Key_Z, false}, {Qt::Key_Z, true}, {Qt::Key_Z, false}},
         {"Undo on=current"}, ToolId::ZoomCamera},
        {"Ctrl pressed and let go while Z is down is no Ctrl+Z",
         {{Qt::Key_Z, true}, {ctrl, true}, {ctrl, false}, {Qt::Key_Z, false}}, {}, ToolId::ZoomCamera},
    };
    for (const Case& c : cases) {
        w.now += 10.0;
        w.slots[0]->setTool(ToolId::None);
        // A new object for each row, so its modifier state starts empty.
        X11Keys keys(w);
        for (const Step& step : c.steps) keys(step.key, step.down);
        // Also checks that the Ctrl and Shift events raise nothing of their own.
        EXPECT_EQ(w.delivered(), c.expected) << c.name;
        EXPECT_EQ(tool(), c.tool) << c.name;
    }
}

// A release a shortcut takes still reaches ImGui, which saw the key go down: no key stays
// held there to repeat (a held Z repeats a text field's Ctrl+Z while Ctrl is down).
TEST_F(KeyHandlersTest, AKeyWhoseReleaseAShortcutTakesIsNotLeftDownInImGui) {
    X11Keys keys(w);
    for (const int code : {int(Qt::Key_Control), int(Qt::Key_Z)}) keys(code, true);
    // ImGui works out its key state when a frame starts, so the press shows only after one.
    w.frame();
    // ImGui is asked with the UiKey value here, not with the Qt key code used to send the event.
    // If Z had never gone down, the final check would pass without proving anything.
    ASSERT_TRUE(ImGui::IsKeyDown(static_cast<int>(UiKey::Z))) << "ImGui saw Z go down";
    keys(Qt::Key_Z, false);
    keys(Qt::Key_Control, false);
    // Confirms that the shortcut really took the release, which is the case this test is about.
    EXPECT_EQ(w.delivered(), (Lines{"Undo on=current"}));
    // Gives ImGui frames to take in both releases before its state is read.
    for (int i = 0; i < 3; ++i) w.frame();
    EXPECT_FALSE(ImGui::IsKeyDown(static_cast<int>(UiKey::Z)));
    EXPECT_FALSE(ImGui::GetIO().KeyCtrl);
}

}  // namespace
