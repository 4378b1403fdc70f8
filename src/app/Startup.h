#pragma once

#include <string_view>

// The entry function: start-up, the restart loop and tear-down; returns the exit code.
int runVexoral(int argc, char** argv);

// The log file, the version file and the settings reset: what even a start that only
// prints its help or version does, before any application object exists. False when
// the log file cannot be written (after the fatal error box). Runs once; later calls
// return the first answer.
bool prepareUserFiles();

void setUpProcess();
// A termination signal on the GUI thread: every unsaved file is written to a recovery
// copy, then the program quits without asking.
void quitForSignal(int signal);
void reportMissingProcessorFeature(std::string_view name);
// Everything start-up reads once the application exists; prepareUserFiles first.
bool initializeApplication();
