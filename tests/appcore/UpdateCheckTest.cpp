/*
 * Follows the update check through its stages: whether one is due, the request over HTTP or HTTPS,
 * the reading of the reply, and what is shown and recorded. The network tests run UpdateChecker
 * against MockUpdateService in the same thread, so neither makes progress unless waitUntil()
 * processes events. The checker reports through two sinks that fill the fixture's shown and
 * releases lists. The time of the last check lives in the process-wide SettingsStore, as a file
 * value and as a CVar, and is set to 0 before each fixture test. Reply parsing and the due
 * decision are also tested as plain functions, without a service.
 */
#include "appcore/LoopbackHttpService.h"
#include "appcore/UpdateChecker.h"
#include "appcore/UpdateSettings.h"
#include "environment/SettingsStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Only one application object may exist per process, so one that is already there is reused. The
// new one is never deleted, and its arguments are static because Qt refers to them for as long as
// it lives.
void ensureApplication() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char arg0[] = "appcore_tests";
    static char* argv[] = {arg0, nullptr};
    new QCoreApplication(argc, argv);
}

// Processes events in slices of at most 20 ms until the condition holds or the time is up. The
// condition is asked once more at the end, so work that finished in the last slice still counts as
// done.
bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// The update service as the test plays it: on 127.0.0.1, an ephemeral port, one canned
// answer for every request, or no answer at all for a while.
class MockUpdateService {
public:
    int status = 200;
    QByteArray body;
    QByteArray extraHeaders; // whole lines, each ending in \r\n
    int stallMs = 0; // > 0: hold the connection open this long without answering
    bool announceLength = true; // false: no Content-Length, the body ends with the connection
    // Counts requests that arrived complete; a connection that never sends one, such as a failed
    // TLS handshake, leaves it at 0.
    int requests = 0;
    // Header and body together, so a test can look for posted form fields as well as header lines.
    QByteArray lastRequest;

    explicit MockUpdateService(std::unique_ptr<QTcpServer> server = std::make_unique<QTcpServer>())
        : server_(std::move(server)) {
        // A TLS server offers its connections only once they are encrypted.
        QObject::connect(server_.get(), &QTcpServer::pendingConnectionAvailable, [this] {
            while (QTcpSocket* socket = server_->nextPendingConnection()) serve(socket);
        });
        // Port 0 lets the system choose a free port, so several services can run side by side;
        // port() tells which one it became.
        server_->listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return server_->serverPort(); }
    QTcpServer& server() { return *server_; }

private:
    // Collects one request and answers it. The bytes may arrive in several pieces, so each
    // readyRead adds to a buffer of this connection and returns until the request is complete. The
    // lambda holds the buffer by shared pointer, which keeps it alive after serve() has returned.
    void serve(QTcpSocket* socket) {
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
            if (headerEnd < 0) return;
            // Stays 0 when the request declares no length, and then the blank line after the
            // headers ends it.
            qsizetype length = 0;
            // The header name is matched in lower case, as HTTP ignores its case, and its 15
            // characters are skipped, colon included. Splitting at the line feed leaves a carriage
            // return on the line, which trimmed() removes before the number is read.
            for (const QByteArray& line : buffer->left(headerEnd).split('\n'))
                if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
            // The 4 is the blank line "\r\n\r\n". With headers of 120 bytes and a declared body of
            // 17, nothing is answered before 141 bytes are there.
            if (buffer->size() < headerEnd + 4 + length) return;
            ++requests;
            lastRequest = *buffer;
            buffer->clear();
            if (stallMs > 0) {
                // The socket is the context of the timer, so a client that hangs up first takes
                // the pending call with it.
                QTimer::singleShot(stallMs, socket, [socket] { socket->disconnectFromHost(); });
                return;
            }
            const QByteArray lengthLine =
                announceLength ? "Content-Length: " + QByteArray::number(body.size()) + "\r\n" : QByteArray();
            QByteArray answer = "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Error") +
                                "\r\n" + extraHeaders + "Content-Type: application/json\r\n" + lengthLine +
                                "Connection: close\r\n\r\n" + body;
            socket->write(answer);
            // Qt writes out what is still queued before it closes, so the answer is not cut off.
            // When no length was announced, this close is what tells the client that the body is
            // complete.
            socket->disconnectFromHost();
        });
        // The socket is the sender of this signal, so it is deleted later from the event loop and
        // not while it is still emitting.
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    std::unique_ptr<QTcpServer> server_;
};

