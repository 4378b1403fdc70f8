/*
 * Checks which render lists the refresh events restart, in which order, and on which viewports.
 * Each viewport gets a RecordingRenderData that does no rendering and appends the id of a started
 * list to one of the fixture's vectors. A test case clears the vectors, raises one event and
 * compares them whole. The listeners find a viewport through the bindings held by the manager, so
 * the viewport without a binding must stay silent throughout.
 */
#include "ListenerTestServices.h"

#include "appcore/StructureList.h"
#include "environment/VulkanSettings.h"
#include "vulkan/Viewport.h"
#include "vulkan/ViewportManager.h"
#include "vulkan/ViewportRegistry.h"
#include "vulkan/VulkanContext.h"
#include "vulkan/VulkanInstanceSetup.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using Ids = std::vector<std::uint16_t>;

// Render data that only notes which lists were started.
class RecordingRenderData final : public ViewportRenderData {
public:
    // Writes into the vector it is given, so the test can read the record without reaching into
    // the viewport that owns this object.
    explicit RecordingRenderData(Ids& started) : started_(started) {}
    bool build() override { return true; }
    void uploadResults() override {}
    void waitIdle() override {}
    void release() override {}
    void setStructure(const std::weak_ptr<Structure>&) override {}
    // Ids are kept in call order and duplicates stay, so a list started twice or out of turn makes
    // the comparison fail.
    bool startJob(std::uint16_t listId) override {
        started_.push_back(listId);
        return true;
    }

private:
    Ids& started_;
};

// The ids stand in the order in which the lists must start, because whole vectors are compared.
const Ids kGroupA{0, 1, 8, 9};
const Ids kGroupB{16, 17};
const Ids kGroupC{24, 25, 32, 33};
const Ids kGroupD{40, 41};
// Groups A, B, C and D in that order, then eight more lists from 48 on that belong to none of the
// four groups.
const Ids kRefresh{0, 1, 8, 9, 16, 17, 24, 25, 32, 33, 40, 41, 48, 49, 56, 57, 80, 81, 88, 89};

