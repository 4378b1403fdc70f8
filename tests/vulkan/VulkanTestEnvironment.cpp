/*
 * Gives the Vulkan tests a private X server, instances and devices that report into lists, and
 * helpers that turn an image into bytes. A global googletest environment starts the server and the
 * Qt application before the first test, and the device helpers return empty results when that
 * failed. makeOffscreenDevice builds on makeTestInstance, whose message filter fills the lists
 * that tests read through the accessors. renderAndReadBack and readBackImage share the same
 * recording and mapping steps, so both deliver tightly packed pixels, or an empty vector on
 * failure.
 */
#include "VulkanTestEnvironment.h"

#include "environment/MessageBoxes.h"
#include "vulkan/GpuBuffer.h"
#include "vulkan/GpuImage.h"
#include "vulkan/ImageBarriers.h"

#include <QGuiApplication>
#include <QVulkanFunctions>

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

// Guards the three lists below, since a validation message arrives on whichever thread made the
// Vulkan call. The accessors return copies so that nobody reads a list outside the lock.
std::mutex g_messageMutex;
std::vector<std::string> g_validationErrors;
std::vector<std::string> g_validationMessages;
std::vector<std::string> g_boxes;

constexpr int kDebugReportError = 0x8; // VK_DEBUG_REPORT_ERROR_BIT_EXT
// VK_DEBUG_REPORT_WARNING_BIT_EXT, VK_DEBUG_REPORT_PERFORMANCE_WARNING_BIT_EXT
constexpr int kDebugReportWarnings = 0x2 | 0x4;

// Errors go into both lists and warnings only into the message list: flags of 0x8 add to both, 0x2
// to one, and a flag outside these masks to none. A null message is kept as an empty string, so it
// still counts.
bool recordValidationMessage(VkDebugReportFlagsEXT flags, VkDebugReportObjectTypeEXT, uint64_t, size_t, int32_t,
                             const char*, const char* message) {
    std::lock_guard lock(g_messageMutex);
    if (flags & kDebugReportError) g_validationErrors.emplace_back(message ? message : "");
    if (flags & (kDebugReportError | kDebugReportWarnings)) g_validationMessages.emplace_back(message ? message : "");
    return false;
}

// Owns the server process and the Qt application for the whole test run. The application exists
// only if the server started, and that is what available() reports.
class XvfbEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (!std::getenv("XDG_RUNTIME_DIR")) {
            const std::string dir = "/tmp/vx-vulkan-tests-" + std::to_string(getuid());
            mkdir(dir.c_str(), 0700);
            setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
        }
        if (startServer()) {
            // Has to be set before the application is constructed, because Qt picks its platform
            // plugin there.
            setenv("QT_QPA_PLATFORM", "xcb", 1);
            // Static because QGuiApplication keeps referring to argc and argv for as long as it
            // lives.
            static int argc = 1;
            static char name[] = "vulkan_tests";
            static char* argv[] = {name, nullptr};
            app_ = std::make_unique<QGuiApplication>(argc, argv);
        }
        // Installed even without a server. Boxes become entries in a list, so no window waits for
        // a click and the tests can check the text.
        setMessageBoxPresenter([](MessageBoxKind, const std::string&, const std::string& text, QWidget*) {
            std::lock_guard lock(g_messageMutex);
            g_boxes.push_back(text);
        });
    }

    void TearDown() override {
        setMessageBoxPresenter(nullptr);
        // The application goes before the server, because an X client that loses its connection is
        // ended by force.
        app_.reset();
        // With no child the value is -1, and kill(-1) would signal every process this user may
        // signal. waitpid then collects the ended child so that no zombie stays behind.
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
            // The write end stays open across exec, so the server can be told its number as text.
            const std::string fd = std::to_string(fds[1]);
            // -noreset: no reset when the last client goes; a client that connects during
            // a reset is dropped and finds no display.
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                   "-noreset", static_cast<char*>(nullptr));
            // Reached only if exec failed. _exit skips the exit handlers and buffered output
            // inherited from the parent, and the closing pipe tells the parent that no number will
            // come.
            _exit(127);
        }
        // The parent must give up its own write end; otherwise the read below would never see the
        // end of the pipe if the server died, and would block forever.
        close(fds[1]);
        if (server_ < 0) {
            close(fds[0]);
            return false;
        }
        // Reads byte by byte up to the newline: "99" and a newline give a DISPLAY of ":99". The
        // end of the pipe or a read error also ends the loop.
        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        // No number means the server never came up. The child is collected and the id reset, so
        // TearDown does not signal a process id that may belong to someone else by then.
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

// Registered during static initialisation, ahead of the test run. googletest owns and deletes the
// object; this pointer only serves testDisplayAvailable.
XvfbEnvironment* g_environment =
    static_cast<XvfbEnvironment*>(::testing::AddGlobalTestEnvironment(new XvfbEnvironment));

} // namespace

bool testDisplayAvailable() { return g_environment->available(); }