// One call of the notify sink. In the expectations below, kind 1 goes with an available update, 3
// with a failed check and 4 with a version that is up to date.
struct Shown {
    std::uint32_t kind;
    std::int32_t displayMs;
    std::string text;
};

class UpdateCheck : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApplication();
        SettingsStore::instance().resetForTesting();
        loadUpdateSettings();
        // The last check is kept in two places, and both are set to 0, so any other value found
        // later was written by the check under test.
        SettingsStore::instance().writeValue("Updates", "LastCheck", QVariant::fromValue<qulonglong>(0));
        SettingsStore::instance().setCVar("Updates.LastCheck", CVarValue::int64(0));
    }

    // Settings for a service on this machine. Its download domain is the one used by the update
    // reply below, so that reply's link is accepted.
    UpdateServiceSettings serviceAt(const QString& scheme, quint16 port) {
        UpdateServiceSettings settings;
        settings.address = QUrl(QStringLiteral("%1://127.0.0.1:%2/check").arg(scheme).arg(port));
        settings.headerName = "X-Service-Key";
        settings.headerValue = "key-1f3e77";
        settings.downloadDomains = {QStringLiteral("vexoral.example")};
        return settings;
    }

    // Both sinks write into this fixture, so the checker must not outlive it. The tests hold it in
    // a local variable, which is gone before the fixture is.
    std::unique_ptr<UpdateChecker> checker(UpdateServiceSettings settings) {
        UpdateChecker::Sink sink;
        sink.notify = [this](std::uint32_t kind, std::int32_t ms, const std::string& text) {
            shown.push_back({kind, ms, text});
        };
        sink.showRelease = [this](UpdateRelease release) { releases.push_back(std::move(release)); };
        return std::make_unique<UpdateChecker>(std::move(settings), std::move(sink));
    }

    // Sends one check and waits for its answer.
    void runCheck(UpdateChecker& updates, int timeoutMs = 5000) {
        ASSERT_TRUE(updates.sendRequest());
        // Waits for the state and not for a notification, because a reply that is not JSON ends
        // the check without showing anything.
        ASSERT_TRUE(waitUntil([&] { return updates.state() != UpdateChecker::InFlight; }, timeoutMs));
    }

    std::vector<Shown> shown;
    std::vector<UpdateRelease> releases;
};

// The checks that reach the mock service. The network access manager hands each reply
// over from a thread of its own through Qt's atomics, which ThreadSanitizer cannot see in
// an uninstrumented Qt: it reports Qt's own hand-over as a race. The checker itself runs
// on one thread, so nothing of ours is left unchecked by skipping them there.
class UpdateCheckOverNetwork : public UpdateCheck {
protected:
    void SetUp() override {
#if defined(__SANITIZE_THREAD__)
        // The skip returns from SetUp at once, so the settings are not touched, and the test body
        // does not run either.
        GTEST_SKIP() << "Qt's network thread is not instrumented for ThreadSanitizer";
#endif
        UpdateCheck::SetUp();
    }
};

