/*
 * Checks how mouse, wheel and key events and the tick travel through the input manager's handlers:
 * what is queued for ImGui, what ImGui takes for itself, and what goes on to the tools, the view's
 * keys and the stored pointer pixel. Each test starts from a fresh world with the handlers
 * installed, dispatches Qt events directly, then reads the queue, the delivered commands or the
 * scene. ImGui's answers about hover and keyboard come from drawn frames, so tests draw a few
 * before they rely on them. Reading the queue or the deliveries also empties them, which makes the
 * order of the checks matter.
 */
#include "ui/viewport/InputTestSupport.h"

#include "scene/EntityHandle.h"
#include "scene/SceneContext.h"
#include "ui/shell/TiledLayout.h"
#include "ui/shell/UiInput.h"
#include "ui/viewport/ImGuiInputHandlers.h"
#include "ui/viewport/InputHandlers.h"
#include "ui/viewport/TickHandler.h"
#include "vulkan/Viewport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Records that it was offered an event; takes none.
class ProbeHandler final : public InputHandler {
public:
    // The counter is a local of the test and the handler belongs to the input manager, which
    // outlives the test body. Nothing may be dispatched to the probe once that body has returned.
    ProbeHandler(InputManager* owner, std::uint32_t priority, std::uint8_t kind, int& offered)
        : InputHandler(owner, priority, kind), offered_(offered) {}
    // Returning false lets the walk go on to later handlers, so a probe counts without changing
    // the outcome.
    bool handle(QEvent*) override {
        ++offered_;
        return false;
    }

private:
    int& offered_;
};

// `button` is the one that changed and `held` the set still down after the event, so a release of
// the last button passes Qt::NoButton as `held`. The position serves as both the local and the
// global one.
QMouseEvent mouse(QEvent::Type type, QPointF position, Qt::MouseButton button, Qt::MouseButtons held) {
    return QMouseEvent(type, position, position, button, held, Qt::NoModifier);
}

class InputHandlersTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for every test, so switched-off input classes, extra
    // handlers and queued input do not leak into the next one.
    void SetUp() override { installInputHandlers(*w.input); }

    // The queued input of the next ImGui frame, one readable line per event.
    std::vector<std::string> queued() {
        std::vector<std::string> lines;
        for (const UiInputEvent& e : w.ui->input().pending()) {
            switch (e.kind) {
            case UiInputEvent::Kind::MousePosition: lines.push_back(fmt::format("pos {:g},{:g}", e.x, e.y)); break;
            case UiInputEvent::Kind::MouseButton: lines.push_back(fmt::format("button {} {}", e.code, e.down ? "down" : "up")); break;
            case UiInputEvent::Kind::Wheel: lines.push_back(fmt::format("wheel {:g},{:g}", e.x, e.y)); break;
            case UiInputEvent::Kind::Key: lines.push_back(fmt::format("key {} {}", e.code, e.down ? "down" : "up")); break;
            case UiInputEvent::Kind::Modifier: lines.push_back(fmt::format("modifier {} {}", e.code, e.down ? "down" : "up")); break;
            case UiInputEvent::Kind::Text: lines.push_back("text " + e.text); break;
            }
        }
        // Reading drains the queue, so the next call lists only later input. It also keeps the
        // drained events from ImGui: a test that wants a frame to see its input must not call this
        // in between.
        w.ui->input().clear();
        return lines;
    }
    // A window under (0, 0)-(200, 200) that ImGui wants the mouse over.
    void drawWindowAtTheCorner() {
        // This only registers the drawing. The window exists once a frame has run, which is why
        // the tests go on to hoverWithImGui() or draw frames themselves.
        w.drawEachFrame([] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(200, 200));
            ImGui::Begin("corner", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::End();
        });
    }
    void hoverWithImGui(QPointF position) {
        QMouseEvent move = mouse(QEvent::MouseMove, position, Qt::NoButton, Qt::NoButton);
        w.input->dispatchMouseEvent(&move);
        // The window appears, ImGui finds it hovered, the UI context copies the flag.
        for (int i = 0; i < 3; ++i) w.frame();
        // Drops leftovers of the move, so that the next queued() shows only the test's own events.
        w.ui->input().clear();
    }

    inputtest::InputWorld w;
};

