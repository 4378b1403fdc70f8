/*
 * Tests how events sent over the bus change a StructureList: activating, cycling, closing,
 * removing, duplicating and resetting structures, opening addresses and, with a viewport manager
 * attached, opening views. The base fixture keeps weak pointers to its files and structures, so a
 * test sees a removal as an expired pointer. An event sent with trigger is handled at once, while
 * an enqueued one waits for flush, which the frame-counting tests rely on. Work that a listener
 * posts for the GUI thread runs when the test calls runPosted. The views fixture hands its manager
 * to the listeners through services.viewports.
 */
#include "ListenerTestServices.h"

#include "appcore/StructureList.h"
#include "environment/MessageBoxes.h"
#include "environment/PathRegistry.h"
#include "environment/VulkanSettings.h"
#include "scene/EntityHandle.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "listeners/NewStructureSteps.h"
#include "ui/shell/LayerStack.h"
#include "ui/viewport/SceneViewportWindow.h"
#include "vulkan/ViewportManager.h"
#include "vulkan/VulkanContext.h"
#include "vulkan/VulkanInstanceSetup.h"

#include <QApplication>
#include <QUrl>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kBare = kNoDefaultView | kNoDefaultLights;

class StructureListListeners : public ::testing::Test {
protected:
    // Two files: the first with two structures, the second with one.
    void SetUp() override {
        fileA = structures.addFile();
        fileB = structures.addFile();
        // The returned weak pointers do not keep a structure alive; the file's openStructures
        // does. A test that locks one and holds the result would stop expired() from becoming
        // true.
        a1 = fileA.lock()->openStructures->create(kBare);
        a2 = fileA.lock()->openStructures->create(kBare);
        b1 = fileB.lock()->openStructures->create(kBare);
    }

    // Null both when no structure is current and when the current one has been destroyed.
    std::shared_ptr<Structure> current() { return structures.currentStructure().lock(); }

    // Declaration order matters here: services is built on structures, and bus is a reference into
    // services.
    StructureList structures;
    ListenerTestServices services{structures};
    EventBus& bus = services.bus;
    std::weak_ptr<StructureFile> fileA, fileB;
    std::weak_ptr<Structure> a1, a2, b1;
};

TEST_F(StructureListListeners, ActivationWaitsItsFramesThenMakesTheStructureCurrent) {
    // The third value is the number of deliveries to let pass. With 2, the first and second flush
    // put the event off and the third one acts on it.
    bus.enqueue(ActivateStructureEvent{fileA, a2, 2, 0});
    bus.flush();
    EXPECT_EQ(current(), nullptr);
    bus.flush();
    EXPECT_EQ(current(), nullptr);
    bus.flush();
    EXPECT_EQ(current(), a2.lock()) << "acts at the third delivery after it was queued";
    // The last value of the event was 0, so no request for a viewport follows the activation.
    EXPECT_EQ(bus.queued(), 0u);
}

TEST_F(StructureListListeners, ActivatingAStructureWithoutViewportAsksForOne) {
    // With a wait of 0 the first flush already acts. The final 1 asks for a viewport if the
    // structure has none.
    bus.enqueue(ActivateStructureEvent{fileB, b1, 0, 1});
    bus.flush();
    EXPECT_EQ(current(), b1.lock());
    // The request is queued rather than triggered, so it is still waiting after the flush that
    // activated the structure.
    EXPECT_EQ(bus.queued<ShowStructureViewportEvent>(), 1u);

    bus.enqueue(ActivateStructureEvent{fileB, a1, 0, 1}); // not a structure of that file
    // This flush also takes out the viewport request left over from the first activation. A count
    // of 0 therefore means that the failed activation added none of its own.
    bus.flush();
    EXPECT_EQ(bus.queued<ShowStructureViewportEvent>(), 0u) << "a failed activation stops";
}

struct CycleCase {
    // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    // Both current and expected index the arrays all and files in the test body, so they run from
    // 0 to 2.
    int current; // -1: no current structure
    bool reverse;
    int expected;
};

class StructureCycling : public StructureListListeners, public ::testing::WithParamInterface<CycleCase> {};

