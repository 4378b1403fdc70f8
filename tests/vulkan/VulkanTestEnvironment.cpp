#include "VulkanTestEnvironment.h"

#include "app/settings/MessageBoxes.h"

#include <QGuiApplication>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::mutex g_messageMutex;
std::vector<std::string> g_validationErrors;
std::vector<std::string> g_boxes;

constexpr int kDebugReportError = 0x8; // VK_DEBUG_REPORT_ERROR_BIT_EXT

bool recordValidationMessage(VkDebugReportFlagsEXT flags, VkDebugReportObjectTypeEXT, uint64_t, size_t, int32_t,
                             const char*, const char* message) {
    if (flags & kDebugReportError) {
        std::lock_guard lock(g_messageMutex);
        g_validationErrors.emplace_back(message ? message : "");
    }
    return false;
}

class XvfbEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (!std::getenv("XDG_RUNTIME_DIR")) {
            const std::string dir = "/tmp/vx-vulkan-tests-" + std::to_string(getuid());
            mkdir(dir.c_str(), 0700);
            setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
        }
        if (startServer()) {
            setenv("QT_QPA_PLATFORM", "xcb", 1);
            static int argc = 1;
            static char name[] = "vulkan_tests";
            static char* argv[] = {name, nullptr};
            app_ = std::make_unique<QGuiApplication>(argc, argv);
        }
        setMessageBoxPresenter([](MessageBoxKind, const std::string&, const std::string& text, QWidget*) {
            std::lock_guard lock(g_messageMutex);
            g_boxes.push_back(text);
        });
    }

    void TearDown() override {
        setMessageBoxPresenter(nullptr);
        app_.reset();
        if (server_ > 0) {
            kill(server_, SIGTERM);
            waitpid(server_, nullptr, 0);
        }
    }

    bool available() const { return app_ != nullptr; }

private:
    // A server of our own on a free display number, which it reports through a pipe.
    bool startServer() {
        int fds[2];
        if (pipe(fds) != 0) return false;
        server_ = fork();
        if (server_ == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        if (server_ < 0) {
            close(fds[0]);
            return false;
        }
        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) {
            waitpid(server_, nullptr, 0);
            server_ = -1;
            return false;
        }
        setenv("DISPLAY", (":" + number).c_str(), 1);
        return true;
    }

    pid_t server_ = -1;
    std::unique_ptr<QGuiApplication> app_;
};

XvfbEnvironment* g_environment =
    static_cast<XvfbEnvironment*>(::testing::AddGlobalTestEnvironment(new XvfbEnvironment));

} // namespace

bool testDisplayAvailable() { return g_environment->available(); }

void resetValidationMessages() {
    std::lock_guard lock(g_messageMutex);
    g_validationErrors.clear();
    g_boxes.clear();
}

std::vector<std::string> validationErrors() {
    std::lock_guard lock(g_messageMutex);
    return g_validationErrors;
}

std::vector<std::string> shownMessageBoxes() {
    std::lock_guard lock(g_messageMutex);
    return g_boxes;
}

VulkanOptions testVulkanOptions() {
    VulkanOptions options;
    options.enableAdaptiveResize = false;
    options.enableThreadedRecording = false;
    options.enablePipelineCache = false;
    return options;
}

TestInstance makeTestInstance(bool wantValidation) {
    TestInstance result;
    if (!testDisplayAvailable()) return result;
    auto instance = std::make_unique<VulkanInstanceSetup>();
    const auto& layers = instance->supportedLayerNames();
    const bool validation =
        wantValidation && std::find(layers.begin(), layers.end(), "VK_LAYER_KHRONOS_validation") != layers.end();
    instance->installDebugOutputFilter(&recordValidationMessage);
    if (!instance->create(validation, true)) return result;
    VkPhysicalDevice device = instance->choosePhysicalDevice(5, false);
    if (!device) return result;
    instance->setChosenDevice(device);
    result.device = instance->deviceInfo(device);
    result.validation = validation;
    result.instance = std::move(instance);
    return result;
}

TestDevice makeOffscreenDevice(const VulkanOptions& options) {
    TestDevice result;
    if (!testDisplayAvailable()) {
        result.skipReason = "no X server for the Vulkan instance";
        return result;
    }
    result.instance = makeTestInstance(true);
    if (!result.instance.instance) {
        result.skipReason = "no Vulkan device";
        return result;
    }
    result.context = std::make_unique<VulkanContext>(*result.instance.instance, *result.instance.device, options);
    if (!result.context->createOffscreenDevice()) {
        ADD_FAILURE() << "the offscreen device could not be created";
        result.context.reset();
        result.skipReason = "device creation failed";
        return result;
    }
    result.context->setFrameState(FrameState::Ready);
    return result;
}
