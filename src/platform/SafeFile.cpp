/*
 * Writes a file so that readers see either the old content or the complete new one. SafeFileWriter
 * goes through open, write and commit: data goes to a temporary file beside the target, and commit
 * renames it over the target. An error is remembered and stops later writes, and cancel, also run
 * by the destructor, removes the temporary file. The POSIX and C library variants share the error
 * handling, the naming and the space limit for tests, which is one counter for the whole process.
 */
#include "platform/SafeFile.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>
#include <utility>

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#define VX_POSIX_FILES 1
#else
#include <cstdio>
#endif

namespace Platform {

namespace {

// Bytes the test seam still lets through; negative: no limit.
std::atomic<std::int64_t> g_spaceLeft{-1};

// How much of `size` fits under the test limit (all of it without one).
std::size_t takeSpace(std::size_t size) {
    std::int64_t left = g_spaceLeft.load();
    // With 10 bytes left, a request for 25 is granted 10 and the next one 0. A failed exchange
    // reloads left, so concurrent writers never share out the same bytes twice.
    while (left >= 0) {
        const std::int64_t granted = std::min<std::int64_t>(left, static_cast<std::int64_t>(size));
        if (g_spaceLeft.compare_exchange_weak(left, left - granted)) return static_cast<std::size_t>(granted);
    }
    return size;
}

std::string systemMessage(int errorNumber) { return std::system_category().message(errorNumber); }

// A name beside the target that no other writer picks: hidden, with a random part.
std::filesystem::path temporaryName(const std::filesystem::path& destination) {
    static std::atomic<std::uint64_t> counter{0};
    // Each thread has its own generator, and the counter in the seed keeps two threads apart even
    // if random_device repeats a value.
    thread_local std::mt19937_64 random{std::random_device{}() ^ (counter.fetch_add(1) << 32)};
    const std::uint64_t tag = random() ^ counter.fetch_add(1);
    std::string name = "." + destination.filename().string() + "." + std::to_string(tag % 1000000007ull) + ".part";
    // The temporary file stays in the target's folder because a rename replaces a file in one step
    // only within one file system.
    return destination.parent_path() / name;
}

// The file a chain of symbolic links ends at; the path itself when it is no link.
std::filesystem::path followLinks(const std::filesystem::path& path) {
    std::filesystem::path current = path;
    // The hop limit ends a circular chain of links. A path that does not exist is no link and is
    // returned at once, which is the case for a new file.
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!std::filesystem::is_symlink(current, ec)) return current;
        const std::filesystem::path next = std::filesystem::read_symlink(current, ec);
        if (ec) return current;
        // A relative link counts from the folder that holds it: /a/link pointing to b/f leads to
        // /a/b/f.
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    return current;
}

} // namespace

ScopedFileSpaceLimit::ScopedFileSpaceLimit(std::uint64_t bytes) { g_spaceLeft = static_cast<std::int64_t>(bytes); }
// Ending any scope lifts the limit entirely; an enclosing scope's limit is not restored.
ScopedFileSpaceLimit::~ScopedFileSpaceLimit() { g_spaceLeft = -1; }

SafeFileWriter::SafeFileWriter(std::filesystem::path target) : target_(std::move(target)) {}

SafeFileWriter::~SafeFileWriter() {
    if (!committed_) cancel();
}

bool SafeFileWriter::fail(int errorNumber) { return fail(systemMessage(errorNumber)); }

bool SafeFileWriter::fail(std::string text) {
    // The first error is kept, since later ones are often just its consequences.
    if (!failed_) error_ = std::move(text);
    failed_ = true;
    return false;
}

#if defined(VX_POSIX_FILES)

bool SafeFileWriter::open() {
    // A repeated call while the file is open, or after a commit, opens nothing and reports whether
    // the writer has failed.
    if (fd_ >= 0 || committed_) return !failed_;
    if (target_.empty()) return fail(ENOENT);
    // Links are resolved first so that the rename replaces the file a link points to and not the
    // link itself.
    destination_ = followLinks(target_);
    struct stat existing {};
    const bool exists = ::stat(destination_.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) return fail(EISDIR);
    if (exists && !S_ISREG(existing.st_mode)) {
        // A device or a pipe: there is no file to replace, only a stream to write.
        fd_ = ::open(destination_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        // temporary_ stays empty on this path, which later tells commit that there is nothing to
        // rename.
        return fd_ >= 0 || fail(errno);
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary_ = temporaryName(destination_);
        // 0666: the new file gets what the user's umask allows, as any new file would.
        fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) break;
        // O_EXCL makes the open fail on an existing name, so another writer's file is never
        // reused. Just that case is worth a new name; other errors would come back on each
        // attempt.
        if (errno != EEXIST) {
            // errno is saved first because the calls that follow may change it.
            const int error = errno;
            temporary_.clear();
            return fail(error);
        }
    }
    if (fd_ < 0) {
        temporary_.clear();
        return fail(EEXIST);
    }
    // The replacement keeps the permissions of the file it replaces.
    if (exists) (void)::fchmod(fd_, existing.st_mode & 07777);
    return true;
}