// Only the exact value "1" allows skipping; an empty value or "true" does not.
bool gpuSkipAllowed() {
    const char* allow = std::getenv("VX_ALLOW_NO_GPU");
    return allow && std::strcmp(allow, "1") == 0;
}

std::string missingGpuMessage(const std::string& what) {
    return what + ": this test needs Xvfb and a Vulkan driver (mesa-vulkan-drivers, scripts/install-deps); set "
                  "VX_ALLOW_NO_GPU=1 to skip the GPU tests on purpose";
}

// Clears the message boxes along with the validation lists, so read any earlier result first.
void resetValidationMessages() {
    std::lock_guard lock(g_messageMutex);
    g_validationErrors.clear();
    g_validationMessages.clear();
    g_boxes.clear();
}

std::vector<std::string> validationErrors() {
    std::lock_guard lock(g_messageMutex);
    return g_validationErrors;
}

std::vector<std::string> validationMessages() {
    std::lock_guard lock(g_messageMutex);
    return g_validationMessages;
}

namespace {
constexpr const char* kLayerEnables = "VK_LAYER_ENABLES";
} // namespace

// Adds the synchronisation checks to the layer's settings while the object lives. A previous value
// is kept in front, so "A" becomes "A:" plus the new entry, while an empty one gets no stray
// colon. The environment belongs to the whole process, so every instance created in this scope is
// affected.
SynchronisationValidation::SynchronisationValidation() {
    if (const char* set = std::getenv(kLayerEnables)) previous_ = set;
    std::string enables = "VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT";
    if (previous_ && !previous_->empty()) enables = *previous_ + ":" + enables;
    setenv(kLayerEnables, enables.c_str(), 1);
}

// Tells unset from empty: a variable that did not exist is removed again, and one that was empty
// becomes empty again.
SynchronisationValidation::~SynchronisationValidation() {
    if (previous_) setenv(kLayerEnables, previous_->c_str(), 1);
    else unsetenv(kLayerEnables);
}

std::vector<std::string> shownMessageBoxes() {
    std::lock_guard lock(g_messageMutex);
    return g_boxes;
}

// Starts with the optional features off; a test switches on what it checks, as the capability test
// does with the pipeline cache.
VulkanOptions testVulkanOptions() {
    VulkanOptions options;
    options.enableAdaptiveResize = false;
    options.enableThreadedRecording = false;
    options.enablePipelineCache = false;
    return options;
}

// The fields are filled only after every step has worked, so a caller needs to test just the
// instance pointer: if it is set, the device is set too.
TestInstance makeTestInstance(bool wantValidation) {
    TestInstance result;
    if (!testDisplayAvailable()) return result;
    auto instance = std::make_unique<VulkanInstanceSetup>();
    const auto& layers = instance->supportedLayerNames();
    // A missing layer is no failure here. The instance is made without it, and the validation flag
    // tells tests that depend on messages.
    const bool validation =
        wantValidation && std::find(layers.begin(), layers.end(), "VK_LAYER_KHRONOS_validation") != layers.end();
    // In place before create, so that messages from instance creation are recorded as well.
    instance->installDebugOutputFilter(&recordValidationMessage);
    if (!instance->create(validation, true)) return result;
    VkPhysicalDevice device = instance->choosePhysicalDevice(5, false);
    if (!device) return result;
    instance->setChosenDevice(device);
    // The pointer comes from the setup object, which keeps its address when the unique_ptr is
    // moved below.
    result.device = instance->deviceInfo(device);
    result.validation = validation;
    result.instance = std::move(instance);
    return result;
}

// On every failure the context is null and skipReason says why, so callers must check before using
// it.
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
        // A missing device leads to a skip reason alone, but a device that is present and cannot
        // be created is a test failure.
        ADD_FAILURE() << "the offscreen device could not be created";
        result.context.reset();
        result.skipReason = "device creation failed";
        return result;
    }
    result.context->setFrameState(FrameState::Ready);
    return result;
}

