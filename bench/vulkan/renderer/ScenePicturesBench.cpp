// The pictures of the frame as the program draws it on screen (SceneFrame/AsOnScreen's
// document, view and effects, levels of detail and far splats on) of generated crystals, from
// several turns of the view, with and without the oxygen atoms selected; timed per picture.
// With VEXORAL_SCENE_PICTURES naming a folder, each picture's RGBA bytes are written there
// (<atoms>-<degrees>-<selected>.rgba, the view's width and height first as two 32-bit words),
// so that two builds can be compared byte for byte. The Effects cases draw the plain crystal
// at each occlusion quality (the larger view, past the size whose pixels the occlusion lists),
// orthographic and in perspective; their pictures are named
// <atoms>-<degrees>-q<quality>-<o|p><width>.rgba. Needs a display for Vulkan (xvfb-run -a).
#include "SceneBench.h"

#include "commands/CameraJobs.h"
#include "environment/RendererSettings.h"
#include "vulkan/GpuBuffer.h"
#include "vulkan/GpuImage.h"
#include "vulkan/ImageBarriers.h"
#include "vulkan/LogicalDevice.h"
#include "vulkan/Viewport.h"
#include "vulkan/VulkanContext.h"

#include <benchmark/benchmark.h>

#include <QVulkanDeviceFunctions>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using scenebench::Bench;

constexpr VkExtent2D kOnScreenView{666, 660};
constexpr VkExtent2D kLargeView{1920, 1080};
// Turns about the vertical, in degrees from the reset view, taken in this order.
constexpr float kTurns[] = {0.0f, 35.0f, 80.0f, 130.0f, 200.0f, 290.0f};

