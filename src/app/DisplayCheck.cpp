/*
 * Finds out whether a window could open by connecting to the display server and hanging up again.
 * platformsToTry turns the arguments and environment into an ordered list, and checkDisplay walks
 * it, handing X11 and Wayland names to x11Problem and waylandProblem. Those two return an empty
 * string for success and otherwise a reason. The first success ends the walk, and the reasons
 * reach the user only when every platform failed.
 */
#include "app/DisplayCheck.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>

#if defined(__unix__)
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace {

constexpr int kConnectTimeoutMs = 3000;

#if defined(__unix__)

// The socket is closed at once: only whether a server accepts matters here.
bool connectsWithin(int fd, const sockaddr* address, socklen_t length) {
    // Non-blocking, so that a host that never replies costs at most the poll's timeout and not the
    // system's own, much longer one.
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    bool connected = connect(fd, address, length) == 0;
    if (!connected && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof(error);
        // A socket also turns writable when the connection was refused, so SO_ERROR has to be read
        // as well. A timeout makes poll return 0 and counts as no answer.
        connected = poll(&p, 1, kConnectTimeoutMs) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 &&
                    error == 0;
    }
    // This function owns fd: success and failure both end here, so callers must not close it
    // again.
    close(fd);
    return connected;
}

// A leading NUL names a socket in Linux's abstract namespace.
bool connectsToLocalSocket(const std::string& path) {
    sockaddr_un address{};
    if (path.empty() || path.size() >= sizeof(address.sun_path)) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // Every byte counted belongs to an abstract name, so it gets no terminator, while a file path
    // counts its own. For display 0, the 17 characters of /tmp/.X11-unix/X0 plus a terminator give
    // 18, and the abstract form with its leading NUL gives 18 too.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + (path[0] ? 1 : 0));
    return connectsWithin(fd, reinterpret_cast<const sockaddr*>(&address), length);
}

bool connectsToTcp(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
    bool connected = false;
    // A name can resolve to several addresses; the first to accept ends the loop. The timeout
    // applies to each one, so an unreachable host can take several times as long.
    for (addrinfo* a = found; a && !connected; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd >= 0) connected = connectsWithin(fd, a->ai_addr, a->ai_addrlen);
    }
    freeaddrinfo(found);
    return connected;
}

#else

// Without Unix sockets the probe claims success, so only unset or malformed settings are reported.
bool connectsToLocalSocket(const std::string&) { return true; }
bool connectsToTcp(const std::string&, int) { return true; }

#endif

// "[protocol/][host]:display[.screen]", as the X libraries read it; empty when it
// names no X server that answers.
std::string x11Problem(const std::string& display) {
    if (display.empty()) return "DISPLAY is not set";
    const std::string unanswered = "no X server answers at display '" + display + "'";
    // The last colon, since an IPv6 host has its own: ::1:0 splits into host ::1 and display 0.
    const std::size_t colon = display.rfind(':');
    if (colon == std::string::npos) return "DISPLAY '" + display + "' names no X display";
    std::string host = display.substr(0, colon);
    // Some systems name the server's socket file itself.
    if (!host.empty() && host.front() == '/') return connectsToLocalSocket(display) ? std::string() : unanswered;
    bool tcp = false;
    if (host.rfind("tcp/", 0) == 0) {
        host.erase(0, 4);
        tcp = true;
    } else if (host.rfind("unix/", 0) == 0) {
        host.erase(0, 5);
    }
    const std::string_view rest = std::string_view(display).substr(colon + 1);
    const std::size_t digits = rest.find_first_not_of("0123456789");
    const std::string_view number = rest.substr(0, digits);
    // Only a screen suffix may follow the digits, and five digits at most keep atoi within int.
    // localhost:10.0 gives number 10, hence port 6010 below.
    if (number.empty() || number.size() > 5 || (digits != std::string_view::npos && rest[digits] != '.'))
        return "DISPLAY '" + display + "' names no X display";
    const int n = std::atoi(std::string(number).c_str());
    if (!tcp && (host.empty() || host == "unix")) {
        const std::string path = "/tmp/.X11-unix/X" + std::string(number);
        return connectsToLocalSocket(std::string(1, '\0') + path) || connectsToLocalSocket(path) ? std::string()
                                                                                                 : unanswered;
    }
    // Ports end at 65535, so 59535 is the highest display reachable over TCP; local sockets
    // returned earlier and have no such limit.
    if (n > 65535 - 6000) return "DISPLAY '" + display + "' names no X display";
    return connectsToTcp(host, 6000 + n) ? std::string() : unanswered;
}