// Records the copy of a colour image in `layout` into the host buffer, and the image's
// return to `layout`; `stage` and `access` are what the layout is used for.
static void recordReadBack(VulkanContext& context, VkCommandBuffer cb, VkImage image, std::uint32_t width,
                           std::uint32_t height, VkImageLayout layout, VkPipelineStageFlags2 stage,
                           VkAccessFlags2 access, VkBuffer buffer) {
    const DeviceFunctionTable& table = context.device().table();
    QVulkanDeviceFunctions* f = context.device().functions();
    const ImageUse use{stage, access, layout};
    const ImageUse transferRead{VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_READ_BIT,
                                VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL};
    // Waits for the image's last use, named by stage and access, before the copy may read it.
    recordColorImageTransition(table, cb, image, use, transferRead);

    // Row length and image height stay zero, which means tightly packed rows: the buffer needs
    // width * height * 4 bytes for a format of 4 bytes per pixel.
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {width, height, 1};
    f->vkCmdCopyImageToBuffer(cb, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, 1, &region);

    // Gives the image back in the layout it came in, so whatever the caller knows about its state
    // stays true.
    recordColorImageTransition(table, cb, image, transferRead, use);

    // Waiting for the submission does not by itself make the copied bytes visible to the CPU; this
    // barrier from transfer write to host read does.
    VkBufferMemoryBarrier2 host{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER_2};
    host.srcStageMask = VK_PIPELINE_STAGE_2_TRANSFER_BIT;
    host.srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
    host.dstStageMask = VK_PIPELINE_STAGE_2_HOST_BIT;
    host.dstAccessMask = VK_ACCESS_2_HOST_READ_BIT;
    host.srcQueueFamilyIndex = host.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    host.buffer = buffer;
    host.size = VK_WHOLE_SIZE;
    VkDependencyInfo toHost{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    toHost.bufferMemoryBarrierCount = 1;
    toHost.pBufferMemoryBarriers = &host;
    table.vkCmdPipelineBarrier2(cb, &toHost);
}

// Takes over the buffer's end: it is destroyed whether or not the submission worked. The result is
// empty if the submission or the mapping failed.
static std::vector<std::uint8_t> takePixels(VectorGpuBuffer<std::uint8_t>& readback, bool ok) {
    std::vector<std::uint8_t> pixels;
    if (ok && readback.map()) {
        // Needed before reading when the memory is not host coherent; the CPU could otherwise see
        // stale bytes.
        readback.invalidate();
        pixels.resize(readback.data.size());
        std::memcpy(pixels.data(), readback.mapped, pixels.size());
        readback.unmap();
    }
    readback.destroy();
    return pixels;
}

// The image must be in `layout` and have 4 bytes per pixel; `stage` and `access` name its last
// use.
std::vector<std::uint8_t> readBackImage(VulkanContext& context, VkImage image, std::uint32_t width,
                                        std::uint32_t height, VkImageLayout layout, VkPipelineStageFlags2 stage,
                                        VkAccessFlags2 access) {
    VectorGpuBuffer<std::uint8_t> readback(context, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    // Widened before multiplying: 40000 x 30000 x 4 is 4.8 billion, which would wrap in 32 bits.
    readback.data.assign(std::size_t(width) * height * 4, 0);
    if (!readback.create()) return {};
    const bool ok = context.submitAndWait([&](VkCommandBuffer& cb) {
        recordReadBack(context, cb, image, width, height, layout, stage, access, readback.buffer);
    });
    return takePixels(readback, ok);
}

std::vector<std::uint8_t> renderAndReadBack(VulkanContext& context, std::uint32_t width, std::uint32_t height,
                                            const VkClearColorValue& clear,
                                            const std::function<void(VkCommandBuffer)>& draw) {
    GpuImage image(context, false);
    image.initDefaults();
    image.setExtent(width, height);
    VectorGpuBuffer<std::uint8_t> readback(context, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    readback.data.assign(std::size_t(width) * height * 4, 0);
    // If the image fails, the buffer is not even tried, so destroy is also called on an object
    // that was never created.
    if (!image.create() || !readback.create()) {
        image.destroy();
        readback.destroy();
        return {};
    }
    const DeviceFunctionTable& table = context.device().table();
    QVulkanDeviceFunctions* f = context.device().functions();
    const bool ok = context.submitAndWait([&](VkCommandBuffer& cb) {
        // The new image holds nothing worth keeping and is cleared on load, so the source use is
        // left empty.
        recordColorImageTransition(table, cb, image.image, ImageUse{},
                                   ImageUse{VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                                            VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, VK_IMAGE_LAYOUT_ATTACHMENT_OPTIMAL});

        VkRenderingAttachmentInfo attachment{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
        attachment.imageView = image.view;
        attachment.imageLayout = VK_IMAGE_LAYOUT_ATTACHMENT_OPTIMAL;
        attachment.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
        // Without storing, the contents would be undefined once rendering ends, and the copy would
        // read garbage.
        attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        attachment.clearValue.color = clear;
        VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
        rendering.renderArea = {{0, 0}, {width, height}};
        rendering.layerCount = 1;
        rendering.colorAttachmentCount = 1;
        rendering.pColorAttachments = &attachment;
        table.vkCmdBeginRendering(cb, &rendering);
        // Viewport and scissor cover the whole image, so a callback need not set them. It records
        // inside active rendering and must not begin or end rendering itself. A null callback
        // leaves the plain clear colour.
        if (draw) {
            const VkViewport viewport{0.0f, 0.0f, float(width), float(height), 0.0f, 1.0f};
            const VkRect2D scissor{{0, 0}, {width, height}};
            f->vkCmdSetViewport(cb, 0, 1, &viewport);
            f->vkCmdSetScissor(cb, 0, 1, &scissor);
            draw(cb);
        }
        // Rendering must end first, as copy commands are not allowed inside it.
        table.vkCmdEndRendering(cb);
        recordReadBack(context, cb, image.image, width, height, VK_IMAGE_LAYOUT_ATTACHMENT_OPTIMAL,
                       VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT,
                       readback.buffer);
    });
    std::vector<std::uint8_t> pixels = takePixels(readback, ok);
    image.destroy();
    return pixels;
}