// The view's colour image as the window samples it, copied out; empty on failure.
std::vector<std::uint8_t> readView(Bench& bench, VkExtent2D extent = kOnScreenView) {
    std::shared_ptr<Viewport> viewport = bench.binding->viewport.lock();
    std::shared_ptr<GpuImage> image = viewport ? viewport->colourImage.lock() : nullptr;
    if (!image || !image->image) return {};
    VulkanContext& context = *bench.context;
    VectorGpuBuffer<std::uint8_t> readback(context, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    readback.data.assign(std::size_t(extent.width) * extent.height * 4, 0);
    if (!readback.create()) return {};
    const ImageUse sampled{VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT,
                           VK_ACCESS_2_SHADER_READ_BIT, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    const ImageUse source{VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_READ_BIT,
                          VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL};
    const bool ok = context.submitAndWait([&](VkCommandBuffer& cb) {
        const DeviceFunctionTable& table = context.device().table();
        recordColorImageTransition(table, cb, image->image, sampled, source);
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {extent.width, extent.height, 1};
        context.device().functions()->vkCmdCopyImageToBuffer(cb, image->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                                             readback.buffer, 1, &region);
        recordColorImageTransition(table, cb, image->image, source, sampled);
    });
    std::vector<std::uint8_t> pixels;
    if (ok && readback.map()) {
        readback.invalidate();
        pixels.resize(readback.data.size());
        std::memcpy(pixels.data(), readback.mapped, pixels.size());
        readback.unmap();
        // A view shown in a window's channel order holds its colours as BGRA.
        if (image->imageInfo.format == VK_FORMAT_B8G8R8A8_UNORM)
            for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
    }
    readback.destroy();
    return pixels;
}

bool writePicture(const std::filesystem::path& path, const std::vector<std::uint8_t>& pixels,
                  VkExtent2D extent = kOnScreenView) {
    std::ofstream out(path, std::ios::binary);
    const std::uint32_t size[2] = {extent.width, extent.height};
    out.write(reinterpret_cast<const char*>(size), sizeof size);
    out.write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    return static_cast<bool>(out);
}

// Turns the view to each angle in turn and draws it twice (the first frame after a turn may
// still commit lists); with VEXORAL_SCENE_PICTURES set, writes each view there under
// name(angle). False, with the error given to the state, when a frame or a picture fails.
template <class Turns, class Name>
bool turnAndPicture(benchmark::State& state, Bench& bench, const Turns& turns, VkExtent2D extent, const Name& name) {
    const char* folder = std::getenv("VEXORAL_SCENE_PICTURES");
    float turned = 0.0f;
    for (const float degrees : turns) {
        const RotateViewEvent event{{{bench.shown}, bench.binding->camera}, degrees - turned, {0.0f, -1.0f, 0.0f}};
        runCameraJob(event, [&](CameraHandle& camera) { applyCameraJob(camera, event); });
        turned = degrees;
        if (!bench.frame() || !bench.frame()) {
            state.SkipWithError("a frame failed");
            return false;
        }
        if (!folder) continue;
        state.PauseTiming();
        const std::vector<std::uint8_t> pixels = readView(bench, extent);
        if (pixels.empty() || !writePicture(std::filesystem::path(folder) / name(degrees), pixels, extent)) {
            state.SkipWithError("a picture could not be read or written");
            return false;
        }
        state.ResumeTiming();
    }
    return true;
}

void ScenePictures(benchmark::State& state, bool selected) {
    RendererSettings& settings = RendererSettings::instance();
    settings.setOption(RendererOption::LOD, true);
    settings.renderGraphSettings.setAmbientOcclusionQuality(2, settings);
    settings.setOption(RendererOption::AmbientOcclusionBlur, true);
    const auto atoms = static_cast<std::size_t>(state.range(0));
    const auto select = [&](Structure& s) {
        if (selected) s.selection.selectByElement(8, true);
    };
    Bench bench;
    if (!bench.open(atoms, nullptr, select, kOnScreenView, true)) {
        state.SkipWithError("no Vulkan device or view");
        return;
    }
    if (std::shared_ptr<Viewport> viewport = bench.binding->viewport.lock())
        viewport->viewState.words[ViewState::kFxaaWord] = 1;
    for (auto _ : state) {
        const auto name = [&](float degrees) {
            return std::to_string(atoms) + "-" + std::to_string(static_cast<int>(degrees)) + "-" + (selected ? "1" : "0") +
                   ".rgba";
        };
        if (!turnAndPicture(state, bench, kTurns, kOnScreenView, name)) return;
    }
    state.counters["atoms"] = static_cast<double>(atoms);
}

constexpr float kEffectTurns[] = {0.0f, 80.0f, 200.0f};

// Arguments: atoms, occlusion quality, perspective (0 or 1), the large view (0 or 1).
void EffectPictures(benchmark::State& state) {
    RendererSettings& settings = RendererSettings::instance();
    settings.setOption(RendererOption::LOD, true);
    settings.renderGraphSettings.setAmbientOcclusionQuality(static_cast<std::int32_t>(state.range(1)), settings);
    settings.setOption(RendererOption::AmbientOcclusionBlur, true);
    const auto atoms = static_cast<std::size_t>(state.range(0));
    const bool perspective = state.range(2) != 0;
    const VkExtent2D extent = state.range(3) != 0 ? kLargeView : kOnScreenView;
    Bench bench;
    if (!bench.open(atoms, nullptr, {}, extent, true)) {
        state.SkipWithError("no Vulkan device or view");
        return;
    }
    if (perspective) {
        const SetPerspectiveProjectionEvent event{{{bench.shown}, bench.binding->camera}};
        runCameraJob(event, [&](CameraHandle& camera) { applyCameraJob(camera, event); });
    }
    for (auto _ : state) {
        const auto name = [&](float degrees) {
            return std::to_string(atoms) + "-" + std::to_string(static_cast<int>(degrees)) + "-q" +
                   std::to_string(state.range(1)) + "-" + (perspective ? "p" : "o") + std::to_string(extent.width) +
                   ".rgba";
        };
        if (!turnAndPicture(state, bench, kEffectTurns, extent, name)) return;
    }
    state.counters["atoms"] = static_cast<double>(atoms);
}

} // namespace

BENCHMARK(EffectPictures)
    ->ArgsProduct({{1000, 10000}, {1, 2, 3}, {0, 1}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(ScenePictures, Plain, false)
    ->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ScenePictures, Selected, true)
    ->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
