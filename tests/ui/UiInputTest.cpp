/*
 * Follows keyboard and mouse input from Qt events to what ImGui sees in a frame. Events are put
 * into a UiInputQueue, and drain() moves into ImGuiIO only what one frame can show, leaving the
 * rest pending for later frames. The tests therefore drain first and draw a frame next, again and
 * again, until the queue is empty. They send bursts between two frames, as a slow view or a
 * scripted click would, and check that no press, character or held modifier is lost or mixed up.
 * The key tables that the queue relies on are checked first.
 */
#include "ImGuiTestContext.h"
#include "ProgramLook.h"

#include "ui/dialogs/DialogForm.h"

#include "ui/shell/UiInput.h"
#include "ui/shell/UiKeys.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

TEST(UiKeysTest, QtKeyCodesMapByTheTable) {
    struct Case {
        const char* name;
        std::uint32_t qtKey;
        UiKey key;
    };
    // Letters and digits use their upper-case ASCII codes, while special keys start at 0x01000000.
    // The function keys run on from F1, so F12 is 0x01000030 + 11 = 0x0100003B, and the next code
    // already has to give None. Several Qt codes may share one key, as Return and Enter do.
    const Case cases[] = {
        {"A with or without Shift", 0x41, UiKey::A},
        {"Z", 0x5A, UiKey::Z},
        {"lower-case a is no key", 0x61, UiKey::None},
        {"digit 0", 0x30, UiKey::Key0},
        {"digit 9", 0x39, UiKey::Key9},
        {"F1", 0x01000030, UiKey::F1},
        {"F12", 0x0100003B, UiKey::F12},
        {"F13 is no key", 0x0100003C, UiKey::None},
        {"Return", 0x01000004, UiKey::Enter},
        {"Enter", 0x01000005, UiKey::Enter},
        {"plus means the keypad's add", 0x2B, UiKey::KeypadAdd},
        {"tilde", 0x7E, UiKey::GraveAccent},
        {"grave accent code is no key", 0x60, UiKey::None},
        {"AltGr", 0x01001103, UiKey::RightAlt},
        {"Control", 0x01000021, UiKey::LeftCtrl},
        {"Meta is no key", 0x01000022, UiKey::None},
        {"Super_R", 0x01000054, UiKey::RightSuper},
        {"Print", 0x01000009, UiKey::PrintScreen},
        {"Page Down", 0x01000017, UiKey::PageDown},
        {"Escape", 0x01000000, UiKey::Escape},
        {"Backtab is no key", 0x01000002, UiKey::None},
    };
    for (const Case& c : cases) EXPECT_EQ(imGuiKeyFromQtKey(c.qtKey), c.key) << c.name;
}

TEST(UiKeysTest, ImGuisNavigationKeysPointAtOurs) {
    // ImGui's constructor sets each KeyMap entry to -1, so the range check below catches an entry
    // that setUiKeyMap leaves out.
    ImGuiIO io;
    setUiKeyMap(io);
    EXPECT_EQ(io.KeyMap[ImGuiKey_Tab], static_cast<int>(UiKey::Tab));
    EXPECT_EQ(io.KeyMap[ImGuiKey_Enter], static_cast<int>(imGuiKeyFromQtKey(0x01000004)));
    EXPECT_EQ(io.KeyMap[ImGuiKey_V], static_cast<int>(imGuiKeyFromQtKey(0x56)));
    for (int key = 0; key < ImGuiKey_COUNT; ++key) {
        EXPECT_GT(io.KeyMap[key], 0) << key;
        // An entry is an index into KeysDown, which has 512 places.
        EXPECT_LT(io.KeyMap[key], 512) << key;
    }
}

