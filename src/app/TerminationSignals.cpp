/*
 * Carries termination signals out of handler context over a socket pair: onSignal writes one byte,
 * and a QSocketNotifier reads it and runs the stored callback. The notifier doubles as the
 * installed flag, so a second install, or a removal without one, does nothing. Without __unix__
 * both functions are empty.
 */
#include "app/TerminationSignals.h"

#if defined(__unix__)

#include <QSocketNotifier>

#include <csignal>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};
std::unique_ptr<QSocketNotifier> g_notifier;
std::function<void(int)> g_onSignal;

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void onSignal(int signal) {
    // Only async-signal-safe work here: wake the GUI thread with the signal's number.
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
}

} // namespace

void installTerminationSignalHandler(std::function<void(int)> callback) {
    if (g_notifier) return;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_pipe) != 0) return;
    g_onSignal = std::move(callback);
    g_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    QObject::connect(g_notifier.get(), &QSocketNotifier::activated, [] {
        char byte = 0;
        if (::read(g_pipe[0], &byte, 1) != 1) return;
        if (g_onSignal) g_onSignal(static_cast<unsigned char>(byte));
    });
    // The handlers go in last, since from here on a signal may write to g_pipe[1] at once.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kSignals) ::sigaction(signal, &action, nullptr);
}

void removeTerminationSignalHandler() {
    if (!g_notifier) return;
    // Default handling returns before the sockets close, so that no later signal writes to a
    // closed descriptor.
    for (const int signal : kSignals) std::signal(signal, SIG_DFL);
    g_notifier.reset();
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
    g_onSignal = nullptr;
}

#else

void installTerminationSignalHandler(std::function<void(int)>) {}
void removeTerminationSignalHandler() {}

#endif
