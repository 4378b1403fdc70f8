/*
 * Drives the interface listeners through the event bus against a UIContext built without a window,
 * and reads the outcome from the popups' job counts, the settings store and ImGui's draw data. A
 * test raises an event, the file work runs as a file task of the bus, and raiseAndWait runs the
 * calls posted to the GUI thread until no task is left. The counts have settled only then, so the
 * checks for zero come after it. The fixture lends its UIContext to the services, whose
 * uiContext() hands it out, and takes it back before the context is destroyed.
 */
#include "ListenerTestServices.h"

#include "appcore/StructureList.h"
#include "commands/LoadReport.h"
#include "environment/DefaultViewSettings.h"
#include "environment/MessageBoxes.h"
#include "environment/SettingsStore.h"
#include "environment/VulkanSettings.h"
#include "ui/shell/PersistentLayers.h"
#include "ui/shell/ProgressPopups.h"
#include "ui/shell/UiContext.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace {

const std::string kData = VX_TEST_DATA_DIR "/listeners/";

// The listeners with a user interface that has no window: its busy popups count.
class UiListeners : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings store is one object for the whole process, so the defaults are defined only
        // when an earlier test has not done it.
        if (!SettingsStore::instance().isDefined("Default.View.BackgroundFirstColor")) defineDefaultViewCVars();
        static VulkanSettings vulkanSettings; // the CVars the UI context reads
        SettingsStore::instance().setCVar("Vulkan.EnableThreadedCommandBufferRecording", CVarValue::boolean(false));
        // A message box raised through the presenter ends here without being shown, so a failed
        // load never waits for a click.
        setMessageBoxPresenter([](MessageBoxKind, const std::string&, const std::string&, QWidget*) {});
        ui = std::make_unique<UIContext>(&services, nullptr);
        services.ui = ui.get();
    }
    void TearDown() override {
        // ui is declared after services and so is destroyed before it; the pointer is cleared
        // while the context still exists.
        services.ui = nullptr;
        setMessageBoxPresenter({});
    }

    // Gives access to the wired listeners, so that a test can put its own function in a hook such
    // as largeFileQuestion.
    FileListeners& files() { return static_cast<ListenerGroups*>(services.bus.listeners())->files; }
    // Gives -1 when no progress popup of that type is in the stack, so a missing popup cannot pass
    // for an idle one with a count of 0.
    std::int32_t count(std::int32_t popupTypeId) {
        auto* popup = dynamic_cast<ImGuiLayerProgressPopup*>(ui->layerStack().findByType(popupTypeId).get());
        return popup ? popup->activeCount() : -1;
    }
    // Posted calls are run while tasks are still going, because a load may post before it ends.
    // The last pass after the loop picks up what a task posted between the loop's last runPosted
    // and its own end.
    void raiseAndWait(const std::function<void()>& raise) {
        raise();
        while (services.bus.fileTasks().running() > 0) {
            services.runPosted();
            std::this_thread::yield();
        }
        services.runPosted();
    }

    StructureList structures;
    ListenerTestServices services{structures};
    std::unique_ptr<UIContext> ui;
};

} // namespace

// The cases run in order and build on each other: the third opens the file that the first has
// already opened, and the last needs a structure that an earlier case has loaded.
TEST_F(UiListeners, EveryOpenAndImportPathCountsItsJobOutAgain) {
    const std::weak_ptr<StructureFile> target = structures.addFile();
    struct Case {
        const char* name;
        std::function<void()> raise;
    };
    const Case cases[] = {
        {"open", [&] { services.bus.trigger(OpenFileEvent{kData + "water.xyz", 0}); }},
        {"open of a missing file", [&] { services.bus.trigger(OpenFileEvent{kData + "missing.xyz", 0}); }},
        {"open of an open file", [&] { services.bus.trigger(OpenFileEvent{kData + "water.xyz", 0}); }},
        {"import", [&] { services.bus.trigger(ImportStructureFileEvent{target, kData + "two-molecules.xyz", 0}); }},
        {"import of a missing file",
         [&] { services.bus.trigger(ImportStructureFileEvent{target, kData + "missing.xyz", 0}); }},
        {"import into no file", [&] { services.bus.trigger(ImportStructureFileEvent{{}, kData + "water.xyz", 0}); }},
        {"volumetric import without surfaces",
         [&] {
             // Looked up when the case runs, not when the table is built: at(0) throws on an empty
             // list.
             const std::weak_ptr<Structure> opened = structures.allStructures().at(0).structure;
             services.bus.trigger(ImportVolumetricDataEvent{opened, kData + "water.xyz", 0});
         }},
    };
    for (const Case& c : cases) {
        raiseAndWait(c.raise);
        // Both popups are checked after each case, so a job counted in on the wrong one shows up
        // as well.
        EXPECT_EQ(count(LayerTypeId::LoadingPopup), 0) << c.name;
        EXPECT_EQ(count(LayerTypeId::ImportingPopup), 0) << c.name;
    }
    // One file comes from addFile and one from the first open of water.xyz. The missing file, the
    // repeated open and the import into no file add none.
    EXPECT_EQ(structures.fileCount(), 2u) << "the opens and imports did run";
}

