#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace Platform {

// One file written whole or not at all, the only way the program writes a file it keeps.
// The bytes go to a new file beside the target; every write is checked, the file is
// synced and closed (each step checked) and only then renamed over the target, which
// keeps its permissions. Any failure cancels the write: the target stays as it was and
// error() says why. A symbolic link is followed (the file it names is replaced, the link
// stays); an existing target that is a device or a pipe, which a rename would replace
// with a plain file, is written in place. Not thread-safe: one writer per thread.
class SafeFileWriter {
public:
    explicit SafeFileWriter(std::filesystem::path target);
    ~SafeFileWriter(); // cancels a write that was not committed
    SafeFileWriter(const SafeFileWriter&) = delete;
    SafeFileWriter& operator=(const SafeFileWriter&) = delete;

    // Creates the new file; false when it cannot be made (no folder, no right, …).
    bool open();
    // False once any write failed; later writes do nothing.
    bool write(const void* data, std::size_t size);
    bool write(std::string_view bytes) { return write(bytes.data(), bytes.size()); }
    // Sync, close, rename. False (and the target untouched) when any step or an earlier
    // write failed.
    bool commit();
    void cancel();

    bool failed() const { return failed_; }
    const std::string& error() const { return error_; }
    const std::filesystem::path& target() const { return target_; }

private:
    bool fail(int errorNumber);
    bool fail(std::string text);

    std::filesystem::path target_;
    std::filesystem::path destination_; // the target with its links followed
    std::filesystem::path temporary_;   // empty when written in place
    int fd_ = -1;
    bool failed_ = false;
    bool committed_ = false;
    std::string error_;
};

// The whole of `bytes` as the file at `target` through a SafeFileWriter. False with the
// reason in `error` on any failure; the old file is then as it was.
bool writeFileSafely(const std::filesystem::path& target, std::string_view bytes, std::string& error);
bool writeFileSafely(const std::filesystem::path& target, std::span<const std::uint8_t> bytes, std::string& error);

// Tests only: while one of these lives, every SafeFileWriter of the process behaves as on
// a file system with `bytes` free: a write beyond them fails with "No space left on
// device" after writing what fits.
class ScopedFileSpaceLimit {
public:
    explicit ScopedFileSpaceLimit(std::uint64_t bytes);
    ~ScopedFileSpaceLimit();
    ScopedFileSpaceLimit(const ScopedFileSpaceLimit&) = delete;
    ScopedFileSpaceLimit& operator=(const ScopedFileSpaceLimit&) = delete;
};

} // namespace Platform
