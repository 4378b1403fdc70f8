// The interface's share of an on-screen frame in which only the view changed, on the software
// device: the draw lists of a 1280 x 800 window whose view shows its image 1:1 (a panel
// behind it, a tool bar and a tooltip over it), recorded into a kept picture of the
// swapchain's format (the view's rectangle alone is drawn again) and submitted. The view's
// image is drawn as a textured quad (Arg 0), blitted from RGBA (Arg 1) or, in the swapchain's
// channel order as a window's view has it where the device can write that, copied (Arg 2).
// Needs a display for Vulkan (xvfb-run -a).
#include "SceneBench.h"

#include "platform/ProcessInfo.h"
#include "vulkan/GpuImage.h"
#include "vulkan/ImageBarriers.h"
#include "vulkan/UiRenderer.h"

#include <imgui.h>

#include <memory>
#include <vector>

namespace {

constexpr std::uint32_t kWidth = 1280;
constexpr std::uint32_t kHeight = 800;
constexpr VkFormat kSwapchainFormat = VK_FORMAT_B8G8R8A8_UNORM;

void InterfaceView(benchmark::State& state) {
    const bool blits = state.range(0) != 0;
    const bool windowOrder = state.range(0) == 2;
    scenebench::application();
    RendererSettings::instance();
    VulkanInstanceSetup instance;
    if (!instance.create(false, true)) return state.SkipWithError("no Vulkan instance");
    VkPhysicalDevice physical = instance.choosePhysicalDevice(0, false);
    if (!physical) physical = instance.chooseFallbackSoftwareDevice(false);
    PhysicalDeviceInfo* device = physical ? instance.deviceInfo(physical) : nullptr;
    if (!device) return state.SkipWithError("no Vulkan device");
    instance.setChosenDevice(physical);
    VulkanOptions options;
    options.enableAdaptiveResize = false;
    options.enableThreadedRecording = false;
    VulkanContext context(instance, *device, options);
    if (!context.createOffscreenDevice()) return state.SkipWithError("no Vulkan device");
    context.setFrameState(FrameState::Ready);
    const DeviceFunctionTable& table = context.device().table();
    QVulkanDeviceFunctions* f = context.device().functions();

    ImGuiContext* imgui = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    io.Fonts->AddFontDefault();
    io.DisplaySize = ImVec2(float(kWidth), float(kHeight));
    io.DeltaTime = 1.0f / 60.0f;
    auto ui = std::make_unique<UiRenderer>(context);
    GpuImage view(context, false);
    GpuImage target(context, false);
    const auto finish = [&] {
        f->vkDeviceWaitIdle(context.device().device());
        ui->shutdown();
        view.destroy();
        target.destroy();
        ImGui::DestroyContext(imgui);
        context.destroyDevice();
    };
    if (!ui->initialize(kSwapchainFormat, 1) || !ui->uploadFontAtlas(*io.Fonts)) {
        finish();
        return state.SkipWithError("no interface renderer");
    }
    ImGui::NewFrame();
    ImGui::EndFrame();

    // The view's image, filled as the scene leaves it (opaque, shader-read-only).
    view.initDefaults();
    if (windowOrder) view.setFormat(kSwapchainFormat);
    view.setExtent(kWidth, kHeight);
    target.initDefaults();
    target.setFormat(kSwapchainFormat);
    target.setUsage(VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
                    VK_IMAGE_USAGE_TRANSFER_DST_BIT);
    target.setExtent(kWidth, kHeight);
    const ImageUse attachment{VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                              VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT,
                              VK_IMAGE_LAYOUT_ATTACHMENT_OPTIMAL};
    const ImageUse sampled{VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT,
                           VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    if (!view.create() || !view.createSampler() || !target.create() ||
        !context.submitAndWait([&](VkCommandBuffer& cb) {
            recordColorImageTransition(table, cb, view.image, ImageUse{}, attachment);
            UiRenderer::beginRendering(table, f, cb, view.view, {kWidth, kHeight}, VK_ATTACHMENT_LOAD_OP_CLEAR);
            table.vkCmdEndRendering(cb);
            recordColorImageTransition(table, cb, view.image, attachment, sampled);
            recordColorImageTransition(table, cb, target.image, ImageUse{}, attachment);
        })) {
        finish();
        return state.SkipWithError("no images");
    }
    TextureImage source;
    if (blits) {
        source.image = view.image;
        source.format = view.imageInfo.format;
        source.extent = {kWidth, kHeight};
        source.opaque = [] { return true; };
    }
    void* id = ui->addTexture(view.view, view.sampler, TextureContent::Changing, source);

    // The window: its background, the view's panel and image (660 x 680 of the image's
    // top left), the tool bar under it and a tooltip over it.
    ImDrawList list(ImGui::GetDrawListSharedData());
    list._ResetForNewFrame();
    list.Flags |= ImDrawListFlags_AllowVtxOffset;
    list.PushClipRect(ImVec2(0, 0), ImVec2(float(kWidth), float(kHeight)));
    list.PushTextureID(io.Fonts->TexID);
    list.AddRectFilled(ImVec2(0, 0), ImVec2(float(kWidth), float(kHeight)), IM_COL32(30, 30, 34, 255));
    list.AddRectFilled(ImVec2(320, 90), ImVec2(990, 800), IM_COL32(40, 40, 46, 255));
    list.AddImage(id, ImVec2(325, 95), ImVec2(985, 775), ImVec2(0, 0), ImVec2(660.0f / kWidth, 680.0f / kHeight));
    list.AddRectFilled(ImVec2(325, 775), ImVec2(985, 800), IM_COL32(50, 50, 56, 255));
    list.AddRectFilled(ImVec2(680, 430), ImVec2(900, 480), IM_COL32(20, 20, 24, 240));
    list.AddText(ImVec2(686, 436), IM_COL32_WHITE, "O562 (#562)");
    ImDrawList* lists[] = {&list};
    ImDrawData data;
    data.Valid = true;
    data.CmdLists = lists;
    data.CmdListsCount = 1;
    data.TotalVtxCount = list.VtxBuffer.Size;
    data.TotalIdxCount = list.IdxBuffer.Size;
    data.DisplaySize = io.DisplaySize;
    data.FramebufferScale = ImVec2(1.0f, 1.0f);

    bool kept = false;
    const auto frame = [&] {
        const InterfaceTarget into = blits ? InterfaceTarget{{kWidth, kHeight}, kept, target.image, target.view}
                                           : InterfaceTarget{{kWidth, kHeight}, kept};
        const bool ok = context.submitAndWait([&](VkCommandBuffer& cb) {
            recordColorImageTransition(table, cb, target.image, attachment, attachment);
            UiRenderer::beginRendering(table, f, cb, target.view, {kWidth, kHeight},
                                       kept ? VK_ATTACHMENT_LOAD_OP_LOAD : VK_ATTACHMENT_LOAD_OP_CLEAR);
            ui->record(cb, &data, 0, into);
            table.vkCmdEndRendering(cb);
        });
        kept = ok;
        return ok;
    };
    // The first frame draws the whole picture; every later one the view's rectangle alone.
    if (!frame()) {
        finish();
        return state.SkipWithError("the first frame failed");
    }
    std::size_t frames = 0;
    const double cpuBefore = Platform::processCpuSeconds();
    for (auto _ : state) {
        if (!frame()) {
            state.SkipWithError("a frame failed");
            break;
        }
        ++frames;
    }
    if (frames > 0)
        state.counters["cpu_ms_per_frame"] = 1e3 * (Platform::processCpuSeconds() - cpuBefore) / double(frames);
    state.counters["blitted"] = double(ui->lastBlittedDraws());
    state.counters["copied"] = double(ui->lastCopiedDraws());
    state.counters["rects"] = double(ui->lastRedrawRects());
    ui->removeTexture(id);
    finish();
}
BENCHMARK(InterfaceView)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