TEST_F(InputHandlersTest, HandlersRunInPriorityOrderWithTheirKinds) {
    std::vector<std::pair<std::uint32_t, int>> got;
    for (const auto& handler : w.input->handlers()) got.emplace_back(handler->priority, handler->kind);
    // Pairs of priority and kind in ascending priority, the order in which handlers are offered an
    // event. The gaps matter to other tests here, which slip probes in at 25 and 80.
    const std::vector<std::pair<std::uint32_t, int>> want{
        {10, 2}, {20, 3}, {21, 3}, {22, 3}, {23, 3}, {30, 6}, {40, 5}, {50, 3}, {51, 3}, {52, 3}, {53, 3}, {54, 4}, {60, 2}, {70, 7},
    };
    EXPECT_EQ(got, want);
    for (const auto& handler : w.input->handlers()) EXPECT_EQ(handler->enabled, 1);

    int offered = 0;
    ASSERT_NE(w.input->addHandler(std::make_unique<ProbeHandler>(w.input.get(), 1, HandlerKind::Shortcuts, offered)),
              nullptr);
    EXPECT_EQ(w.input->handlers().front()->priority, 1u) << "a lower priority goes first";
}

TEST_F(InputHandlersTest, WithoutTheUiPointerClassImGuiGetsNoMouseWhileToolsStillDo) {
    int toolOffers = 0;
    // Priority 25 puts the probe after the handlers at 20 to 23 and before the one at 30.
    w.input->addHandler(std::make_unique<ProbeHandler>(w.input.get(), 25, HandlerKind::Pointer, toolOffers));
    QMouseEvent press = mouse(QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton, Qt::LeftButton);

    w.input->enabledInputClasses.erase(InputClass::UiPointer);
    EXPECT_FALSE(w.input->dispatchMouseEvent(&press));
    EXPECT_TRUE(queued().empty()) << "ImGui starves";
    EXPECT_EQ(toolOffers, 1) << "tools still see it";
    // The manager notes the held button even though no handler took the press.
    EXPECT_TRUE(w.input->buttonsHeld[InputButton::Left]);

    // Now only the UI class is on: the same press is queued for ImGui, and the probe's count stays
    // at 1.
    w.input->enabledInputClasses = {InputClass::UiPointer};
    w.input->dispatchMouseEvent(&press);
    EXPECT_FALSE(queued().empty());
    EXPECT_EQ(toolOffers, 1) << "and the other way round";

    // With only the key classes enabled a mouse press reaches neither side.
    w.input->enabledInputClasses = {InputClass::AppKeys, InputClass::UiKeys};
    EXPECT_FALSE(w.input->dispatchMouseEvent(&press));
    EXPECT_EQ(toolOffers, 1);
}

TEST_F(InputHandlersTest, AKeyNoHandlerTakesIsLeftToQt) {
    // A structure and an active viewport window are in place, so a missing target cannot be the
    // reason the keys are declined.
    w.openStructure();
    w.setViewportWindowActive(true);
    EXPECT_FALSE(w.press(Qt::Key_F9));
    EXPECT_FALSE(w.release(Qt::Key_F9));
    EXPECT_FALSE(w.press(Qt::Key_L, Qt::ControlModifier));
    EXPECT_TRUE(w.delivered().empty());
}

