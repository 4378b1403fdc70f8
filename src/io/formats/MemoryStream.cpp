/*
 * Moves the read position of an in-memory stream by resetting its get-area pointers; both kinds of
 * seek end in seekoff, which refuses targets outside the bytes.
 */
#include "io/formats/MemoryStream.h"

MemoryStreamBuffer::MemoryStreamBuffer(const char* data, std::size_t size) {
    char* begin = const_cast<char*>(data);  // never written: this buffer has no put area
    setg(begin, begin, begin + size);
}

MemoryStreamBuffer::pos_type MemoryStreamBuffer::seekoff(off_type offset, std::ios_base::seekdir direction,
                                                         std::ios_base::openmode which) {
    if ((which & std::ios_base::in) == 0) {
        return pos_type(off_type(-1));
    }
    off_type base = 0;
    if (direction == std::ios_base::cur) {
        base = gptr() - eback();
    } else if (direction == std::ios_base::end) {
        base = egptr() - eback();
    }
    const off_type target = base + offset;
    // A target equal to the size is allowed and stands at the end; a refused one leaves the
    // position as it was.
    if (target < 0 || target > egptr() - eback()) {
        return pos_type(off_type(-1));
    }
    setg(eback(), eback() + target, egptr());
    return pos_type(target);
}

MemoryStreamBuffer::pos_type MemoryStreamBuffer::seekpos(pos_type position, std::ios_base::openmode which) {
    return seekoff(off_type(position), std::ios_base::beg, which);
}

std::streamsize MemoryStreamBuffer::showmanyc() {
    const std::streamsize left = egptr() - gptr();
    // At the end -1 says that no more characters will come, where 0 would leave it open.
    return left > 0 ? left : -1;
}
