#include "VulkanTestEnvironment.h"

#include "scene/Structure.h"
#include "vulkan/FrameHooks.h"
#include "vulkan/GpuBuffer.h"
#include "vulkan/GpuImage.h"
#include "vulkan/LogicalDevice.h"
#include "vulkan/Viewport.h"
#include "vulkan/ViewportManager.h"
#include "vulkan/ViewportRegistry.h"
#include "vulkan/renderdata/ViewportRenderDataImpl.h"
#include "environment/RendererSettings.h"

#include <QVulkanFunctions>

#include <cstring>
#include <new>

namespace {

// UI windows belong to a higher layer; these tests only need objects whose lifetime they
// control, so they hand out shared pointers that point at ints.
template <typename T> std::shared_ptr<T> standIn() {
    // The aliasing constructor shares ownership of the int but stores a pointer of type T. Each
    // call gives a distinct address while its owner lives, and weak pointers to it expire when the
    // last copy is reset. Nothing may dereference the result as a T, since no such object was ever
    // built there.
    auto owner = std::make_shared<int>(0);
    return std::shared_ptr<T>(owner, reinterpret_cast<T*>(owner.get()));
}

// A new viewport starts its render lists, whose jobs read the structure: a real, empty one.
std::shared_ptr<Structure> emptyStructure() {
    // Each structure is given this object's address, so it has to outlive them all; a local would
    // leave them with a dangling pointer once the function returned.
    static StructureCallbacks callbacks;
    return std::make_shared<Structure>(&callbacks, kNoDefaultView | kNoDefaultLights);
}

} // namespace

class ViewportManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        device = makeOffscreenDevice();
        VX_REQUIRE_DEVICE(device);
        // Views created without a window size take this extent, so the tests expect images 400
        // wide until one of them changes it.
        device.context->updateRenderExtent(400, 300);
        manager = std::make_unique<ViewportManager>(*device.context);
        // The manager gets only a weak pointer while the strong one stays in windows. That is what
        // lets windows[i].reset() look to the manager like a window that has been closed.
        manager->createWindow = [this](ViewBinding&) {
            windows.push_back(standIn<ImGuiLayer>());
            return std::weak_ptr<ImGuiLayer>(windows.back());
        };
        manager->closeWindow = [this](ImGuiLayer& window) { closed.push_back(&window); };
        // A fixed answer that a test can recognise: a binding created with kNoCamera is expected
        // to end up with camera 7.
        manager->activeCamera = [](Structure&) { return 7u; };
    }
    void TearDown() override {
        // The manager was built on a reference to the context, so it goes first, while the context
        // is still whole. The context is tested for null because SetUp can stop before there is
        // one.
        manager.reset();
        if (device.context) device.context->viewports().releaseAll();
    }
    ViewportRegistry& registry() { return device.context->viewports(); }

    // Declared first and therefore destroyed last, after the manager and the windows below it.
    TestDevice device;
    std::unique_ptr<ViewportManager> manager;
    // In creation order, so windows[1] belongs to the second viewport a test creates.
    std::vector<std::shared_ptr<ImGuiLayer>> windows;
    std::vector<ImGuiLayer*> closed;
};

