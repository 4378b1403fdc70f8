#pragma once

#include <functional>

class EventBus;

// What a start-up file job needs of the pass's main window.
struct StartupFileTarget {
    std::function<bool()> frameReady; // the first frame is done and no re-creation runs
    EventBus* bus = nullptr;
};

// One job per file named on the command line; each waits until the target's frame is
// ready, then opens its file. Later passes open none again.
void startStartupFileJobs(StartupFileTarget target);
// Ends the jobs still waiting and waits for those still opening; before the target goes.
void waitForStartupFileJobs();
