/*
 * Checks setActiveStructure against a recording main window: a table of window states and flags
 * drives one test, and a second test makes the call with a null main window. Each case builds its
 * own list with two files, so the structure can be created either in the file that is passed or in
 * the other one. Show events are read only after flush() on the recording window, while the focus
 * request is read straight from the layer.
 */
#include "RecordingMainWindow.h"

#include "appcore/StructureList.h"
#include "scene/Structure.h"
#include "ui/shell/ActiveStructure.h"
#include "ui/shell/ImGuiLayer.h"

#include <gtest/gtest.h>

namespace {

// None leaves the structure unbound and Open binds it to a live layer. Closed binds it to an empty
// weak reference, so a binding is found but yields no window.
enum class Window { None, Open, Closed };

struct ActivationCase {
    const char* name;
    Window window;        // the structure's viewport window, when it has a binding
    bool showViewport;
    bool structureInFile; // false: the structure belongs to another file
    bool expectedResult;
    bool expectedFocus;
    std::size_t expectedShowEvents;
};

TEST(SetActiveStructure, FocusesAnOpenViewportOrAsksForOne) {
    const ActivationCase cases[] = {
        {"open window only takes focus", Window::Open, true, true, true, true, 0},
        {"no binding, viewport asked for", Window::None, true, true, true, false, 1},
        {"no binding, viewport not asked for", Window::None, false, true, true, false, 0},
        {"binding whose window is gone", Window::Closed, true, true, true, false, 1},
        {"structure of another file is refused", Window::Open, true, false, false, false, 0},
    };
    for (const ActivationCase& c : cases) {
        SCOPED_TRACE(c.name);
        StructureList list;
        auto file = list.addFile().lock();
        auto other = list.addFile().lock();
        // The call below is given `file` in each case, so creating the structure in `other` is
        // what sets up the refusal.
        std::shared_ptr<Structure> structure =
            (c.structureInFile ? file : other)->openStructures->create(kNoDefaultView | kNoDefaultLights).lock();

        uitest::RecordingMainWindow mainWindow;
        uitest::LookupViewportManager viewports;
        mainWindow.viewports = &viewports.manager;
        auto window = std::make_shared<ImGuiLayer>(nullptr, 0);
        if (c.window == Window::Open) viewports.bind(structure, window);
        if (c.window == Window::Closed) viewports.bind(structure, std::weak_ptr<ImGuiLayer>{});

        EXPECT_EQ(setActiveStructure(list, &mainWindow, file, structure, c.showViewport), c.expectedResult);
        mainWindow.flush();
        EXPECT_EQ(window->focusRequested, c.expectedFocus);
        // An assertion, because front() below needs a non-empty vector.
        ASSERT_EQ(mainWindow.showViewport.size(), c.expectedShowEvents);
        if (c.expectedShowEvents > 0) {
            EXPECT_EQ(mainWindow.showViewport.front().structure.lock(), structure);
        }
        // The list records the file even when it refuses the structure.
        EXPECT_EQ(list.currentFile().lock(), file);
        // When the structure is refused this comparison has to be false, so the refused one must
        // not have become current.
        EXPECT_EQ(list.currentStructure().lock() == structure, c.expectedResult);
    }
}

TEST(SetActiveStructure, WithoutAMainWindowOnlyChangesTheCurrentStructure) {
    StructureList list;
    auto file = list.addFile().lock();
    std::shared_ptr<Structure> structure = file->openStructures->create(kNoDefaultView | kNoDefaultLights).lock();
    EXPECT_TRUE(setActiveStructure(list, nullptr, file, structure, true));
    EXPECT_EQ(list.currentStructure().lock(), structure);
}

} // namespace
