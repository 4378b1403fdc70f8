/*
 * Runs checkDisplay over a table of command lines and environments and compares its verdict and
 * message with what each row expects. FakeServer opens listening sockets where an X11 or Wayland
 * server would, so rows that need an answer get one without a real display. The test first finds
 * free display numbers, builds the rows from them, then hands each row's variables to the check
 * through a lookup function instead of setting them in the test process.
 */
#include "app/DisplayCheck.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A listening socket that stands in for a display server; the check only connects.
class FakeServer {
public:
    // The X server of a display number: the abstract local socket a server here would bind.
    static std::optional<int> localDisplay(FakeServer& server) {
        for (int n = 7400; n < 7500; ++n) {
            const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
            // A socket file here may belong to a real X server, so the number is passed over even
            // if the abstract name is free.
            if (::access(path.c_str(), F_OK) == 0) continue;
            // The leading NUL byte makes the name abstract: it lives in no folder and goes away
            // with the socket, so there is no file to remove.
            if (server.listenLocal(std::string(1, '\0') + path)) return n;
        }
        return std::nullopt;
    }
    // A display number whose TCP port (6000 + n) on the loopback address listens.
    static std::optional<int> tcpDisplay(FakeServer& server) {
        // Tries ports 6040 to 6099 in turn; a port already bound makes listenTcp fail and the next
        // number is tried.
        for (int n = 40; n < 100; ++n)
            if (server.listenTcp(6000 + n)) return n;
        return std::nullopt;
    }

    bool listenLocal(const std::string& path) {
        close();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.data(), path.size());
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // An abstract name is counted to the byte, since a further NUL would become part of it; a
        // file path also counts its terminator, which the zeroed address supplies.
        // "\0/tmp/.X11-unix/X7400" is 21 bytes and gets none extra, a path starting with '/' gets
        // one.
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + (path[0] ? 1 : 0));
        return finish(::bind(fd_, reinterpret_cast<const sockaddr*>(&address), length));
    }
    bool listenTcp(int port) {
        close();
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        return finish(::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)));
    }
    ~FakeServer() { close(); }

private:
    // Takes the result of bind, which fails by itself when socket gave -1. Once listen succeeds
    // the kernel queues connections, so a client's connect succeeds though accept is never called.
    // A failure closes the socket, leaving the object ready for the next number.
    bool finish(int bound) {
        if (fd_ >= 0 && bound == 0 && ::listen(fd_, 4) == 0) return true;
        close();
        return false;
    }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        // Back to -1, so that a later call or the destructor does not close the same descriptor
        // number again.
        fd_ = -1;
    }
    int fd_ = -1;
};

struct DisplayCase {
    const char* name;
    std::vector<std::string> arguments; // after the program path
    // All the variables the lookup knows; one not listed here reads as unset.
    std::map<std::string, std::string> environment;
    bool usable;
    const char* problemHas; // null when usable
};

TEST(DisplayCheck, AsksThePlatformThisStartWouldUse) {
    FakeServer x11, tcp, wayland;
    const std::optional<int> local = FakeServer::localDisplay(x11);
    const std::optional<int> remote = FakeServer::tcpDisplay(tcp);
    ASSERT_TRUE(local && remote) << "no free display number for the stand-in servers";
    QTemporaryDir runtime;
    ASSERT_TRUE(wayland.listenLocal(runtime.path().toStdString() + "/wayland-7"));
    const std::string live = ":" + std::to_string(*local);
    // With local display 7400 this is :8400, outside the 7400 to 7499 that localDisplay can take.
    const std::string dead = ":" + std::to_string(*local + 1000);
    const std::string xdg = runtime.path().toStdString();

    // Only wayland-7 listens in the runtime folder. The last row leaves WAYLAND_DISPLAY out, so
    // its message names wayland-0 and then adds the X11 reason after a semicolon.
    const DisplayCase cases[] = {
        // Platforms other than X11 and Wayland are Qt's to judge.
        {"offscreen chosen in the environment", {}, {{"QT_QPA_PLATFORM", "offscreen"}}, true, nullptr},
        {"the command line's platform wins", {"-platform", "minimal"}, {{"QT_QPA_PLATFORM", "xcb"}}, true, nullptr},
        {"X11 without DISPLAY", {}, {}, false, "DISPLAY is not set"},
        {"X11 platform options are not the platform", {}, {{"QT_QPA_PLATFORM", "xcb:nograb"}}, false,
         "DISPLAY is not set"},
        {"DISPLAY that names nothing", {}, {{"DISPLAY", "nonsense"}}, false, "'nonsense' names no X display"},
        {"local X server", {}, {{"DISPLAY", live}}, true, nullptr},
        {"local X server with a screen number", {}, {{"DISPLAY", live + ".0"}}, true, nullptr},
        {"-display stands for DISPLAY", {"-display", live}, {}, true, nullptr},
        {"X server over TCP, as SSH forwards it", {}, {{"DISPLAY", "127.0.0.1:" + std::to_string(*remote)}}, true,
         nullptr},
        {"no X server answers", {}, {{"DISPLAY", dead}}, false, "no X server answers at display"},
        {"Wayland first, X11 as fallback",
         {}, {{"QT_QPA_PLATFORM", "wayland;xcb"}, {"XDG_RUNTIME_DIR", xdg}, {"WAYLAND_DISPLAY", "wayland-7"}}, true,
         nullptr},
        {"a Wayland session by default",
         {}, {{"XDG_SESSION_TYPE", "wayland"}, {"XDG_RUNTIME_DIR", xdg}, {"WAYLAND_DISPLAY", "wayland-7"}}, true,
         nullptr},
        {"neither answers: both reasons", {}, {{"QT_QPA_PLATFORM", "wayland;xcb"}, {"XDG_RUNTIME_DIR", xdg}}, false,
         "/wayland-0'; DISPLAY is not set"},
    };
    for (const DisplayCase& c : cases) {
        // The program name comes first, as in argv, and the row's own arguments follow it.
        std::vector<std::string> arguments{"vexoral"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const DisplayCheck check = checkDisplay(arguments, [&c](const char* name) -> std::optional<std::string> {
            const auto it = c.environment.find(name);
            if (it == c.environment.end()) return std::nullopt;
            return it->second;
        });
        EXPECT_EQ(check.usable, c.usable) << c.name << ": " << check.problem;
        if (!c.problemHas) {
            EXPECT_TRUE(check.problem.empty()) << c.name;
            continue;
        }
        EXPECT_NE(check.problem.find(c.problemHas), std::string::npos) << c.name << ": " << check.problem;
        EXPECT_EQ(check.problem.find('\n'), std::string::npos) << c.name << ": one line";
    }
}

} // namespace
