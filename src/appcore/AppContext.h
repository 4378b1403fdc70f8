#pragma once

#include "appcore/StructureList.h"
#include "environment/FilePreloader.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QApplication;

// The one process-wide context: built first by the entry function, destroyed last.
class AppContext {
public:
    AppContext(int argc, char** argv);
    ~AppContext();
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    std::chrono::steady_clock::time_point startSteady;
    std::chrono::system_clock::time_point startSystem;
    std::string executablePath;
    std::string applicationDirectory;
    std::uint32_t versionCode = 0;
    std::uint32_t versionMajor = 0, versionMinor = 0, versionPatch = 0;
    std::string_view platformName;
    std::string_view architectureName;
    std::vector<std::string> arguments;
    StructureList structures;
    FilePreloader filePreloader;
    std::unique_ptr<QApplication> application;
    bool startupOk = false;

    // Takes the application over and lets message boxes use it.
    void adoptApplication(std::unique_ptr<QApplication> app);
};

// Set while the context is being built; cleared by its destructor.
AppContext* currentAppContext();

// Seconds since the context was built (since the first call when there is none), on the
// steady clock: the time base of double presses, message expiry and fades.
double secondsSinceProgramStart();

std::vector<std::string> copyArguments(int argc, char** argv);

struct ExecutablePaths {
    std::string executablePath;
    std::string applicationDirectory;
};
ExecutablePaths queryExecutablePaths();

void setUpApplicationIdentity();
void setPluginPaths();
