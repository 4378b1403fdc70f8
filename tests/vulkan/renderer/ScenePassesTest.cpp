#include "vulkan/VulkanTestEnvironment.h"

#include "environment/RendererOptions.h"
#include "environment/SelectionSettings.h"
#include "scene/camera/CameraSteps.h"
#include "scene/components/CameraData.h"
#include "scene/renderdata/InstanceRecord.h"
#include "scene/renderdata/LightBlock.h"
#include "scene/renderdata/PrimitiveMeshes.h"
#include "vulkan/AlphaBuffer.h"
#include "vulkan/DeviceCapabilitySet.h"
#include "vulkan/ImageBarriers.h"
#include "vulkan/LogicalDevice.h"
#include "vulkan/MemoryAllocator.h"
#include "vulkan/RenderTargets.h"
#include "vulkan/Viewport.h"
#include "vulkan/renderdata/GpuMeshStore.h"
#include "vulkan/renderdata/PickBuffer.h"
#include "vulkan/renderdata/SceneBlockBuffers.h"
#include "vulkan/renderdata/ViewportRenderDataImpl.h"
#include "vulkan/renderer/BackgroundCache.h"
#include "vulkan/renderer/SamplerSet.h"
#include "vulkan/renderer/ScenePasses.h"
#include "vulkan/renderer/SplatBuffer.h"
#include "vulkan/renderer/pipelines/ComputePipelines.h"
#include "vulkan/renderer/pipelines/ScenePipelineSet.h"

#include <QVulkanDeviceFunctions>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Not a whole number of the splat resolve's tiles, so that its last row and column are cut.
constexpr std::uint32_t kWidth = 100;
constexpr std::uint32_t kHeight = 60;

using Color4 = std::array<float, 4>;

InstanceRecord sphere(const Scene::Vec3f& centre, float radius, std::uint32_t color, std::uint32_t entity) {
    InstanceRecord r;
    r.entityId = entity;
    r.color = color;
    r.column0 = {radius, 0.0f, 0.0f};
    r.column1 = {0.0f, radius, 0.0f, 0.0f};
    r.column2 = {0.0f, 0.0f, radius, 0.0f};
    r.column3 = {centre[0], centre[1], centre[2], 1.0f};
    r.flags = InstanceVisible | InstanceLighting;
    return r;
}

// A cylinder along y from `bottom` to `top` (the only direction the tests need).
InstanceRecord cylinderAlongY(const Scene::Vec3f& bottom, float length, float radius, std::uint32_t color,
                              std::uint32_t entity) {
    InstanceRecord r;
    r.entityId = entity;
    r.color = color;
    r.column0 = {radius, 0.0f, 0.0f};
    r.column1 = {0.0f, 0.0f, radius, 0.0f};
    r.column2 = {0.0f, length, 0.0f, 0.0f};
    r.column3 = {bottom[0], bottom[1] + 0.5f * length, bottom[2], 1.0f};
    r.flags = InstanceVisible | InstanceLighting;
    return r;
}

// A cylinder from a to b in any direction.
InstanceRecord cylinderBetween(const Scene::Vec3f& a, const Scene::Vec3f& b, float radius, std::uint32_t color,
                               std::uint32_t entity) {
    const Scene::Vec3f axis{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const auto unit = [](Scene::Vec3f v) {
        const float n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        return Scene::Vec3f{v[0] / n, v[1] / n, v[2] / n};
    };
    const auto cross = [](const Scene::Vec3f& p, const Scene::Vec3f& q) {
        return Scene::Vec3f{p[1] * q[2] - p[2] * q[1], p[2] * q[0] - p[0] * q[2], p[0] * q[1] - p[1] * q[0]};
    };
    const float length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    const Scene::Vec3f helper = std::abs(axis[2]) < 0.9f * length ? Scene::Vec3f{0.0f, 0.0f, 1.0f}
                                                                  : Scene::Vec3f{1.0f, 0.0f, 0.0f};
    const Scene::Vec3f u = unit(cross(axis, helper));
    const Scene::Vec3f v = unit(cross(axis, u));
    InstanceRecord r;
    r.entityId = entity;
    r.color = color;
    r.column0 = {radius * u[0], radius * u[1], radius * u[2]};
    r.column1 = {radius * v[0], radius * v[1], radius * v[2], 0.0f};
    r.column2 = {axis[0], axis[1], axis[2], 0.0f};
    r.column3 = {0.5f * (a[0] + b[0]), 0.5f * (a[1] + b[1]), 0.5f * (a[2] + b[2]), 1.0f};
    r.flags = InstanceVisible | InstanceLighting;
    return r;
}

constexpr std::uint32_t kRed = 0xFF0000FFu;
constexpr std::uint32_t kGreen = 0xFF00FF00u;
constexpr std::uint32_t kBlue = 0xFFFF0000u;

struct Pixel {
    int r, g, b, a;
};

struct Image {
    std::vector<std::uint8_t> bytes;
    Pixel at(std::uint32_t x, std::uint32_t y) const {
        const std::size_t i = (std::size_t(y) * kWidth + x) * 4;
        return {bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]};
    }
};

bool near(const Pixel& p, const Pixel& q, int tolerance) {
    return std::abs(p.r - q.r) <= tolerance && std::abs(p.g - q.g) <= tolerance && std::abs(p.b - q.b) <= tolerance &&
           std::abs(p.a - q.a) <= tolerance;
}

// How a splatted picture departs from the drawn one: the pixels the drawn one covers, those
// covered in only one of the two, and covered pixels whose colour moved (when compared).
struct SplatDifference {
    std::size_t covered = 0;
    std::size_t differing = 0;
    std::size_t recoloured = 0;
};

SplatDifference splatDifference(const Image& drawn, const Image& splatted, const Pixel& background, bool colours) {
    SplatDifference d;
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            const bool off = near(drawn.at(x, y), background, 1);
            d.covered += off ? 0 : 1;
            d.differing += off != near(splatted.at(x, y), background, 1);
            d.recoloured += colours && !off && !near(drawn.at(x, y), splatted.at(x, y), 8);
        }
    }
    return d;
}

// What one render puts on screen.
struct ViewContent {
    std::map<std::uint16_t, std::vector<InstanceRecord>> lists;
    std::uint32_t backgroundType = 0;
    std::array<Color4, 2> backgroundColors{{{0.2f, 0.4f, 0.6f, 1.0f}, {0.2f, 0.4f, 0.6f, 1.0f}}};
    std::uint16_t kindFilterBits = 0xFFFF;
    bool levelsOfDetail = true;
    bool splat = false; // the farthest level splatted by the culling programs of 64-bit atomics
    std::uint32_t projection = 0;
    std::array<std::int32_t, 4> viewValues{-1, -1, -1, -1}; // picked, second, pointer x, y
    // The view's lights, handed to the passes as the recording driver does; none leaves the
    // block zero and unknown to them (the whole program's head light).
    std::optional<LightBlock> lights;
    bool lightCountsKnown = true; // false: the block is written, its counts not handed over
    std::uint32_t outlineWidth = 0;
    bool fxaa = false;
    bool wholeProgram = false; // the composite without its specialised copies
    bool keptBackground = false; // the gradient kept from render to render, as on screen
    // The view's size within the targets (kWidth x kHeight), as a window's smaller view has it.
    std::uint32_t width = kWidth;
    std::uint32_t height = kHeight;
};

// The composite with no specialised copy: every dispatch runs the whole program, and the
// final pass copies its target.
class WholeCompositePipeline : public CompositeComputePipeline {
public:
    WholeCompositePipeline(VulkanContext& context, std::uint32_t variant) : CompositeComputePipeline(context, variant) {
        variantFeatures_.clear();
    }
};

// Everything the renderer would own for one view, made on the offscreen device: targets,
// pipelines, samplers, meshes, blocks and a viewport with its render data.
class PassRig {
public:
    PassRig(VulkanContext& context, std::uint32_t sampleCount)
        : context_(context), targets_(context), sets_(context), backgroundSingle_(context, false),
          backgroundMulti_(context, true), backgroundDraw_(context),
          culling_{{{context, kCullingBlobs[0]}, {context, kCullingBlobs[1]}, {context, kCullingBlobs[2]}}},
          splatCulling_{{{context, kSplatCullingBlobs[0]}, {context, kSplatCullingBlobs[1]}}}, splat_(context),
          composite_{{{context, 0}, {context, 1}}}, wholeComposite_{{{context, 0}, {context, 1}}}, finalImage_{{{context, 0}, {context, 1}}},
          samplers_(context, nullptr), alpha_(context, 1), selection_(context, std::chrono::steady_clock::now()),
          cameraBlock_(context, 752,
                       VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT |
                           VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT),
          pick_(context), backgroundCache_(context), viewport_(&context, 1), data_(viewport_, options_) {
        targets_.sampleCount = sampleCount;
        ok_ = targets_.createOnscreen() && sets_.create(sampleCount) && backgroundDraw_.create() &&
              backgroundSingle_.createAll() && backgroundMulti_.createAll() && samplers_.create();
        for (auto* p : std::initializer_list<ComputePipeline*>{&culling_[0], &culling_[1], &culling_[2], &composite_[0],
                                                              &composite_[1], &wholeComposite_[0], &wholeComposite_[1],
                                                              &finalImage_[0], &finalImage_[1]})
            ok_ = ok_ && p->createAll();
        if (canSplat())
            for (CullingComputePipeline& p : splatCulling_) ok_ = ok_ && p.createAll();
        buildPrimitiveMeshes(meshes_.meshes(), 2, context.capabilities().contains(DeviceCapability::Float16));
        ok_ = ok_ && meshes_.upload(context) && alpha_.create(1) && cameraBlock_.ensureAndUpload() &&
              pick_.ensureAndUpload();
        selection_.update(false);
        ok_ = ok_ && selection_.ensureAndUpload();
        viewport_.ensureImages();
        output_ = viewport_.colourImage.lock();
        if (output_) {
            output_->setExtent(kWidth, kHeight);
            ok_ = ok_ && output_->create();
        }
        ok_ = ok_ && output_ && viewport_.lightBuffer.ensureAndUpload() && data_.build() && backgroundCache_.resize();
        scene_ = &sets_.set(sampleCount >= 2 ? ScenePipelineSets::kMultisample : ScenePipelineSets::kSingleSample);
    }

    ~PassRig() {
        backgroundCache_.destroy();
        splat_.destroy();
        data_.release();
        viewport_.lightBuffer.destroy();
        if (output_) output_->destroy();
        pick_.destroy();
        cameraBlock_.destroy();
        selection_.destroy();
        alpha_.destroy();
        meshes_.release();
        samplers_.destroy();
        sets_.release();
        targets_.destroyOnscreen();
    }