// Joins the parts in the order given and removes nothing: A, B and D give 0, 1, 8, 9, 16, 17, 40,
// 41.
Ids concat(std::initializer_list<Ids> parts) {
    Ids all;
    for (const Ids& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Two structures of one file, each shown by a viewport of a context without a device, and
// a third viewport whose binding is gone.
class RenderDataListenersTest : public ::testing::Test {
protected:
    // Runs before the first fixture object is constructed. That matters because the Vulkan
    // instance and context are members, built ahead of SetUp, and need the application to be there
    // already.
    static void SetUpTestSuite() {
        ensureOffscreenApplication();
        static VulkanSettings settings;
    }
    void SetUp() override {
        file = structures.addFile();
        std::shared_ptr<StructureFile> f = file.lock();
        first = f->openStructures->create(0);
        second = f->openStructures->create(0);
        show(first, startedFirst, true);
        show(second, startedSecond, true);
        show(second, startedUnbound, false);
        // New viewports and bindings are only pending until they are merged. Both merges must come
        // before a test raises its event, or the listeners would have no viewport to restart.
        vulkan.viewports().mergePending();
        manager.mergePending();
        services.viewports = &manager;
        services.vulkan = &vulkan;
    }
    void TearDown() override {
        // The manager and the context are declared after services and are destroyed before it, so
        // the services let go of them here.
        services.viewports = nullptr;
        services.vulkan = nullptr;
    }

    // Makes one viewport that records into the given vector. A bound one is tied to its structure
    // and file through a ViewBinding handed over to the manager; an unbound one is only kept in a
    // member, so it exists but cannot be found through the manager.
    void show(const std::weak_ptr<Structure>& structure, Ids& started, bool bound) {
        std::shared_ptr<Viewport> viewport = vulkan.viewports().createViewport().lock();
        viewport->setRenderData(std::make_unique<RecordingRenderData>(started));
        if (!bound) {
            unbound = viewport;
            return;
        }
        auto binding = std::make_unique<ViewBinding>();
        binding->viewport = viewport;
        binding->structure = structure;
        binding->file = file;
        manager.addBinding(std::move(binding));
    }
    // Without this a case would also see the lists started by the cases before it.
    void clear() {
        startedFirst.clear();
        startedSecond.clear();
        startedUnbound.clear();
    }

    StructureList structures;
    ListenerTestServices services{structures};
    // The order of the next members is the order of construction: the context takes the instance
    // and the device, and the manager takes the context.
    VulkanInstanceSetup instance;
    PhysicalDeviceInfo device;
    VulkanContext vulkan{instance, device};
    ViewportManager manager{vulkan};
    std::weak_ptr<StructureFile> file;
    std::weak_ptr<Structure> first, second;
    std::shared_ptr<Viewport> unbound;
    Ids startedFirst, startedSecond, startedUnbound;
};

TEST_F(RenderDataListenersTest, StructureEventsRestartTheirGroupOnThatStructuresViewport) {
    EventBus& bus = services.bus;
    // Belongs to the same file as the shown structures but never went through show, so a refresh
    // for it must start nothing.
    const std::weak_ptr<Structure> viewless = file.lock()->openStructures->create(0);
    const struct {
        const char* name;
        std::function<void()> raise;
        // What the first viewport must record; the other two must record nothing in every case.
        Ids first;
    } cases[] = {
        {"refresh: every list but the grid boxes", [&] { bus.trigger(RefreshRenderDataEvent{{first}}); }, kRefresh},
        {"group A", [&] { bus.trigger(RefreshRenderGroupAEvent{{first}}); }, kGroupA},
        {"group B", [&] { bus.trigger(RefreshRenderGroupBEvent{{first}}); }, kGroupB},
        {"group C", [&] { bus.trigger(RefreshRenderGroupCEvent{{first}}); }, kGroupC},
        {"group D", [&] { bus.trigger(RefreshRenderGroupDEvent{{first}}); }, kGroupD},
        {"expired structure", [&] { bus.trigger(RefreshRenderGroupAEvent{{std::weak_ptr<Structure>()}}); }, {}},
        {"a structure without a viewport", [&] { bus.trigger(RefreshRenderDataEvent{{viewless}}); }, {}},
    };
    for (const auto& c : cases) {
        clear();
        c.raise();
        EXPECT_EQ(startedFirst, c.first) << c.name;
        EXPECT_TRUE(startedSecond.empty()) << c.name;
        EXPECT_TRUE(startedUnbound.empty()) << c.name;
    }
}

TEST_F(RenderDataListenersTest, CurrentFormsRestartTheCurrentStructuresViewport) {
    // The second structure is made the active one, so a listener that simply took the first
    // structure it found would fail.
    ASSERT_TRUE(structures.setActive(file, second));
    EventBus& bus = services.bus;
    const struct {
        const char* name;
        std::function<void()> raise;
        Ids second;
    } cases[] = {
        {"refresh", [&] { bus.trigger(RefreshCurrentRenderDataEvent{}); }, kRefresh},
        {"group A", [&] { bus.trigger(RefreshCurrentRenderGroupAEvent{}); }, kGroupA},
        {"group B", [&] { bus.trigger(RefreshCurrentRenderGroupBEvent{}); }, kGroupB},
        {"group C", [&] { bus.trigger(RefreshCurrentRenderGroupCEvent{}); }, kGroupC},
        {"group D", [&] { bus.trigger(RefreshCurrentRenderGroupDEvent{}); }, kGroupD},
    };
    for (const auto& c : cases) {
        clear();
        c.raise();
        EXPECT_EQ(startedSecond, c.second) << c.name;
        EXPECT_TRUE(startedFirst.empty()) << c.name;
        EXPECT_TRUE(startedUnbound.empty()) << c.name;
    }
}

// These events name no structure and reach each viewport that has a binding. The combined event
// leaves out group C, so both bound viewports record 4 + 2 + 2 = 8 ids.
TEST_F(RenderDataListenersTest, ViewportWideEventsRestartEveryBoundViewport) {
    EventBus& bus = services.bus;
    const struct {
        const char* name;
        std::function<void()> raise;
        Ids each;
    } cases[] = {
        {"group A", [&] { bus.trigger(RefreshViewportsRenderGroupAEvent{}); }, kGroupA},
        {"group B", [&] { bus.trigger(RefreshViewportsRenderGroupBEvent{}); }, kGroupB},
        {"group C", [&] { bus.trigger(RefreshViewportsRenderGroupCEvent{}); }, kGroupC},
        {"group D", [&] { bus.trigger(RefreshViewportsRenderGroupDEvent{}); }, kGroupD},
        {"all: A, then B, then D", [&] { bus.trigger(RefreshAllViewportsRenderDataEvent{}); },
         concat({kGroupA, kGroupB, kGroupD})},
    };
    for (const auto& c : cases) {
        clear();
        c.raise();
        EXPECT_EQ(startedFirst, c.each) << c.name;
        EXPECT_EQ(startedSecond, c.each) << c.name;
        EXPECT_TRUE(startedUnbound.empty()) << c.name << ": a viewport without a binding";
    }
}

} // namespace