TEST(UpdateDue, TheIntervalAndTheLastCheckDecide) {
    // A fixed time keeps the rows exact. A check is due when the interval is positive and now
    // minus the last check is greater than it: 10 > 1 is due, 1 > 1 is not, and 86401 > 86400 is.
    // The row near the top of the unsigned range would read as -6 if cast to a signed number and
    // would then look long overdue, so it must be caught as lying in the future.
    const std::int64_t now = 1'800'000'000;
    struct Case {
        std::int64_t frequency;
        std::uint64_t lastCheck;
        bool due;
    } cases[] = {
        {0, 0, false},                                         // never automatically
        {1, static_cast<std::uint64_t>(now - 10), true},       // every launch
        {1, static_cast<std::uint64_t>(now - 1), false},       // strictly more than the interval
        {86400, static_cast<std::uint64_t>(now - 100), false}, // checked today
        {86400, static_cast<std::uint64_t>(now - 86401), true},
        {1, static_cast<std::uint64_t>(now + 1000), false},    // clock turned back
        {86400, ~std::uint64_t{0} - 5, false},                 // no wrap into the past
        {-5, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(updateCheckDue(c.frequency, c.lastCheck, now), c.due)
            << "frequency " << c.frequency << ", last " << c.lastCheck;
}

TEST_F(UpdateCheck, TheStartUpTestReadsTheLastCheckFromTheSettingsFile) {
    SettingsStore& store = SettingsStore::instance();
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    int queued = 0;
    const auto enqueue = [&] { ++queued; };
    store.setCVar("Updates.Frequency", CVarValue::int64(1));
    // A CVar of 0 would make a check overdue by itself, so no queued check here proves that the
    // file value was the one used.
    store.setCVar("Updates.LastCheck", CVarValue::int64(0));
    store.writeValue("Updates", "LastCheck", QVariant::fromValue<qulonglong>(static_cast<qulonglong>(now)));
    checkForUpdatesIfDue(enqueue);
    EXPECT_EQ(queued, 0) << "the file says just checked, whatever the CVar says";
    // Sixty seconds is more than the interval of 1, so the same call now queues a check.
    store.writeValue("Updates", "LastCheck", QVariant::fromValue<qulonglong>(static_cast<qulonglong>(now - 60)));
    checkForUpdatesIfDue(enqueue);
    EXPECT_EQ(queued, 1);
    store.setCVar("Updates.Frequency", CVarValue::int64(0));
    checkForUpdatesIfDue(enqueue);
    EXPECT_EQ(queued, 1) << "interval 0 never checks by itself";
}

// Sends each kind of reply through a checker of its own and compares the state, the single
// notification and the recorded time. Only an answer that settles the question, up to date or
// update available, leaves state 0 and a new time. The others end in state 2 and keep the old
// time, so a failed check does not count as done.
TEST_F(UpdateCheckOverNetwork, RepliesEndInTheirNotificationAndState) {
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        std::int32_t state;
        std::uint32_t kind; // 0: nothing shown
        std::int32_t displayMs;
        bool recorded;
    } cases[] = {
        {"up to date", 200, R"({"success":true,"update":false})", 0, 4, 5000, true},
        {"not JSON", 200, "<html>%s%n</html>", 2, 0, 0, false},
        {"refused", 200, R"({"success":false})", 2, 3, 0, false},
        {"no update flag", 200, R"({"success":true})", 2, 3, 0, false},
        {"server error", 500, R"({"success":true,"update":false})", 2, 3, 0, false},
        {"update", 200,
         R"({"success":true,"update":true,"version":"2026.12.0","releaseDate":"2026-12-01",
             "downloadUrl":"https://www.vexoral.example/download","releaseNotes":"Faster."})",
         0, 1, 0, true},
    };
    MockUpdateService service;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so after the loop both lists hold just what the last case, the
        // update, produced.
        shown.clear();
        releases.clear();
        // An earlier case may have recorded a time, which would hide that a failing one must
        // record none.
        SettingsStore::instance().writeValue("Updates", "LastCheck", QVariant::fromValue<qulonglong>(0));
        service.status = c.status;
        service.body = c.body;
        auto updates = checker(serviceAt("http", service.port()));
        runCheck(*updates);
        EXPECT_EQ(updates->state(), c.state);
        if (c.kind == 0) {
            EXPECT_TRUE(shown.empty());
        } else {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].kind, c.kind);
            EXPECT_EQ(shown[0].displayMs, c.displayMs);
        }
        const std::uint64_t last = readLastUpdateCheck();
        if (c.recorded) {
            // Up to five seconds may pass between the recording and this comparison.
            EXPECT_NEAR(static_cast<double>(last), static_cast<double>(QDateTime::currentSecsSinceEpoch()), 5.0);
            // The CVar must carry the same second as the settings file, or the two copies of the
            // last check would drift apart.
            EXPECT_EQ(SettingsStore::instance().getInt64("Updates.LastCheck").value, static_cast<std::int64_t>(last));
        } else {
            EXPECT_EQ(last, 0u);
        }
    }
    // The last case was the update: its notice and the notification's version.
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0].version, "2026.12.0");
    EXPECT_EQ(releases[0].releaseDate, "2026-12-01");
    EXPECT_EQ(releases[0].downloadUrl, "https://www.vexoral.example/download");
    EXPECT_NE(shown[0].text.find("2026.12.0"), std::string::npos);
    // What the service saw: a form posted with the extra header of the settings.
    EXPECT_EQ(service.requests, 6);
    EXPECT_TRUE(service.lastRequest.startsWith("POST /check HTTP/1.1"));
    EXPECT_TRUE(service.lastRequest.contains("X-Service-Key: key-1f3e77"));
    EXPECT_TRUE(service.lastRequest.contains("application/x-www-form-urlencoded"));
    EXPECT_TRUE(service.lastRequest.contains("version=2026.11.1"));
}

