#include "platform/SocketBuffer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

#if !defined(_WIN32)

// A frame of 1280 x 800 pixels as one image request of the X protocol (its header included).
constexpr std::size_t kFrameBytes = 1280u * 800u * 4u + 28u;

// Both ends of a local stream connection, the writing one non-blocking.
struct Connection {
    int ends[2] = {-1, -1};
    Connection() {
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0) fcntl(ends[0], F_SETFL, O_NONBLOCK);
    }
    ~Connection() {
        for (int end : ends)
            if (end >= 0) close(end);
    }
    // What one write of `bytes` hands over while nobody reads at the other end.
    std::size_t writeOnce(std::size_t bytes) const {
        const std::vector<char> data(bytes, 'x');
        const ssize_t written = send(ends[0], data.data(), data.size(), 0);
        return written > 0 ? static_cast<std::size_t>(written) : 0;
    }
};

// The largest send buffer the system grants without privileges; 0 when it does not say.
std::size_t systemSendBufferLimit() {
    std::ifstream file("/proc/sys/net/core/wmem_max");
    std::size_t limit = 0;
    return file >> limit ? limit : 0;
}

TEST(SocketBuffer, AWidenedConnectionTakesAWholeFrameBeforeThePeerReads) {
    if (systemSendBufferLimit() < kFrameBytes) GTEST_SKIP() << "the system allows no send buffer of a frame";
    {
        // As a connection starts out, a frame goes over in pieces, each one waiting for the
        // reader.
        const Connection plain;
        ASSERT_GE(plain.ends[0], 0);
        EXPECT_LT(plain.writeOnce(kFrameBytes), kFrameBytes);
    }
    const Connection widened;
    ASSERT_GE(widened.ends[0], 0);
    EXPECT_GE(Platform::widenSendBuffer(widened.ends[0], kFrameBytes), kFrameBytes);
    EXPECT_EQ(widened.writeOnce(kFrameBytes), kFrameBytes);
}

TEST(SocketBuffer, NeverShrinksAndLeavesWhatIsNoSocketAlone) {
    const Connection connection;
    ASSERT_GE(connection.ends[0], 0);
    const std::size_t before = Platform::widenSendBuffer(connection.ends[0], 0);
    ASSERT_GT(before, 0u);
    EXPECT_EQ(Platform::widenSendBuffer(connection.ends[0], before / 4), before);
    const std::size_t grown = Platform::widenSendBuffer(connection.ends[0], before * 2);
    EXPECT_GE(grown, before);
    EXPECT_EQ(Platform::widenSendBuffer(connection.ends[0], before), grown);

    int pipeEnds[2] = {-1, -1};
    ASSERT_EQ(pipe(pipeEnds), 0);
    for (const int descriptor : {-1, pipeEnds[1]}) EXPECT_EQ(Platform::widenSendBuffer(descriptor, kFrameBytes), 0u);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
}

#endif

} // namespace