bool SafeFileWriter::write(const void* data, std::size_t size) {
    if (failed_) return false;
    if (fd_ < 0) return fail(EBADF);
    const char* bytes = static_cast<const char*>(data);
    const std::size_t allowed = takeSpace(size);
    std::size_t done = 0;
    while (done < allowed) {
        // The system may accept fewer bytes than asked, so the loop goes on from where the last
        // call stopped.
        const ssize_t n = ::write(fd_, bytes + done, allowed - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        if (n == 0) return fail(EIO);
        done += static_cast<std::size_t>(n);
    }
    // The granted part has been written by now, so the test limit behaves like a disk that fills
    // up in the middle of a write.
    if (allowed < size) return fail(ENOSPC);
    return true;
}

bool SafeFileWriter::commit() {
    if (committed_) return !failed_;
    if (failed_ || fd_ < 0) {
        // If an earlier error is already recorded, as after a failed open, this one does not
        // replace it.
        if (fd_ < 0) fail(EBADF);
        cancel();
        return false;
    }
    // A file system may report lost data only when the file is synced or closed.
    if (::fsync(fd_) != 0 && errno != EINVAL && errno != ENOTSUP && errno != EROFS) {
        // EINVAL, ENOTSUP and EROFS do not get here: they mean that the target, a pipe for
        // example, cannot be synced, not that data was lost.
        fail(errno);
        cancel();
        return false;
    }
    // The member is cleared before the close, so that cancel cannot close the same descriptor a
    // second time.
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && errno != EINTR) {
        fail(errno);
        cancel();
        return false;
    }
    if (!temporary_.empty()) {
        // Up to this call the target is untouched, so any earlier failure leaves the old file as
        // it was.
        if (::rename(temporary_.c_str(), destination_.c_str()) != 0) {
            fail(errno);
            cancel();
            return false;
        }
        temporary_.clear();
        // The rename itself is durable once the folder is synced; the file is whole either way.
        const std::filesystem::path folder = destination_.has_parent_path() ? destination_.parent_path() : ".";
        // If the folder cannot be opened, the commit still succeeds, because the new file is
        // already in place.
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            (void)::fsync(dir);
            ::close(dir);
        }
    }
    committed_ = true;
    return true;
}

void SafeFileWriter::cancel() {
    // Both members are reset as they are released, so repeated calls do nothing more.
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

#else

// Without POSIX calls: the same steps through the C library, without the sync.
namespace {
std::FILE* asFile(int handle) { return reinterpret_cast<std::FILE*>(static_cast<std::intptr_t>(handle)); }
} // namespace

bool SafeFileWriter::open() {
    if (target_.empty()) return fail(ENOENT);
    destination_ = followLinks(target_);
    std::error_code ec;
    if (std::filesystem::is_directory(destination_, ec)) return fail(EISDIR);
    temporary_ = temporaryName(destination_);
    // The "x" makes fopen fail if the name already exists. There is one attempt here, without a
    // retry under another name.
    std::FILE* file = std::fopen(temporary_.string().c_str(), "wbx");
    if (!file) {
        temporary_.clear();
        return fail(errno);
    }
    fd_ = static_cast<int>(reinterpret_cast<std::intptr_t>(file));
    return true;
}

bool SafeFileWriter::write(const void* data, std::size_t size) {
    if (failed_) return false;
    if (fd_ == -1) return fail(EBADF);
    const std::size_t allowed = takeSpace(size);
    if (std::fwrite(data, 1, allowed, asFile(fd_)) != allowed) return fail(errno ? errno : EIO);
    if (allowed < size) return fail(ENOSPC);
    return true;
}

bool SafeFileWriter::commit() {
    if (committed_) return !failed_;
    if (failed_ || fd_ == -1) {
        cancel();
        return false;
    }
    std::FILE* file = asFile(std::exchange(fd_, -1));
    const bool flushed = std::fflush(file) == 0;
    // The file is closed even after a failed flush, and it is closed before the rename because
    // Windows may refuse to rename an open file.
    const bool closed = std::fclose(file) == 0;
    if (!flushed || !closed) {
        fail(errno ? errno : EIO);
        cancel();
        return false;
    }
    std::error_code ec;
    std::filesystem::rename(temporary_, destination_, ec);
    if (ec) {
        fail(ec.message());
        cancel();
        return false;
    }
    temporary_.clear();
    committed_ = true;
    return true;
}

void SafeFileWriter::cancel() {
    if (fd_ != -1) std::fclose(asFile(std::exchange(fd_, -1)));
    if (!temporary_.empty()) {
        std::error_code ignored;
        std::filesystem::remove(temporary_, ignored);
        temporary_.clear();
    }
}

#endif

bool writeFileSafely(const std::filesystem::path& target, std::string_view bytes, std::string& error) {
    SafeFileWriter writer(target);
    // The first step that fails skips the rest, and the writer's destructor then removes the
    // temporary file. The error text is set only in that case.
    if (writer.open() && writer.write(bytes) && writer.commit()) return true;
    error = writer.error();
    return false;
}

bool writeFileSafely(const std::filesystem::path& target, std::span<const std::uint8_t> bytes, std::string& error) {
    return writeFileSafely(target, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error);
}

} // namespace Platform