// The hook looks at the count from inside the question, where the job must already be counted in.
// It then answers false, and the refused job must still be counted out.
TEST_F(UiListeners, AJobIsCountedWhileItsLargeFileQuestionIsOpen) {
    QTemporaryDir dir;
    const std::string huge = dir.filePath("huge.xyz").toStdString();
    { std::ofstream(huge).put('3'); }
    // One byte over the limit is enough for the question to be asked.
    std::filesystem::resize_file(huge, kLargeFileLimit + 1); // sparse
    const std::weak_ptr<StructureFile> target = structures.addFile();
    // Opened only to provide a structure for the volumetric import to aim at.
    raiseAndWait([&] { services.bus.trigger(OpenFileEvent{kData + "water.xyz", 0}); });
    const std::weak_ptr<Structure> surfaceTarget = structures.allStructures().at(0).structure;
    struct Case {
        const char* name;
        std::int32_t popup;
        std::function<void()> raise;
    };
    const Case cases[] = {
        {"open", LayerTypeId::LoadingPopup, [&] { services.bus.trigger(OpenFileEvent{huge, 0}); }},
        {"import", LayerTypeId::ImportingPopup,
         [&] { services.bus.trigger(ImportStructureFileEvent{target, huge, 0}); }},
        {"volumetric import", LayerTypeId::ImportingPopup,
         [&] { services.bus.trigger(ImportVolumetricDataEvent{surfaceTarget, huge, 0}); }},
    };
    for (const Case& c : cases) {
        // Stays -1 if the question is never asked, which fails the check for 1 below.
        std::int32_t whileAsked = -1;
        files().largeFileQuestion = [&] {
            whileAsked = count(c.popup);
            return false;
        };
        raiseAndWait(c.raise);
        EXPECT_EQ(whileAsked, 1) << c.name;
        EXPECT_EQ(count(c.popup), 0) << c.name;
    }
}

// The store keeps the request without correcting it: an unknown theme name and a scale of -1 come
// back just as they were sent.
TEST_F(UiListeners, ThemeAndScaleChoicesAreStoredAsRequested) {
    services.bus.trigger(SetUiThemeEvent{"NoSuchTheme"});
    EXPECT_EQ(SettingsStore::instance().readString("Vexoral", "Style", ""), "NoSuchTheme");
    // Without a window only the setting changes; the stored value is the request.
    services.bus.trigger(SetUiScaleEvent{3.0f});
    EXPECT_DOUBLE_EQ(SettingsStore::instance().readDouble("Vexoral", "UIScale", 0.0), 3.0);
    services.bus.trigger(SetUiScaleEvent{-1.0f});
    EXPECT_DOUBLE_EQ(SettingsStore::instance().readDouble("Vexoral", "UIScale", 0.0), -1.0);
}

TEST_F(UiListeners, TheUiRebuildsLeaveAWorkingInterface) {
    ASSERT_TRUE(ui->initialize());
    services.bus.trigger(RecreateUiRendererEvent{});
    // The ImGui calls below work on the current context, so the test stops here if the rebuild
    // left none.
    ASSERT_NE(ui->imguiContext(), nullptr);
    services.bus.trigger(WaitForDeviceIdleEvent{});
    // Without an ini file name ImGui neither loads nor saves window positions. The display size is
    // set by hand because there is no window to supply one.
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::GetIO().DisplaySize = ImVec2(800, 600);
    ui->beginFrame();
    ui->renderOnThisThread();
    // Vertices in the draw data show that the frame really produced something after the renderer
    // was rebuilt.
    EXPECT_GT(ImGui::GetDrawData()->TotalVtxCount, 0);
    EXPECT_EQ(services.postedCount(), 0u) << "no failure box";
    ui->shutdown();
}
