/*
 * Answers questions about the running process and its machine: executable path, thread id, CPU
 * time, memory and platform names. A failed query gives an empty path or 0 rather than an
 * exception. usableMemoryBytes combines the others' results: it starts from the physical memory
 * and lowers it by the address-space limit and by the smallest control group limit, treating 0 as
 * "no limit known".
 */
#include "platform/ProcessInfo.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <string>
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
    // If the executable was deleted while running, the link names a path that no longer exists,
    // canonical fails and the result is empty.
    if (ec) return {};
    const std::u8string text = canonical.u8string();
    // The path is returned as UTF-8 bytes in an ordinary string, whatever the system's own path
    // encoding.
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
        // A FILETIME counts steps of 100 ns split over two 32-bit halves: 15000000 steps give 1.5
        // seconds.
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
    // The call fails unless the structure's size is filled in first.
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? static_cast<std::uint64_t>(status.ullTotalPhys) : 0;
#else
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // sysconf gives -1 for an unknown value, hence the tests. Both factors are widened before the
    // multiplication, so a 32-bit long cannot overflow.
    return pages > 0 && pageSize > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) : 0;
#endif
}

std::uint64_t parseCgroupMemoryMax(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fill the whole trimmed text: "1073741824\n" gives 1073741824, while "max",
    // "12x", an empty text and a number too large for 64 bits give 0.
    return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

namespace {

#if !defined(_WIN32)
// A file that cannot be opened gives an empty line, which the parser turns into 0, so a level
// without a limit file is passed over.
std::string firstLine(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// The lowest memory limit on the way from the process's control group up to the root
// (a parent's limit holds for its children too): memory.max (version 2) or
// memory.limit_in_bytes (version 1); 0 when there is none.
std::uint64_t cgroupMemoryLimit() {
    std::ifstream membership("/proc/self/cgroup");
    std::string line;
    std::uint64_t lowest = 0;
    while (std::getline(membership, line)) {
        std::filesystem::path root;
        std::string limitFile;
        std::size_t pathStart = 0;
        // Version 2 lines look like "0::/a/b", so the path starts at index 3. In a version 1 line
        // such as "5:memory:/a", the match is at 1 and the path starts at 9.
        if (line.rfind("0::", 0) == 0) {
            root = "/sys/fs/cgroup";
            limitFile = "memory.max";
            pathStart = 3;
        } else if (const std::size_t at = line.find(":memory:"); at != std::string::npos) {
            root = "/sys/fs/cgroup/memory";
            limitFile = "memory.limit_in_bytes";
            pathStart = at + 8;
        } else {
            continue;
        }
        // Leading slashes are removed because appending an absolute path to root would replace
        // root altogether.
        std::string relative = line.substr(pathStart);
        while (!relative.empty() && relative.front() == '/') relative.erase(0, 1);
        // For "a/b" this visits root/a/b, root/a and then root itself. The length test also ends
        // the walk if it ever gets as short as root without being equal to it.
        for (std::filesystem::path at = root / relative;; at = at.parent_path()) {
            const std::uint64_t limit = parseCgroupMemoryMax(firstLine(at / limitFile));
            if (limit != 0) lowest = lowest == 0 ? limit : std::min(lowest, limit);
            if (at == root || at == at.parent_path() || at.string().size() <= root.string().size()) break;
        }
    }
    return lowest;
}
#endif

} // namespace

std::uint64_t usableMemoryBytes() {
    std::uint64_t usable = physicalMemoryBytes();
    const auto lower = [&usable](std::uint64_t limit) {
        // With 16 GiB installed, a 4 GiB limit gives 4 GiB and a 32 GiB limit changes nothing. If
        // the installed size is unknown, the first known limit is taken as it is.
        if (limit != 0) usable = usable == 0 ? limit : std::min(usable, limit);
    };
#if !defined(_WIN32)
    rlimit addressSpace{};
    if (::getrlimit(RLIMIT_AS, &addressSpace) == 0 && addressSpace.rlim_cur != RLIM_INFINITY)
        lower(static_cast<std::uint64_t>(addressSpace.rlim_cur));
    lower(cgroupMemoryLimit());
#endif
    return usable;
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
