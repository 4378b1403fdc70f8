/*
 * Runs the program as a series of passes, each with its own Vulkan instance, main window and event
 * loop. A pass chooses a device, shows the window, stays in the event loop until that ends and
 * then tears down in a fixed order. The restart state outlives the passes: its flag decides
 * whether another one follows, and its rectangle places the next window.
 */
#include "app/RestartLoop.h"

#include "app/MainWindow.h"
#include "appcore/CommandLine.h"
#include "environment/MessageBoxes.h"
#include "environment/SettingsStore.h"
#include "environment/VulkanSettings.h"
#include "vulkan/VulkanInstanceSetup.h"

#include <QApplication>

#include <memory>
#include <string>

namespace {

// The device the command line or the settings ask for. A machine with only a software
// device still starts, unless the user asked for a kind.
VkPhysicalDevice chooseDevice(VulkanInstanceSetup& instance) {
    const LaunchOptions& launch = launchOptions();
    const std::uint8_t policy = launch.gpuPolicyFromCommandLine ? launch.gpuPolicy : getVulkanDeviceSelectionPolicy();
    VkPhysicalDevice device = instance.choosePhysicalDevice(policy, true);
    // The software fallback applies only to policy 0 taken from the settings. The same policy
    // given on the command line counts as a request, so the result stays null when nothing fits
    // it.
    if (!device && policy == 0 && !launch.gpuPolicyFromCommandLine) device = instance.chooseFallbackSoftwareDevice(true);
    return device;
}

// The instance and its device for one pass, or null after the fatal error box.
std::unique_ptr<VulkanInstanceSetup> createInstanceWithDevice() {
    auto instance = std::make_unique<VulkanInstanceSetup>();
    if (!instance->create(getVulkanEnableValidationLayer(), getVulkanProbeVulkanLibrary())) {
        const std::string report = formatVulkanReport(*instance, "Cannot create Vulkan instance!", true);
        showFatalErrorBox(report.c_str());
        return nullptr;
    }
    VkPhysicalDevice device = chooseDevice(*instance);
    if (!device) {
        // The driver hint is used only when the instance recorded no errors; otherwise the report
        // is built with an empty message.
        const std::string message = instance->hasErrors() ? std::string()
                                                          : std::string("No suitable GPU device found! Please consider "
                                                                        "updating the driver of your graphics card.");
        const std::string report = formatVulkanReport(*instance, message, true);
        showFatalErrorBox(report.c_str());
        instance->destroyInstance();
        return nullptr;
    }
    instance->setChosenDevice(device);
    if (!instance->warnings().empty()) {
        const std::string report = formatVulkanReport(*instance, "", true);
        showWarningBox(report.c_str());
        instance->clearWarnings();
    }
    return instance;
}

// Only the first pass takes the place kept in the settings; a restart keeps the last one.
void showMainWindow(MainWindow& window, bool firstPass, const QRect& restartGeometry) {
    if (firstPass) {
        SettingsStore::instance().restoreWindowGeometry(&window.window());
        SettingsStore::instance().showWindowFromSettings(&window.window());
    } else {
        window.window().setGeometry(restartGeometry);
        window.window().show();
    }
}

} // namespace

int runRestartLoop(const std::function<void(MainWindow&)>& afterShow) {
    int result = 0;
    bool firstPass = true;
    RestartState& restart = restartState();
    do {
        // Cleared before the window exists, so only a request made during this pass leads to
        // another one.
        restart.restartRequested = false;
        std::unique_ptr<VulkanInstanceSetup> instance = createInstanceWithDevice();
        if (!instance) return 1;
        PhysicalDeviceInfo* info = instance->deviceInfo(instance->chosenDevice());
        auto window = std::make_unique<MainWindow>(*instance, *info);
        setCurrentMainWindow(window.get());
        showMainWindow(*window, firstPass, restart.restartWindowRect);
        firstPass = false;
        if (afterShow) afterShow(*window);

        result = QApplication::exec();

        // The window goes first because its device was made from the instance, and Vulkan requires
        // the device to be destroyed before its instance. The current-window pointer is cleared
        // before the window is deleted, so currentMainWindow never returns a deleted window.
        window->shutdown();
        instance->destroyInstance();
        setCurrentMainWindow(nullptr);
        window.reset();
        instance.reset();
    } while (restart.restartRequested);
    return result;
}