    bool ready() const { return ok_; }
    const RenderTargets& targets() const { return targets_; }
    // Refills and uploads the selection block from the settings, as a frame start does.
    bool refreshSelection() {
        selection_.update(true);
        return selection_.ensureAndUpload();
    }
    bool canSplat() const { return context_.capabilities().contains(DeviceCapability::Atomic64); }
    // Whether the last render drew far atoms and bonds from the splat buffer.
    bool splatted() const { return splat_.filled; }
    // The next splatting culling clears every pixel word, as for a new buffer.
    void forgetSplatResolves() { splat_.pixelsClear = false; }
    // Whether the resolve may read through texel views (else by the buffers' addresses), and
    // whether it has the views and the program to, once a render made the splat buffer.
    void readSplatsThroughTexels(bool on) { splat_.texelReads = on; }
    bool splatTexelsOffered() const {
        return splat_.pixelTexels() != VK_NULL_HANDLE && scene_->splatTexels.handle(SceneProgram::SplatResolve);
    }

    // Records background, culling, opaque scene, composite and final image as the recording
    // driver does, with its layout changes between them, and reads the output image back.
    Image render(const ViewContent& scene) {
        Scene::CameraData camera;
        camera.projectionType = scene.projection;
        camera.outlineWidth = scene.outlineWidth;
        camera.viewportSize = {scene.width, scene.height};
        camera.aspect = float(scene.width) / float(scene.height);
        Scene::applyPositionStep(camera);
        Scene::applyMatrixStep(camera);
        camera_ = camera;
        std::memcpy(cameraBlock_.block.data(), &camera, 748);
        if (!cameraBlock_.write()) return {};

        InstanceBufferTable& table = data_.instanceBuffers();
        for (std::uint16_t id = 0; id < 96; ++id) {
            std::vector<InstanceRecord>* records = table.records(id);
            if (!records) continue;
            const auto it = scene.lists.find(id);
            *records = it == scene.lists.end() ? std::vector<InstanceRecord>{} : it->second;
            table.commitList(id);
        }
        table.commitDerivedLists();
        std::vector<std::uint8_t>& lights = viewport_.lightBuffer.block;
        const LightBlock block = scene.lights.value_or(LightBlock{0, 0, {}});
        std::memcpy(lights.data(), &block, sizeof(block));
        if (!viewport_.lightBuffer.write()) return {};
        viewport_.viewState.words[ViewState::kFxaaWord] = scene.fxaa ? 1u : 0u;
        // Span, least and scaled reduction, then the contrast thresholds.
        const float fxaa[5] = {8.0f, 1.0f / 128.0f, 1.0f / 8.0f, 1.0f / 32.0f, 1.0f / 8.0f};
        std::memcpy(&viewport_.viewState.words[ViewState::kFxaaWord + 1], fxaa, sizeof(fxaa));

        ViewPassContext view;
        view.context = &context_;
        view.viewport = &viewport_;
        view.targets = &targets_;
        view.pipelines = {&backgroundSingle_, &backgroundMulti_, &backgroundDraw_,
                          {&culling_[0], &culling_[1], &culling_[2]}, {&composite_[0], &composite_[1]},
                          {&finalImage_[0], &finalImage_[1]}, scene_, &sets_.set(ScenePipelineSets::kSingleSample)};
        view.samplers = &samplers_;
        view.renderData = &data_;
        view.meshStore = &meshes_;
        view.alphaBuffer = &alpha_;
        view.cameraBlockBuffer = cameraBlock_.buffer;
        view.cameraBlockAddress = cameraBlock_.deviceAddress;
        view.camera = &camera_;
        view.selectionBuffer = selection_.buffer;
        view.selectionAddress = selection_.deviceAddress;
        view.lightBuffer = viewport_.lightBuffer.buffer;
        if (scene.lights && scene.lightCountsKnown) view.lightCounts = std::array<std::uint32_t, 2>{block.count, block.enabledSum};
        if (scene.wholeProgram) view.pipelines.composite = {&wholeComposite_[0], &wholeComposite_[1]};
        if (scene.keptBackground) view.backgroundCache = &backgroundCache_;
        view.pickBufferAddress = pick_.deviceAddress;
        view.outputImage = output_->image;
        view.outputView = output_->view;
        view.targetWidth = kWidth;
        view.targetHeight = kHeight;
        view.width = view.scaledWidth = scene.width;
        view.height = view.scaledHeight = scene.height;
        view.backgroundType = scene.backgroundType;
        view.backgroundColors = scene.backgroundColors;
        view.kindFilterBits = scene.kindFilterBits;
        view.levelsOfDetail = scene.levelsOfDetail;
        view.viewValues = scene.viewValues;
        splat_.filled = false;
        if (scene.splat) {
            view.pipelines.culling = {&culling_[0], &splatCulling_[0], &splatCulling_[1]};
            view.splat = &splat_;
        }

        bool recorded = true;
        const DeviceFunctionTable& functions = context_.device().table();
        const bool submitted = context_.submitAndWait([&](VkCommandBuffer& cb) {
            view.commandBuffer = cb;
            resetTransparentNodes(cb);
            const bool multisample = targets_.sampleCount >= 2;
            if (!multisample || context_.capabilities().contains(DeviceCapability::StorageImageMultisample))
                recordColorImageTransition(functions, cb, targets_.image(multisample ? 5 : 1),
                                           {VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                                            VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, VK_IMAGE_LAYOUT_UNDEFINED},
                                           {VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT,
                                            VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT, VK_IMAGE_LAYOUT_GENERAL});
            recorded = recordBackgroundPass(view) && recordCullingPass(view) && recordOpaqueScenePass(view);
            // Without ambient occlusion target 8 only changes layout.
            recordColorImageTransition(functions, cb, targets_.image(8), {},
                                       {VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_READ_BIT,
                                        VK_IMAGE_LAYOUT_GENERAL});
            recorded = recorded && recordCompositePass(view) && recordFinalImagePass(view);
            VkBufferMemoryBarrier2 toHost{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER_2};
            toHost.srcStageMask = VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT;
            toHost.srcAccessMask = VK_ACCESS_2_SHADER_WRITE_BIT;
            toHost.dstStageMask = VK_PIPELINE_STAGE_2_HOST_BIT;
            toHost.dstAccessMask = VK_ACCESS_2_HOST_READ_BIT;
            toHost.srcQueueFamilyIndex = toHost.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
            toHost.buffer = pick_.buffer;
            toHost.size = VK_WHOLE_SIZE;
            VkDependencyInfo dependency{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
            dependency.bufferMemoryBarrierCount = 1;
            dependency.pBufferMemoryBarriers = &toHost;
            functions.vkCmdPipelineBarrier2(cb, &dependency);
        });
        if (!submitted || !recorded) return {};
        lastProgramWord_ = compositeProgramWord(view);
        return {readBackImage(context_, output_->image, kWidth, kHeight, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                              VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_READ_BIT)};
    }

    // Each render allocates its transparent nodes from the start, as the recording driver has
    // each view do (the composite empties the lists it reads).
    void resetTransparentNodes(VkCommandBuffer cb) {
        if (!alpha_.counterBuffer.buffer) return;
        context_.device().functions()->vkCmdFillBuffer(cb, alpha_.counterBuffer.buffer, 0, 4, 0);
        VkBufferMemoryBarrier2 filled{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER_2};
        filled.srcStageMask = VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT;
        filled.srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
        filled.dstStageMask = VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT;
        filled.dstAccessMask = VK_ACCESS_2_SHADER_STORAGE_READ_BIT | VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT;
        filled.srcQueueFamilyIndex = filled.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        filled.buffer = alpha_.counterBuffer.buffer;
        filled.size = VK_WHOLE_SIZE;
        VkDependencyInfo dependency{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
        dependency.bufferMemoryBarrierCount = 1;
        dependency.pBufferMemoryBarriers = &filled;
        context_.device().table().vkCmdPipelineBarrier2(cb, &dependency);
    }

    // The composite copy the last render ran.
    std::uint32_t lastProgramWord() const { return lastProgramWord_; }
    // Whether the kept gradient is the background of this content, as the last render left it.
    bool keeps(const ViewContent& scene) const {
        return backgroundCache_.holds({scene.width, scene.height, scene.backgroundType, scene.backgroundColors});
    }

    // The pick record the last render's composite pass wrote.
    PickRecord picked() {
        pick_.readBack();
        return pick_.lastRead;
    }

    // The last render's camera.
    const Scene::CameraData& camera() const { return camera_; }

    // Where a scene point lands in the output image, from the last render's camera.
    std::pair<std::uint32_t, std::uint32_t> project(const Scene::Vec3f& p) const {
        const Scene::Mat4f& m = camera_.modelViewProjection;
        float clip[4];
        for (int r = 0; r < 4; ++r) clip[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
        const float x = (clip[0] / clip[3] * 0.5f + 0.5f) * float(kWidth);
        const float y = (clip[1] / clip[3] * 0.5f + 0.5f) * float(kHeight);
        return {std::uint32_t(std::clamp(x, 0.0f, float(kWidth - 1))),
                std::uint32_t(std::clamp(y, 0.0f, float(kHeight - 1)))};
    }

private:
    VulkanContext& context_;
    RenderTargets targets_;
    ScenePipelineSets sets_;
    ScenePipelineSet* scene_ = nullptr;
    BackgroundComputePipeline backgroundSingle_;
    BackgroundComputePipeline backgroundMulti_;
    BackgroundPipeline backgroundDraw_;
    std::array<CullingComputePipeline, 3> culling_;
    std::array<CullingComputePipeline, 2> splatCulling_;
    SplatBuffer splat_;
    std::array<CompositeComputePipeline, 2> composite_;
    std::array<WholeCompositePipeline, 2> wholeComposite_;
    std::array<FinalImageComputePipeline, 2> finalImage_;
    SamplerSet samplers_;
    GpuMeshStore meshes_;
    AlphaBuffer alpha_;
    SelectionUniforms selection_;
    BlockBuffer cameraBlock_;
    PickBuffer pick_;
    BackgroundCache backgroundCache_;
    RendererOptions options_;
    Viewport viewport_;
    ViewportRenderDataImpl data_;
    std::shared_ptr<GpuImage> output_;
    Scene::CameraData camera_;
    std::uint32_t lastProgramWord_ = 0;
    bool ok_ = false;
};

// The renderings and barriers a recording makes, in order, through the device's function
// table, each call passed on to the device.
struct RecordedCommand {
    enum Kind { Begin, End, Barrier } kind;
    std::vector<VkImageView> colourViews; // Begin: the colour attachments
    std::vector<VkImageMemoryBarrier2> images; // Barrier
};

class CommandSpy {
public:
    explicit CommandSpy(VulkanContext& context)
        : table_(const_cast<DeviceFunctionTable&>(context.device().table())), saved_(table_) {
        active() = this;
        table_.vkCmdBeginRendering = [](VkCommandBuffer cb, const VkRenderingInfo* info) {
            RecordedCommand c{RecordedCommand::Begin, {}, {}};
            for (std::uint32_t i = 0; i < info->colorAttachmentCount; ++i)
                c.colourViews.push_back(info->pColorAttachments[i].imageView);
            active()->commands.push_back(std::move(c));
            active()->saved_.vkCmdBeginRendering(cb, info);
        };
        table_.vkCmdEndRendering = [](VkCommandBuffer cb) {
            active()->commands.push_back({RecordedCommand::End, {}, {}});
            active()->saved_.vkCmdEndRendering(cb);
        };
        table_.vkCmdPipelineBarrier2 = [](VkCommandBuffer cb, const VkDependencyInfo* info) {
            RecordedCommand c{RecordedCommand::Barrier, {}, {}};
            c.images.assign(info->pImageMemoryBarriers, info->pImageMemoryBarriers + info->imageMemoryBarrierCount);
            active()->commands.push_back(std::move(c));
            active()->saved_.vkCmdPipelineBarrier2(cb, info);
        };
    }
    ~CommandSpy() {
        table_ = saved_;
        active() = nullptr;
    }
    CommandSpy(const CommandSpy&) = delete;
    CommandSpy& operator=(const CommandSpy&) = delete;

    std::vector<RecordedCommand> commands;

private:
    static CommandSpy*& active() {
        static CommandSpy* spy = nullptr;
        return spy;
    }
    DeviceFunctionTable& table_;
    DeviceFunctionTable saved_;
};

std::string firstError() {
    const std::vector<std::string> errors = validationErrors();
    return errors.empty() ? std::string() : errors.front();
}

class ScenePassesTest : public ::testing::TestWithParam<std::uint32_t> {
protected:
    void SetUp() override {
        // Every recording, the multisampled ones with their resolves, under the synchronisation checks.
        const SynchronisationValidation checks;
        device_ = makeOffscreenDevice();
        if (!device_.context) VX_MISSING_GPU(device_.skipReason);
        if (GetParam() > 1 && !device_.context->capabilities().contains(DeviceCapability::Msaa4x))
            GTEST_SKIP() << "no four-sample targets";
        resetValidationMessages();
        rig_ = std::make_unique<PassRig>(*device_.context, GetParam());
        ASSERT_TRUE(rig_->ready());
    }
    void TearDown() override {
        rig_.reset();
        EXPECT_TRUE(validationErrors().empty()) << firstError();
    }

    Image render(const ViewContent& scene) {
        Image image = rig_->render(scene);
        EXPECT_EQ(image.bytes.size(), std::size_t(kWidth) * kHeight * 4);
        EXPECT_TRUE(validationErrors().empty()) << firstError();
        return image;
    }

    // The scene drawn, then with its far levels splatted, and how the splatted picture departs
    // from the drawn one over the default background; the difference is left empty where a
    // render gave no picture.
    struct DrawnAndSplatted {
        Image drawn, splatted;
        SplatDifference difference;
    };
    DrawnAndSplatted drawnAndSplatted(ViewContent scene) {
        DrawnAndSplatted r;
        r.drawn = render(scene);
        scene.splat = true;
        r.splatted = render(scene);
        if (!r.drawn.bytes.empty() && !r.splatted.bytes.empty())
            r.difference = splatDifference(r.drawn, r.splatted, Pixel{51, 102, 153, 255}, GetParam() == 1);
        return r;
    }

    TestDevice device_;
    std::unique_ptr<PassRig> rig_;
};

// 0.2, 0.4, 0.6 through the 10-bit scene targets and the 8-bit output: one 10-bit step
// plus the output's rounding.
constexpr float kBackgroundTolerance = 1.0f / 1023.0f + 0.5f / 255.0f + 1e-4f;

TEST_P(ScenePassesTest, SingleColourBackgroundFillsTheView) {
    const Image image = render(ViewContent{});
    ASSERT_FALSE(image.bytes.empty());
    const float expected[3] = {0.2f, 0.4f, 0.6f};
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            const Pixel p = image.at(x, y);
            const int channels[3] = {p.r, p.g, p.b};
            for (int c = 0; c < 3; ++c)
                ASSERT_LE(std::fabs(float(channels[c]) / 255.0f - expected[c]), kBackgroundTolerance)
                    << "pixel " << x << "," << y << " channel " << c;
            ASSERT_EQ(p.a, 255);
        }
    }
}

TEST_P(ScenePassesTest, HorizontalGradientRisesAlongEveryRow) {
    ViewContent scene;
    scene.backgroundType = 2;
    scene.backgroundColors = {{{0.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}}};
    const Image image = render(scene);
    ASSERT_FALSE(image.bytes.empty());
    for (std::uint32_t y : {0u, kHeight / 2, kHeight - 1}) {
        for (std::uint32_t x = 1; x < kWidth; ++x) ASSERT_GE(image.at(x, y).g, image.at(x - 1, y).g) << x << "," << y;
        EXPECT_LT(image.at(0, y).g, 8);
        EXPECT_GT(image.at(kWidth - 1, y).g, 247);
    }
}

// A gradient kept from render to render leaves every byte the background program leaves
// when it draws the gradient anew: copied while size, style and colours stay, drawn again
// into the kept image when any changes (several samples draw it every time), with and
// without FXAA and outlines over it.
TEST_P(ScenePassesTest, KeptGradientIsTheGradientDrawnAnew) {
    ViewContent first;
    first.lists[0] = {sphere({0.0f, 0.0f, 0.0f}, 2.0f, kRed, 1), sphere({1.5f, 0.5f, -1.0f}, 1.0f, kBlue, 2)};
    first.backgroundType = 5;
    first.backgroundColors = {{{0.1f, 0.2f, 0.3f, 1.0f}, {0.9f, 0.7f, 0.5f, 0.5f}}};
    ViewContent smaller = first;
    smaller.width = kWidth - 28;
    smaller.height = kHeight - 13;
    ViewContent recoloured = first;
    recoloured.backgroundColors[1] = {0.3f, 0.9f, 0.1f, 1.0f};
    ViewContent restyled = recoloured;
    restyled.backgroundType = 1;
    ViewContent filtered = first;
    filtered.fxaa = true;
    filtered.outlineWidth = 2;
    const ViewContent* steps[] = {&first, &first, &smaller, &smaller, &first, &recoloured, &restyled, &filtered, &first};
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        ViewContent kept = *steps[i];
        kept.keptBackground = true;
        const Image copied = render(kept);
        EXPECT_EQ(rig_->keeps(kept), GetParam() == 1) << "step " << i;
        const Image drawn = render(*steps[i]);
        ASSERT_FALSE(copied.bytes.empty());
        ASSERT_FALSE(drawn.bytes.empty());
        // The view's pixels; the output beyond a smaller view holds what earlier renders left.
        std::size_t differing = 0;
        for (std::uint32_t y = 0; y < kept.height; ++y)
            for (std::uint32_t x = 0; x < kept.width; ++x) differing += near(copied.at(x, y), drawn.at(x, y), 0) ? 0 : 1;
        EXPECT_EQ(differing, 0u) << "step " << i;
    }
}

