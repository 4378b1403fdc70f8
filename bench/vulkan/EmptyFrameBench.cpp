// Frame time of frames that only clear and present, at 1280 x 800, on whatever
// Vulkan device the machine has (the software driver here). Runs on a private X server.
#include "environment/MessageBoxes.h"
#include "vulkan/Swapchain.h"
#include "vulkan/VulkanContext.h"
#include "vulkan/VulkanInstanceSetup.h"
#include "vulkan/VulkanWindow.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Times rendered frames on a real window by starting a virtual X server, connecting Qt to it and
// driving the Vulkan context by hand. The order is fixed: server, environment variables, Qt
// application, instance, context, window, and the device once the window is first exposed. Server
// and application are made once per process and shared by both benchmarks; the Vulkan objects are
// made anew for each run. The server's process id is kept here so that it can be stopped at exit.
pid_t g_server = -1;

void stopServer() {
    // The guard matters: kill with -1 would signal every process the user may signal. Resetting
    // the id makes a second call do nothing.
    if (g_server > 0) {
        kill(g_server, SIGTERM);
        waitpid(g_server, nullptr, 0);
        g_server = -1;
    }
}

// Xvfb picks a free display itself and writes its number to the pipe, so reading that line also
// waits until the server is ready.
bool startServer() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    g_server = fork();
    if (g_server == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        // -noreset: no reset when the last client goes; a client that connects during
        // a reset is dropped and finds no display.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
        // Reached when exec fails. _exit skips the exit handlers and buffered output inherited
        // from the parent.
        _exit(127);
    }
    // Without this the parent would hold a write end itself, and the read below would never see
    // end of file if the child died.
    close(fds[1]);
    std::string number;
    char c = 0;
    while (g_server > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return false;
    // A reply of 99 becomes display :99.
    setenv("DISPLAY", (":" + number).c_str(), 1);
    std::atexit(stopServer);
    return true;
}

QGuiApplication* application() {
    static std::unique_ptr<QGuiApplication> app;
    // Remembers failure too: later calls return null at once instead of starting another server.
    static bool tried = false;
    if (!tried) {
        tried = true;
        if (!std::getenv("XDG_RUNTIME_DIR")) {
            const std::string dir = "/tmp/vx-vulkan-bench-" + std::to_string(getuid());
            mkdir(dir.c_str(), 0700);
            setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
        }
        if (startServer()) {
            // Qt reads this and DISPLAY while the application is constructed, so both must be set
            // first.
            setenv("QT_QPA_PLATFORM", "xcb", 1);
            // Static because QGuiApplication keeps referring to argc and argv for its whole life.
            static int argc = 1;
            static char name[] = "vulkan_bench";
            static char* argv[] = {name, nullptr};
            app = std::make_unique<QGuiApplication>(argc, argv);
            // Swallows message boxes, which nobody could dismiss on a virtual screen.
            setMessageBoxPresenter([](MessageBoxKind, const std::string&, const std::string&, QWidget*) {});
        }
    }
    return app.get();
}

void EmptyFrame(benchmark::State& state, bool threaded) {
    if (!application()) {
        state.SkipWithError("no X server");
        return;
    }
    VulkanInstanceSetup instance;
    if (!instance.create(false, true)) {
        state.SkipWithError("no Vulkan instance");
        return;
    }
    VkPhysicalDevice chosen = instance.choosePhysicalDevice(0, false);
    if (!chosen) chosen = instance.chooseFallbackSoftwareDevice(false);
    if (!chosen) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    VulkanOptions options;
    options.enablePipelineCache = false;
    options.enableAdaptiveResize = false;
    // The one option that differs between the two registered variants.
    options.enableThreadedRecording = threaded;
    PhysicalDeviceInfo& info = *instance.deviceInfo(chosen);
    {
        // This scope ends before destroyInstance, so window and context are gone by then.
        VulkanContext context(instance, info, options);
        VulkanWindow window(instance);
        window.setMinimumSize(QSize(320, 200));
        window.resize(1280, 800);
        context.setWindow(&window);
        bool created = false;
        // Called from the event loop below; it reports through the captured flag, and frames
        // become Ready only if the device was made.
        window.onFirstExpose = [&] {
            created = context.createDevice();
            if (created) context.setFrameState(FrameState::Ready);
            return created;
        };
        window.show();
        QElapsedTimer wait;
        wait.start();
        // Waits up to 20 seconds for three presented frames, which keeps start-up cost out of the
        // timing.
        while ((!created || context.presentedFrames() < 3) && wait.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!created || context.presentedFrames() < 3) {
            state.SkipWithError("the window presented nothing");
        } else {
            // Leaves the warm-up frames out of the count: 3 before and 503 after give 500.
            const std::uint64_t before = context.presentedFrames();
            // Frames driven directly; the window's own update requests are not processed meanwhile.
            for (auto _ : state) benchmark::DoNotOptimize(context.renderFrame());
            const VkExtent2D extent = context.swapchain().extent();
            state.counters["width"] = extent.width;
            state.counters["height"] = extent.height;
            state.counters["presented"] = static_cast<double>(context.presentedFrames() - before);
            state.SetLabel(std::string(info.name()));
        }
        context.destroyDevice();
    }
    instance.destroyInstance();
}

} // namespace

// Wall-clock time, since the default CPU time of the main thread would miss work done on recording
// threads.
BENCHMARK_CAPTURE(EmptyFrame, inline_recording, false)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK_CAPTURE(EmptyFrame, threaded_recording, true)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