// An answer of n bytes that is an up-to-date reply.
QByteArray upToDateReplyOf(qsizetype n) {
    // The frame is 40 bytes long and the padding goes between the last two quotes. For n = 100, 60
    // letters are inserted and the JSON stays valid. n must be at least 40, since a shorter frame
    // does not exist.
    QByteArray body = R"({"success":true,"update":false,"pad":""})";
    body.insert(body.size() - 2, QByteArray(n - body.size(), 'x'));
    return body;
}

TEST_F(UpdateCheckOverNetwork, AnAnswerLargerThanTheCapIsRefusedUnread) {
    // The cap itself is still accepted, and one byte more is refused. Both sizes are tried with
    // and without an announced length, because without one the excess shows only while the body
    // arrives.
    struct Case {
        const char* name;
        qsizetype bytes;
        bool announced;
        bool refused;
    } cases[] = {
        {"at the cap", UpdateChecker::kMaxReplyBytes, true, false},
        {"one byte over", UpdateChecker::kMaxReplyBytes + 1, true, true},
        {"at the cap, length not announced", UpdateChecker::kMaxReplyBytes, false, false},
        {"over, length not announced", UpdateChecker::kMaxReplyBytes + 1, false, true},
        {"eight times over, length not announced", 8 * UpdateChecker::kMaxReplyBytes, false, true},
    };
    MockUpdateService service;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shown.clear();
        SettingsStore::instance().writeValue("Updates", "LastCheck", QVariant::fromValue<qulonglong>(0));
        service.body = upToDateReplyOf(c.bytes);
        // Guards the helper: a body that is off by one would test the wrong side of the cap.
        ASSERT_EQ(service.body.size(), c.bytes);
        service.announceLength = c.announced;
        auto updates = checker(serviceAt("http", service.port()));
        runCheck(*updates);
        // Exactly one notification, even when data keeps arriving after the cap has been passed.
        ASSERT_EQ(shown.size(), 1u);
        if (c.refused) {
            EXPECT_EQ(shown[0].kind, 3u);
            EXPECT_NE(shown[0].text.find("larger than 1024 KiB"), std::string::npos) << shown[0].text;
            EXPECT_EQ(updates->state(), UpdateChecker::Answered);
            // A refused answer is not recorded, although it would have said that the version is up
            // to date.
            EXPECT_EQ(readLastUpdateCheck(), 0u);
        } else {
            EXPECT_EQ(shown[0].kind, 4u) << shown[0].text;
            EXPECT_EQ(updates->state(), UpdateChecker::Idle);
        }
    }
}