TEST_P(ScenePassesTest, TransparentBackgroundKeepsAlphaZeroAroundOpaqueAtoms) {
    ViewContent scene;
    scene.backgroundColors = {{{0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}}};
    scene.lists[0] = {sphere({0.0f, 0.0f, 0.0f}, 2.0f, kRed, 1)};
    const Image image = render(scene);
    ASSERT_FALSE(image.bytes.empty());
    EXPECT_EQ(image.at(0, 0).a, 0);
    EXPECT_EQ(image.at(kWidth - 1, kHeight - 1).a, 0);
    EXPECT_EQ(image.at(kWidth / 2, kHeight / 2).a, 255);
}

TEST_P(ScenePassesTest, CentredAtomIsRedWithBackgroundCorners) {
    ViewContent scene;
    InstanceRecord hidden = sphere({-8.0f, -5.0f, 0.0f}, 3.0f, kGreen, 2);
    hidden.flags = InstanceLighting;
    // Culling drops the record without the visible flag over the bottom-left corner.
    scene.lists[0] = {sphere({0.0f, 0.0f, 0.0f}, 2.0f, kRed, 1), hidden};
    const Image image = render(scene);
    ASSERT_FALSE(image.bytes.empty());
    const Pixel centre = image.at(kWidth / 2, kHeight / 2);
    EXPECT_GT(centre.r, 128);
    EXPECT_GT(centre.r, 3 * std::max(centre.g, centre.b)) << centre.r << " " << centre.g << " " << centre.b;
    const Pixel background{51, 102, 153, 255};
    for (auto [x, y] : {std::pair{0u, 0u}, {kWidth - 1, 0u}, {0u, kHeight - 1}, {kWidth - 1, kHeight - 1}})
        EXPECT_TRUE(near(image.at(x, y), background, 1)) << x << "," << y;
}

// A half-transparent atom in front of an opaque one: the transparent lists draw after the
// opaque ones (at four samples into the targets the multisampled rendering resolved into,
// which they load only once the resolve is done; the synchronisation checks watch it).
TEST_P(ScenePassesTest, TransparentAtomMixesWithTheOpaqueOneBehind) {
    ViewContent scene;
    scene.lists[0] = {sphere({0.0f, 0.0f, 0.0f}, 1.5f, kRed, 1)};
    scene.lists[1] = {sphere({0.0f, 0.0f, 3.0f}, 3.0f, 0x80FF0000u, 2)};
    const Image image = render(scene);
    ASSERT_FALSE(image.bytes.empty());
    const Pixel centre = image.at(kWidth / 2, kHeight / 2);
    EXPECT_GT(centre.r, 40) << "the red atom shows through";
    EXPECT_GT(centre.b, 40) << "the blue one covers it";
    EXPECT_LT(centre.g, std::min(centre.r, centre.b));
}

