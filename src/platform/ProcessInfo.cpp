#include "platform/ProcessInfo.h"

#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace Platform {

std::string executablePath() {
    std::error_code ec;
#if defined(_WIN32)
    wchar_t buffer[8192];
    DWORD n = GetModuleFileNameW(nullptr, buffer, 8192);
    if (n == 0) return {};
    std::filesystem::path p(std::wstring(buffer, n));
#else
    std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || p.empty()) return {};
#endif
    std::filesystem::path canonical = std::filesystem::canonical(p, ec);
    if (ec) return {};
    const std::u8string text = canonical.u8string();
    return std::string(text.begin(), text.end());
}

std::uint32_t currentThreadId() {
#if defined(_WIN32)
    return static_cast<std::uint32_t>(GetCurrentThreadId());
#else
    return static_cast<std::uint32_t>(::syscall(SYS_gettid));
#endif
}

double processCpuSeconds() {
#if defined(_WIN32)
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0.0;
    const auto seconds = [](const FILETIME& t) {
        return 1e-7 * static_cast<double>((std::uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime);
    };
    return seconds(user) + seconds(kernel);
#else
    rusage usage{};
    if (::getrusage(RUSAGE_SELF, &usage) != 0) return 0.0;
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec);
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
#endif
}

std::uint64_t physicalMemoryBytes() {
#if defined(_WIN32)
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? static_cast<std::uint64_t>(status.ullTotalPhys) : 0;
#else
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) : 0;
#endif
}

std::string_view platformName() {
#if defined(_WIN32)
    return "Windows";
#else
    return "Linux";
#endif
}

std::string_view architectureName() {
#if defined(__x86_64__) || defined(_M_X64)
    return "x86-64";
#elif defined(__aarch64__) || defined(_M_ARM64)
    return "ARM64";
#else
    return "unknown";
#endif
}

} // namespace Platform
