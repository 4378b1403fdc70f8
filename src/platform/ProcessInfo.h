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

// The memory this process may use: the installed memory, or less when the process's
// address-space limit or its control group's memory limit is lower; 0 when the system
// says none of them.
std::uint64_t usableMemoryBytes();

// The number in a control group's "memory.max" text; 0 for "max" or a text that is not
// a whole number.
std::uint64_t parseCgroupMemoryMax(std::string_view text);

std::string_view platformName();
std::string_view architectureName();

} // namespace Platform