// At four samples the transparent lists render single-sample into targets 0 to 3, which the
// multisampled rendering has just resolved into: a barrier between the two makes the resolve's
// writes (colour-output stage, depth included) visible to the loads of the second rendering.
// The validation layer of this machine does not follow dynamic rendering's resolves and loads.
TEST_P(ScenePassesTest, TransparentListsLoadTheResolvedTargetsOnlyAfterTheResolve) {
    if (GetParam() < 2) GTEST_SKIP() << "no resolve at one sample";
    ViewContent scene;
    scene.lists[0] = {sphere({0.0f, 0.0f, 0.0f}, 1.5f, kRed, 1)};
    scene.lists[1] = {sphere({0.0f, 0.0f, 3.0f}, 3.0f, 0x80FF0000u, 2)};
    std::vector<RecordedCommand> commands;
    {
        CommandSpy spy(*device_.context);
        ASSERT_FALSE(render(scene).bytes.empty());
        commands = std::move(spy.commands);
    }
    const RenderTargets& targets = rig_->targets();
    const auto reload = std::find_if(commands.begin(), commands.end(), [&](const RecordedCommand& c) {
        return c.kind == RecordedCommand::Begin && !c.colourViews.empty() && c.colourViews[0] == targets.imageView(0);
    });
    ASSERT_NE(reload, commands.end()) << "a single-sample rendering into the resolved targets";
    const auto resolved = std::find_if(std::make_reverse_iterator(reload), commands.rend(),
                                       [](const RecordedCommand& c) { return c.kind == RecordedCommand::End; });
    ASSERT_NE(resolved, commands.rend()) << "after the multisampled rendering";
    struct Need {
        const char* name;
        std::uint8_t target;
        VkPipelineStageFlags2 dstStage;
        VkAccessFlags2 dstAccess;
    };
    const Need needs[] = {
        {"colour", 0, VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT},
        {"scene colour", 1, VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT},
        {"entity", 2, VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT},
        {"depth", 3, VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT, VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT},
    };
    for (const Need& n : needs) {
        SCOPED_TRACE(n.name);
        bool ordered = false;
        for (auto it = resolved.base(); it != reload && !ordered; ++it) {
            if (it->kind != RecordedCommand::Barrier) continue;
            for (const VkImageMemoryBarrier2& b : it->images)
                ordered = ordered || (b.image == targets.image(n.target) &&
                                      (b.srcStageMask & VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT) &&
                                      (b.srcAccessMask & VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT) &&
                                      (b.dstStageMask & n.dstStage) && (b.dstAccessMask & n.dstAccess) &&
                                      b.oldLayout == b.newLayout);
        }
        EXPECT_TRUE(ordered);
    }
}

// A list whose culled copy or counter block the device refused is drawn by nothing, and no
// pass hands the GPU the address of a buffer that is gone; the next frame makes it and draws.
TEST_P(ScenePassesTest, AListWithARefusedBufferIsLeftOutUntilItIsMade) {
    const Pixel background{51, 102, 153, 255};
    const auto centreIsRed = [](const Image& image) {
        const Pixel p = image.at(kWidth / 2, kHeight / 2);
        return p.r > 128 && p.r > 3 * std::max(p.g, p.b);
    };
    MemoryAllocator& allocator = device_.context->allocator();
    ViewContent one;
    one.lists[0] = {sphere({0.0f, 0.0f, 0.0f}, 2.0f, kRed, 1)};
    ASSERT_TRUE(centreIsRed(render(one)));

    // Three atoms need a culled copy three times as large; the old one is gone first.
    ViewContent three = one;
    three.lists[0].push_back(sphere({-6.0f, 0.0f, 0.0f}, 1.0f, kRed, 2));
    three.lists[0].push_back(sphere({6.0f, 0.0f, 0.0f}, 1.0f, kRed, 3));
    allocator.refuseBuffer = [](const VkBufferCreateInfo& info) { return info.size == 4 * 108 * 3; };
    const Image withoutCopy = render(three);
    allocator.refuseBuffer = nullptr;
    ASSERT_FALSE(withoutCopy.bytes.empty());
    EXPECT_TRUE(near(withoutCopy.at(kWidth / 2, kHeight / 2), background, 1)) << "nothing drawn from freed memory";
    EXPECT_TRUE(centreIsRed(render(three))) << "made and drawn at the next frame";

    // A view whose counter blocks were refused at its first frame.
    allocator.refuseBuffer = [](const VkBufferCreateInfo& info) {
        return info.size == 48 && info.usage == renderListBufferUsage(2);
    };
    PassRig fresh(*device_.context, GetParam());
    ASSERT_TRUE(fresh.ready());
    const Image withoutCounters = fresh.render(one);
    allocator.refuseBuffer = nullptr;
    ASSERT_FALSE(withoutCounters.bytes.empty());
    EXPECT_TRUE(near(withoutCounters.at(kWidth / 2, kHeight / 2), background, 1));
    EXPECT_TRUE(validationErrors().empty()) << firstError();
    EXPECT_TRUE(centreIsRed(fresh.render(one)));
}

TEST_P(ScenePassesTest, PointerOverAnAtomPicksItsEntity) {
    ViewContent scene;
    scene.lists[0] = {sphere({0.0f, 0.0f, 0.0f}, 2.0f, kRed, 7)};
    scene.viewValues = {-1, -1, std::int32_t(kWidth / 2), std::int32_t(kHeight / 2)};
    ASSERT_FALSE(render(scene).bytes.empty());
    PickRecord record = rig_->picked();
    EXPECT_EQ(record.entity, 7);
    std::uint32_t payload[4];
    std::memcpy(payload, record.payload.data(), sizeof(payload));
    EXPECT_EQ(payload[0], kWidth);
    EXPECT_EQ(payload[1], kHeight);
    EXPECT_NE(payload[2], 0u) << "the transparency pool's capacity";

    // Over the background nothing is picked.
    scene.viewValues = {-1, -1, 2, 2};
    ASSERT_FALSE(render(scene).bytes.empty());
    EXPECT_EQ(rig_->picked().entity, -1);
}

// The composite runs a copy of its program without highlight code while nothing is hovered or
// inspected: a hovered or inspected atom must still be tinted as the selection block says,
// and only the atom.
TEST_P(ScenePassesTest, HoveredAndInspectedAtomsAreTintedAndNothingElse) {
    struct Case {
        const char* name;
        std::int32_t picked;
        std::int32_t second;
        bool hoverEffect;
        bool tinted;
    };
    const Case cases[] = {
        {"inspected", -1, 7, false, true},
        {"hovered, hover effect shown", 7, -1, true, true},
        {"hovered, hover effect hidden", 7, -1, false, false},
        {"another entity hovered", 8, -1, true, false},
    };
    const bool savedHoverEffect = getRendererShowHoverEffect();
    ViewContent scene;
    scene.lists[0] = {sphere({0.0f, 0.0f, 0.0f}, 2.0f, kRed, 7)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setRendererShowHoverEffect(c.hoverEffect);
        ASSERT_TRUE(rig_->refreshSelection());
        scene.viewValues = {-1, -1, -1, -1};
        const Image plain = render(scene);
        scene.viewValues = {c.picked, c.second, -1, -1};
        const Image marked = render(scene);
        ASSERT_FALSE(plain.bytes.empty());
        ASSERT_FALSE(marked.bytes.empty());
        // The composite mixes half the colour's alpha of the setting's colour into the surface.
        const ColorRGBA tint = c.second >= 0 ? getRendererInspectionColor() : getRendererHoverEffectColor();
        const Pixel before = plain.at(kWidth / 2, kHeight / 2);
        const float w = c.tinted ? 0.5f * tint[3] : 0.0f;
        const auto mixed = [w](int value, float to) {
            return int(std::lround(std::clamp(float(value) / 255.0f * (1.0f - w) + to * w, 0.0f, 1.0f) * 255.0f));
        };
        const Pixel expected{mixed(before.r, tint[0]), mixed(before.g, tint[1]), mixed(before.b, tint[2]), before.a};
        const Pixel after = marked.at(kWidth / 2, kHeight / 2);
        EXPECT_TRUE(near(after, expected, 2))
            << after.r << "," << after.g << "," << after.b << " for " << expected.r << "," << expected.g << "," << expected.b;
        EXPECT_TRUE(near(plain.at(1, 1), marked.at(1, 1), 0)) << "the background is no entity";
    }
    setRendererShowHoverEffect(savedHoverEffect);
}

// `count` lights in different places and colours, those of `enabledMask` switched on.
LightBlock lights(std::uint32_t count, std::uint32_t enabledMask) {
    LightBlock block;
    block.count = count;
    for (std::uint32_t i = 0; i < count; ++i) {
        Scene::LightDataComponent& light = block.lights[i];
        light.enabled = (enabledMask >> i) & 1u;
        block.enabledSum += light.enabled;
        light.position = {i % 2 ? -6.0f : 6.0f, i < 2 ? 4.0f : -5.0f, 10.0f + float(i)};
        light.color = {1.0f - 0.2f * float(i), 0.6f + 0.1f * float(i), 0.5f + 0.15f * float(i)};
        light.intensity = 0.6f + 0.1f * float(i);
        light.shininess = 16.0f * float(i + 1);
    }
    return block;
}

// Each specialised composite copy (light count, outlines, highlights, writing the output
// itself instead of leaving the copy to the final pass) draws exactly what the whole
// program and the final pass draw.
TEST_P(ScenePassesTest, CompositeCopiesDrawWhatTheWholeProgramDraws) {
    using Composite = CompositeComputePipeline;
    constexpr std::uint32_t kDirect = Composite::kWritesOutput | Composite::kComposedSteps;
    struct Case {
        const char* name;
        std::optional<LightBlock> lights;
        bool countsKnown;
        std::uint32_t outline;
        std::int32_t hovered;
        bool fxaa;
        std::uint32_t word; // the copy the view's settings choose
        bool transparent = false; // a half-transparent atom in front
    };
    const Case cases[] = {
        {"block unknown to the passes", lights(2, 3), false, 0, -1, false, Composite::kWholeProgram},
        {"no light on: head light", lights(2, 0), true, 0, -1, false, 0xE00 | kDirect},
        {"one light", lights(1, 1), true, 0, -1, false, 0x100 | kDirect},
        {"two lights, the first off", lights(2, 2), true, 0, -1, false, 0x200 | kDirect},
        {"three lights", lights(3, 7), true, 0, -1, false, 0x300 | kDirect},
        {"four lights: the loop reads the block", lights(4, 15), true, 0, -1, false, Composite::kWholeProgram},
        {"two lights, outlines", lights(2, 3), true, 2, -1, false, 0x200 | kDirect | Composite::kOutlines},
        {"two lights, outlines, hovered atom", lights(2, 3), true, 1, 7, false,
         0x200 | kDirect | Composite::kOutlines | Composite::kHighlights},
        {"two lights, FXAA: target 10 for the filter", lights(2, 3), true, 0, -1, true, 0x200},
        {"three lights, hovered atom, FXAA", lights(3, 5), true, 0, 7, true, 0x300 | Composite::kHighlights},
        {"two lights, transparent atom", lights(2, 3), true, 0, -1, false, 0x200 | kDirect | Composite::kTransparency,
         true},
        {"two lights, transparent atom, inspected", lights(2, 3), true, 0, 8, false,
         0x200 | kDirect | Composite::kTransparency | Composite::kHighlights, true},
        {"two lights, transparent atom, outlines", lights(2, 3), true, 1, -1, false, Composite::kWholeProgram, true},
    };
    ViewContent scene;
    scene.lists[0] = {sphere({-0.8f, 0.0f, 0.0f}, 1.6f, kRed, 7), sphere({1.2f, 0.4f, 0.5f}, 1.2f, kGreen, 8)};
    scene.lists[16] = {cylinderAlongY({2.6f, -2.5f, 0.0f}, 3.0f, 0.3f, kBlue, 9)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene.lights = c.lights;
        scene.lightCountsKnown = c.countsKnown;
        scene.outlineWidth = c.outline;
        scene.viewValues = {c.hovered, -1, -1, -1};
        scene.fxaa = c.fxaa;
        InstanceRecord glass = sphere({0.3f, -0.6f, 2.5f}, 1.1f, 0x8000FFFFu, 10);
        if (c.transparent) scene.lists[1] = {glass};
        else scene.lists.erase(1);
        scene.wholeProgram = true;
        const Image whole = render(scene);
        scene.wholeProgram = false;
        const Image copy = render(scene);
        EXPECT_EQ(rig_->lastProgramWord(), c.word);
        ASSERT_FALSE(whole.bytes.empty());
        ASSERT_FALSE(copy.bytes.empty());
        std::size_t differing = 0;
        for (std::size_t i = 0; i < whole.bytes.size(); ++i) differing += whole.bytes[i] != copy.bytes[i] ? 1 : 0;
        EXPECT_EQ(differing, 0u);
    }
}