TEST(UiInputTest, ModifiersAreSentShiftCtrlAltSuperAndNothingWithoutAContext) {
    UiInputQueue queue;
    updateImGuiModifiers(queue, Qt::ControlModifier);
    EXPECT_TRUE(queue.pending().empty()) << "no ImGui context";

    uitest::ImGuiTestContext imgui;
    updateImGuiModifiers(queue, Qt::ControlModifier);
    // All four modifiers are queued on every update, the ones that are up included. That is how a
    // modifier whose release was missed gets cleared.
    ASSERT_EQ(queue.pending().size(), 4u);
    const UiModifier order[] = {UiModifier::Shift, UiModifier::Ctrl, UiModifier::Alt, UiModifier::Super};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(queue.pending()[i].kind, UiInputEvent::Kind::Modifier);
        EXPECT_EQ(queue.pending()[i].code, static_cast<int>(order[i]));
        EXPECT_EQ(queue.pending()[i].down, order[i] == UiModifier::Ctrl);
    }
    ImGuiIO& io = ImGui::GetIO();
    // Stale state on purpose: the drain has to switch these three off and not merely switch Ctrl
    // on. All four changes fit into one drain.
    io.KeyShift = io.KeyAlt = io.KeySuper = true;
    queue.drain(io);
    EXPECT_TRUE(io.KeyCtrl);
    EXPECT_FALSE(io.KeyShift || io.KeyAlt || io.KeySuper);
}

TEST(UiInputTest, AKeyPressedAndReleasedBetweenFramesIsHeldForOneFrame) {
    uitest::ImGuiTestContext imgui;
    UiInputQueue queue;
    const QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier, QStringLiteral("A"));
    const QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::ShiftModifier);
    ASSERT_TRUE(queueQtKeyEvent(queue, press));
    ASSERT_TRUE(queueQtKeyEvent(queue, release));
    const int key = static_cast<int>(UiKey::A);
    ImGuiIO& io = ImGui::GetIO();

    // The first drain delivers the press and holds the release back, so the first frame sees the
    // key down. The second drain delivers the release, which gives true, false, false. If both
    // were applied in one drain, the key would never look pressed.
    std::vector<bool> down;
    for (int i = 0; i < 3; ++i) {
        queue.drain(io);
        imgui.frame([&] { down.push_back(ImGui::IsKeyDown(key)); });
        if (i == 0) {
            // Shift comes from the modifiers carried by the key event; no separate Shift key was
            // sent.
            EXPECT_TRUE(io.KeyShift);
        }
    }
    EXPECT_EQ(down, (std::vector<bool>{true, false, false}));
    EXPECT_TRUE(queue.pending().empty());
}

// Fast typing: a release and the next press of the same key reach the queue between the
// same two frames, and every press is still one ImGui sees.
TEST(UiInputTest, PressReleasePressOfOneKeyBetweenFramesGivesTwoPresses) {
    uitest::ImGuiTestContext imgui;
    UiInputQueue queue;
    const int key = static_cast<int>(UiKey::Backspace);
    int presses = 0;
    // Key repeat is off, so only a change from up to down counts and a key held over several
    // frames adds one.
    auto body = [&] { presses += ImGui::IsKeyPressed(key, false) ? 1 : 0; };
    for (int i = 0; i < 4; ++i) {
        queue.key(UiKey::Backspace, true);
        queue.key(UiKey::Backspace, false);
    }
    // ImGui needs a frame with the key up between two presses, so four presses and their releases
    // take eight frames; ten leave two to spare.
    for (int i = 0; i < 10; ++i) {
        queue.drain(ImGui::GetIO());
        imgui.frame(body);
    }
    EXPECT_EQ(presses, 4);
    EXPECT_TRUE(queue.pending().empty());
}