// The three structures in list order: a1, a2, b1.
TEST_P(StructureCycling, TabAndShiftTabWrapAround) {
    const std::weak_ptr<Structure> all[] = {a1, a2, b1};
    const std::weak_ptr<StructureFile> files[] = {fileA, fileA, fileB};
    const CycleCase& c = GetParam();
    if (c.current >= 0) {
        // Sets the starting point directly on the list, so that no activation event is in the
        // queue before the cycling starts.
        ASSERT_TRUE(structures.setActive(files[c.current], all[c.current]));
    }
    bus.enqueue(CycleActiveStructureEvent{static_cast<std::uint8_t>(c.reverse)});
    bus.flush();
    // Cycling does not switch by itself: it queues an activation. Activations have already been
    // handled in this flush when the cycle event is reached, so the new one waits for the next
    // flush.
    ASSERT_EQ(bus.queued<ActivateStructureEvent>(), 1u) << "activation comes before cycling in the wiring order";
    bus.flush();
    EXPECT_EQ(current(), all[c.expected].lock());
}

// Forward is (current + 1) mod 3 and reverse (current + 2) mod 3: from 2 they give 0 and 1, from 0
// they give 1 and 2. The same sums with -1 for no current structure give 0 and 1, so Shift+Tab
// without a current structure lands on the middle one, not the last.
INSTANTIATE_TEST_SUITE_P(
    Tab, StructureCycling,
    ::testing::Values(CycleCase{"TabFromLast", 2, false, 0}, CycleCase{"ShiftTabFromLast", 2, true, 1},
                      CycleCase{"ShiftTabFromFirst", 0, true, 2}, CycleCase{"TabFromFirst", 0, false, 1},
                      CycleCase{"TabWithoutCurrent", -1, false, 0}, CycleCase{"ShiftTabWithoutCurrent", -1, true, 1}),
    [](const ::testing::TestParamInfo<CycleCase>& row) { return std::string(row.param.name); });

TEST_F(StructureListListeners, CyclingClearsTheHoverOfTheStructureLeftAndNeedsTwoStructures) {
    ASSERT_TRUE(structures.setActive(fileA, a1));
    // Any value other than kNullEntity would do; it only has to be seen to disappear.
    a1.lock()->sceneContext()->hoveredEntity = 7;
    // The hover is cleared while the cycle event is handled, before the queued activation has been
    // delivered.
    bus.trigger(CycleActiveStructureEvent{0});
    EXPECT_EQ(a1.lock()->sceneContext()->hoveredEntity, kNullEntity);

    // A separate list with its own services and bus, because the fixture's list already holds
    // three structures.
    StructureList single;
    ListenerTestServices alone(single);
    auto file = single.addFile();
    auto only = file.lock()->openStructures->create(kBare);
    ASSERT_TRUE(single.setActive(file, only));
    alone.bus.trigger(CycleActiveStructureEvent{0});
    // Checks the whole queue, so not even an activation of the same structure may be waiting.
    EXPECT_EQ(alone.bus.queued(), 0u) << "one structure: Tab does nothing";
}

TEST_F(StructureListListeners, ClosingAFileWithUnsavedChangesWaitsForTheAnswer) {
    fileA.lock()->modified = true;
    // The second value is the answer so far. With 0 nothing has been decided, so a modified file
    // must stay in the list.
    bus.trigger(CloseFileEvent{fileA, 0});
    EXPECT_FALSE(fileA.expired());
    EXPECT_EQ(structures.fileCount(), 2u);

    bus.trigger(CloseFileEvent{fileA, 1}); // the question's No
    // The file is owned by the list and its structures by the file, so dropping the file also
    // destroys a1.
    EXPECT_TRUE(fileA.expired());
    EXPECT_TRUE(a1.expired());
    EXPECT_EQ(structures.fileCount(), 1u);
}

TEST_F(StructureListListeners, ClosingAFileWithoutChangesRemovesItAtOnce) {
    // The file was never marked modified, so the same undecided 0 that kept fileA in the test
    // above removes it here.
    bus.trigger(CloseFileEvent{fileB, 0});
    EXPECT_TRUE(fileB.expired());
    EXPECT_TRUE(b1.expired());
    // The event now carries an expired pointer. The listener has to cope with that, since a queued
    // event can outlive its file.
    bus.trigger(CloseFileEvent{fileB, 0}); // already gone: nothing happens
    EXPECT_EQ(structures.fileCount(), 1u);
}

TEST_F(StructureListListeners, RemovingAStructureTakesItOutOfItsFileOnly) {
    bus.trigger(RemoveStructureEvent{{a1}});
    EXPECT_TRUE(a1.expired());
    EXPECT_FALSE(fileA.expired());
    EXPECT_EQ(fileA.lock()->openStructures->size(), 1u);
    // Taking a structure out does not count as an unsaved change of the file.
    EXPECT_FALSE(fileA.lock()->modified);
    bus.trigger(RemoveStructureEvent{{a1}}); // gone: nothing
    // Leaves a2 and b1; the second removal must not take another structure in place of the missing
    // one.
    EXPECT_EQ(structures.allStructures().size(), 2u);
}

