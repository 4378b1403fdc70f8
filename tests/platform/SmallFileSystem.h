#pragma once

// A real, tiny file system for tests of what happens when the disk is full: a tmpfs of a
// few pages mounted on a folder for the life of the object. Mounting needs the right to
// mount (root); without it mounted() is false and why() says so, and the test skips.

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace testfs {

class SmallFileSystem {
public:
    // Mounted on `at` (made when missing; what it held is hidden while mounted), or on a
    // fresh folder below the system's temporary folder when `at` is empty.
    explicit SmallFileSystem(std::filesystem::path at = {}, std::uint64_t bytes = 256 * 1024) {
        std::error_code ec;
        if (at.empty()) {
            at = std::filesystem::temp_directory_path() /
                 ("vx-small-fs-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}()));
            removeFolder_ = true;
        }
        std::filesystem::create_directories(at, ec);
        path_ = at;
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
        if (::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            why_ = "a tmpfs cannot be mounted here: " + std::string(std::strerror(errno));
            return;
        }
        mounted_ = true;
    }
    ~SmallFileSystem() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
        if (removeFolder_) {
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
        }
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }
    const std::filesystem::path& path() const { return path_; }

    // Takes the free space with a filler file until at most `leave` bytes (whole pages)
    // are left.
    void fill(std::uint64_t leave = 0) {
        const std::filesystem::path filler = path_ / ".filler";
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) return;
        static const char block[4096] = {};
        while (::write(fd, block, sizeof block) > 0) {}
        const off_t size = ::lseek(fd, 0, SEEK_END);
        const off_t freed = static_cast<off_t>(leave / sizeof block * sizeof block);
        if (freed > 0) (void)::ftruncate(fd, size > freed ? size - freed : 0);
        ::close(fd);
    }
    // Gives back what fill() took.
    void release() {
        std::error_code ignored;
        std::filesystem::remove(path_ / ".filler", ignored);
    }
    std::uint64_t freeBytes() const {
        struct statvfs s {};
        return ::statvfs(path_.c_str(), &s) == 0 ? static_cast<std::uint64_t>(s.f_bavail) * s.f_frsize : 0;
    }
    // The entries of the file system but the filler: a failed write leaves no other file.
    std::size_t entries() const {
        std::size_t n = 0;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(path_, ec))
            n += e.path().filename() != ".filler" ? 1 : 0;
        return n;
    }

private:
    std::filesystem::path path_;
    std::string why_;
    bool mounted_ = false;
    bool removeFolder_ = false;
};

} // namespace testfs

// Skips the test when no small file system can be mounted.
#define VX_REQUIRE_SMALL_FILE_SYSTEM(fs)                 \
    do {                                                 \
        if (!(fs).mounted()) GTEST_SKIP() << (fs).why(); \
    } while (false)