// Typed characters stay in order with the keys that edit them.
TEST(UiInputTest, FastTypingIntoAFieldKeepsEveryCharacterAndEdit) {
    uitest::ImGuiTestContext imgui;
    // InputText looks Backspace up through KeyMap; without this entry the key would arrive but
    // delete nothing.
    ImGui::GetIO().KeyMap[ImGuiKey_Backspace] = static_cast<int>(UiKey::Backspace);
    UiInputQueue queue;
    char text[64] = "";
    auto body = [&] {
        uitest::ImGuiTestContext::inWindow("typing", ImVec2(0, 0), ImVec2(300, 100), [&] {
            // Asks for focus only in the frame in which the window appears. The frames before the
            // typing let the field become active, since characters sent earlier would not reach
            // it.
            if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
            ImGui::InputText("##field", text, sizeof(text));
        });
    };
    for (int i = 0; i < 3; ++i) imgui.frame(body);
    auto type = [&](Qt::Key code, const char* typed) {
        queueQtKeyEvent(queue, QKeyEvent(QEvent::KeyPress, code, Qt::NoModifier, QString::fromUtf8(typed)));
        queueQtKeyEvent(queue, QKeyEvent(QEvent::KeyRelease, code, Qt::NoModifier));
    };
    // "aab", two Backspaces, "cc": all between two frames.
    type(Qt::Key_A, "a");
    type(Qt::Key_A, "a");
    type(Qt::Key_B, "b");
    // By now the field should hold "aab". The two deletions leave "a" and the two letters after
    // them make "acc". Characters delivered ahead of the Backspaces would give another text.
    type(Qt::Key_Backspace, "");
    type(Qt::Key_Backspace, "");
    type(Qt::Key_C, "c");
    type(Qt::Key_C, "c");
    // The bound of 20 keeps the test from hanging if the queue never empties; the comparison then
    // fails instead.
    for (int i = 0; i < 20 && !queue.pending().empty(); ++i) {
        queue.drain(ImGui::GetIO());
        imgui.frame(body);
    }
    imgui.frame(body);
    EXPECT_STREQ(text, "acc");
}