TEST_F(StructureListListeners, ADuplicateIsANewStructureOfTheSameFileWithTheSameContent) {
    std::shared_ptr<Structure> original = a1.lock();
    original->atomManager.create(8, {0.0, 0.0, 0.0}, {});
    original->atomManager.create(1, {0.96, 0.0, 0.0}, {});
    bus.trigger(DuplicateStructureEvent{{a1}});
    ASSERT_EQ(fileA.lock()->openStructures->size(), 3u);
    // The duplicate is appended, so it follows a1 and a2 at index 2.
    std::shared_ptr<Structure> copy = fileA.lock()->openStructures->at(2);
    ASSERT_NE(copy, original);
    // The atoms are counted through entityLists, so the lists are brought up to date from the
    // copied content first.
    updateStructure(*copy);
    EXPECT_EQ(copy->entityLists.copy(&EntityListCache::atoms).size(), 2u);
    EXPECT_EQ(structures.allStructures().size(), 4u);

    bus.trigger(DuplicateStructureEvent{{std::weak_ptr<Structure>()}}); // nothing to copy
    EXPECT_EQ(structures.allStructures().size(), 4u);
}

// The duplicate's base snapshot is what Reset Structure returns it to, whatever was done
// to it since.
TEST_F(StructureListListeners, ResetReturnsADuplicateToItsCopiedState) {
    std::shared_ptr<Structure> original = a1.lock();
    original->atomManager.create(8, {0.0, 0.0, 0.0}, {});
    original->atomManager.create(1, {0.96, 0.0, 0.0}, {});
    bus.trigger(DuplicateStructureEvent{{a1}});
    std::shared_ptr<Structure> copy = fileA.lock()->openStructures->at(2);
    ASSERT_TRUE(copy);
    // A third atom that exists in the copy alone, so a reset has something to take away.
    copy->atomManager.create(1, {-0.24, 0.93, 0.0}, {});
    updateStructure(*copy);
    ASSERT_EQ(copy->entityLists.copy(&EntityListCache::atoms).size(), 3u);

    bus.trigger(ResetStructureEvent{{copy}});
    // Read without another updateStructure, so the reset itself must have rebuilt the lists.
    EXPECT_EQ(copy->entityLists.copy(&EntityListCache::atoms).size(), 2u);
    // The original was changed before the duplication and must keep its two atoms, which shows
    // that the reset reached the copy alone.
    updateStructure(*original);
    EXPECT_EQ(original->entityLists.copy(&EntityListCache::atoms).size(), 2u);
}

TEST_F(StructureListListeners, ClosingAStructureKeepsItInItsFile) {
    bus.trigger(CloseStructureEvent{{a2}});
    // Closing differs from removing: the file still owns the structure, so it can be shown again
    // later.
    EXPECT_FALSE(a2.expired());
    EXPECT_EQ(fileA.lock()->openStructures->size(), 2u);
}

// A Qt message handler is a plain function and cannot capture a local, so the target vector is
// reached through this pointer. While it is null, messages are dropped.
std::vector<std::string>* g_logLines = nullptr;
void captureLog(QtMsgType, const QMessageLogContext&, const QString& message) {
    if (g_logLines) g_logLines->push_back(message.toStdString());
}

TEST_F(StructureListListeners, OnlyWebAddressesAreOpened) {
    std::vector<std::string> lines;
    g_logLines = &lines;
    QtMessageHandler previous = qInstallMessageHandler(captureLog);
    bus.trigger(OpenUrlEvent{"file:///bin/sh"});
    // The old handler comes back before the checks, because a failing ASSERT returns at once and
    // would leave Qt calling captureLog with a pointer to a vector that is gone.
    qInstallMessageHandler(previous);
    g_logLines = nullptr;
    // Exactly one line: the refusal is logged once, and nothing else may be logged while the event
    // is handled.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "The address 'file:///bin/sh' was not opened: only http and https addresses are opened.");
}

