/*
 * Records a file's existence, size, last write and, on POSIX systems, its identity, so that two
 * moments can be compared. A path that cannot be queried gives a stamp that is taken but says the
 * file is absent.
 */
#include "platform/FileStamp.h"

#include <system_error>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/stat.h>
#endif

namespace Platform {

bool FileStamp::sameAs(const FileStamp& other) const {
    if (!taken || !other.taken) return false;
    if (exists != other.exists) return false;
    // Two absences match whatever the other fields hold.
    if (!exists) return true;
    // Where fileStamp sets no device or inode, both stay 0 and this test rests on size and time
    // alone.
    return size == other.size && modifiedNs == other.modifiedNs && device == other.device && inode == other.inode;
}

FileStamp fileStamp(const std::filesystem::path& path) {
    FileStamp stamp;
    stamp.taken = true;
#if defined(__unix__) || defined(__APPLE__)
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return stamp;
    stamp.exists = true;
    stamp.size = static_cast<std::uintmax_t>(st.st_size);
#if defined(__APPLE__)
    // Seconds and nanoseconds become one count: 5 s and 20 ns give 5000000020.
    stamp.modifiedNs = static_cast<std::int64_t>(st.st_mtimespec.tv_sec) * 1000000000 + st.st_mtimespec.tv_nsec;
#else
    stamp.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
#endif
    stamp.device = static_cast<std::uint64_t>(st.st_dev);
    stamp.inode = static_cast<std::uint64_t>(st.st_ino);
#else
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return stamp;
    stamp.exists = true;
    stamp.size = std::filesystem::file_size(path, ec);
    stamp.modifiedNs = static_cast<std::int64_t>(std::filesystem::last_write_time(path, ec).time_since_epoch().count());
#endif
    return stamp;
}

} // namespace Platform
