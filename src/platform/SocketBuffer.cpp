#include "platform/SocketBuffer.h"

#include <climits>

#if !defined(_WIN32)
#include <sys/socket.h>
#endif

namespace Platform {

#if defined(_WIN32)

std::size_t widenSendBuffer(int, std::size_t) { return 0; }

#else

namespace {

// What the socket's send buffer holds for data. Linux reports twice the size asked for (the
// other half is its own bookkeeping) and lets only the half asked for hold data.
std::size_t sendBufferBytes(int socket) {
    int size = 0;
    socklen_t length = sizeof size;
    if (getsockopt(socket, SOL_SOCKET, SO_SNDBUF, &size, &length) != 0 || size <= 0) return 0;
#if defined(__linux__)
    return static_cast<std::size_t>(size) / 2;
#else
    return static_cast<std::size_t>(size);
#endif
}

} // namespace

std::size_t widenSendBuffer(int socket, std::size_t bytes) {
    const std::size_t current = sendBufferBytes(socket);
    if (current == 0 || current >= bytes) return current;
    const int wanted = bytes > std::size_t(INT_MAX) ? INT_MAX : static_cast<int>(bytes);
    // Past the system's limit the call fails or is cut to the limit: either way the buffer
    // is what the system allows.
    setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &wanted, sizeof wanted);
    const std::size_t widened = sendBufferBytes(socket);
    return widened > current ? widened : current;
}

#endif

} // namespace Platform
