#pragma once

#include <functional>

class MainWindow;

// Runs passes until no restart is requested; returns the last event loop's result,
// or 1 when a pass could not create its Vulkan instance or choose a device.
// A test may hand in a function that runs once each pass has shown its window.
int runRestartLoop(const std::function<void(MainWindow&)>& afterShow = {});
