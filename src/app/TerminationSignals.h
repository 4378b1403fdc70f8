#pragma once

#include <functional>

// Turns SIGINT, SIGTERM and SIGHUP into a call of onSignal (with the signal's number) on
// the GUI thread, so that a program ended from a terminal, by the session or by closing
// its terminal still keeps unsaved work and saves its settings. Nothing on platforms
// without these signals.
void installTerminationSignalHandler(std::function<void(int signal)> onSignal);
void removeTerminationSignalHandler();