TEST_P(ScenePassesTest, ASplattedAtomOrBondPicksAsWhenDrawn) {
    if (!rig_->canSplat()) GTEST_SKIP() << "no 64-bit atomics";
    struct Case {
        const char* name;
        std::uint16_t list;
        std::int32_t entity;
        InstanceRecord record;
    };
    const Case cases[] = {
        {"atom a few pixels wide", 0, 11, sphere({0.0f, 0.0f, 0.0f}, 0.6f, kRed, 11)},
        {"short bond", 16, 12, cylinderAlongY({0.0f, -0.75f, 0.0f}, 1.5f, 0.3f, kGreen, 12)},
    };
    for (const Case& c : cases) {
        for (std::uint32_t projection : {0u, 1u}) {
            ViewContent scene;
            scene.projection = projection;
            scene.lists[c.list] = {c.record};
            scene.viewValues = {-1, -1, std::int32_t(kWidth / 2), std::int32_t(kHeight / 2)};
            std::array<std::int32_t, 2> picked{};
            for (int splat = 0; splat < 2; ++splat) {
                scene.splat = splat == 1;
                ASSERT_FALSE(render(scene).bytes.empty());
                EXPECT_EQ(rig_->splatted(), scene.splat) << c.name;
                picked[splat] = rig_->picked().entity;
            }
            EXPECT_EQ(picked[0], c.entity) << c.name << ", projection " << projection;
            EXPECT_EQ(picked[1], picked[0]) << c.name << ", projection " << projection;
        }
    }
}

TEST_P(ScenePassesTest, AtomBondAndBoxEdgeAppearWhereTheyProject) {
    struct Object {
        const char* name;
        Scene::Vec3f at;
        bool red, green, blue;
    };
    const Object objects[] = {
        {"atom (list 0)", {-6.0f, 0.0f, 0.0f}, true, false, false},
        {"bond (list 16)", {0.0f, 0.0f, 0.0f}, false, true, false},
        {"box edge (list 24)", {6.0f, 0.0f, 0.0f}, false, false, true},
    };
    ViewContent scene;
    scene.lists[0] = {sphere(objects[0].at, 1.5f, kRed, 1)};
    scene.lists[16] = {cylinderAlongY({0.0f, -3.0f, 0.0f}, 6.0f, 0.6f, kGreen, 2)};
    scene.lists[24] = {cylinderAlongY({6.0f, -3.0f, 0.0f}, 6.0f, 0.6f, kBlue, 3)};
    const Image image = render(scene);
    ASSERT_FALSE(image.bytes.empty());
    for (const Object& o : objects) {
        const auto [x, y] = rig_->project(o.at);
        const Pixel p = image.at(x, y);
        const int dominant = o.red ? p.r : o.green ? p.g : p.b;
        const int others = o.red ? std::max(p.g, p.b) : o.green ? std::max(p.r, p.b) : std::max(p.r, p.g);
        EXPECT_GT(dominant, 100) << o.name;
        EXPECT_GT(dominant, 2 * others) << o.name << ": " << p.r << " " << p.g << " " << p.b;
    }
    // Above the bond's top end and between the objects the background shows.
    const Pixel background{51, 102, 153, 255};
    for (const Scene::Vec3f& empty : {Scene::Vec3f{0.0f, 4.5f, 0.0f}, Scene::Vec3f{-3.0f, 0.0f, 0.0f},
                                      Scene::Vec3f{3.0f, 2.0f, 0.0f}}) {
        const auto [x, y] = rig_->project(empty);
        EXPECT_TRUE(near(image.at(x, y), background, 1)) << empty[0] << "," << empty[1];
    }

    // Switching bonds off (display bit 2) removes the bond alone.
    scene.kindFilterBits = static_cast<std::uint16_t>(0xFFFF & ~(1u << 2));
    const Image hidden = render(scene);
    ASSERT_FALSE(hidden.bytes.empty());
    const auto [bx, by] = rig_->project(objects[1].at);
    EXPECT_TRUE(near(hidden.at(bx, by), background, 1));
    const auto [ax, ay] = rig_->project(objects[0].at);
    EXPECT_TRUE(near(hidden.at(ax, ay), image.at(ax, ay), 0));
}

// A pixel of the view as the ray cast through its centre finds the scene: which object it
// meets first (-1 none) and the head light's brightness there, in eye space.
struct CastPixel {
    int object = -1;
    float light = 0.0f;
};

