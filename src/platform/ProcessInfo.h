#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Platform {

// Canonical full path of the running executable; empty when it cannot be determined.
std::string executablePath();

// The operating system's id of the calling thread (as shown in log lines).
std::uint32_t currentThreadId();

// CPU seconds all threads of the process have used, user and system; 0 when the system
// does not say.
double processCpuSeconds();

// Installed physical memory in bytes; 0 when the system does not say.
std::uint64_t physicalMemoryBytes();

std::string_view platformName();
std::string_view architectureName();

} // namespace Platform
