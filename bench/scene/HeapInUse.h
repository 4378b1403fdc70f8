#pragma once

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// Bytes the heap has handed out: what a set of objects costs is the growth while they live.
inline double heapInUse() {
#if defined(__GLIBC__)
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);  // large blocks are mapped apart
#else
    return 0.0;
#endif
}