TEST_F(StructureListListeners, AMissingManualIsReportedOnTheGuiThread) {
    std::vector<std::string> boxes;
    // Stands in for the real message box, which would wait for a user. It writes to a local
    // vector, so it must be taken out again before the test returns.
    setMessageBoxPresenter([&](MessageBoxKind, const std::string& title, const std::string& text, QWidget*) {
        boxes.push_back(title + ": " + text);
    });
    bus.trigger(OpenManualEvent{});
    EXPECT_TRUE(boxes.empty()) << "posted, not shown inside the listener";
    services.runPosted();
    // An empty function removes the presenter, ahead of the ASSERT that could end the test early.
    setMessageBoxPresenter({});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Vexoral - Fatal Error!: The Vexoral manual 'Vexoral_Manual.pdf' could not be found.");
}

// Help > Open Manual… (and F1, and the side bar) hand the shipped manual to the opener: the
// program's own Documentation folder, as the build stages it beside the executables.
TEST_F(StructureListListeners, OpenManualOpensTheShippedManual) {
    const std::filesystem::path user = std::filesystem::temp_directory_path() / "vx-manual-test-user";
    std::filesystem::create_directories(user);
    PathRegistry& paths = PathRegistry::instance();
    // The registry is one object for the whole process, so paths set by an earlier test are
    // dropped before initialize and again at the end.
    paths.resetForTesting();
    ASSERT_TRUE(paths.initialize(VX_PROGRAM_DIR, user.string() + "/"));
    std::vector<QUrl> opened;
    // Replaces the step that would start a program on the desktop. Returning true reports the
    // address as opened, so the listener has no failure to report.
    static_cast<ListenerGroups*>(bus.listeners())->files.urlOpener = [&](const QUrl& url) {
        opened.push_back(url);
        return true;
    };
    bus.enqueue(OpenManualEvent{});
    bus.flush();
    services.runPosted();
    paths.resetForTesting();
    std::filesystem::remove_all(user);
    ASSERT_EQ(opened.size(), 1u);
    ASSERT_TRUE(opened[0].isLocalFile()) << opened[0].toString().toStdString();
    const std::filesystem::path manual = opened[0].toLocalFile().toStdString();
    // canonical resolves links and relative parts and throws if the file does not exist, so this
    // line also proves that the manual was staged.
    EXPECT_EQ(manual, std::filesystem::canonical(std::filesystem::path(VX_PROGRAM_DIR) / "Documentation" /
                                                 "Vexoral_Manual.pdf"));
    std::ifstream in(manual, std::ios::binary);
    // Filled with zero bytes, so a file that cannot be opened or is too short fails the comparison
    // instead of matching by chance.
    std::string head(5, '\0');
    in.read(head.data(), 5);
    EXPECT_EQ(head, "%PDF-") << "the manual is a PDF";
}

// A viewport manager without a device whose windows are real viewport windows of a
// layer stack that is never drawn.
class StructureListViews : public StructureListListeners {
protected:
    // The instance setup asks Qt for the Vulkan layers, which needs an application.
    static void SetUpTestSuite() {
        ensureOffscreenApplication();
        // The Vulkan context reads its CVars, which start-up defines; a test run alone has
        // no earlier suite that did.
        static VulkanSettings settings;
    }
    void SetUp() override {
        // The files and structures come first; the steps below only add the viewport side.
        StructureListListeners::SetUp();
        manager.activeCamera = [](Structure& structure) { return structure.cameraManager.activeCamera(); };
        manager.createWindow = [this](ViewBinding&) -> std::weak_ptr<ImGuiLayer> {
            // The manager receives just a weak pointer, so this vector is what keeps a window
            // alive. Without it the window would be destroyed as soon as the function returned.
            windows.push_back(std::make_shared<SceneViewportWindow>(&stack, &structures));
            return windows.back();
        };
        setNewStructureSteps(manager, services);
        services.viewports = &manager;
    }
    // The manager belongs to this derived fixture and is destroyed before the services of the
    // base, so the pointer to it is cleared while both still exist.
    void TearDown() override { services.viewports = nullptr; }

    // The live binding of the structure after the frame's update, or null.
    std::shared_ptr<ViewBinding> bindingOf(const std::weak_ptr<Structure>& structure) {
        // The listeners' request turns into a binding in the manager's update, so a lookup without
        // it could miss a view that was just asked for.
        manager.update();
        return manager.findByStructure(structure).lock();
    }

    VulkanInstanceSetup instance;
    PhysicalDeviceInfo device;
    // Each member from here on uses earlier ones: the context takes instance and device, and the
    // manager takes the context. The windows come last because they point to the stack and must go
    // before it.
    VulkanContext vulkan{instance, device};
    ViewportManager manager{vulkan};
    LayerStack stack{&services};
    std::vector<std::shared_ptr<SceneViewportWindow>> windows;
};