using Vec3 = std::array<double, 3>;
double dot3(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 sub3(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 add3(const Vec3& a, const Vec3& b, double k) { return {a[0] + k * b[0], a[1] + k * b[1], a[2] + k * b[2]}; }
Vec3 unit3(const Vec3& a) {
    const double n = std::sqrt(dot3(a, a));
    return {a[0] / n, a[1] / n, a[2] / n};
}

// Casts the view's rays on the host against spheres (centre, radius) and capped cylinders
// (end, end, radius) given in scene space, as the camera of the last render sees them.
std::vector<CastPixel> castView(const Scene::CameraData& camera, const std::vector<std::pair<Vec3, double>>& spheres,
                                const std::vector<std::tuple<Vec3, Vec3, double>>& cylinders) {
    const auto apply = [](const Scene::Mat4f& m, const Vec3& p, double w) {
        std::array<double, 4> r{};
        for (int i = 0; i < 4; ++i) r[i] = m[i] * p[0] + m[4 + i] * p[1] + m[8 + i] * p[2] + m[12 + i] * w;
        return r;
    };
    const auto toEye = [&](const Vec3& p) {
        const auto e = apply(camera.modelView, p, 1.0);
        return Vec3{e[0], e[1], e[2]};
    };
    const bool perspective = camera.projectionType == 1;
    std::vector<CastPixel> pixels(std::size_t(kWidth) * kHeight);
    for (std::uint32_t y = 0; y < kHeight; ++y)
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            const Vec3 ndc{(x + 0.5) / kWidth * 2.0 - 1.0, (y + 0.5) / kHeight * 2.0 - 1.0, 0.5};
            const auto q = apply(camera.inverseProjection, ndc, 1.0);
            const Vec3 e{q[0] / q[3], q[1] / q[3], q[2] / q[3]};
            const Vec3 o = perspective ? Vec3{0.0, 0.0, 0.0} : Vec3{e[0], e[1], 0.0};
            const Vec3 d = perspective ? unit3(e) : Vec3{0.0, 0.0, -1.0};
            double best = 1e30;
            Vec3 normal{};
            CastPixel& pixel = pixels[std::size_t(y) * kWidth + x];
            const auto take = [&](double t, const Vec3& n, int object) {
                if (t < 0.0 || t >= best) return;
                best = t;
                normal = n;
                pixel.object = object;
            };
            for (std::size_t i = 0; i < spheres.size(); ++i) {
                const Vec3 oc = sub3(o, toEye(spheres[i].first));
                const double r = spheres[i].second;
                const double b = dot3(oc, d);
                const double disc = b * b - (dot3(oc, oc) - r * r);
                if (disc < 0.0) continue;
                const double t = -b - std::sqrt(disc);
                take(t, unit3(add3(oc, d, t)), int(i));
            }
            for (std::size_t i = 0; i < cylinders.size(); ++i) {
                const auto& [a, b, r] = cylinders[i];
                const Vec3 ea = toEye(a);
                const Vec3 axis = sub3(toEye(b), ea);
                const double h = std::sqrt(dot3(axis, axis));
                const Vec3 u = unit3(axis);
                const Vec3 oc = sub3(o, ea);
                const double da = dot3(d, u);
                const double oa = dot3(oc, u);
                const Vec3 dp = add3(d, u, -da);
                const Vec3 op = add3(oc, u, -oa);
                const int object = int(spheres.size() + i);
                const double qa = dot3(dp, dp);
                const double qb = dot3(op, dp);
                const double disc = qb * qb - qa * (dot3(op, op) - r * r);
                if (qa > 1e-12 && disc >= 0.0)
                    for (const double s : {-1.0, 1.0}) {
                        const double t = (-qb + s * std::sqrt(disc)) / qa;
                        const double along = oa + t * da;
                        if (along >= 0.0 && along <= h) take(t, unit3(add3(op, dp, t)), object);
                    }
                if (std::abs(da) > 1e-12)
                    for (const double end : {0.0, h}) {
                        const double t = (end - oa) / da;
                        const Vec3 p = add3(op, dp, t);
                        if (dot3(p, p) <= r * r) take(t, end == 0.0 ? Vec3{-u[0], -u[1], -u[2]} : u, object);
                    }
            }
            if (pixel.object < 0) continue;
            const Vec3 eye = unit3(perspective ? Vec3{-(o[0] + best * d[0]), -(o[1] + best * d[1]), -(o[2] + best * d[2])}
                                               : Vec3{0.0, 0.0, 1.0});
            pixel.light = float(0.5 + 0.5 * std::max(dot3(normal, eye), 0.0));
        }
    return pixels;
}

// Spheres, a transparent sphere and a bond tilted towards the eye, off the view's axis and
// near the eye, where a perspective outline and its shading are far from an orthographic
// one: in views of either projection, drawn by one renderer in turn, each pixel away from an
// outline must show what a ray cast through its centre meets, lit as the head light lights it.
TEST_P(ScenePassesTest, SpheresAndBondsShowWhatTheRaysOfEitherProjectionMeet) {
    const std::vector<std::pair<Vec3, double>> spheres{
        {{-3.5, 1.5, 15.0}, 1.2}, {{4.0, -2.0, 12.0}, 1.5}, {{-2.0, -3.2, 8.0}, 1.0}};
    const std::vector<std::tuple<Vec3, Vec3, double>> bonds{{{-1.0, -3.0, 10.0}, {2.5, 0.5, 18.0}, 0.5}};
    const auto vec = [](const Vec3& v) { return Scene::Vec3f{float(v[0]), float(v[1]), float(v[2])}; };
    ViewContent scene;
    scene.lists[0] = {sphere(vec(spheres[0].first), float(spheres[0].second), kRed, 1),
                      sphere(vec(spheres[1].first), float(spheres[1].second), kBlue, 2)};
    // Half transparent: the transparent sequence's program.
    scene.lists[1] = {sphere(vec(spheres[2].first), float(spheres[2].second), 0x80FF00FFu, 3)};
    scene.lists[16] = {cylinderBetween(vec(std::get<0>(bonds[0])), vec(std::get<1>(bonds[0])),
                                       float(std::get<2>(bonds[0])), kGreen, 4)};
    // Object i's colour channel (red, blue; the transparent one has none of its own; green).
    const int channel[] = {0, 2, -1, 1};
    const Pixel background{51, 102, 153, 255};
    for (const std::uint32_t projection : {0u, 1u, 0u, 1u}) {
        SCOPED_TRACE("projection " + std::to_string(projection));
        scene.projection = projection;
        const Image image = render(scene);
        ASSERT_FALSE(image.bytes.empty());
        const std::vector<CastPixel> cast = castView(rig_->camera(), spheres, bonds);
        std::size_t compared = 0;
        std::size_t wrong = 0;
        std::size_t misLit = 0;
        std::array<std::size_t, 4> seen{};
        for (std::uint32_t y = 1; y + 1 < kHeight; ++y)
            for (std::uint32_t x = 1; x + 1 < kWidth; ++x) {
                const CastPixel& c = cast[std::size_t(y) * kWidth + x];
                // Pixels along an outline are left out: samples and rounding share them.
                bool edge = false;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        edge = edge || cast[std::size_t(int(y) + dy) * kWidth + std::size_t(int(x) + dx)].object != c.object;
                if (edge) continue;
                ++compared;
                const Pixel p = image.at(x, y);
                if ((c.object < 0) != near(p, background, 1)) {
                    ++wrong;
                    continue;
                }
                if (c.object < 0) continue;
                ++seen[std::size_t(c.object)];
                if (channel[c.object] < 0) continue;
                const int value = channel[c.object] == 0 ? p.r : channel[c.object] == 1 ? p.g : p.b;
                misLit += std::abs(value - int(std::lround(255.0f * c.light))) > 3;
            }
        EXPECT_GT(compared, std::size_t(kWidth * kHeight / 2));
        for (std::size_t object = 0; object < seen.size(); ++object) EXPECT_GT(seen[object], 20u) << "object " << object;
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(misLit, 0u);
    }
}

TEST_P(ScenePassesTest, LevelsOfDetailCoverTheSamePixels) {
    ViewContent scene;
    // Atoms from a few pixels to many, so that all four levels are used, with bonds.
    std::vector<InstanceRecord>& atoms = scene.lists[0];
    std::vector<InstanceRecord>& bonds = scene.lists[16];
    std::uint32_t entity = 1;
    for (int i = 0; i < 7; ++i) {
        for (int j = 0; j < 5; ++j) {
            const float radius = 0.1f + 0.12f * float(i + j);
            const Scene::Vec3f at{-8.5f + 2.8f * float(i), -5.0f + 2.5f * float(j), -1.0f * float(j)};
            atoms.push_back(sphere(at, radius, kRed, entity++));
            bonds.push_back(cylinderAlongY({at[0] + 1.3f, at[1] - 1.0f, at[2]}, 2.0f, 0.05f + 0.04f * float(i),
                                           kGreen, entity++));
        }
    }
    const Pixel background{51, 102, 153, 255};
    // Off, on, and on with the farthest level splatted where the device can.
    const int variants = rig_->canSplat() ? 3 : 2;
    for (std::uint32_t projection : {0u, 1u}) {
        scene.projection = projection;
        std::array<std::size_t, 3> covered{};
        std::array<Image, 3> images;
        for (int lod = 0; lod < variants; ++lod) {
            scene.levelsOfDetail = lod >= 1;
            scene.splat = lod == 2;
            images[lod] = render(scene);
            ASSERT_FALSE(images[lod].bytes.empty());
            if (lod == 2) {
                EXPECT_TRUE(rig_->splatted()) << "projection " << projection;
            }
            for (std::uint32_t y = 0; y < kHeight; ++y)
                for (std::uint32_t x = 0; x < kWidth; ++x)
                    covered[lod] += near(images[lod].at(x, y), background, 1) ? 0 : 1;
        }
        EXPECT_GT(covered[0], std::size_t(kWidth * kHeight / 20)) << "projection " << projection;
        for (int lod = 1; lod < variants; ++lod) {
            std::size_t differing = 0;
            std::size_t recoloured = 0;
            for (std::uint32_t y = 0; y < kHeight; ++y) {
                for (std::uint32_t x = 0; x < kWidth; ++x) {
                    const bool off = near(images[0].at(x, y), background, 1);
                    differing += off != near(images[lod].at(x, y), background, 1);
                    // The splat shades as the drawn farthest level does; four samples smooth
                    // the drawn edges, which the splat fills per pixel.
                    recoloured += lod == 2 && GetParam() == 1 && !off &&
                                  !near(images[1].at(x, y), images[lod].at(x, y), 8);
                }
            }
            // Impostors are exact at every level and the splat casts the same rays; only
            // sub-pixel atoms may be dropped.
            EXPECT_LE(differing, covered[0] / 50 + 4)
                << "projection " << projection << ", variant " << lod << ": " << covered[0] << " vs " << covered[lod];
            EXPECT_LE(recoloured, covered[0] / 50 + 4) << "projection " << projection << ", variant " << lod;
        }
    }
}

// A displacement ellipsoid's rings (list 8): semi-axes `lengths` along the columns of a
// rotation about x by 35 degrees and then about y by 50, so that no ring is seen edge-on;
// bands of line width 20 (0.2 wide).
InstanceRecord ellipseRings(const Scene::Vec3f& centre, const Scene::Vec3f& lengths, std::uint32_t color,
                            std::uint32_t entity) {
    const float cx = std::cos(0.6108652f), sx = std::sin(0.6108652f);
    const float cy = std::cos(0.8726646f), sy = std::sin(0.8726646f);
    // Columns of Ry * Rx.
    const std::array<Scene::Vec3f, 3> axes{
        Scene::Vec3f{cy, 0.0f, -sy}, Scene::Vec3f{sy * sx, cx, cy * sx}, Scene::Vec3f{sy * cx, -sx, cy * cx}};
    InstanceRecord r;
    r.entityId = entity;
    r.color = color;
    r.column0 = axes[0];
    r.column0w = floatToHalf(lengths[0]);
    r.column1 = {axes[1][0], axes[1][1], axes[1][2], lengths[1]};
    r.column2 = {axes[2][0], axes[2][1], axes[2][2], lengths[2]};
    r.column3 = {centre[0], centre[1], centre[2], 20.0f};
    r.flags = InstanceVisible | InstanceLighting;
    return r;
}

// The rings of displacement ellipsoids from a few pixels to tens across, opaque (list 8) and
// half transparent (list 9, drawn ring by ring): each ring goes round its ellipsoid where it
// projects, its inside left open, in the record's colour; with levels of detail the large ones
// keep every pixel and the smaller ones, drawn with coarser shells, cover nearly the same pixels.
TEST_P(ScenePassesTest, EllipseRingsGoRoundTheirEllipsoidsAtEveryLevelOfDetail) {
    struct Case {
        Scene::Vec3f centre;
        Scene::Vec3f lengths;
    };
    // The first is large enough for the finest shell with levels of detail on.
    const Case cases[] = {
        {{-4.0f, 0.0f, 0.0f}, {3.2f, 2.4f, 2.8f}}, {{3.5f, 2.5f, 0.0f}, {1.1f, 0.8f, 0.9f}},
        {{6.5f, -2.5f, 0.0f}, {0.45f, 0.35f, 0.4f}}, {{2.0f, -3.0f, 0.0f}, {0.2f, 0.15f, 0.18f}},
    };
    const Pixel background{51, 102, 153, 255};
    struct Variant {
        std::uint16_t list;
        std::uint32_t projection;
    };
    for (const Variant& variant : {Variant{8, 0}, Variant{8, 1}, Variant{9, 0}, Variant{9, 1}}) {
        const std::uint16_t list = variant.list;
        const std::uint32_t projection = variant.projection;
        ViewContent scene;
        std::uint32_t entity = 1;
        for (const Case& c : cases)
            scene.lists[list].push_back(ellipseRings(c.centre, c.lengths, list == 8 ? kRed : 0x800000FFu, entity++));
        scene.projection = projection;
        SCOPED_TRACE(list == 8 ? "opaque" : "transparent");
        std::array<Image, 2> images;
        for (int lod = 0; lod < 2; ++lod) {
            scene.levelsOfDetail = lod == 1;
            images[lod] = render(scene);
            ASSERT_FALSE(images[lod].bytes.empty());
        }
        const Image& drawn = images[0];
        // The large ellipsoid's rings: the box round their projected outlines (with the bands'
        // width) holds every pixel they cover, and they reach its sides.
        const InstanceRecord& large = scene.lists[list].front();
        const std::array<Scene::Vec3f, 3> axes{
            large.column0, Scene::Vec3f{large.column1[0], large.column1[1], large.column1[2]},
            Scene::Vec3f{large.column2[0], large.column2[1], large.column2[2]}};
        const Scene::Vec3f& lengths = cases[0].lengths;
        std::uint32_t low[2] = {kWidth, kHeight}, high[2] = {0, 0};
        for (int w = 0; w < 3; ++w) {
            const int u = (w + 1) % 3, v = (w + 2) % 3;
            for (int k = 0; k < 360; ++k) {
                const float t = float(k) * 0.017453292f;
                Scene::Vec3f p = cases[0].centre;
                for (int i = 0; i < 3; ++i)
                    p[i] += 1.01f * (std::cos(t) * lengths[u] * axes[u][i] + std::sin(t) * lengths[v] * axes[v][i]);
                const auto [x, y] = rig_->project(p);
                low[0] = std::min(low[0], x), low[1] = std::min(low[1], y);
                high[0] = std::max(high[0], x), high[1] = std::max(high[1], y);
            }
        }
        std::uint32_t seenLow[2] = {kWidth, kHeight}, seenHigh[2] = {0, 0};
        std::size_t ringPixels = 0;
        std::size_t red = 0;
        for (std::uint32_t y = 0; y < kHeight; ++y) {
            for (std::uint32_t x = 0; x < kWidth; ++x) {
                if (x > high[0] + 3) continue; // the large one's side of the view only
                const Pixel p = drawn.at(x, y);
                if (near(p, background, 1)) continue;
                ++ringPixels;
                // Redder than the background, also where four samples smooth a band's edge.
                red += p.r >= background.r + 16 && p.b + 16 <= background.b ? 1 : 0;
                seenLow[0] = std::min(seenLow[0], x), seenLow[1] = std::min(seenLow[1], y);
                seenHigh[0] = std::max(seenHigh[0], x), seenHigh[1] = std::max(seenHigh[1], y);
            }
        }
        ASSERT_GT(ringPixels, 30u) << "projection " << projection;
        // Within the bands' width and a pixel of the rasterised polygon's.
        for (int i = 0; i < 2; ++i) {
            EXPECT_GE(seenLow[i] + 3, low[i]) << "projection " << projection << ", axis " << i;
            EXPECT_LE(seenLow[i], low[i] + 3) << "projection " << projection << ", axis " << i;
            EXPECT_LE(seenHigh[i], high[i] + 3) << "projection " << projection << ", axis " << i;
            EXPECT_GE(seenHigh[i] + 3, high[i]) << "projection " << projection << ", axis " << i;
        }
        EXPECT_GT(red, ringPixels * 3 / 4) << "projection " << projection;
        // Inside the rings, around the centre, nothing is drawn.
        const auto [cx, cy] = rig_->project(cases[0].centre);
        for (std::uint32_t y = cy - 2; y <= cy + 2; ++y)
            for (std::uint32_t x = cx - 2; x <= cx + 2; ++x)
                EXPECT_TRUE(near(drawn.at(x, y), background, 1)) << "projection " << projection << " at " << x << "," << y;

        std::size_t covered = 0;
        std::size_t differing = 0;
        std::size_t largeDiffering = 0;
        for (std::uint32_t y = 0; y < kHeight; ++y) {
            for (std::uint32_t x = 0; x < kWidth; ++x) {
                const bool off = near(drawn.at(x, y), background, 1);
                covered += off ? 0 : 1;
                differing += off != near(images[1].at(x, y), background, 1);
                if (x <= high[0] + 3) largeDiffering += std::memcmp(&drawn.bytes[(y * kWidth + x) * 4],
                                                                    &images[1].bytes[(y * kWidth + x) * 4], 4) != 0;
            }
        }
        EXPECT_EQ(largeDiffering, 0u) << "projection " << projection;
        EXPECT_GT(covered, ringPixels) << "projection " << projection;
        EXPECT_LE(differing, covered / 50 + 4) << "projection " << projection << ": " << covered << " covered";
    }
}

// The resolve zeroes the splat pixels it reads in place of a clear of the whole buffer before
// each culling: a render after another must show none of the earlier one's splats.
TEST_P(ScenePassesTest, ASplatRenderLeavesNothingForTheNextOne) {
    if (!rig_->canSplat()) GTEST_SKIP() << "no 64-bit atomics";
    const auto grid = [](int columns, int rows) {
        ViewContent scene;
        scene.splat = true;
        std::uint32_t entity = 1;
        for (int i = 0; i < 7; i += columns)
            for (int j = 0; j < 5; j += rows)
                scene.lists[0].push_back(
                    sphere({-8.5f + 2.8f * float(i), -5.0f + 2.5f * float(j), -1.0f * float(j)}, 0.15f, kRed, entity++));
        return scene;
    };
    // Every grid point, then only the corners, whose splats bound all the points between.
    const ViewContent full = grid(1, 1);
    const ViewContent corners = grid(6, 4);
    for (std::uint32_t projection : {0u, 1u}) {
        ViewContent first = full;
        ViewContent second = corners;
        first.projection = second.projection = projection;
        rig_->forgetSplatResolves();
        const Image clean = render(second);
        ASSERT_TRUE(rig_->splatted()) << "projection " << projection;
        ASSERT_FALSE(render(first).bytes.empty());
        const Image after = render(second);
        ASSERT_TRUE(rig_->splatted()) << "projection " << projection;
        std::size_t covered = 0;
        for (std::uint32_t y = 0; y < kHeight; ++y)
            for (std::uint32_t x = 0; x < kWidth; ++x) covered += near(clean.at(x, y), Pixel{51, 102, 153, 255}, 1) ? 0 : 1;
        EXPECT_GT(covered, 0u) << "projection " << projection;
        EXPECT_TRUE(after.bytes == clean.bytes) << "projection " << projection;
    }
}

// The resolve shades only the tiles that splats touched: splatted atoms on tile borders and in
// the view's cut last tiles, among atoms that are drawn, must look as when every level is
// drawn, and a view where nothing is small enough to splat exactly so. Single-sample views
// splat the next level's atoms too (up to 48 pixels across), multisampled ones draw them.
TEST_P(ScenePassesTest, SplattedAtomsLookAsDrawnWhereverTheyFallOnTheTiles) {
    if (!rig_->canSplat()) GTEST_SKIP() << "no 64-bit atomics";
    struct Case {
        const char* name;
        float smallRadius; // every other atom
        float largeRadius; // the others
        bool farSplatted;
        bool nextLevelSplatted;
    };
    const Case cases[] = {
        {"all far", 0.2f, 0.25f, true, false},
        {"far among near", 0.2f, 3.0f, true, false},
        {"next level", 1.4f, 1.6f, false, true},
        {"none small enough", 2.6f, 3.0f, false, false},
    };
    for (std::uint32_t projection : {0u, 1u}) {
        for (const Case& c : cases) {
            ViewContent scene;
            scene.projection = projection;
            // A grid past every edge of the view, so that atoms fall across tile borders and
            // into the cut tiles along the right and bottom edges.
            std::uint32_t entity = 1;
            for (int i = 0; i < 25; ++i)
                for (int j = 0; j < 15; ++j)
                    scene.lists[0].push_back(sphere({-13.2f + 1.1f * float(i), -8.4f + 1.2f * float(j), 0.0f},
                                                    (i + j) % 2 == 0 ? c.smallRadius : c.largeRadius, kRed, entity++));
            const DrawnAndSplatted pictures = drawnAndSplatted(scene);
            ASSERT_FALSE(pictures.drawn.bytes.empty());
            ASSERT_FALSE(pictures.splatted.bytes.empty());
            EXPECT_TRUE(rig_->splatted()) << c.name;
            const auto [covered, differing, recoloured] = pictures.difference;
            SCOPED_TRACE(std::string(c.name) + ", projection " + std::to_string(projection));
            EXPECT_GT(covered, std::size_t(kWidth * kHeight / 10));
            if (!c.farSplatted && !(c.nextLevelSplatted && GetParam() == 1)) {
                EXPECT_TRUE(pictures.splatted.bytes == pictures.drawn.bytes);
                continue;
            }
            // Four samples smooth the drawn edges, which the splat fills per pixel.
            EXPECT_LE(differing, GetParam() == 1 ? std::size_t(4) : covered / 10);
            EXPECT_LE(recoloured, std::size_t(4));
        }
    }
}

// An atom drawn as a displacement ellipsoid: semi-axes `lengths` along the columns of a
// rotation by `turn` radians about x and then by twice that about y.
InstanceRecord ellipsoidAtom(const Scene::Vec3f& centre, const Scene::Vec3f& lengths, float turn, std::uint32_t color,
                             std::uint32_t entity) {
    const float cx = std::cos(turn), sx = std::sin(turn);
    const float cy = std::cos(2.0f * turn), sy = std::sin(2.0f * turn);
    InstanceRecord r = sphere(centre, 1.0f, color, entity);
    r.column0 = {lengths[0] * cy, 0.0f, -lengths[0] * sy};
    r.column1 = {lengths[1] * sy * sx, lengths[1] * cx, lengths[1] * cy * sx, 0.0f};
    r.column2 = {lengths[2] * sy * cx, -lengths[2] * sx, lengths[2] * cy * cx, 0.0f};
    return r;
}

// Atoms drawn as displacement ellipsoids splat as spheres do: ellipsoids long and flat, tilted
// every way, far and at the next level, in both projections, must cover the pixels they cover
// when drawn.
TEST_P(ScenePassesTest, SplattedEllipsoidsLookAsDrawn) {
    if (!rig_->canSplat()) GTEST_SKIP() << "no 64-bit atomics";
    struct Case {
        const char* name;
        Scene::Vec3f lengths;
    };
    const Case cases[] = {
        {"far, long", {0.7f, 0.25f, 0.2f}},
        {"far, flat", {0.6f, 0.55f, 0.1f}},
        {"next level, long", {2.6f, 1.2f, 0.8f}},
        {"next level, flat", {2.2f, 2.0f, 0.4f}},
    };
    for (std::uint32_t projection : {0u, 1u}) {
        for (const Case& c : cases) {
            ViewContent scene;
            scene.projection = projection;
            std::uint32_t entity = 1;
            for (int i = 0; i < 9; ++i)
                for (int j = 0; j < 5; ++j)
                    scene.lists[0].push_back(ellipsoidAtom({-11.0f + 2.75f * float(i), -6.0f + 3.0f * float(j), -0.5f * float(j)},
                                                           c.lengths, 0.37f * float(i * 5 + j), kRed, entity++));
            const DrawnAndSplatted pictures = drawnAndSplatted(scene);
            ASSERT_FALSE(pictures.drawn.bytes.empty());
            ASSERT_FALSE(pictures.splatted.bytes.empty());
            EXPECT_TRUE(rig_->splatted()) << c.name;
            const auto [covered, differing, recoloured] = pictures.difference;
            SCOPED_TRACE(std::string(c.name) + ", projection " + std::to_string(projection));
            EXPECT_GT(covered, std::size_t(kWidth * kHeight / 20));
            // Four samples smooth the drawn edges, which the splat fills per pixel.
            EXPECT_LE(differing, GetParam() == 1 ? std::size_t(4) : covered / 10);
            EXPECT_LE(recoloured, std::size_t(4));
        }
    }
}

// The resolve shades splatted atoms and bonds from the records the culling left it: bonds at
// every angle, alone, capped by atoms and tilted towards the eye, in tiles that hold only atoms,
// only bonds, both or nothing, beside lists that never splat (culled together from a table),
// anywhere in a perspective view too, must look as when drawn; and moving them away and back
// leaves no pixel of the other place.
TEST_P(ScenePassesTest, SplattedBondsAtEveryAngleLookAsDrawn) {
    if (!rig_->canSplat()) GTEST_SKIP() << "no 64-bit atomics";
    const auto content = [](std::uint32_t projection, float shift) {
        ViewContent scene;
        scene.projection = projection;
        std::uint32_t entity = 1;
        for (int i = 0; i < 6; ++i) {
            for (int j = 0; j < 4; ++j) {
                const float angle = 0.27f * float(i * 4 + j);
                const Scene::Vec3f at{-9.0f + 3.6f * float(i) + shift, -5.2f + 3.4f * float(j), -0.8f * float(i % 3)};
                const float half = 1.3f;
                const float tilt = j == 3 ? 0.8f : 0.0f;
                const Scene::Vec3f a{at[0] - half * std::cos(angle), at[1] - half * std::sin(angle), at[2] - tilt};
                const Scene::Vec3f b{at[0] + half * std::cos(angle), at[1] + half * std::sin(angle), at[2] + tilt};
                // Columns 0 and 5 hold atoms alone, column 1 bonds alone, the others both.
                if (i != 0 && i != 5)
                    scene.lists[16].push_back(cylinderBetween(a, b, 0.12f + 0.03f * float(j), kGreen, entity++));
                if (i != 1) {
                    scene.lists[0].push_back(sphere(a, 0.3f, kRed, entity++));
                    if (i != 0) scene.lists[0].push_back(sphere(b, 0.25f, kBlue, entity++));
                }
            }
        }
        // Lists that never splat, culled together beside the splatting ones.
        scene.lists[24] = {cylinderBetween({-8.0f, -5.0f, 0.5f}, {8.0f, 5.0f, -1.0f}, 0.1f, kBlue, entity++),
                           cylinderBetween({-8.0f, 5.0f, 0.5f}, {8.0f, -5.0f, -1.0f}, 0.1f, kBlue, entity++)};
        scene.lists[32] = {sphere({-8.0f, -5.0f, 0.5f}, 0.2f, kGreen, entity++),
                           sphere({8.0f, 5.0f, -1.0f}, 0.2f, kGreen, entity++)};
        return scene;
    };
    for (std::uint32_t projection : {0u, 1u}) {
        SCOPED_TRACE("projection " + std::to_string(projection));
        ViewContent scene = content(projection, 0.0f);
        const DrawnAndSplatted pictures = drawnAndSplatted(scene);
        ASSERT_FALSE(pictures.drawn.bytes.empty());
        ASSERT_FALSE(pictures.splatted.bytes.empty());
        ASSERT_TRUE(rig_->splatted());
        scene.splat = true;
        const auto [covered, differing, recoloured] = pictures.difference;
        EXPECT_GT(covered, std::size_t(kWidth * kHeight / 20));
        // Four samples smooth the drawn edges, which the splat fills per pixel.
        EXPECT_LE(differing, GetParam() == 1 ? std::size_t(4) : covered / 8);
        EXPECT_LE(recoloured, std::size_t(4));

        ViewContent moved = content(projection, 1.1f);
        moved.splat = true;
        ASSERT_FALSE(render(moved).bytes.empty());
        EXPECT_TRUE(render(scene).bytes == pictures.splatted.bytes);
    }
}

// The resolve reads the splat pixels and the records through texel views where the device offers
// them, by address where not: atoms alone, bonds alone (the list without records lends its view)
// and both, spheres at any record index and the records wherever their region starts in its
// buffer, must show the same bytes either way.
TEST_P(ScenePassesTest, SplatsReadThroughTexelsLookAsReadByAddress) {
    if (!rig_->canSplat()) GTEST_SKIP() << "no 64-bit atomics";
    struct Case {
        const char* name;
        bool atoms;
        bool bonds;
        int extraAtoms; // moves where the far region, and so the records, start
    };
    const Case cases[] = {
        {"atoms", true, false, 0},        {"bonds", false, true, 0},        {"both", true, true, 1},
        {"both, shifted", true, true, 2}, {"both, shifted more", true, true, 3},
    };
    for (std::uint32_t projection : {0u, 1u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", projection " + std::to_string(projection));
            ViewContent scene;
            scene.projection = projection;
            scene.splat = true;
            std::uint32_t entity = 1;
            for (int i = 0; i < 12; ++i)
                for (int j = 0; j < 7; ++j) {
                    const float angle = 0.31f * float(i * 7 + j);
                    const Scene::Vec3f at{-10.0f + 1.8f * float(i), -6.0f + 1.9f * float(j), -0.4f * float(i % 4)};
                    const Scene::Vec3f a{at[0] - 0.6f * std::cos(angle), at[1] - 0.6f * std::sin(angle), at[2] - 0.3f};
                    const Scene::Vec3f b{at[0] + 0.6f * std::cos(angle), at[1] + 0.6f * std::sin(angle), at[2] + 0.3f};
                    if (c.bonds) scene.lists[16].push_back(cylinderBetween(a, b, 0.08f + 0.01f * float(j), kGreen, entity++));
                    if (c.atoms) {
                        scene.lists[0].push_back(sphere(a, 0.2f + 0.02f * float(i % 3), (i + j) % 2 ? kRed : kBlue, entity++));
                        scene.lists[0].push_back(sphere(b, 0.18f, kRed, entity++));
                    }
                }
            // Too far out to be seen.
            for (int k = 0; k < c.extraAtoms; ++k)
                scene.lists[0].push_back(sphere({0.0f, 0.0f, 500.0f + float(k)}, 0.1f, kRed, entity++));
            rig_->readSplatsThroughTexels(false);
            const Image byAddress = render(scene);
            ASSERT_TRUE(rig_->splatted());
            rig_->readSplatsThroughTexels(true);
            const Image throughTexels = render(scene);
            ASSERT_TRUE(rig_->splatted());
            if (!rig_->splatTexelsOffered()) GTEST_SKIP() << "no texel views of the splat buffer";
            ASSERT_FALSE(byAddress.bytes.empty());
            std::size_t covered = 0;
            for (std::uint32_t y = 0; y < kHeight; ++y)
                for (std::uint32_t x = 0; x < kWidth; ++x)
                    covered += near(byAddress.at(x, y), Pixel{51, 102, 153, 255}, 1) ? 0 : 1;
            EXPECT_GT(covered, std::size_t(kWidth * kHeight / 50));
            EXPECT_TRUE(throughTexels.bytes == byAddress.bytes);
        }
    }
}

