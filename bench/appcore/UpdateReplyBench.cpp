/*
 * Streams an oversized JSON answer from a local TCP server to an update checker, then reports
 * whether the check was refused, how much was sent and how the memory of the process moved. The
 * benchmark pumps the Qt event loop, and that loop runs the socket callbacks that feed the answer,
 * so the server makes no progress outside it. The application object must exist before the server
 * and the checker are made. Pumping ends when the check leaves InFlight or after a minute.
 */
#include <benchmark/benchmark.h>

#include "appcore/UpdateChecker.h"
#include "appcore/UpdateSettings.h"
#include "environment/SettingsStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <fstream>
#include <memory>
#include <string>

namespace {

// Qt keeps references to argc and argv for the life of the application, so both are static. An
// application that already exists is used as it is.
QCoreApplication& application() {
    static int argc = 1;
    static char arg0[] = "appcore_bench";
    static char* argv[] = {arg0, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    return app ? *app : *QCoreApplication::instance();
}

// Kilobytes of VmHWM or VmRSS from /proc/self/status.
double statusKiB(const std::string& field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    // rfind from position 0 matches a prefix only, and stod skips the blanks and stops at the
    // unit: "VmRSS:   5120 kB" gives 5120.
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1));
    return 0.0;
}

// An update service whose answer has no announced length and runs to `total` bytes,
// written a mebibyte at a time as the connection takes it: only the reader can hold it all.
class EndlessUpdateService {
public:
    explicit EndlessUpdateService(qint64 total) : total_(total) {
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) serve(socket);
        });
        server_.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return server_.serverPort(); }
    qint64 sent = 0;

private:
    void serve(QTcpSocket* socket) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            socket->readAll();
            // A request may arrive in several pieces; the flag keeps the head from being written
            // again.
            if (started_) return;
            started_ = true;
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n"
                          "{\"success\":true,\"update\":false,\"pad\":\"");
            more(socket);
        });
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket] { more(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
    void more(QTcpSocket* socket) {
        static const QByteArray chunk(1 << 20, 'x');
        // Chunks are queued while less than 2 MiB waits, so under 3 MiB is held on this side, and
        // bytesWritten calls back here to refill. The count is of bytes queued, without the head.
        while (sent < total_ && socket->bytesToWrite() < 2 * chunk.size()) {
            socket->write(chunk);
            sent += chunk.size();
        }
        // With no announced length, closing the connection is what ends the body, so it waits
        // until the buffer is empty.
        if (sent >= total_ && socket->bytesToWrite() == 0) socket->disconnectFromHost();
    }

    QTcpServer server_;
    qint64 total_;
    bool started_ = false;
};

// One check against a 300 MB answer: it must end refused, having read about the cap.
void UpdateReplyOverTheCap(benchmark::State& state) {
    application();
    SettingsStore::instance().resetForTesting();
    loadUpdateSettings();
    const qint64 total = state.range(0) << 20;
    for (auto _ : state) {
        EndlessUpdateService service(total);
        UpdateServiceSettings settings;
        settings.address = QUrl(QStringLiteral("http://127.0.0.1:%1/check").arg(service.port()));
        settings.headerName = "X-Service-Key";
        settings.headerValue = "key-1f3e77";
        settings.downloadDomains = {QStringLiteral("vexoral.example")};
        std::string message;
        UpdateChecker::Sink sink;
        sink.notify = [&](std::uint32_t, std::int32_t, const std::string& text) { message = text; };
        UpdateChecker checker(settings, sink);
        const double before = statusKiB("VmRSS");
        QElapsedTimer timer;
        timer.start();
        if (!checker.sendRequest()) {
            state.SkipWithError("the check was not sent");
            return;
        }
        while (checker.state() == UpdateChecker::InFlight && timer.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const double after = statusKiB("VmRSS");
        state.counters["refused"] = message.find("larger than") != std::string::npos ? 1 : 0;
        state.counters["sentMiB"] = static_cast<double>(service.sent) / (1 << 20);
        state.counters["rssGrowthMiB"] = (after - before) / 1024.0;
        // VmHWM is the peak since the process started, so benchmarks run earlier in it count too.
        state.counters["peakMiB"] = statusKiB("VmHWM") / 1024.0;
        state.counters["seconds"] = timer.elapsed() / 1000.0;
    }
}
BENCHMARK(UpdateReplyOverTheCap)->Arg(300)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
