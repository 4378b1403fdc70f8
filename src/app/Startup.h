#pragma once

#include <functional>
#include <string_view>

class AppContext;
class MainWindow;

// The entry function: start-up, the restart loop and tear-down; returns the exit code.
int runVexoral(int argc, char** argv);

void setUpProcess();
void reportMissingProcessorFeature(std::string_view name);
bool initializeApplication();

// Runs passes until no restart is requested; returns the last event loop's result,
// or 1 when a pass could not create its Vulkan instance or choose a device.
// A test may hand in a function that runs once each pass has shown its window.
int runRestartLoop(const std::function<void(MainWindow&)>& afterShow = {});

void runFirstShowTasks(AppContext& context);

// One job per file named on the command line; each waits until the window's first
// frame is done, then opens its file. Tear-down waits for them.
void startStartupFileJobs(MainWindow* window);
void waitForStartupFileJobs();