TEST_F(UpdateCheckOverNetwork, AnUnreachableServiceIsANetworkError) {
    quint16 port = 0;
    {
        // The server only reserves a free port number. It is destroyed at the end of the block, so
        // the port is closed again when the checker tries it.
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost, 0);
        port = closed.serverPort();
    }
    auto updates = checker(serviceAt("http", port));
    runCheck(*updates);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, 3u);
    EXPECT_NE(shown[0].text.find("could not be reached"), std::string::npos) << shown[0].text;
    EXPECT_EQ(updates->state(), UpdateChecker::Answered);
    EXPECT_EQ(readLastUpdateCheck(), 0u);
}

TEST_F(UpdateCheckOverNetwork, AStalledServiceTimesOutAfterTwoSecondsAndASecondCheckWaitsForIt) {
    MockUpdateService service;
    // Longer than the checker's own timeout, so the two possible ends of the check can be told
    // apart by the time taken.
    service.stallMs = 3000;
    auto updates = checker(serviceAt("http", service.port()));
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(updates->sendRequest());
    // Waits until the request has arrived, so the second call really meets a check in flight. The
    // limit of 1500 ms lies below the two-second timeout, so the first check is still open at that
    // point.
    ASSERT_TRUE(waitUntil([&] { return service.requests == 1; }, 1500));
    EXPECT_FALSE(updates->sendRequest()) << "a check is in flight";
    ASSERT_TRUE(waitUntil([&] { return updates->state() != UpdateChecker::InFlight; }, 5000));
    const qint64 elapsed = timer.elapsed();
    // The lower bound leaves 200 ms for coarse timers. The upper one lies below the 3000 ms after
    // which the service hangs up.
    EXPECT_GE(elapsed, 1800);
    EXPECT_LT(elapsed, 2900) << "the inactivity timeout, not the service, ended the check";
    // The second call was turned down before it sent anything.
    EXPECT_EQ(service.requests, 1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, 3u);
}

TEST_F(UpdateCheckOverNetwork, ARedirectToAnotherHostIsNotFollowedWithTheHeader) {
    MockUpdateService elsewhere;
    // The target would answer "up to date", so a redirect that was followed would show kind 4 and
    // record a time instead of failing.
    elsewhere.body = R"({"success":true,"update":false})";
    MockUpdateService service;
    service.status = 302;
    // The host is the same and only the port differs, which is enough to make it another origin.
    service.extraHeaders = "Location: http://127.0.0.1:" + QByteArray::number(elsewhere.port()) + "/check\r\n";
    auto updates = checker(serviceAt("http", service.port()));
    runCheck(*updates);
    EXPECT_EQ(service.requests, 1);
    EXPECT_EQ(elsewhere.requests, 0) << "another port is another origin";
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, 3u);
    EXPECT_EQ(readLastUpdateCheck(), 0u);
}

// Both bad addresses are turned down inside sendRequest(), before any network traffic. That is why
// this test uses the plain fixture and also runs under ThreadSanitizer.
TEST_F(UpdateCheck, AnAddressThatIsNotHttpsSendsNothing) {
    MockUpdateService service;
    UpdateServiceSettings settings = serviceAt("http", service.port());
    // Plain HTTP to a named host is refused, while the other tests use it freely with 127.0.0.1.
    settings.address = QUrl(QStringLiteral("http://updates.vexoral.example/check"));
    auto plain = checker(settings);
    EXPECT_FALSE(plain->sendRequest());
    settings.address = QUrl();
    auto unset = checker(settings);
    EXPECT_FALSE(unset->sendRequest());
    // Each refusal shows its own notification, so the user learns why no check took place.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].kind, 3u);
    EXPECT_EQ(service.requests, 0);

    SettingsStore& store = SettingsStore::instance();
    store.writeValue("Updates", "ServiceAddress", QStringLiteral("https://updates.vexoral.example/v1"));
    store.writeValue("Updates", "RequestHeaderName", QStringLiteral("X-Key"));
    store.writeValue("Updates", "RequestHeaderValue", QStringLiteral("abc"));
    store.writeValue("Updates", "DownloadDomains", QStringLiteral(""));
    const UpdateServiceSettings read = readUpdateServiceSettings(store);
    EXPECT_TRUE(read.usable());
    EXPECT_EQ(read.headerName, "X-Key");
    // The accepted domain is the host of the service address alone, without scheme or path.
    EXPECT_EQ(read.acceptedDomains(), QStringList{QStringLiteral("updates.vexoral.example")});
    // The store is shared by the whole process, so the service settings written here are taken out
    // again.
    store.removeGroup("Updates");
}

