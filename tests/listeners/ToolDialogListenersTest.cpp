/*
 * Tests the listeners behind the paste dialog and the charge calculation against a real UIContext
 * that is never drawn. The fixture defines the settings the context reads, then builds it and
 * hands it to the listeners through services.ui. Two delays matter: a new dialog waits in the
 * layer stack until mergePending, and the results of a calculation wait until runPosted.
 */
#include "ListenerTestServices.h"

#include "appcore/StructureList.h"
#include "environment/DefaultViewSettings.h"
#include "environment/SettingsStore.h"
#include "environment/VulkanSettings.h"
#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/components/AtomComponents.h"
#include "ui/dialogs/PasteObjectsDialog.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/PersistentLayers.h"
#include "ui/shell/ProgressPopups.h"
#include "ui/shell/UiContext.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct Messages {
    // Connected to the bus by address, so the object must stay in place until TearDown disconnects
    // it.
    void message(ShowViewportMessageEvent& event) { seen.push_back(event.message); }
    std::vector<std::string> seen;
};

class ToolDialogListeners : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings store lasts for the whole process and another suite may have defined these
        // values already, so they are defined only if missing.
        if (!SettingsStore::instance().isDefined("Default.View.BackgroundFirstColor")) defineDefaultViewCVars();
        static VulkanSettings vulkanSettings; // the CVars the UI context reads
        SettingsStore::instance().setCVar("Vulkan.EnableThreadedCommandBufferRecording", CVarValue::boolean(false));
        // Comes after the settings, because the context reads them while it is being set up.
        ui = std::make_unique<UIContext>(&services, nullptr);
        services.ui = ui.get();
        services.bus.sink<ShowViewportMessageEvent>().connect<&Messages::message>(messages);
        file = structures.addFile().lock();
        first = file->openStructures->create(kNoDefaultView | kNoDefaultLights).lock();
        second = file->openStructures->create(kNoDefaultView | kNoDefaultLights).lock();
    }
    void TearDown() override {
        services.bus.sink<ShowViewportMessageEvent>().disconnect<&Messages::message>(messages);
        // The context is destroyed before the services, as it is declared after them, so the
        // pointer to it must not remain.
        services.ui = nullptr;
    }

    std::vector<std::shared_ptr<ImGuiLayerPaste>> pasteDialogs() const {
        std::vector<std::shared_ptr<ImGuiLayerPaste>> found;
        for (const std::shared_ptr<ImGuiLayer>& layer : ui->layerStack().layers())
            if (auto dialog = std::dynamic_pointer_cast<ImGuiLayerPaste>(layer)) found.push_back(dialog);
        return found;
    }
    ImGuiLayerProgressPopup& calculating() {
        // Relies on the popup being in the stack already. A layer of another type would make the
        // reference cast throw std::bad_cast.
        return dynamic_cast<ImGuiLayerProgressPopup&>(*ui->layerStack().findByType(LayerTypeId::CalculatingPopup));
    }

    StructureList structures;
    ListenerTestServices services{structures};
    std::unique_ptr<UIContext> ui;
    Messages messages;
    std::shared_ptr<StructureFile> file;
    std::shared_ptr<Structure> first;
    std::shared_ptr<Structure> second;
};

} // namespace

// One window per dialog id: a second request goes to the open dialog, for its own structure.
TEST_F(ToolDialogListeners, APasteSpecialRequestOpensTheDialogForTheEventsStructure) {
    services.bus.trigger(ShowPasteSpecialPopupEvent{{first}});
    EXPECT_TRUE(pasteDialogs().empty()) << "nothing joins the stack before the next frame";
    // The first dialog is still pending here, so the request must find it there too. It is then
    // pointed at second instead of a second dialog being added.
    services.bus.trigger(ShowPasteSpecialPopupEvent{{second}});
    ui->layerStack().mergePending();
    const auto found = pasteDialogs();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->structure.lock(), second);
    // ImGui takes the window's identity from the part starting at ###, so the visible title can
    // change without making it another window.
    EXPECT_EQ(found[0]->windowName(), "Paste Objects###Paste");
    EXPECT_EQ(found[0]->typeId, LayerTypeId::Paste);
}

// The calculation runs on a worker; until its follow-ups are back on the GUI thread the
// busy popup counts it, and nothing of it has been announced.
TEST_F(ToolDialogListeners, ACalculationRunsOffTheGuiThreadUnderTheBusyPopup) {
    // Places three atoms at x = 0, 0.96 and 1.92; the comparison adds 0.3 in y for the last one
    // alone.
    for (int i = 0; i < 3; ++i) first->atomManager.create(i == 0 ? 8 : 1, {0.96 * i, 0.3 * (i == 2), 0}, "A");
    updateStructure(*first);
    services.bus.trigger(CalculateChargesEvent{{first}, 0, 0.0f, 0, 0, 1});
    while (services.bus.fileTasks().running() > 0) std::this_thread::yield();
    // The worker has finished, yet the popup still counts the calculation, because its end is one
    // of the posted follow-ups.
    EXPECT_EQ(calculating().activeCount(), 1);
    EXPECT_TRUE(messages.seen.empty()) << "follow-ups wait for the GUI thread";
    // Read after the worker has ended and before runPosted, so the increase checked below can come
    // only from the follow-ups.
    const std::int32_t pushesBefore = first->undoHistory.pushesSoFar();
    services.runPosted();
    EXPECT_EQ(calculating().activeCount(), 0);
    EXPECT_EQ(messages.seen, (std::vector<std::string>{"Charges have been calculated for 3 atoms."}));
    std::size_t charged = 0;
    for (const std::uint32_t atom : first->entityLists.copy(&EntityListCache::atoms))
        charged += first->registry.contains<Scene::TotalChargeComponent>(toEntity(atom));
    // Each atom adds 1 if it has the component. This checks that charges were stored, not their
    // values.
    EXPECT_EQ(charged, 3u);
    EXPECT_EQ(first->undoHistory.pushesSoFar(), pushesBefore + 1) << "the snapshot came with the posted follow-ups";
}
