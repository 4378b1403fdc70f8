// Image export on whatever device the machine has (the software device here): one
// 3840 x 2160 PNG, and a 361-frame 640 x 480 turn written serially and with the encoding
// on the pool while the next frame renders. Prints frames per second and the shares of
// rendering, read-back and encoding. Needs a display for Vulkan (xvfb-run -a).
#include "../vulkan/renderer/SceneBench.h"
#include "environment/RendererSettings.h"
#include "ui/export/ExportRules.h"
#include "ui/export/SequenceFrameWriter.h"
#include "vulkan/renderer/OffscreenRenderer.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using scenebench::Bench;

// The export bench's view without occlusion, as a figure's default would draw it.
bool openBench(Bench& bench, std::size_t atoms) {
    RendererSettings::instance().setOption(RendererOption::AmbientOcclusion, false);
    return bench.open(atoms, nullptr);
}

ExportRequest exportRequest(const Bench& bench, std::uint32_t width, std::uint32_t height, std::uint32_t frame,
                            std::uint32_t last) {
    ExportRequest r;
    r.width = width;
    r.height = height;
    r.structure = bench.shown;
    r.frameIndex = frame;
    r.lastFrameIndex = last;
    return r;
}

double msSince(const QElapsedTimer& timer) { return static_cast<double>(timer.nsecsElapsed()) * 1e-6; }

// Wall time split into what the offscreen renderer spent drawing, copying out, and the file.
struct Split {
    double render = 0.0;
    double readback = 0.0;
    double encode = 0.0;
    // encodeName: "encode" when the thread wrote the files, "encode_wait" when it only waited for the pool.
    void report(benchmark::State& state, double wall, std::int64_t frames, const std::string& encodeName = "encode") const {
        // Milliseconds per image.
        const double n = frames > 0 ? static_cast<double>(frames) : 1.0;
        state.counters["fps"] = wall > 0.0 ? 1000.0 * static_cast<double>(frames) / wall : 0.0;
        state.counters["wall_ms"] = wall / n;
        state.counters["render_ms"] = render / n;
        state.counters["readback_ms"] = readback / n;
        state.counters[encodeName + "_ms"] = encode / n;
        const double sum = render + readback + encode;
        if (sum <= 0.0) return;
        state.counters["render_share"] = render / sum;
        state.counters["readback_share"] = readback / sum;
        state.counters[encodeName + "_share"] = encode / sum;
    }
};

void Export4K(benchmark::State& state) {
    Bench bench;
    if (!openBench(bench, static_cast<std::size_t>(state.range(0)))) {
        state.SkipWithError("no Vulkan device or view");
        return;
    }
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("export.png"));
    Split split;
    double wall = 0.0;
    std::int64_t images = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const ExportResult result = bench.scene->offscreen().renderToImage(exportRequest(bench, 3840, 2160, 0, 0));
        const double rendered = msSince(timer);
        if (result.status != ExportSucceeded) {
            state.SkipWithError("the export failed");
            return;
        }
        QElapsedTimer encodeTimer;
        encodeTimer.start();
        if (!encodeImageFile(result.image, path)) {
            state.SkipWithError("the PNG could not be written");
            return;
        }
        split.encode += msSince(encodeTimer);
        split.readback += result.readbackMs;
        split.render += rendered - result.readbackMs;
        wall += msSince(timer);
        ++images;
    }
    state.counters["atoms"] = static_cast<double>(state.range(0));
    split.report(state, wall, images);
}

// One full turn about the view's y axis, frames 0..360, at 640 x 480.
void Sequence360(benchmark::State& state, bool pooled) {
    Bench bench;
    if (!openBench(bench, static_cast<std::size_t>(state.range(0)))) {
        state.SkipWithError("no Vulkan device or view");
        return;
    }
    constexpr std::uint32_t kSteps = 360;
    CameraHandle camera(bench.shown.get(), bench.binding->camera);
    const Scene::Mat4f start = camera.rotationMatrix();
    Split split;
    double wall = 0.0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        QTemporaryDir folder;
        ExportRules::SequenceSettings s;
        s.outputFolder = folder.path().toStdString();
        s.prefix = "Bench_";
        SequenceFrameWriter writer;
        QElapsedTimer timer;
        timer.start();
        for (std::uint32_t i = 0; i <= kSteps; ++i) {
            camera.setRotationFromTransform(Scene::multiply(ExportRules::rotationAbout(i, {0, 1, 0}), start));
            camera.update();
            QElapsedTimer frameTimer;
            frameTimer.start();
            const ExportResult result = bench.scene->offscreen().renderToImage(exportRequest(bench, 640, 480, i, kSteps));
            const double rendered = msSince(frameTimer);
            const QString path = QString::fromStdString(ExportRules::sequenceFramePath(s, static_cast<std::int32_t>(i)).string());
            QElapsedTimer encodeTimer;
            encodeTimer.start();
            const bool written = result.status == ExportSucceeded &&
                                 (pooled ? writer.write(result.image, path) : encodeImageFile(result.image, path));
            // With the pool this is only the wait for the frame before.
            split.encode += msSince(encodeTimer);
            if (!written) {
                state.SkipWithError("a frame could not be rendered or written");
                return;
            }
            split.readback += result.readbackMs;
            split.render += rendered - result.readbackMs;
        }
        QElapsedTimer drainTimer;
        drainTimer.start();
        if (!writer.finish()) {
            state.SkipWithError("the last frame could not be written");
            return;
        }
        split.encode += msSince(drainTimer);
        wall += msSince(timer);
        frames += kSteps + 1;
    }
    state.counters["atoms"] = static_cast<double>(state.range(0));
    split.report(state, wall, frames, pooled ? "encode_wait" : "encode");
}

} // namespace

BENCHMARK(Export4K)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(Sequence360, Serial, false)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(Sequence360, EncodeOnPool, true)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
