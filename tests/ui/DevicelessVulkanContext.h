#pragma once

#include "environment/SettingsStore.h"
#include "environment/VulkanSettings.h"
#include "vulkan/VulkanContext.h"
#include "vulkan/VulkanInstanceSetup.h"

#include <QGuiApplication>
#include <QtGlobal>

namespace uitest {

// The offscreen application of the suite (the clipboard and the Vulkan instance set-up
// need one), kept to the end of the process.
inline QGuiApplication& offscreenApplication() {
    if (auto* running = qobject_cast<QGuiApplication*>(QGuiApplication::instance())) return *running;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "ui_tests";
    static char* argv[] = {name, nullptr};
    return *new QGuiApplication(argc, argv);
}

// A Vulkan context that never gets a device: enough for view managers, viewports that are
// never initialised and windows whose lookups never reach the GPU.
class DevicelessVulkanContext {
public:
    DevicelessVulkanContext() : ready_(prepare()) {}
    VulkanContext& context() { return context_; }

private:
    static bool prepare() {
        offscreenApplication();
        // The CVars the context reads, defined again when a test reset the store.
        if (!SettingsStore::instance().isDefined("Vulkan.EnableAdaptiveResize")) {
            const VulkanSettings defineCVars;
        }
        return true;
    }

    bool ready_;
    VulkanInstanceSetup instance_;
    PhysicalDeviceInfo device_;
    VulkanContext context_{instance_, device_};
};

}  // namespace uitest