// Follows two views through both updates. Creation alone fills in the binding's camera and window
// index, while the live list, the ids and the lookups are checked after the updates have run.
TEST_F(ViewportManagerTest, NewViewportsBecomeLiveInOrderWithConsecutiveIds) {
    auto first = emptyStructure();
    auto second = emptyStructure();
    const std::weak_ptr<ViewBinding> a = manager->createViewport({}, first, ViewBinding::kNoCamera);
    const std::weak_ptr<ViewBinding> b = manager->createViewport({}, second, ViewBinding::kNoCamera);
    EXPECT_TRUE(manager->findByStructure(first).expired()) << "not visible before the update";
    EXPECT_EQ(a.lock()->camera, 7u) << "the structure's active camera";
    EXPECT_EQ(a.lock()->windowIndex, 0u);
    EXPECT_EQ(b.lock()->windowIndex, 1u);

    std::vector<std::weak_ptr<Structure>> refreshed;
    // Set before the update, because making a view live is what calls it; the list then also shows
    // the order in which the views were made.
    registry().refreshRenderData = [&](const std::weak_ptr<Structure>& s) { refreshed.push_back(s); };
    resetValidationMessages();
    registry().update();
    ASSERT_EQ(registry().live.size(), 2u);
    EXPECT_EQ(registry().live[0]->id, 1);
    EXPECT_EQ(registry().live[1]->id, 2);
    ASSERT_EQ(refreshed.size(), 2u);
    EXPECT_EQ(refreshed[0].lock(), first);

    const Viewport& view = *registry().live[0];
    EXPECT_EQ(view.extent.width, 400u) << "without a window size it renders at the present extent";
    EXPECT_EQ(view.committedExtent.width, 400u);
    // The view holds its images weakly, so the lock is kept in a local for as long as the image is
    // examined.
    std::shared_ptr<GpuImage> colour = view.colourImage.lock();
    ASSERT_TRUE(colour);
    EXPECT_NE(colour->image, VK_NULL_HANDLE);
    EXPECT_EQ(view.previewImage.lock()->imageInfo.extent.width, Viewport::kPreviewSize);
    // Two views with a colour and a preview image each: 2 x 2 = 4.
    EXPECT_EQ(device.context->images().size(), 4u);
    EXPECT_EQ(view.viewState.getInt(20), -1);
    EXPECT_EQ(view.viewState.words[13], 1u);

    manager->update();
    // The same bindings are reached by structure, by viewport and by window. A null window must
    // match nothing rather than some binding without a window.
    EXPECT_EQ(manager->findByStructure(second).lock(), b.lock());
    EXPECT_EQ(manager->findByViewport(registry().live[0].get()).lock(), a.lock());
    EXPECT_EQ(manager->findByLayer(windows[1].get()).lock(), b.lock());
    EXPECT_TRUE(manager->findByLayer(nullptr).expired());
    // The message is evaluated only when the check fails, so front() is reached only with at least
    // one error in the list.
    EXPECT_TRUE(validationErrors().empty()) << validationErrors().front();
}

// A window's expiry is noticed in manager->update(), not at the moment it happens, and that one
// call removes the view from both the manager and the registry.
TEST_F(ViewportManagerTest, ClosedWindowsTakeTheirViewportsAndBindingsWithThem) {
    auto kept = emptyStructure();
    auto closing = emptyStructure();
    manager->createViewport({}, kept, ViewBinding::kNoCamera);
    manager->createViewport({}, closing, ViewBinding::kNoCamera);
    registry().update();
    manager->update();
    ASSERT_EQ(manager->live.size(), 2u);

    windows[1].reset(); // the layer stack dropped the window
    manager->update();
    ASSERT_EQ(registry().live.size(), 1u);
    EXPECT_EQ(registry().live[0]->id, 1);
    EXPECT_EQ(manager->live.size(), 1u);
    EXPECT_EQ(device.context->images().size(), 2u) << "the dropped viewport's images went";

    // A binding whose window was never created counts as closed.
    manager->createWindow = nullptr;
    // The registry does not look at windows: its update makes this view live, taking the count
    // from 1 to 2. The manager's update then finds no window behind the binding and takes the
    // count back to 1.
    manager->createViewport({}, emptyStructure(), ViewBinding::kNoCamera);
    registry().update();
    EXPECT_EQ(registry().live.size(), 2u);
    manager->update();
    EXPECT_EQ(registry().live.size(), 1u);
    EXPECT_EQ(manager->live.size(), 1u);
}

// Unlike a window that expires, a closed structure leaves both live lists within the call itself,
// with no update afterwards, and the manager asks for its window to be closed exactly once.
TEST_F(ViewportManagerTest, ClosingAStructureReleasesItsBindingAtOnce) {
    auto structure = emptyStructure();
    manager->createViewport({}, structure, ViewBinding::kNoCamera);
    registry().update();
    manager->update();
    manager->closeStructure(structure);
    EXPECT_TRUE(manager->live.empty());
    EXPECT_TRUE(registry().live.empty());
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0], windows[0].get());

    std::weak_ptr<Structure> expired;
    {
        // The inner scope ends the structure's life and leaves a weak pointer that can no longer
        // be locked. Looking it up must give an empty result.
        auto gone = emptyStructure();
        expired = gone;
    }
    EXPECT_TRUE(manager->findByStructure(expired).expired());
}