std::string waylandProblem(const EnvironmentLookup& environment) {
    // A compositor that started us may hand over a connected socket.
    if (environment("WAYLAND_SOCKET")) return {};
    std::string name = environment("WAYLAND_DISPLAY").value_or("wayland-0");
    if (name.empty()) name = "wayland-0";
    if (name.front() != '/') {
        const std::optional<std::string> runtime = environment("XDG_RUNTIME_DIR");
        if (!runtime || runtime->empty()) return "XDG_RUNTIME_DIR is not set, so no Wayland compositor can be found";
        name = *runtime + "/" + name;
    }
    return connectsToLocalSocket(name) ? std::string() : "no Wayland compositor answers at '" + name + "'";
}

// Qt's names of the platforms to try, in order ("wayland;xcb"); options after a colon dropped.
std::vector<std::string> platformsToTry(const std::vector<std::string>& arguments, const EnvironmentLookup& environment) {
    std::optional<std::string> chosen;
    // Starts past the program name and needs a value after the option; when it is repeated, the
    // last one wins.
    for (std::size_t i = 1; i + 1 < arguments.size(); ++i)
        if (arguments[i] == "-platform" || arguments[i] == "--platform") chosen = arguments[i + 1];
    if (!chosen) chosen = environment("QT_QPA_PLATFORM");
    std::vector<std::string> platforms;
    std::string_view list = chosen ? std::string_view(*chosen) : std::string_view();
    while (!list.empty()) {
        const std::size_t end = list.find(';');
        const std::string_view entry = list.substr(0, end);
        const std::string_view name = entry.substr(0, entry.find(':'));
        if (!name.empty()) platforms.emplace_back(name);
        list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    }
    // Also reached when the list held only empty entries, such as a lone semicolon. xcb is added
    // either way, so a Wayland session still has X11 to fall back on.
    if (platforms.empty()) {
        if (environment("WAYLAND_DISPLAY") || environment("XDG_SESSION_TYPE").value_or("") == "wayland")
            platforms.emplace_back("wayland");
        platforms.emplace_back("xcb");
    }
    return platforms;
}

} // namespace

std::optional<std::string> processEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

DisplayCheck checkDisplay(const std::vector<std::string>& arguments, const EnvironmentLookup& environment) {
    std::string problems;
    for (const std::string& platform : platformsToTry(arguments, environment)) {
        std::string problem;
        if (platform == "xcb") {
            std::optional<std::string> display = environment("DISPLAY");
            for (std::size_t i = 1; i + 1 < arguments.size(); ++i)
                if (arguments[i] == "-display" || arguments[i] == "--display") display = arguments[i + 1];
            problem = x11Problem(display.value_or(""));
        } else if (platform.rfind("wayland", 0) == 0) {
            problem = waylandProblem(environment);
        } else {
            // A platform such as offscreen is not probed here, so it counts as usable even after
            // earlier ones failed.
            return {};
        }
        if (problem.empty()) return {};
        problems += (problems.empty() ? "" : "; ") + problem;
    }
    return {false, "Vexoral cannot open a window: " + problems +
                       ". Start it on a desktop, set DISPLAY, or choose a Qt platform with QT_QPA_PLATFORM "
                       "(offscreen renders without a display)."};
}