TEST_F(InputHandlersTest, ImGuiGetsPressesReleasesAndTheWheelAndTakesThemOverItsWindows) {
    drawWindowAtTheCorner();
    // Qt gives logical positions and the queue holds device pixels. With a ratio of 2, (30.6,
    // 40.2) becomes (61.2, 80.4) and is queued as 61,80.
    w.ratio = 2.0f;
    struct Case {
        const char* name;
        QEvent::Type type;
        QPointF position;
        Qt::MouseButton button;
        Qt::MouseButtons held;
        std::vector<std::string> queued;
        bool overTheWindow; // ImGui takes it only there, wherever the last frame saw the pointer
    };
    // The button codes are ImGui's: 0 left, 1 right, 2 middle. A release with only the left button
    // still held therefore sends 1 and 2 up. In the clamped row (-5, 900) doubles to (-10, 1800),
    // which the 1280 by 800 swapchain limits to (0, 800), well below the corner window.
    const Case cases[] = {
        {"a press sends every held button down", QEvent::MouseButtonPress, {30.6, 40.2}, Qt::RightButton,
         Qt::LeftButton | Qt::RightButton, {"pos 61,80", "button 0 down", "button 1 down"}, true},
        {"a release sends every other button up", QEvent::MouseButtonRelease, {30, 40}, Qt::RightButton, Qt::LeftButton,
         {"pos 60,80", "button 1 up", "button 2 up"}, true},
        {"positions are clamped to the swapchain", QEvent::MouseButtonPress, {-5, 900}, Qt::MiddleButton,
         Qt::MiddleButton, {"pos 0,800", "button 2 down"}, false},
        {"a double click is never forwarded", QEvent::MouseButtonDblClick, {30, 40}, Qt::LeftButton, Qt::LeftButton, {},
         true},
    };
    // The pass without hover must come first, since nothing moves ImGui's pointer off the window
    // again. No frame is drawn inside the row loop, so the capture answer is the same for all rows
    // of a pass.
    for (bool overImGui : {false, true}) {
        if (overImGui) hoverWithImGui({50, 50});
        ASSERT_EQ(w.ui->wantCaptureMouse(), overImGui);
        for (const Case& c : cases) {
            QMouseEvent event = mouse(c.type, c.position, c.button, c.held);
            // Qt events start out accepted. Without this the isAccepted() check below would read
            // true even when no handler had taken the event.
            event.ignore();
            const bool handled = w.input->dispatchMouseEvent(&event);
            EXPECT_EQ(queued(), c.queued) << c.name;
            // Three things must hold: ImGui had the pointer in the last frame, the event lies over
            // its window, and something was forwarded. The double click fails the last one, so it
            // is not taken even over the window.
            const bool taken = overImGui && c.overTheWindow && !c.queued.empty();
            EXPECT_EQ(handled, taken) << c.name << (overImGui ? " over ImGui" : "");
            EXPECT_EQ(event.isAccepted(), taken) << c.name;
        }
        // Only the direction survives: -240 is twice the size of 120, yet it is queued as -1 and
        // not as -2.
        QWheelEvent wheel({10, 10}, {10, 10}, QPoint(), QPoint(-240, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        EXPECT_EQ(w.input->dispatchMouseEvent(&wheel), overImGui);
        EXPECT_EQ(queued(), (std::vector<std::string>{"wheel -1,1"})) << "the signs of the angles";
    }
}

// ImGui's capture answer is about where the last frame saw the pointer: a press straight
// after a move away from its window (before a frame saw the move) is not ImGui's, and one
// straight after a move onto it is.
TEST_F(InputHandlersTest, AQuickPressAfterAMoveIsDecidedWhereItHappens) {
    drawWindowAtTheCorner();
    hoverWithImGui({50, 50});
    ASSERT_TRUE(w.ui->wantCaptureMouse());
    // No frame runs between the hover and this press, so the capture flag still says yes while the
    // press lies outside the 200 by 200 window.
    QMouseEvent away = mouse(QEvent::MouseButtonPress, {400, 300}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_FALSE(w.input->dispatchMouseEvent(&away)) << "no window lies there: the tools get it";
    QMouseEvent release = mouse(QEvent::MouseButtonRelease, {400, 300}, Qt::LeftButton, Qt::NoButton);
    w.input->dispatchMouseEvent(&release);
    // These frames let ImGui work through the press and release and see the pointer at (400, 300),
    // which clears its capture flag for the second half.
    for (int i = 0; i < 3; ++i) w.frame();
    ASSERT_FALSE(w.ui->wantCaptureMouse());
    QMouseEvent back = mouse(QEvent::MouseButtonPress, {40, 40}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(w.input->dispatchMouseEvent(&back)) << "over the window: ImGui's, though it last saw the pointer elsewhere";
}

TEST_F(InputHandlersTest, AMoveOutsideImGuiStoresTheActiveViewportsImagePixel) {
    drawWindowAtTheCorner();
    auto viewport = std::make_shared<Viewport>(&w.vulkanHolder.context(), 1);
    // The image covers x from 300 to 699 and y from 100 to 399. A stored pixel is the position
    // minus this origin with the fraction dropped: (350.7, 180.2) gives (50, 80). Both -1 stands
    // for a pointer outside the image.
    viewport->imageOrigin = {300, 100};
    viewport->requestedExtent = {400, 300};
    auto binding = std::make_shared<ViewBinding>();
    binding->viewport = viewport;
    // Starts at 0 so that the check after the loop proves that a move set it.
    binding->forceRedraw = 0;
    w.viewports->activeBinding = binding;

    struct Case {
        const char* name;
        QPointF position;
        std::array<std::int32_t, 2> pixel;
    };
    const Case cases[] = {
        {"inside the image: from its corner", {350.7, 180.2}, {50, 80}},
        {"its first pixel", {300, 100}, {0, 0}},
        {"just right of it", {700, 150}, {-1, -1}},
        {"above it", {350, 99}, {-1, -1}},
        {"its last pixel", {699, 399}, {399, 299}},
    };
    // Integers 14 and 15 of the view state hold the pixel's x and y. The starting values are read,
    // not assumed, because the first row compares against them.
    std::array<std::int32_t, 2> previous{viewport->viewState.getInt(14), viewport->viewState.getInt(15)};
    for (const Case& c : cases) {
        QMouseEvent move = mouse(QEvent::MouseMove, c.position, Qt::NoButton, Qt::NoButton);
        EXPECT_FALSE(w.input->dispatchMouseEvent(&move)) << c.name;
        EXPECT_EQ(viewport->viewState.getInt(14), c.pixel[0]) << c.name;
        EXPECT_EQ(viewport->viewState.getInt(15), c.pixel[1]) << c.name;
        EXPECT_EQ(viewport->previousPointer, previous) << c.name;
        // Moved means the stored pixel changed, not that the mouse did. The third and fourth rows
        // both store (-1, -1), so the fourth must report 0.
        EXPECT_EQ(viewport->pointerMoved, c.pixel != previous ? 1 : 0) << c.name;
        previous = c.pixel;
    }
    EXPECT_EQ(binding->forceRedraw, 1) << "a changed pixel asks for a frame";

    hoverWithImGui({50, 50});
    // Set after the hover, whose own move may still write the pixel. The point (60, 60) lies
    // outside the image, so a move that got through would replace the 7 with -1.
    viewport->viewState.setInt(14, 7);
    QMouseEvent overImGui = mouse(QEvent::MouseMove, {60, 60}, Qt::NoButton, Qt::NoButton);
    EXPECT_TRUE(w.input->dispatchMouseEvent(&overImGui));
    EXPECT_EQ(viewport->viewState.getInt(14), 7) << "moves that ImGui takes leave the pixel";
}

TEST_F(InputHandlersTest, ImGuiGetsKeysModifiersAndTextAndTakesThemWhileTyping) {
    char text[32] = "";
    bool typing = false;
    w.drawEachFrame([&] {
        if (!typing) return;
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::Begin("typing");
        // Focus goes to the next item, the field, and only in the frame where the window appears;
        // asking again in each frame would keep restarting the edit.
        if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
        ImGui::InputText("##field", text, sizeof(text));
        ImGui::End();
    });
    // The state of all four modifiers goes ahead of every key, then the key, then its text. Only
    // Shift is held here, so modifier 0 is down and the others are up.
    const std::vector<std::string> pressB{
        "modifier 0 down", "modifier 1 up", "modifier 2 up", "modifier 3 up",
        fmt::format("key {} down", static_cast<int>(UiKey::B)), "text B"};
    EXPECT_FALSE(w.key(QEvent::KeyPress, Qt::Key_B, Qt::ShiftModifier, false, "B"));
    EXPECT_EQ(queued(), pressB);

    typing = true;
    for (int i = 0; i < 3; ++i) w.frame();
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    bool accepted = false;
    EXPECT_TRUE(w.key(QEvent::KeyPress, Qt::Key_B, Qt::ShiftModifier, false, "B", &accepted));
    EXPECT_TRUE(accepted);
    // The queue is the same as without a field; only the answer to the dispatch differs. Draining
    // it here also keeps the B from the field, so the text ends up as "q" alone.
    EXPECT_EQ(queued(), pressB);
    EXPECT_TRUE(w.key(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, false, "q"));
    EXPECT_TRUE(w.release(Qt::Key_Q));
    w.frame();
    w.frame();
    EXPECT_STREQ(text, "q") << "the typed text reaches the field";
    EXPECT_EQ(w.slots[0]->current(), ToolId::None) << "and the viewport keys never see Q";
}

// After a click into a tool window ImGui's navigation keeps the keyboard; with the pointer
// over a view the keys are the view's all the same, until a field is being edited.
TEST_F(InputHandlersTest, KeysOverAViewReachItAfterAToolWindowWasClicked) {
    char text[32] = "";
    bool typing = false;
    bool dialog = false;
    TiledLayout& layout = w.ui->layerStack().tiledLayout;
    w.drawEachFrame([&] {
        layout.drawHost(ImVec2(0, 0), ImVec2(1280, 800), 1.0f);
        if (layout.beginTiledWindow("Atoms###Atoms")) {
            ImGui::Selectable("row");
            if (typing) {
                // Asks for focus only until the field is active, so that an edit in progress is
                // not interrupted.
                if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
                ImGui::InputText("##field", text, sizeof(text));
            }
        }
        layout.endTiledWindow();
        if (dialog) {
            ImGui::SetNextWindowPos(ImVec2(500, 500));
            ImGui::SetNextWindowFocus();
            ImGui::Begin("Select By SOF###SelectBySOF");
            ImGui::End();
        }
    });
    w.openStructure();
    // The layout has to be drawn before its tile positions can be asked for.
    for (int i = 0; i < 2; ++i) w.frame();
    const ImVec2 min = layout.tileContentMin(LayoutTile::UpperRight);
    // A little inside the tile's content corner, so that the click lands on the "row" item.
    const QPointF row(min.x + 20, min.y + 8);
    QMouseEvent move = mouse(QEvent::MouseMove, row, Qt::NoButton, Qt::NoButton);
    QMouseEvent press = mouse(QEvent::MouseButtonPress, row, Qt::LeftButton, Qt::LeftButton);
    QMouseEvent release = mouse(QEvent::MouseButtonRelease, row, Qt::LeftButton, Qt::NoButton);
    // Move, press and release get a frame each: ImGui must find the row hovered before the press,
    // and see the button down before it comes up.
    w.input->dispatchMouseEvent(&move);
    w.frame();
    w.input->dispatchMouseEvent(&press);
    w.frame();
    w.input->dispatchMouseEvent(&release);
    for (int i = 0; i < 3; ++i) w.frame();
    // Keyboard navigation is on: the list keeps the keyboard after the click.
    EXPECT_TRUE(w.press(Qt::Key_W)) << "without the pointer over a view ImGui takes W";
    w.release(Qt::Key_W);
    queued();
    EXPECT_TRUE(w.delivered().empty());

    // Sets by hand what a drawn view would report. The test repeats it after each run of frames,
    // so that it holds at the moment the key arrives.
    auto pointerOverView = [&] { w.ui->layerStack().hoveredViewportWindow = &w.activeWindow; };
    pointerOverView();
    EXPECT_TRUE(w.press(Qt::Key_W)) << "the view's keys take it";
    EXPECT_EQ(w.delivered(), std::vector<std::string>{"PanViewUp on=current camera=active amount=1"});
    // The modifier states go to ImGui even when the key itself is kept from it.
    const std::vector<std::string> modifiersOnly{"modifier 0 up", "modifier 1 up", "modifier 2 up", "modifier 3 up"};
    EXPECT_EQ(queued(), modifiersOnly) << "the press is not ImGui's";
    w.release(Qt::Key_W);
    std::vector<std::string> withRelease = modifiersOnly;
    withRelease.push_back(fmt::format("key {} up", static_cast<int>(UiKey::W)));
    EXPECT_EQ(queued(), withRelease) << "its release is, so no key stays down";
    w.delivered();

    // The dialog takes the focus in every frame it is drawn. Return then stays with it although
    // the pointer counts as being over a view.
    dialog = true;
    for (int i = 0; i < 3; ++i) w.frame();
    pointerOverView();
    EXPECT_TRUE(w.key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, false, "\r")) << "a dialog keeps its keys";
    EXPECT_TRUE(w.delivered().empty());
    w.release(Qt::Key_Return);
    dialog = false;

    // The dialog is closed by now, so the field in the tile is what takes the keyboard.
    typing = true;
    for (int i = 0; i < 3; ++i) w.frame();
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    pointerOverView();
    EXPECT_TRUE(w.key(QEvent::KeyPress, Qt::Key_W, Qt::NoModifier, false, "w")) << "a field being edited keeps its keys";
    EXPECT_TRUE(w.delivered().empty());
}

// A key that comes before ImGui has seen the click before it waits for that click: the
// click into a field takes the key there, even though the last frame had the pointer over
// a view.
TEST_F(InputHandlersTest, AKeyAfterAClickNoFrameHasSeenGoesWhereTheClickPutTheKeyboard) {
    char text[32] = "";
    w.drawEachFrame([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(300, 100));
        ImGui::Begin("form", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::InputText("##field", text, sizeof(text));
        ImGui::End();
    });
    w.openStructure();
    for (int i = 0; i < 2; ++i) w.frame();
    w.ui->layerStack().hoveredViewportWindow = &w.activeWindow;  // as the last frame left it
    const QPointF field(30, 12);
    QMouseEvent press = mouse(QEvent::MouseButtonPress, field, Qt::LeftButton, Qt::LeftButton);
    QMouseEvent release = mouse(QEvent::MouseButtonRelease, field, Qt::LeftButton, Qt::NoButton);
    // Press and release go out with no frame between them or after them, so ImGui has not yet
    // given the field its focus when W arrives.
    w.input->dispatchMouseEvent(&press);
    w.input->dispatchMouseEvent(&release);
    // The key counts as taken at once, although where it goes is settled only by the frames below.
    EXPECT_TRUE(w.key(QEvent::KeyPress, Qt::Key_W, Qt::NoModifier, false, "w"));
    w.release(Qt::Key_W);
    EXPECT_TRUE(w.delivered().empty()) << "the view does not take a key meant for the field";
    // Draws frames as long as the manager asks for them. The limit of 8 ends the loop if it does
    // not stop asking.
    for (int i = 0; i < 8 && w.input->wantsFrame(); ++i) {
        w.frame();
        w.input->frameDone();
    }
    for (int i = 0; i < 2; ++i) w.frame();
    EXPECT_STREQ(text, "w");
    EXPECT_TRUE(w.delivered().empty());
}

// Keys typed faster than the frames leave some for the next frame, which must come without
// more input: the window asks for frames until the queue is empty.
TEST_F(InputHandlersTest, QueuedInputLeftForTheNextFrameAsksForIt) {
    w.frame();
    EXPECT_FALSE(w.input->wantsFrame());
    // Three presses and three releases make six changes of the same key, and one frame cannot show
    // ImGui the key both down and up.
    for (int i = 0; i < 3; ++i) {
        w.key(QEvent::KeyPress, Qt::Key_L, Qt::NoModifier, false, "l");
        w.release(Qt::Key_L);
    }
    int frames = 0;
    // The cap turns an endless request for frames into a failure of the check against 20 below
    // instead of a hang.
    while (w.input->wantsFrame() && frames < 20) {
        w.frame();
        ++frames;
    }
    EXPECT_GE(frames, 5) << "each press and release of the key has a frame";
    EXPECT_LT(frames, 20);
    EXPECT_TRUE(w.ui->input().pending().empty());
}

TEST_F(InputHandlersTest, TheTickTurnsEveryOpenStructuresViewAndLetsLaterTickHandlersRun) {
    int laterTicks = 0;
    // Priority 80 lies behind the last installed handler at 70, so the probe is reached only if
    // the tick handlers before it let the walk go on.
    w.input->addHandler(std::make_unique<ProbeHandler>(w.input.get(), 80, HandlerKind::Tick, laterTicks));
    w.input->tick();
    EXPECT_EQ(laterTicks, 1) << "no structure: nothing turns, the walk goes on";

    std::shared_ptr<Structure> first = w.openStructure();
    std::shared_ptr<Structure> second = w.openStructure();
    for (const auto& s : {first, second}) {
        ASSERT_TRUE(s->viewManager.isView(s->cameraManager.activeCamera()));
        // Degrees per second about each axis, so only the turn about z is on.
        s->sceneRotation()->speed = {0.0f, 0.0f, 60.0f};
        s->sceneRotation()->reference = 1;
    }
    second->sceneRotation()->paused = 1;
    // The first tick of a view has no earlier time to measure from and counts as 1/60 s, which is
    // 1 degree at this speed. The second adds 0.05 s, or 3 degrees, which makes the expected 4.
    w.now = 50.0;
    w.input->tick();
    w.now = 50.05;
    w.input->tick();
    EXPECT_EQ(laterTicks, 3);
    // The trace of a rotation matrix is 1 + 2 cos(angle), read here from diagonal elements 0, 5
    // and 10. Rounding can push the cosine just above 1, where acos gives NaN, so fmin limits it;
    // the paused view sits right at that edge.
    const auto turned = [](Structure& s) {
        const Scene::Mat4f r = CameraHandle(&s, s.cameraManager.activeCamera()).rotationMatrix();
        return std::acos(std::fmin(1.0f, (r[0] + r[5] + r[10] - 1.0f) * 0.5f)) * 180.0f / 3.1415927f;
    };
    EXPECT_NEAR(turned(*first), 4.0f, 5e-3f) << "a sixtieth, then 50 ms at 60 deg/s";
    EXPECT_NEAR(turned(*second), 0.0f, 1e-4f) << "paused";
}

TEST_F(InputHandlersTest, TheRenderStepEmptiesTheButtonsHandedBackThisFrame) {
    w.input->releasedButtons = {InputButton::Left, InputButton::Right};
    // Called apart from the render step, not through w.frame(), so that the test can look at the
    // buttons between the two.
    w.ui->beginFrame();
    EXPECT_EQ(w.input->releasedButtons.size(), 2u) << "the frame's layers still see them";
    w.ui->renderOnThisThread();
    EXPECT_TRUE(w.input->releasedButtons.empty());
}

}  // namespace