// xdotool's ctrl+a: Ctrl down, A down, Ctrl up, A up, all between two frames. The frame
// that sees A down must see Ctrl down with it, so the field selects its text.
TEST(UiInputTest, AFastCtrlASelectsTheTextOfAField) {
    uitest::ImGuiTestContext imgui;
    setUiKeyMap(ImGui::GetIO());
    UiInputQueue queue;
    char text[32] = "note text";
    auto body = [&] {
        uitest::ImGuiTestContext::inWindow("typing", ImVec2(0, 0), ImVec2(300, 100), [&] {
            if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
            ImGui::InputTextMultiline("##note", text, sizeof(text));
        });
    };
    // Runs a fixed number of frames, more than the few queued events need, so the field has also
    // reacted by the time it returns.
    const auto run = [&] {
        for (int i = 0; i < 6; ++i) {
            queue.drain(ImGui::GetIO());
            imgui.frame(body);
        }
    };
    run();
    // End puts the caret at the end without a selection, so that any selection found later can
    // only come from Ctrl+A.
    queueQtKeyEvent(queue, QKeyEvent(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier));
    queueQtKeyEvent(queue, QKeyEvent(QEvent::KeyRelease, Qt::Key_End, Qt::NoModifier));
    run();
    // ImGui keeps one text state per context, so this reference still shows the current state
    // after the later frames.
    const ImGuiInputTextState& state = GImGui->InputTextState;
    ASSERT_FALSE(state.HasSelection());
    queueQtKeyEvent(queue, QKeyEvent(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier));
    // With Ctrl held the text of the event is the control character 1, not "a". It must not end up
    // in the field, which the last check confirms.
    queueQtKeyEvent(queue, QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, QString(QChar(1))));
    queueQtKeyEvent(queue, QKeyEvent(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier));
    queueQtKeyEvent(queue, QKeyEvent(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a")));
    run();
    EXPECT_TRUE(state.HasSelection());
    // Nine is the length of "note text". The selection may run in either direction, hence the
    // absolute value.
    EXPECT_EQ(std::abs(state.Stb.select_end - state.Stb.select_start), 9);
    EXPECT_STREQ(text, "note text");
}

TEST(UiInputTest, TypedTextReachesImGuiButControlCharactersDoNot) {
    uitest::ImGuiTestContext imgui;
    UiInputQueue queue;
    // The key code has no ImGui key, but the text counts all the same: the bytes C3 85 are UTF-8
    // for U+00C5, and they have to arrive as one character, not two.
    queueQtKeyEvent(queue, QKeyEvent(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8("\xc3\x85")));
    queueQtKeyEvent(queue, QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")));
    queue.drain(ImGui::GetIO());
    // Read before any frame is drawn, because ImGui clears this queue at the end of a frame.
    const ImVector<ImWchar>& typed = ImGui::GetIO().InputQueueCharacters;
    ASSERT_EQ(typed.Size, 1);
    EXPECT_EQ(typed[0], 0x00C5);
}

TEST(UiInputTest, APressAndReleaseBetweenTwoFramesClicksAButton) {
    uitest::ImGuiTestContext imgui;
    UiInputQueue queue;
    ImVec2 centre;
    int clicks = 0;
    auto body = [&] {
        uitest::ImGuiTestContext::inWindow("clicks", ImVec2(0, 0), ImVec2(300, 200), [&] {
            // ImGui's button reports a click on the release, and only if an earlier frame saw the
            // press on it. Press and release in one frame would give no click.
            if (ImGui::Button("Press me", ImVec2(120, 40))) ++clicks;
            const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
            // Measured while drawing, so one frame has to run before the centre can be used as a
            // target.
            centre = ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
        });
    };
    imgui.frame(body);
    // What an xdotool click delivers between two frames: a move, a press and a release.
    queue.mousePosition(centre.x, centre.y);
    queue.mouseButton(0, true);
    queue.mouseButton(0, false);
    // The move, the press and the release may each need a frame of their own, so three are drawn.
    for (int i = 0; i < 3; ++i) {
        queue.drain(ImGui::GetIO());
        imgui.frame(body);
    }
    EXPECT_EQ(clicks, 1);
}


namespace {

// Two quick clicks whose release and second press reach the queue between the same two
// frames: ImGui sees both presses, not one long press.
TEST(UiInputTest, ASecondPressAfterAReleaseInOneDrainIsAClickOfItsOwn) {
    uitest::ImGuiTestContext imgui;
    UiInputQueue queue;
    int clicks = 0;
    auto body = [&] {
        if (ImGui::IsMouseClicked(0)) ++clicks;
    };
    queue.mousePosition(10.0f, 10.0f);
    queue.mouseButton(0, true);
    queue.drain(ImGui::GetIO());
    // The first press has been seen and is still held when the rest arrives.
    imgui.frame(body);
    queue.mouseButton(0, false);
    // Lies between the release and the second press, so the queue has to keep moves and buttons in
    // order. Had the release and the second press been merged, the button would seem held
    // throughout and only one click would count.
    queue.mousePosition(60.0f, 10.0f);
    queue.mouseButton(0, true);
    queue.mouseButton(0, false);
    for (int i = 0; i < 4; ++i) {
        queue.drain(ImGui::GetIO());
        imgui.frame(body);
    }
    EXPECT_EQ(clicks, 2);
    EXPECT_TRUE(queue.pending().empty());
    EXPECT_EQ(ImGui::GetIO().MousePos.x, 60.0f) << "the second click lands where it was pressed";
}

} // namespace

// Fill Cell Range's fields at 150 %: "200000" typed at xdotool's pace (each digit pressed
// and released, a burst of them between two frames, the 0 key repeated) and Tab reach
// the field whole, and the number it then shows fits it without being rounded or cut.
TEST(UiInputTest, ANumberTypedFastIntoAToolDialogFieldIsTakenWhole) {
    for (const float scale : {1.0f, 1.5f}) {
        // The burst counts digits, each of them a press and a release. With 1 a frame follows each
        // digit, with 3 one follows the third and the sixth, and with 12 none does, because there
        // are only six digits. In that last case all twelve events and the Tab wait for the loop
        // below.
        for (const int burst : {1, 3, 12}) {
            SCOPED_TRACE(testing::Message() << scale << " scale, " << burst << " events a frame");
            uitest::ImGuiTestContext imgui;
            // The skip returns from the whole test, not just from this round of the loops.
            if (!uitest::useProgramLook(scale)) GTEST_SKIP() << "the program's fonts are not staged";
            setUiKeyMap(ImGui::GetIO());
            UiInputQueue queue;
            std::array<float, 3> rangeMin{0.0f, 0.0f, 0.0f}, rangeMax{1.0f, 1.0f, 1.0f};
            // The part from "###" on is the field's ID and is not drawn, so the fields need no
            // visible labels of their own.
            constexpr const char* minIds[] = {"###xmin", "###ymin", "###zmin"};
            constexpr const char* maxIds[] = {"###xmax", "###ymax", "###zmax"};
            constexpr const char* rows[] = {"x / a:", "y / b:", "z / c:"};
            float fieldRoom = 0.0f;
            ImVec2 maxField;
            auto body = [&] {
                uitest::ImGuiTestContext::inWindow("Fill Cell Range", ImVec2(0, 0), ImVec2(430.0f * scale, 300), [&] {
                    const PairColumns columns = PairColumns::of(ImGui::GetContentRegionAvail());
                    // Kept from inside the window, where the available width is known, for the
                    // width check after the typing.
                    fieldRoom = columns.width;
                    // The first field of the max. column, as a user clicks it.
                    const ImVec2 top = ImGui::GetCursorScreenPos();
                    // The screen position minus the position within the window gives the window's
                    // left edge. Adding the second column's offset leads to the start of the max.
                    // field, and 10 more pixels to a point inside it. Half a frame height is the
                    // middle of the row.
                    maxField = ImVec2(top.x + columns.second - ImGui::GetCursorPosX() + 10.0f,
                                      top.y + 0.5f * ImGui::GetFrameHeight());
                    columns.rows(rows, minIds, rangeMin, maxIds, rangeMax);
                });
            };
            // The field's position is only set while the body is drawn, so frames must come before
            // the click.
            for (int i = 0; i < 3; ++i) imgui.frame(body);
            imgui.click(maxField, body);
            imgui.frame(body);
            // Shows that the click made the field active. Without that, the digits would go
            // nowhere and the later failure would be misleading.
            ASSERT_TRUE(ImGui::GetIO().WantTextInput);
            const auto type = [&](Qt::Key code, const char* typed) {
                queueQtKeyEvent(queue, QKeyEvent(QEvent::KeyPress, code, Qt::NoModifier, QString::fromUtf8(typed)));
                queueQtKeyEvent(queue, QKeyEvent(QEvent::KeyRelease, code, Qt::NoModifier));
            };
            const char* digits = "200000";
            for (const char* p = digits; *p != '\0'; ++p) {
                // Digit key codes are consecutive, so '2' gives Key_0 + 2, which is Key_2.
                type(static_cast<Qt::Key>(Qt::Key_0 + (*p - '0')), std::string(1, *p).c_str());
                if ((p - digits + 1) % burst == 0) {
                    queue.drain(ImGui::GetIO());
                    imgui.frame(body);
                }
            }
            // Leaves the field, so the value has to be final after this. It comes behind the
            // digits in the queue and must not overtake them.
            type(Qt::Key_Tab, "\t");
            // The repeated 0 needs its release seen before the next press, so emptying the queue
            // may take many frames; 40 is the upper bound.
            for (int i = 0; i < 40 && !queue.pending().empty(); ++i) {
                queue.drain(ImGui::GetIO());
                imgui.frame(body);
            }
            imgui.frame(body);
            EXPECT_FLOAT_EQ(rangeMin[0], 0.0f);
            EXPECT_FLOAT_EQ(rangeMax[0], 200000.0f) << "every digit reached the field";
            // The next field keeps its value, so no digit arrived after Tab had moved on.
            EXPECT_FLOAT_EQ(rangeMax[1], 1.0f);
            // The shown "200000.000" and its padding: in the field itself or, its buttons
            // under it, in the whole column.
            EXPECT_LE(ImGui::CalcTextSize("200000.000").x + 2.0f * ImGui::GetStyle().FramePadding.x, fieldRoom);
        }
    }
}

namespace {

// Key and button events as an X server sends them and Qt hands them on: each event carries
// the modifier state from before it (so the press of Ctrl itself says none and its
// release says Ctrl; Qt's QKeyEvent::modifiers() turns that around for a modifier key).
class X11Input {
public:
    // Holds the queue by reference, so the queue must be declared first and outlive this object.
    explicit X11Input(UiInputQueue& queue) : queue_(queue) {}

    void key(Qt::Key code, bool down) {
        QString text;
        // Only letters pressed without Ctrl carry text. Shift picks the case: Key_H - Key_A is 7,
        // so the letter is 'H' with Shift and 'h' without.
        if (down && code >= Qt::Key_A && code <= Qt::Key_Z && !state_.testFlag(Qt::ControlModifier)) {
            const char letter = static_cast<char>((state_.testFlag(Qt::ShiftModifier) ? 'A' : 'a') + (code - Qt::Key_A));
            text = QString(QChar(letter));
        }
        // Sent before state_ is updated, and this order matters: the press of Ctrl must still
        // carry the state without Ctrl, and its release the state with it.
        queueQtKeyEvent(queue_, QKeyEvent(down ? QEvent::KeyPress : QEvent::KeyRelease, code, state_, text));
        const Qt::KeyboardModifier modifier = code == Qt::Key_Control ? Qt::ControlModifier
                                              : code == Qt::Key_Shift ? Qt::ShiftModifier
                                              : code == Qt::Key_Alt   ? Qt::AltModifier
                                                                      : Qt::NoModifier;
        // Other keys leave the state alone, so a modifier stays set for each later key until its
        // own release.
        if (modifier != Qt::NoModifier) state_.setFlag(modifier, down);
    }
    // Carries no modifiers, so the queue has to know from the earlier key events which ones are
    // held.
    void button(bool down) { queue_.mouseButton(0, down); }

private:
    UiInputQueue& queue_;
    Qt::KeyboardModifiers state_;
};

// What one frame saw: each key pressed and click or release of the left button, with the
// modifiers held in that frame, and the characters typed.
std::string seenInFrame() {
    static const std::pair<UiKey, const char*> keys[] = {
        {UiKey::A, "A"}, {UiKey::H, "H"}, {UiKey::I, "I"},           {UiKey::X, "X"},
        {UiKey::Y, "Y"}, {UiKey::Z, "Z"}, {UiKey::Delete, "Delete"}, {UiKey::Tab, "Tab"},
    };
    const ImGuiIO& io = ImGui::GetIO();
    std::string mods;
    // The order is fixed as Ctrl, Shift, Alt, and the expected strings have to follow it.
    if (io.KeyCtrl) mods += "Ctrl+";
    if (io.KeyShift) mods += "Shift+";
    if (io.KeyAlt) mods += "Alt+";
    std::string seen;
    // Joins entries with a space and puts the modifiers in front of each, for example "Shift+H
    // 'H'". Keys come in the table's order, then clicks, then characters, whatever order they were
    // queued in.
    const auto add = [&](const std::string& what) { seen += (seen.empty() ? "" : " ") + mods + what; };
    for (const auto& [key, name] : keys)
        if (ImGui::IsKeyPressed(static_cast<int>(key), false)) add(name);
    if (ImGui::IsMouseClicked(0)) add("Click");
    if (ImGui::IsMouseReleased(0)) add("Release");
    // Characters get no modifier prefix. The cast is enough for the plain ASCII letters these
    // cases type.
    for (const ImWchar c : io.InputQueueCharacters) seen += std::string(" '") + static_cast<char>(c) + "'";
    return seen;
}

} // namespace

// Sequences of keys and clicks, all between two frames of a slow view (but for the frames
// marked in them) or one frame after each event: every frame that sees a press or click sees it with the modifiers held when
// it was made, and a later press comes in a later frame with its own.
TEST(UiInputTest, EveryPressReachesAFrameWithTheModifiersHeldWhenItWasMade) {
    struct Step {
        enum What { Key, Button, Frame } what;
        Qt::Key code;
        bool down;
    };
    const auto press = [](Qt::Key code) { return Step{Step::Key, code, true}; };
    const auto release = [](Qt::Key code) { return Step{Step::Key, code, false}; };
    const Step click = {Step::Button, Qt::Key_unknown, true}, unclick = {Step::Button, Qt::Key_unknown, false};
    // Asks for a frame at this point of a burst. It counts only in the mode that otherwise sends
    // everything before the first frame.
    const Step frameHere = {Step::Frame, Qt::Key_unknown, false};
    const Qt::Key ctrl = Qt::Key_Control, shift = Qt::Key_Shift;
    struct Case {
        const char* name;
        std::vector<Step> steps;
        const char* frames; // what each frame with something in it saw, "|" between frames
    };
    // Frames that saw nothing are not recorded, and a modifier alone counts as nothing because it
    // is not among the watched keys. In the first case Ctrl is let go before A, yet its release
    // has to wait until a frame has seen A with Ctrl. Delete then comes in a later frame without
    // it, which gives "Ctrl+A|Delete".
    const Case cases[] = {
        {"xdotool's ctrl+a (Ctrl let go first), then Delete",
         {press(ctrl), press(Qt::Key_A), release(ctrl), release(Qt::Key_A), press(Qt::Key_Delete),
          release(Qt::Key_Delete)},
         "Ctrl+A|Delete"},
        {"a frame after the press of Ctrl, then the A and Ctrl let go",
         {press(ctrl), frameHere, press(Qt::Key_A), release(ctrl), release(Qt::Key_A), press(Qt::Key_Delete),
          release(Qt::Key_Delete)},
         "Ctrl+A|Delete"},
        {"Ctrl held across the A", {press(ctrl), press(Qt::Key_A), release(Qt::Key_A), release(ctrl)}, "Ctrl+A"},
        {"Ctrl held across two presses of A",
         {press(ctrl), press(Qt::Key_A), release(Qt::Key_A), press(Qt::Key_A), release(Qt::Key_A), release(ctrl)},
         "Ctrl+A|Ctrl+A"},
        {"a key typed twice", {press(Qt::Key_A), release(Qt::Key_A), press(Qt::Key_A), release(Qt::Key_A)},
         "A 'a'|A 'a'"},
        {"text around a Ctrl+Z whose Ctrl goes first",
         {press(Qt::Key_X), release(Qt::Key_X), press(ctrl), press(Qt::Key_Z), release(ctrl), release(Qt::Key_Z),
          press(Qt::Key_Y), release(Qt::Key_Y)},
         "X 'x'|Ctrl+Z|Y 'y'"},
        {"Ctrl let go with the Z a frame after its press",
         {press(ctrl), frameHere, press(Qt::Key_Z), release(ctrl), release(Qt::Key_Z)}, "Ctrl+Z"},
        {"Shift let go before its letter, then a small letter",
         {press(shift), press(Qt::Key_H), release(shift), release(Qt::Key_H), press(Qt::Key_I), release(Qt::Key_I)},
         "Shift+H 'H'|I 'i'"},
        {"Ctrl and Shift together, then Tab alone",
         {press(ctrl), press(shift), press(Qt::Key_Z), release(Qt::Key_Z), release(shift), release(ctrl),
          press(Qt::Key_Tab), release(Qt::Key_Tab)},
         "Ctrl+Shift+Z|Tab"},
        {"a Ctrl+click whose Ctrl goes with the release", {press(ctrl), click, unclick, release(ctrl)},
         "Ctrl+Click|Ctrl+Release"},
        {"a click after Ctrl was let go", {press(ctrl), release(ctrl), click, unclick}, "Click|Release"},
    };
    for (const Case& c : cases) {
        // The same result is expected both ways, so what ImGui sees must not depend on how the
        // events happen to fall between frames.
        for (const bool oneDrain : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.name << (oneDrain ? ", all in one drain" : ", a frame after each"));
            uitest::ImGuiTestContext imgui;
            setUiKeyMap(ImGui::GetIO());
            UiInputQueue queue;
            X11Input input(queue);
            std::vector<std::string> frames;
            const auto frame = [&] {
                queue.drain(ImGui::GetIO());
                imgui.frame([&] {
                    // Called from inside the frame body, where the pressed and clicked state is
                    // valid.
                    if (std::string seen = seenInFrame(); !seen.empty()) frames.push_back(std::move(seen));
                });
            };
            for (const Step& step : c.steps) {
                if (step.what == Step::Frame) {
                    // In the other mode a frame already follows each event, so the marker is
                    // skipped.
                    if (oneDrain) frame();
                    continue;
                }
                if (step.what == Step::Key) input.key(step.code, step.down);
                else input.button(step.down);
                if (!oneDrain) frame();
            }
            // Enough frames to bring out what the burst left in the queue. Surplus ones see
            // nothing and so add nothing to the list.
            for (int i = 0; i < 20; ++i) frame();
            EXPECT_TRUE(queue.pending().empty());
            std::string joined;
            for (const std::string& seen : frames) joined += (joined.empty() ? "" : "|") + seen;
            EXPECT_EQ(joined, c.frames);
            const ImGuiIO& io = ImGui::GetIO();
            // A release that was held back still has to arrive in the end, or later keys would be
            // taken as shortcuts.
            EXPECT_FALSE(io.KeyCtrl || io.KeyShift || io.KeyAlt || io.KeySuper) << "no modifier is left held";
        }
    }
}

// The Note field's Ctrl+A and Delete as xdotool sends them, a frame drawn after the press
// of Ctrl and the rest between two frames: the field selects its text in one frame and
// Delete empties it in a later one.
TEST(UiInputTest, CtrlAThenDeleteBetweenTwoFramesEmptiesAField) {
    uitest::ImGuiTestContext imgui;
    setUiKeyMap(ImGui::GetIO());
    UiInputQueue queue;
    X11Input input(queue);
    char text[32] = "note text";
    auto body = [&] {
        uitest::ImGuiTestContext::inWindow("typing", ImVec2(0, 0), ImVec2(300, 100), [&] {
            if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
            ImGui::InputTextMultiline("##note", text, sizeof(text));
        });
    };
    for (int i = 0; i < 3; ++i) imgui.frame(body);
    input.key(Qt::Key_Control, true);
    // Ctrl is seen down in a frame of its own, so the drain after the burst starts with it already
    // held and must not apply its release too early.
    queue.drain(ImGui::GetIO());
    imgui.frame(body);
    input.key(Qt::Key_A, true);
    // Ctrl goes up before A, the order in which a select-all is most easily lost.
    for (const Qt::Key code : {Qt::Key_Control, Qt::Key_A}) input.key(code, false);
    input.key(Qt::Key_Delete, true);
    input.key(Qt::Key_Delete, false);
    // The select-all, the releases and Delete spread over several frames; eight are more than they
    // need.
    for (int i = 0; i < 8; ++i) {
        queue.drain(ImGui::GetIO());
        imgui.frame(body);
    }
    // Delete without a selection removes one character at most, so an empty field proves that the
    // whole text had been selected before it arrived.
    EXPECT_STREQ(text, "");
}
