#pragma once

#include "vulkan/VulkanTestEnvironment.h"

#include "appcore/StructureList.h"
#include "environment/RendererSettings.h"
#include "scene/EntityHandle.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "vulkan/SelectionDisplayGuard.h"
#include "vulkan/ViewportManager.h"
#include "vulkan/ViewportRegistry.h"
#include "vulkan/renderdata/GpuMeshStore.h"
#include "vulkan/renderer/FrameRecording.h"
#include "vulkan/renderer/OffscreenRenderer.h"
#include "vulkan/renderer/SceneRenderer.h"

#include <QImage>
#include <QVulkanDeviceFunctions>

#include <array>
#include <functional>
#include <memory>
#include <mutex>

namespace renderertest {

constexpr std::uint32_t kViewSize = 64;

// The view's window belongs to the interface layer; the frame only needs it to exist.
inline std::shared_ptr<ImGuiLayer> windowStandIn() {
    auto owner = std::make_shared<int>(0);
    return std::shared_ptr<ImGuiLayer>(owner, reinterpret_cast<ImGuiLayer*>(owner.get()));
}

// One open structure with one atom at the origin, shown by one view of kViewSize pixels
// on the offscreen device, and a renderer that runs the frame steps the context would run.
// The validation layer, its synchronisation checks included, must stay silent for the
// whole test.
class OneViewRendererTest : public testing::Test {
protected:
    void SetUp() override {
        RendererSettings& settings = RendererSettings::instance();
        savedAlphaBufferSize_ = settings.vulkanSettings.alphaBufferSize;
        for (std::size_t i = 0; i < kSavedOptions.size(); ++i) savedOptions_[i] = settings.hasOption(kSavedOptions[i]);
        settings.vulkanSettings.alphaBufferSize = 64;
        {
            const SynchronisationValidation checks;
            device_ = makeOffscreenDevice(deviceOptions());
        }
        if (!device_.context) VX_MISSING_GPU(device_.skipReason);
        context = device_.context.get();
        resetValidationMessages();
    }
    void TearDown() override {
        restoreSettings();
        if (!context) return;
        if (renderer) {
            context->device().functions()->vkDeviceWaitIdle(context->device().device());
            renderer->release();
        }
        if (views) views->closeStructure(structure);
        context->viewports().releaseAll();
        const std::vector<std::string> errors = validationErrors();
        EXPECT_TRUE(errors.empty()) << errors.front();
    }

    // What the device is created with; a test may switch options the settings would.
    virtual VulkanOptions deviceOptions() const { return testVulkanOptions(); }

    // `prepare` runs on the new structure (its atom in `atom`) before its first update.
    void openOneAtomView(const std::function<void(Structure&)>& prepare = {}) {
        file = structures.addFile().lock();
        structure = file->openStructures->create(0).lock();
        ASSERT_TRUE(structure);
        atom = structure->atomManager.create(8, {0.0f, 0.0f, 0.0f}, "O1").entity;
        if (prepare) prepare(*structure);
        ASSERT_TRUE(updateStructure(*structure));
        views = std::make_unique<ViewportManager>(*context);
        views->activeCamera = [](Structure& s) { return s.cameraManager.activeCamera(); };
        views->createWindow = [this](ViewBinding&) { return std::weak_ptr<ImGuiLayer>(window); };
        binding = views->createViewport(file, structure, ViewBinding::kNoCamera).lock();
        ASSERT_TRUE(binding);
        ASSERT_NE(binding->camera, ViewBinding::kNoCamera);
        views->update();
        context->viewports().update();
        viewport = binding->viewport.lock();
        ASSERT_TRUE(viewport);
        viewport->requestedExtent = {kViewSize, kViewSize};
        viewport->setExtent(viewport->requestedExtent);
        CameraHandle(structure.get(), binding->camera).update();
    }

    // `beforeInitialize` may change the renderer's members that initialize reads.
    bool makeRenderer(const std::function<void(SceneRenderer&)>& beforeInitialize = {}) {
        FrameDocuments documents;
        documents.structures = [this] { return &structures; };
        documents.views = views.get();
        renderer = std::make_unique<SceneRenderer>(context, documents);
        renderer->setMeshStore(&meshes);
        if (beforeInitialize) beforeInitialize(*renderer);
        return renderer->initialize();
    }

    // beginFrame, the scene recording and its submission, endFrame, afterPresent.
    bool frame() {
        context->viewports().update();
        renderer->beginFrame();
        if (!recordAndSubmit()) return false;
        renderer->endFrame();
        renderer->afterPresent();
        return true;
    }

    // The scene recording and its submission, waited for.
    bool recordAndSubmit() {
        VkCommandBuffer commandBuffer = renderer->frameCommandBuffer();
        if (!commandBuffer) return false;
        renderer->recordFrame(commandBuffer);
        VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &commandBuffer;
        QVulkanDeviceFunctions* f = context->device().functions();
        {
            std::lock_guard lock(context->queueMutex());
            if (f->vkQueueSubmit(context->device().graphicsQueue(), 1, &submit, VK_NULL_HANDLE) != VK_SUCCESS)
                return false;
            f->vkQueueWaitIdle(context->device().graphicsQueue());
        }
        return true;
    }

    // The view's structure rendered offscreen in `format`, which must succeed.
    QImage renderImage(std::uint32_t width, std::uint32_t height, std::uint32_t format = 0) {
        ExportRequest r;
        r.width = width;
        r.height = height;
        r.format = format;
        r.structure = structure;
        ExportResult result = renderer->offscreen().renderToImage(r);
        EXPECT_EQ(result.status, ExportSucceeded);
        return result.image;
    }

    // The alpha buffer's size and the renderer options are process-wide; each test leaves
    // them as it found them.
    void restoreSettings() {
        RendererSettings& settings = RendererSettings::instance();
        settings.vulkanSettings.alphaBufferSize = savedAlphaBufferSize_;
        for (std::size_t i = 0; i < kSavedOptions.size(); ++i) settings.setOption(kSavedOptions[i], savedOptions_[i]);
    }

    static constexpr std::array kSavedOptions{RendererOption::Transparency, RendererOption::LOD,
                                              RendererOption::RenderOnDemand};
    std::int32_t savedAlphaBufferSize_ = 0;
    std::array<bool, kSavedOptions.size()> savedOptions_{};
    SelectionDisplayGuard selectionDisplay_;
    TestDevice device_;
    VulkanContext* context = nullptr;
    GpuMeshStore meshes;
    StructureList structures;
    std::shared_ptr<StructureFile> file;
    std::shared_ptr<Structure> structure;
    std::uint32_t atom = 0;
    std::unique_ptr<ViewportManager> views;
    std::shared_ptr<ImGuiLayer> window = windowStandIn();
    std::shared_ptr<ViewBinding> binding;
    std::shared_ptr<Viewport> viewport;
    std::unique_ptr<SceneRenderer> renderer;
};

} // namespace renderertest