// No update runs here: the answer comes from activeBinding and from whether its window is still
// alive. Resetting the window is enough to turn it off, though activeBinding itself is left set.
TEST_F(ViewportManagerTest, ActiveWindowFollowsTheActiveBinding) {
    const std::weak_ptr<ViewBinding> binding = manager->createViewport({}, emptyStructure(), ViewBinding::kNoCamera);
    EXPECT_FALSE(manager->hasActiveWindow());
    manager->activeBinding = binding;
    EXPECT_TRUE(manager->hasActiveWindow());
    EXPECT_EQ(manager->activeWindow().lock(), windows[0]);
    windows[0].reset();
    EXPECT_FALSE(manager->hasActiveWindow());
}

TEST_F(ViewportManagerTest, ReleasedViewportsAreRebuiltAfterADeviceRecreation) {
    manager->createViewport({}, emptyStructure(), ViewBinding::kNoCamera);
    registry().update();
    // This reference is used after releaseAll(), so the test relies on the registry keeping the
    // viewport object and giving up only its device resources.
    Viewport& view = *registry().live[0];
    EXPECT_TRUE(view.resizeTargets());
    registry().releaseAll();
    EXPECT_TRUE(view.colourImage.expired());
    EXPECT_TRUE(view.resizeTargets()) << "nothing to resize after a release";
    // Makes the images again for the views that are still registered, without creating new
    // viewports or bindings.
    EXPECT_TRUE(registry().initializeAll());
    ASSERT_FALSE(view.colourImage.expired());
    EXPECT_NE(view.colourImage.lock()->image, VK_NULL_HANDLE);
}

// The interface samples a viewport's colour image through a texture id made for its view;
// an image remade at a new render size must not leave the old id behind.
TEST_F(ViewportManagerTest, ARemadeColourImageDropsItsInterfaceTextureId) {
    // Does nothing except record the ids handed to removeTexture(), so the test can tell that the
    // old id was given back once and no other with it.
    struct RecordingUi final : UserInterfaceHooks {
        std::vector<void*> removed;
        bool initialize() override { return true; }
        void shutdown() override {}
        void beginFrame() override {}
        void renderOnThisThread() override {}
        void startRenderWorker() override {}
        void waitForRenderWorker() override {}
        void stopRenderWorker() override {}
        void recordDrawData(VkCommandBuffer, const InterfaceTarget&) override {}
        void createViewportTextureIds() override {}
        void removeTexture(void* textureId) override { removed.push_back(textureId); }
    } ui;
    device.context->setUserInterface(&ui);
    manager->createViewport({}, emptyStructure(), ViewBinding::kNoCamera);
    registry().update();
    Viewport& view = *registry().live[0];
    // Any non-null value would do: the id is only stored and compared, never followed as a
    // pointer.
    void* const oldId = reinterpret_cast<void*>(std::uintptr_t{0x40});
    view.colourTextureId = oldId;
    EXPECT_TRUE(view.resizeTargets()) << "same size: nothing remade";
    EXPECT_EQ(view.colourTextureId, oldId);
    // The view has no window size of its own, so the new render extent is what makes the next
    // resizeTargets() remake its images.
    device.context->updateRenderExtent(640, 480);
    EXPECT_TRUE(view.resizeTargets());
    EXPECT_EQ(view.colourTextureId, nullptr);
    EXPECT_EQ(ui.removed, std::vector<void*>{oldId});
    registry().releaseAll();
    // The context holds a plain pointer to a local object, so it must be cleared before ui leaves
    // scope. TearDown releases the viewports again and would otherwise reach a dead object.
    device.context->setUserInterface(nullptr);
}