TEST_F(StructureListViews, NewFileAndNewStructureOpenTheirStructureInAView) {
    bus.trigger(NewFileEvent{});
    ASSERT_EQ(structures.fileCount(), 3u);
    // A new file goes to the end of the list, behind fileA and fileB.
    std::shared_ptr<StructureFile> added = structures.fileInfos().back().file.lock();
    ASSERT_TRUE(added && added->openStructures);
    ASSERT_EQ(added->openStructures->size(), 1u) << "a new file holds one new structure";
    std::shared_ptr<Structure> structure = added->openStructures->at(0);
    std::shared_ptr<ViewBinding> binding = bindingOf(structure);
    ASSERT_TRUE(binding);
    EXPECT_EQ(binding->file.lock(), added);
    EXPECT_EQ(binding->window.lock(), windows.back());
    EXPECT_EQ(binding->camera, structure->cameraManager.activeCamera());
    // The file counts as modified from the start, while the new structure in it does not.
    EXPECT_TRUE(added->modified);
    EXPECT_EQ(structure->sceneContext()->modified, 0);
    updateStructure(*structure);
    EXPECT_EQ(structure->entityLists.copy(&EntityListCache::axes).size(), 1u)
        << "a new structure gets the reference axes a load would give it";
    EXPECT_FALSE(structure->undoHistory.canUndo());
    // One entry and nothing to undo: the base is a state to return to, not a step the user took.
    EXPECT_EQ(structure->undoHistory.entryCount(), 1u) << "its first state is the base of its history";

    // NewStructureEvent names no file, so the target has to be made current first.
    ASSERT_TRUE(structures.setActive(fileB, b1));
    bus.trigger(NewStructureEvent{});
    ASSERT_EQ(fileB.lock()->openStructures->size(), 2u) << "added to the current file";
    EXPECT_TRUE(bindingOf(fileB.lock()->openStructures->at(1)));
    EXPECT_EQ(structures.fileCount(), 3u);
    // One window for each of the two new structures. Making b1 current opened none for it.
    EXPECT_EQ(windows.size(), 2u);
}

TEST_F(StructureListViews, ShowingAStructureOpensItsViewInItsFileOrInANewOne) {
    bus.trigger(ShowStructureViewportEvent{{a2}});
    std::shared_ptr<ViewBinding> binding = bindingOf(a2);
    ASSERT_TRUE(binding);
    EXPECT_EQ(binding->file.lock(), fileA.lock());

    // A structure no file holds gets an empty file of its own.
    std::shared_ptr<Structure> loose = createStructure(fileA.lock()->openStructures->callbacksHolder, "Loose", kBare);
    // The test's own pointer keeps the structure alive until the listener has put it into a file.
    bus.trigger(ShowStructureViewportEvent{{loose}});
    EXPECT_EQ(structures.fileCount(), 3u);
    binding = bindingOf(loose);
    ASSERT_TRUE(binding);
    EXPECT_EQ(binding->file.lock(), structures.fileInfos().back().file.lock());
}

TEST_F(StructureListViews, AViewportMessageGoesToTheStructuresWindow) {
    bus.trigger(ShowStructureViewportEvent{{a1}});
    ASSERT_TRUE(bindingOf(a1));
    ASSERT_EQ(windows.size(), 1u);
    double now = 100.0;
    // The window reads the time through this function, so the test moves time by changing now and
    // needs no waiting.
    windows[0]->clock = [&now] { return now; };

    bus.trigger(ShowViewportMessageEvent{{a1}, "Hide Atoms", 1.5});
    EXPECT_EQ(windows[0]->messageText, "Hide Atoms");
    EXPECT_EQ(windows[0]->messageActive, 1);
    // Shown at 100.0 for 1.5 seconds, which gives 101.5.
    EXPECT_DOUBLE_EQ(windows[0]->messageExpiry, 101.5);

    // Half a second before the first message runs out, so the second one meets a message that is
    // still active.
    now = 101.0;
    bus.trigger(ShowViewportMessageEvent{{a1}, "Show Atoms", 1.5});
    EXPECT_EQ(windows[0]->messageText, "Show Atoms") << "a second message replaces the first";
    // Counted from the new message's own start, 101.0 + 1.5, not added to the old expiry, which
    // would give 103.0.
    EXPECT_DOUBLE_EQ(windows[0]->messageExpiry, 102.5);

    bus.trigger(ShowViewportMessageEvent{{b1}, "Elsewhere", 1.5}); // no view: nothing happens
    EXPECT_EQ(windows[0]->messageText, "Show Atoms");
}

} // namespace
