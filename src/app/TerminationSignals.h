#pragma once

#include <functional>

// Turns SIGINT and SIGTERM into a normal quit on the GUI thread, so that a program
// ended from a terminal or by the session still saves its settings. Nothing on
// platforms without these signals.
void installTerminationSignalHandler(std::function<void()> onSignal);
void removeTerminationSignalHandler();