// A splat fills every sample of its pixel: with four samples, splatted atoms must look as with
// one, also in the pixels whose samples fall in both triangles of a resolve quad.
TEST(SplatResolveTest, FourSamplesShowEverySplattedPixelWhole) {
    TestDevice device;
    {
        const SynchronisationValidation checks;
        device = makeOffscreenDevice();
    }
    if (!device.context) VX_MISSING_GPU(device.skipReason);
    if (!device.context->capabilities().contains(DeviceCapability::Msaa4x)) GTEST_SKIP() << "no four-sample targets";
    if (!device.context->capabilities().contains(DeviceCapability::Atomic64)) GTEST_SKIP() << "no 64-bit atomics";
    resetValidationMessages();
    PassRig single(*device.context, 1);
    PassRig multi(*device.context, 4);
    ASSERT_TRUE(single.ready());
    ASSERT_TRUE(multi.ready());
    for (std::uint32_t projection : {0u, 1u}) {
        SCOPED_TRACE("projection " + std::to_string(projection));
        ViewContent scene;
        scene.projection = projection;
        scene.splat = true;
        std::uint32_t entity = 1;
        for (int i = 0; i < 25; ++i)
            for (int j = 0; j < 15; ++j)
                scene.lists[0].push_back(sphere({-13.2f + 1.1f * float(i), -8.4f + 1.2f * float(j), 0.0f},
                                                (i + j) % 2 == 0 ? 0.2f : 0.25f, kRed, entity++));
        const Image one = single.render(scene);
        ASSERT_TRUE(single.splatted());
        const Image four = multi.render(scene);
        ASSERT_TRUE(multi.splatted());
        ASSERT_EQ(one.bytes.size(), four.bytes.size());
        std::size_t covered = 0;
        std::size_t differing = 0;
        for (std::uint32_t y = 0; y < kHeight; ++y)
            for (std::uint32_t x = 0; x < kWidth; ++x) {
                covered += near(one.at(x, y), Pixel{51, 102, 153, 255}, 1) ? 0 : 1;
                differing += near(one.at(x, y), four.at(x, y), 8) ? 0 : 1;
            }
        EXPECT_GT(covered, std::size_t(kWidth * kHeight / 20));
        EXPECT_EQ(differing, 0u);
    }
    EXPECT_TRUE(validationErrors().empty()) << firstError();
}

