/*
 * Checks that a reset request on the bus becomes a question layer in the UI context's stack.
 * Raising the event only adds a pending layer; mergePending, called here in place of a frame,
 * moves it into the stack, where questions() finds it. The tests therefore compare pending counts
 * before the merge and look at the layers themselves after it.
 */
#include "ListenerTestServices.h"

#include "appcore/StructureList.h"
#include "environment/DefaultViewSettings.h"
#include "environment/SettingsStore.h"
#include "environment/VulkanSettings.h"
#include "scene/Structure.h"
#include "ui/dialogs/ResetStructurePopup.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/PersistentLayers.h"
#include "ui/shell/UiContext.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class ResetStructurePopupListener : public ::testing::Test {
protected:
    void SetUp() override {
        // Defined once for the process, as the store keeps its variables from one test to the
        // next.
        if (!SettingsStore::instance().isDefined("Default.View.BackgroundFirstColor")) defineDefaultViewCVars();
        static VulkanSettings vulkanSettings; // the CVars the UI context reads
        SettingsStore::instance().setCVar("Vulkan.EnableThreadedCommandBufferRecording", CVarValue::boolean(false));
        ui = std::make_unique<UIContext>(&services, nullptr);
        services.ui = ui.get();
        // The fixture holds the file and both structures by shared pointers, so the lock() on a
        // question's structure can be compared with them later.
        file = structures.addFile().lock();
        first = file->openStructures->create(kNoDefaultView | kNoDefaultLights).lock();
        second = file->openStructures->create(kNoDefaultView | kNoDefaultLights).lock();
    }
    // The context is destroyed before services, so the pointer to it is cleared first.
    void TearDown() override { services.ui = nullptr; }

    // Picks the layers by their class and not by typeId, which leaves typeId free to be checked as
    // a result. They come in stack order.
    std::vector<std::shared_ptr<ImGuiLayerResetStructure>> questions() const {
        std::vector<std::shared_ptr<ImGuiLayerResetStructure>> found;
        for (const std::shared_ptr<ImGuiLayer>& layer : ui->layerStack().layers())
            if (auto question = std::dynamic_pointer_cast<ImGuiLayerResetStructure>(layer)) found.push_back(question);
        return found;
    }

    StructureList structures;
    ListenerTestServices services{structures};
    std::unique_ptr<UIContext> ui;
    std::shared_ptr<StructureFile> file;
    std::shared_ptr<Structure> first;
    std::shared_ptr<Structure> second;
};

} // namespace

TEST_F(ResetStructurePopupListener, EveryRequestQueuesItsOwnQuestionForTheEventsStructure) {
    LayerStack& stack = ui->layerStack();
    // Building the context may already have left layers pending, so the test counts from this
    // number.
    const std::size_t pendingBefore = stack.pendingCount();
    services.bus.trigger(ShowResetStructurePopupEvent{{first}});
    services.bus.trigger(ShowResetStructurePopupEvent{{second}});
    // Nothing joins the stack before the next frame.
    EXPECT_EQ(stack.pendingCount(), pendingBefore + 2);
    EXPECT_TRUE(questions().empty());
    stack.mergePending();
    const auto found = questions();
    // Stops the test on a wrong count, because the first two entries are indexed below.
    ASSERT_EQ(found.size(), 2u);
    for (const auto& question : found) {
        EXPECT_EQ(question->typeId, 51);
        EXPECT_EQ(question->drawOrderKey, 101u);
        EXPECT_TRUE(question->enabled);
        EXPECT_TRUE(question->visible);
        EXPECT_FALSE(question->closed);
        // Still set, because the layer was merged but no frame has been drawn since.
        EXPECT_TRUE(question->firstFrame);
        EXPECT_EQ(question->stack, &stack);
    }
    EXPECT_EQ(found[0]->structure.lock(), first);
    EXPECT_EQ(found[1]->structure.lock(), second);
    // With two layers of the same type in the stack, the search gives the one that was requested
    // first.
    EXPECT_EQ(stack.findByType(LayerTypeId::ResetStructure), found[0]);
}

TEST_F(ResetStructurePopupListener, WithoutAUserInterfaceNothingIsCreated) {
    // Only the services lose the pointer. The context itself lives on in the fixture, so its stack
    // can still be inspected for a layer that should not be there.
    services.ui = nullptr;
    const std::size_t pendingBefore = ui->layerStack().pendingCount();
    services.bus.trigger(ShowResetStructurePopupEvent{{first}});
    EXPECT_EQ(ui->layerStack().pendingCount(), pendingBefore);
}
