#pragma once

#include <cstdint>
#include <filesystem>

namespace Platform {

// What a file on disk looked like at one moment, to tell later whether another program
// changed, replaced or deleted it since.
struct FileStamp {
    bool taken = false;  // false: nothing was recorded, so nothing can be said
    bool exists = false;
    std::uintmax_t size = 0;
    std::int64_t modifiedNs = 0; // last write, in the file system's clock
    std::uint64_t device = 0;
    std::uint64_t inode = 0;     // a file replaced by a rename is another file

    // Both taken, and the file either absent both times or the same file with the same
    // size and time of last write.
    bool sameAs(const FileStamp& other) const;
};

FileStamp fileStamp(const std::filesystem::path& path);

} // namespace Platform