TEST_F(UpdateCheckOverNetwork, TheHeaderValueIsNeverLogged) {
    // Qt's message handler is a plain function pointer, so the lambda can capture nothing and has
    // to write to a static. The text survives the test, hence the clear() before use.
    static std::string logged;
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& message) { logged += message.toStdString() + "\n"; });
    MockUpdateService service;
    // A failing check is used, so the error path and its notification text are searched for the
    // header value too.
    service.status = 500;
    auto updates = checker(serviceAt("http", service.port()));
    runCheck(*updates);
    // Restored before the expectations, so their outcome cannot leave this handler installed for
    // later tests.
    qInstallMessageHandler(previous);
    // Shows that the log really was captured; an empty one would pass the next expectation without
    // proving anything.
    EXPECT_NE(logged.find("Checking for updates"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("key-1f3e77"), std::string::npos) << logged;
    for (const Shown& s : shown) EXPECT_EQ(s.text.find("key-1f3e77"), std::string::npos);
}

TEST(UpdateReply, EveryMemberIsCheckedBeforeAnUpdateIsShown) {
    const QStringList domains{QStringLiteral("vexoral.example")};
    // Adds the given members to a successful update reply, so each text has to start with its own
    // comma, except for the row that adds nothing.
    auto reply = [](const std::string& members) {
        return QByteArray::fromStdString(R"({"success":true,"update":true)" + members + "}");
    };
    // Missing members are allowed, but one that is present as text must be valid in full. A date
    // needs two-digit parts in range; one given as a number is passed over. A host must equal the
    // domain or end in a dot and the domain: "dl.eu-1.vexoral.example" passes, while
    // "notvexoral.example" does not. User parts, ports, other schemes and upper-case hosts are
    // refused. Notes may have 1 to 32768 characters.
    struct Case {
        const char* name;
        std::string members;
        UpdateReplyVerdict verdict;
    } cases[] = {
        {"nothing else", "", UpdateReplyVerdict::UpdateAvailable},
        {"month 13", R"(,"releaseDate":"2026-13-01")", UpdateReplyVerdict::Failed},
        {"one-digit month", R"(,"releaseDate":"2026-1-01")", UpdateReplyVerdict::Failed},
        {"day 32", R"(,"releaseDate":"2026-01-32")", UpdateReplyVerdict::Failed},
        {"empty date", R"(,"releaseDate":"")", UpdateReplyVerdict::Failed},
        {"date of another type", R"(,"releaseDate":20261201)", UpdateReplyVerdict::UpdateAvailable},
        {"own domain", R"(,"downloadUrl":"https://vexoral.example")", UpdateReplyVerdict::UpdateAvailable},
        {"sub-domain", R"(,"downloadUrl":"http://dl.eu-1.vexoral.example/a?b=c")",
         UpdateReplyVerdict::UpdateAvailable},
        {"foreign host", R"(,"downloadUrl":"https://vexoral.example.evil.test/")", UpdateReplyVerdict::Failed},
        {"look-alike", R"(,"downloadUrl":"https://notvexoral.example/")", UpdateReplyVerdict::Failed},
        {"user part", R"(,"downloadUrl":"https://evil.test@vexoral.example/")", UpdateReplyVerdict::Failed},
        {"port", R"(,"downloadUrl":"https://vexoral.example:8443/")", UpdateReplyVerdict::Failed},
        {"ftp", R"(,"downloadUrl":"ftp://vexoral.example/")", UpdateReplyVerdict::Failed},
        {"upper case", R"(,"downloadUrl":"https://VEXORAL.EXAMPLE/")", UpdateReplyVerdict::Failed},
        {"line feed", R"(,"downloadUrl":"https://vexoral.example/a\nb")", UpdateReplyVerdict::Failed},
        {"empty notes", R"(,"releaseNotes":"")", UpdateReplyVerdict::Failed},
        {"notes 32768", R"(,"releaseNotes":")" + std::string(32768, 'n') + "\"", UpdateReplyVerdict::UpdateAvailable},
        {"notes 32769", R"(,"releaseNotes":")" + std::string(32769, 'n') + "\"", UpdateReplyVerdict::Failed},
    };
    for (const Case& c : cases) {
        UpdateRelease release;
        EXPECT_EQ(readUpdateReply(reply(c.members), domains, release), c.verdict) << c.name;
    }

    UpdateRelease release;
    ASSERT_EQ(readUpdateReply(reply(R"(,"version":"2026.11.1-beta.12345")"), domains, release),
              UpdateReplyVerdict::UpdateAvailable);
    // The version is cut to 16 bytes: "2026.11.1-beta." has 15, so just one more digit fits.
    EXPECT_EQ(release.version, "2026.11.1-beta.1");
    // The accented letter takes bytes 16 and 17. A cut after 16 would split it, so the text ends
    // at 15.
    EXPECT_EQ(cutUtf8("2026.11.1-beta.\xC3\xA9xyz", 16), "2026.11.1-beta.") << "no half character";
    // Valid JSON that is not an object counts as a failed reply, while text that does not parse is
    // reported as not JSON. A "success" given as a string instead of a boolean fails as well.
    EXPECT_EQ(readUpdateReply("[1,2]", domains, release), UpdateReplyVerdict::Failed);
    EXPECT_EQ(readUpdateReply("{oops", domains, release), UpdateReplyVerdict::NotJson);
    EXPECT_EQ(readUpdateReply(R"({"success":"true","update":false})", domains, release), UpdateReplyVerdict::Failed);
}

TEST_F(UpdateCheckOverNetwork, OverHttpsOnlyATrustedCertificateIsAnswered) {
    if (!QSslSocket::supportsSsl()) GTEST_SKIP() << "no TLS backend in this Qt";
    loopback::ThrowawayCertificate tls;
    ASSERT_TRUE(tls.make()) << "openssl could not make the test certificate";
    // Connections reach the mock only after the TLS handshake, so its request count also tells
    // whether the client accepted the certificate.
    MockUpdateService service(tls.server());
    service.body = R"({"success":true,"update":false})";

    // The system's store does not know the certificate: the check fails, nothing recorded.
    auto untrusting = checker(serviceAt("https", service.port()));
    runCheck(*untrusting);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, 3u);
    EXPECT_EQ(readLastUpdateCheck(), 0u);
    EXPECT_EQ(service.requests, 0) << "no request before the certificate was accepted";

    shown.clear();
    auto trusting = checker(serviceAt("https", service.port()));
    QSslConfiguration clientSide = QSslConfiguration::defaultConfiguration();
    clientSide.setCaCertificates({tls.certificate});
    trusting->setSslConfiguration(clientSide);
    runCheck(*trusting);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, 4u) << shown[0].text;
    // The count covers both checkers, so this single request belongs to the trusting one.
    EXPECT_EQ(service.requests, 1);
    EXPECT_TRUE(service.lastRequest.contains("X-Service-Key: key-1f3e77"));
}

} // namespace
