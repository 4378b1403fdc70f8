#pragma once

#include <cstddef>
#include <istream>
#include <streambuf>
#include <string_view>

// A read-only, seekable stream over bytes it does not own, so that every reader tried on
// a file reads the one buffer without a copy.
class MemoryStreamBuffer : public std::streambuf {
public:
    MemoryStreamBuffer(const char* data, std::size_t size);
    // The bytes not yet read, without a copy.
    std::string_view remaining() const { return {gptr(), static_cast<std::size_t>(egptr() - gptr())}; }

protected:
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override;
    std::streamsize showmanyc() override;
};

class MemoryInputStream : public std::istream {
public:
    MemoryInputStream(const char* data, std::size_t size) : std::istream(nullptr), buffer_(data, size) {
        rdbuf(&buffer_);
    }

private:
    MemoryStreamBuffer buffer_;
};