// Until a scene renderer draws, a new view shows its structure's background: the colour
// image is cleared once and left ready to be sampled.
TEST_F(ViewportManagerTest, ANewViewportIsClearedToTheStructuresBackgroundAndReadyToSample) {
    StructureCallbacksHolder holder;
    std::shared_ptr<Structure> structure = createStructure(holder, "Background", kNoDefaultView | kNoDefaultLights);
    ASSERT_TRUE(structure);
    std::vector<std::shared_ptr<Structure>> asked;
    registry().backgroundColor = [&](const std::weak_ptr<Structure>& shown) {
        asked.push_back(shown.lock());
        // Three different colour values reveal swapped channels, and an alpha other than 1 shows
        // whether it is carried into the image: 0.5 would read back as about 128, not 255.
        return std::array<float, 4>{0.2f, 0.4f, 0.6f, 0.5f};
    };
    resetValidationMessages();
    manager->createViewport({}, structure, ViewBinding::kNoCamera);
    registry().update();
    ASSERT_EQ(registry().live.size(), 1u);
    EXPECT_EQ(asked, std::vector<std::shared_ptr<Structure>>{structure}) << "asked once, for the view's structure";
    std::shared_ptr<GpuImage> colour = registry().live[0]->colourImage.lock();
    ASSERT_TRUE(colour && colour->image);

    const std::uint32_t width = colour->imageInfo.extent.width;
    const std::uint32_t height = colour->imageInfo.extent.height;
    // From the layout the clear left it in: sampling is valid without another transition.
    const std::vector<std::uint8_t> pixels =
        readBackImage(*device.context, colour->image, width, height, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                      VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
    ASSERT_EQ(pixels.size(), std::size_t(width) * height * 4);

    // Byte offsets of the first and the last pixel, at four bytes each. For 400 by 300 these are 0
    // and (120000 - 1) * 4 = 479996, so a clear that covered only part of the image would show at
    // the far end.
    const std::size_t corners[] = {0, (std::size_t(width) * height - 1) * 4};
    for (std::size_t at : corners) {
        // 0.2, 0.4 and 0.6 times 255 give 51, 102 and 153, with red first in memory. The tolerance
        // of 1 allows for rounding to eight bits.
        EXPECT_NEAR(pixels[at + 0], 51, 1);
        EXPECT_NEAR(pixels[at + 1], 102, 1);
        EXPECT_NEAR(pixels[at + 2], 153, 1);
        EXPECT_EQ(pixels[at + 3], 255) << "shown opaque";
    }
    EXPECT_TRUE(validationErrors().empty()) << (validationErrors().empty() ? "" : validationErrors().front());
}

// The views of a file's structures wait for their windows: a deferred viewport holds no
// device resources and is not live until it is asked for, then it is made like any other.
TEST_F(ViewportManagerTest, ADeferredViewportIsMadeOnlyOnceItsWindowAsks) {
    auto shown = emptyStructure();
    auto waiting = emptyStructure();
    manager->createViewport({}, shown, ViewBinding::kNoCamera);
    const std::shared_ptr<ViewBinding> binding =
        manager->createViewport({}, waiting, ViewBinding::kNoCamera, ViewResources::Deferred).lock();
    ASSERT_TRUE(binding);
    std::vector<std::weak_ptr<Structure>> refreshed;
    registry().refreshRenderData = [&](const std::weak_ptr<Structure>& s) { refreshed.push_back(s); };
    resetValidationMessages();
    // Several rounds, so that a view which merely became live a frame late would be caught too.
    for (int frame = 0; frame < 3; ++frame) {
        registry().update();
        manager->update();
    }
    ASSERT_EQ(registry().live.size(), 1u);
    EXPECT_EQ(registry().live[0]->structure().lock(), shown);
    EXPECT_EQ(device.context->images().size(), 2u) << "only the shown view's colour and preview images";
    const std::shared_ptr<Viewport> deferred = binding->viewport.lock();
    ASSERT_TRUE(deferred) << "the binding keeps its viewport while it waits";
    EXPECT_EQ(deferred->resourceState(), ViewResources::Deferred);
    EXPECT_TRUE(deferred->colourImage.expired());
    EXPECT_EQ(manager->findByStructure(waiting).lock(), binding) << "the binding and its window exist at once";
    // Only the shown view has asked for its render data; the waiting one must not start any work
    // for its structure yet.
    ASSERT_EQ(refreshed.size(), 1u);

    // The images are expected after the registry update that follows the request. The view then
    // joins the end of the live list, and the image count goes from 2 to 4.
    deferred->requestResources();
    registry().update();
    ASSERT_EQ(registry().live.size(), 2u);
    EXPECT_EQ(registry().live[1], deferred);
    EXPECT_EQ(deferred->resourceState(), ViewResources::Made);
    EXPECT_EQ(device.context->images().size(), 4u);
    ASSERT_EQ(refreshed.size(), 2u);
    EXPECT_EQ(refreshed[1].lock(), waiting);
    EXPECT_TRUE(validationErrors().empty()) << validationErrors().front();
}

// A deferred view is held in the registry's pending list instead of the live one, so both ways of
// closing must clear that list as well.
TEST_F(ViewportManagerTest, AViewNeverShownGoesWithItsWindowOrItsStructure) {
    auto closedByWindow = emptyStructure();
    auto closedStructure = emptyStructure();
    manager->createViewport({}, closedByWindow, ViewBinding::kNoCamera, ViewResources::Deferred);
    manager->createViewport({}, closedStructure, ViewBinding::kNoCamera, ViewResources::Deferred);
    registry().update();
    manager->update();
    ASSERT_EQ(registry().pending.size(), 2u);

    windows[0].reset();
    // The expired window is noticed in this update, as for a live view, whereas closeStructure()
    // below needs none.
    manager->update();
    EXPECT_EQ(registry().pending.size(), 1u) << "the closed window's viewport left the registry";
    EXPECT_TRUE(manager->findByStructure(closedByWindow).expired());

    manager->closeStructure(closedStructure);
    EXPECT_TRUE(registry().pending.empty());
    EXPECT_TRUE(manager->live.empty());
    EXPECT_TRUE(registry().live.empty());
}

// A view whose render data or images cannot be made (device memory exhausted: the allocation
// reports it or throws) gives back what it got and leaves the other views as they were; the
// failure is raised once, and the view is made when it is asked for again with memory to spare.
TEST_F(ViewportManagerTest, AViewThatCannotBeMadeGivesBackWhatItGotAndKeepsTheOthers) {
    // Stands in for render data that cannot be built, in either of two ways: build() returns false
    // or throws std::bad_alloc. The exception must not escape registry().update(), and both ways
    // must leave the view in the same Failed state. The counter shows how often a build was tried.
    struct FailingRenderData final : ViewportRenderData {
        bool throws = false;
        int builds = 0;
        bool build() override {
            ++builds;
            if (throws) throw std::bad_alloc();
            return false;
        }
        void uploadResults() override {}
        void waitIdle() override {}
        void release() override {}
        void setStructure(const std::weak_ptr<Structure>&) override {}
        bool startJob(std::uint16_t) override { return false; }
    };
    for (const bool throws : {false, true}) {
        SCOPED_TRACE(throws ? "the allocation throws" : "the allocation reports failure");
        auto kept = emptyStructure();
        auto failing = emptyStructure();
        manager->createViewport({}, kept, ViewBinding::kNoCamera);
        registry().update();
        // Both counts are taken while only the kept view exists, so each later check measures what
        // the failing view added or left behind.
        const std::size_t imagesBefore = device.context->images().size();
        const std::size_t liveBefore = registry().live.size();

        const std::shared_ptr<ViewBinding> binding = manager->createViewport({}, failing, ViewBinding::kNoCamera).lock();
        const std::shared_ptr<Viewport> viewport = binding->viewport.lock();
        auto data = std::make_unique<FailingRenderData>();
        data->throws = throws;
        // The viewport takes ownership in the next line, so this pointer is good only until
        // setRenderData() is called again; the build count has to be read before that.
        FailingRenderData* fake = data.get();
        // Must come before the registry's update, which is where build() runs.
        viewport->setRenderData(std::move(data));
        std::vector<std::shared_ptr<Structure>> failed;
        registry().viewportFailed = [&](const std::weak_ptr<Structure>& s) { failed.push_back(s.lock()); };
        registry().update();
        EXPECT_EQ(viewport->resourceState(), ViewResources::Failed);
        EXPECT_EQ(registry().live.size(), liveBefore) << "the failed view is not drawn from";
        EXPECT_EQ(device.context->images().size(), imagesBefore) << "its images were given back";
        EXPECT_EQ(failed, std::vector<std::shared_ptr<Structure>>{failing});

        registry().update();
        // A request without an argument leaves a failed view as it is, so a view that cannot be
        // made does not try again and report its failure every frame.
        viewport->requestResources();
        registry().update();
        EXPECT_EQ(fake->builds, 1) << "neither the next frame nor a plain request tries again";
        EXPECT_EQ(failed.size(), 1u);

        viewport->setRenderData(std::make_unique<ViewportRenderDataImpl>(*viewport, RendererSettings::instance()));
        // Passing true is what lets a failed view be tried again. With real render data in place
        // it is now made, adding one live view and its two images.
        viewport->requestResources(true);
        registry().update();
        EXPECT_EQ(viewport->resourceState(), ViewResources::Made);
        EXPECT_EQ(registry().live.size(), liveBefore + 1);
        EXPECT_EQ(device.context->images().size(), imagesBefore + 2);

        // Brings the bindings up to date and then closes both structures, so the second pass
        // starts without the views of the first.
        manager->update();
        manager->closeStructure(kept);
        manager->closeStructure(failing);
        // The hook refers to failed, which ends with this pass of the loop, so it must not stay
        // behind in the registry.
        registry().viewportFailed = nullptr;
    }
}

// A view's image takes the window's channel order only where the device can do with it all
// that the view's image needs (the final pass's write without a format, the interface's
// filtered draw, the clear to the background, the copy out); else it stays RGBA.
TEST(ViewImageFormat, TheWindowsChannelOrderOnlyWhereTheDeviceCanWriteSampleAndCopyIt) {
    // The full set a BGRA image is given in these cases; the rows named "no ..." each take a
    // single flag out of it and expect the fallback.
    constexpr VkFormatFeatureFlags2 kAll =
        VK_FORMAT_FEATURE_2_STORAGE_IMAGE_BIT | VK_FORMAT_FEATURE_2_STORAGE_WRITE_WITHOUT_FORMAT_BIT |
        VK_FORMAT_FEATURE_2_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_2_SAMPLED_IMAGE_FILTER_LINEAR_BIT |
        VK_FORMAT_FEATURE_2_COLOR_ATTACHMENT_BIT | VK_FORMAT_FEATURE_2_TRANSFER_SRC_BIT;
    struct Case {
        const char* name;
        VkFormat window;
        VkFormatFeatureFlags2 features;
        // Kept apart from the format's flags: this says whether the device lets shaders write
        // storage images without naming a format at all, while the flag says it for one format.
        // Either one missing is enough to fall back to RGBA.
        bool writesWithoutFormat;
        VkFormat expected;
    };
    constexpr VkFormat kBgra = VK_FORMAT_B8G8R8A8_UNORM, kRgba = VK_FORMAT_R8G8B8A8_UNORM;
    // Only the plain UNORM format counts as the window's order. The sRGB variant has the same
    // channel order yet still gives RGBA, as does an undefined format when there is no window.
    const Case cases[] = {
        {"a BGRA window with every feature", kBgra, kAll | VK_FORMAT_FEATURE_2_BLIT_SRC_BIT, true, kBgra},
        {"an RGBA window", kRgba, kAll, true, kRgba},
        {"an sRGB window", VK_FORMAT_B8G8R8A8_SRGB, kAll, true, kRgba},
        {"no window", VK_FORMAT_UNDEFINED, kAll, true, kRgba},
        {"programs must name formats", kBgra, kAll, false, kRgba},
        {"no storage", kBgra, kAll & ~VK_FORMAT_FEATURE_2_STORAGE_IMAGE_BIT, true, kRgba},
        {"no write without a format", kBgra, kAll & ~VK_FORMAT_FEATURE_2_STORAGE_WRITE_WITHOUT_FORMAT_BIT, true, kRgba},
        {"no sampling", kBgra, kAll & ~VK_FORMAT_FEATURE_2_SAMPLED_IMAGE_BIT, true, kRgba},
        {"no linear filter", kBgra, kAll & ~VK_FORMAT_FEATURE_2_SAMPLED_IMAGE_FILTER_LINEAR_BIT, true, kRgba},
        {"no attachment clear", kBgra, kAll & ~VK_FORMAT_FEATURE_2_COLOR_ATTACHMENT_BIT, true, kRgba},
        {"no copy out", kBgra, kAll & ~VK_FORMAT_FEATURE_2_TRANSFER_SRC_BIT, true, kRgba},
    };
    // The choice depends on these three values alone, so it runs without the fixture or a device.
    for (const Case& c : cases)
        EXPECT_EQ(viewImageFormatFor(c.window, c.features, c.writesWithoutFormat), c.expected) << c.name;
}