// A frame's views share one splat buffer; replacing it after one of them recorded its
// commands would leave those naming a freed buffer (a preview recorded before its bigger view).
TEST(SplatBufferTest, KeepsTheBufferAViewOfThisFrameUses) {
    TestDevice device = makeOffscreenDevice();
    if (!device.context) VX_MISSING_GPU(device.skipReason);
    SplatBuffer splat(*device.context);
    splat.beginFrame();
    ASSERT_TRUE(splat.ensure(64, 64));
    const GpuBuffer* first = splat.buffer();
    EXPECT_TRUE(splat.ensure(32, 16)) << "a smaller view fits";
    EXPECT_FALSE(splat.ensure(256, 256)) << "growing would free what the first view uses";
    EXPECT_EQ(splat.buffer(), first);
    splat.beginFrame();
    ASSERT_TRUE(splat.ensure(256, 256)) << "the next frame may grow it";
    EXPECT_GE(splat.buffer()->size(), SplatBuffer::bytesFor(256, 256));
    // The pixels' texel view goes with the buffer.
    EXPECT_NE(splat.pixelTexels(), VK_NULL_HANDLE);
    splat.destroy();
    EXPECT_EQ(splat.pixelTexels(), VK_NULL_HANDLE);
}

// A list far longer than the culling's invocations, each of which culls several records in
// turn: the atoms in view, scattered through it among many out of view, must look as when
// they alone are listed, drawn and splatted alike.
TEST_P(ScenePassesTest, AtomsInViewLookTheSameWhereverTheyFallInALongList) {
    constexpr int kRecords = 9000;
    constexpr int kEvery = 449;
    ViewContent alone;
    ViewContent among;
    std::uint32_t entity = 1;
    for (int i = 0; i < kRecords; ++i) {
        if (i % kEvery != kEvery - 1) {
            among.lists[0].push_back(sphere({1000.0f + float(i), 0.0f, 0.0f}, 0.6f, kRed, entity++));
            continue;
        }
        const int k = i / kEvery;
        const InstanceRecord atom =
            sphere({-8.0f + 4.0f * float(k % 5), -4.5f + 3.0f * float(k / 5), 0.0f}, 0.6f, kRed, entity++);
        alone.lists[0].push_back(atom);
        among.lists[0].push_back(atom);
    }
    ASSERT_EQ(alone.lists[0].size(), std::size_t(20));
    const Pixel background{51, 102, 153, 255};
    for (const bool splat : {false, true}) {
        if (splat && !rig_->canSplat()) continue;
        alone.splat = among.splat = splat;
        const Image expected = render(alone);
        const Image shown = render(among);
        ASSERT_FALSE(expected.bytes.empty());
        EXPECT_EQ(rig_->splatted(), splat);
        std::size_t covered = 0;
        for (std::uint32_t y = 0; y < kHeight; ++y)
            for (std::uint32_t x = 0; x < kWidth; ++x) covered += near(expected.at(x, y), background, 1) ? 0 : 1;
        EXPECT_GT(covered, std::size_t(20 * 4)) << "splat " << splat;
        EXPECT_TRUE(shown.bytes == expected.bytes) << "splat " << splat;
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, ScenePassesTest, ::testing::Values(1u, 4u),
                         [](const ::testing::TestParamInfo<std::uint32_t>& param) {
                             return param.param == 1 ? std::string("OneSample") : std::string("FourSamples");
                         });

} // namespace
