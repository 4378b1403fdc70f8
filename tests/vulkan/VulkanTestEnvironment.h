#pragma once

#include "vulkan/VulkanContext.h"
#include "vulkan/VulkanInstanceSetup.h"
#include "vulkan/VulkanOptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Every test of this suite runs inside one QGuiApplication on a private X server
// (Qt makes Vulkan instances only through a windowing platform).
bool testDisplayAvailable();

// Validation-layer messages of severity error seen since the last reset.
void resetValidationMessages();
std::vector<std::string> validationErrors();
// Every warning and error the validation layer reported since the last reset.
std::vector<std::string> validationMessages();

// While it lives, the instances made get the validation layer's synchronisation checks as
// well (hazards are reported as errors); the layer reads the setting at instance creation.
class SynchronisationValidation {
public:
    SynchronisationValidation();
    ~SynchronisationValidation();
    SynchronisationValidation(const SynchronisationValidation&) = delete;
    SynchronisationValidation& operator=(const SynchronisationValidation&) = delete;

private:
    std::optional<std::string> previous_;
};

// Fatal and warning boxes shown since the last reset.
std::vector<std::string> shownMessageBoxes();

// Options light enough for the software driver, with the pipeline cache in a file of its own.
VulkanOptions testVulkanOptions();

// An instance with the validation layer (when installed) and its first usable device.
struct TestInstance {
    std::unique_ptr<VulkanInstanceSetup> instance;
    PhysicalDeviceInfo* device = nullptr;
    bool validation = false;
};
// Empty instance when no display or no Vulkan device exists (see VX_MISSING_GPU).
TestInstance makeTestInstance(bool wantValidation = true);

// A context with an offscreen device, or null (with the reason in skipReason).
struct TestDevice {
    TestInstance instance;
    std::unique_ptr<VulkanContext> context;
    std::string skipReason;

    TestDevice() = default;
    TestDevice(TestDevice&&) = default;
    TestDevice& operator=(TestDevice&&) = default;
    // The context's destructor leaves the device to destroyDevice, as in the program.
    ~TestDevice() {
        if (context) context->destroyDevice();
    }
};
TestDevice makeOffscreenDevice(const VulkanOptions& options = testVulkanOptions());

// Renders into a new RGBA8 image of width x height: clears it to the colour, lets
// draw record into the rendering scope (may be null), and returns the pixels row by
// row (empty on failure).
std::vector<std::uint8_t> renderAndReadBack(VulkanContext& context, std::uint32_t width, std::uint32_t height,
                                            const VkClearColorValue& clear,
                                            const std::function<void(VkCommandBuffer)>& draw);

// Copies a colour image (RGBA8) that is in `layout`, used by `stage` and `access`, to the
// host and leaves it in that layout; the pixels row by row, empty on failure.
std::vector<std::uint8_t> readBackImage(VulkanContext& context, VkImage image, std::uint32_t width,
                                        std::uint32_t height, VkImageLayout layout, VkPipelineStageFlags2 stage,
                                        VkAccessFlags2 access);

// A machine without the display or the driver must not pass having tested nothing:
// skipping is allowed only when VX_ALLOW_NO_GPU=1 asks for it.
bool gpuSkipAllowed();
std::string missingGpuMessage(const std::string& what);

// Skips (when allowed) or fails the current test, from a test body or SetUp.
#define VX_MISSING_GPU(what)                                                                \
    do {                                                                                    \
        if (gpuSkipAllowed()) GTEST_SKIP() << (what);                                       \
        FAIL() << missingGpuMessage(what);                                                  \
    } while (0)

#define VX_REQUIRE_DEVICE(testDevice)                                                      \
    do {                                                                                    \
        if (!(testDevice).context) VX_MISSING_GPU((testDevice).skipReason);                 \
    } while (0)
