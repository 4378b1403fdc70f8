/*
 * Checks the COD download in steps: which strings count as a number, which addresses a template
 * may yield, which reply text is taken as a structure CIF, and then whole downloads against an
 * HTTP service on the loopback host. The network tests share a fixture whose helpers build
 * settings with short limits, run one download by pumping the Qt event loop on the test's own
 * thread until the callback delivers an outcome, and count what was left in a temporary folder.
 * Replies are registered by path before the download that asks for them, and the service's request
 * counter shows whether a connection got as far as a request.
 */
#include "appcore/LoopbackHttpService.h"
#include "commands/CodDownload.h"
#include "environment/SettingsStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSslSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace {

// QCoreApplication keeps a reference to argc and uses argv for its whole life, so both are static
// rather than locals. The object is left alive until the process ends, and later calls find it
// through instance() and return at once, since only one may exist.
void ensureApplication() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char arg0[] = "commands_tests";
    static char* argv[] = {arg0, nullptr};
    new QCoreApplication(argc, argv);
}

// A CIF as the database serves one, cut down to what makes a structure.
const QByteArray kRutileCif = R"(#------------------------------------------------------------------------------
data_9015662
_chemical_formula_sum 'O2 Ti'
_cell_length_a 4.5937
_cell_length_b 4.5937
_cell_length_c 2.9587
_cell_angle_alpha 90
_cell_angle_beta 90
_cell_angle_gamma 90
_symmetry_space_group_name_H-M 'P 42/m n m'
loop_
_space_group_symop_operation_xyz
x,y,z
-x,-y,z
1/2-y,1/2+x,1/2+z
1/2+y,1/2-x,1/2+z
1/2-x,1/2+y,1/2-z
1/2+x,1/2-y,1/2-z
y,x,-z
-y,-x,-z
-x,-y,-z
x,y,-z
1/2+y,1/2-x,1/2-z
1/2-y,1/2+x,1/2-z
1/2+x,1/2-y,1/2+z
1/2-x,1/2+y,1/2+z
-y,-x,z
y,x,z
loop_
_atom_site_label
_atom_site_type_symbol
_atom_site_fract_x
_atom_site_fract_y
_atom_site_fract_z
Ti1 Ti 0.00000 0.00000 0.00000
O1 O 0.30479 0.30479 0.00000
)";

// Leading zeros count as digits, so "00001234" passes. In UTF-8 the two full-width digits take six
// bytes, which is within the eight allowed, so it is their not being ASCII digits that refuses
// them, not the length.
TEST(CodNumber, OneToEightDigitsAndNothingElse) {
    const struct {
        const char* text;
        bool number;
    } cases[] = {
        {"1000041", true}, {"1", true}, {"99999999", true}, {"00001234", true},
        {"", false},       {"123456789", false}, // nine digits
        {"12a", false},    {" 1000041", false},  {"1000041\n", false}, {"-1", false}, {"1e5", false},
        {"../1", false},   {"１２", false}, // full-width digits
    };
    for (const auto& c : cases) EXPECT_EQ(isCodNumber(c.text), c.number) << "'" << c.text << "'";
}

TEST(CodAddress, TheTemplateMakesAnHttpsAddressOrALoopbackOne) {
    ensureApplication();
    const struct {
        const char* pattern;
        const char* number;
        const char* address; // null: refused
    } cases[] = {
        {"https://www.crystallography.net/cod/{}.cif", "1000041", "https://www.crystallography.net/cod/1000041.cif"},
        {"http://127.0.0.1:8080/cod/{}.cif", "7", "http://127.0.0.1:8080/cod/7.cif"},
        {"http://localhost/{}", "12", "http://localhost/12"},
        {"http://[::1]:99/{}.cif", "12", "http://[::1]:99/12.cif"},
        {"http://www.crystallography.net/cod/{}.cif", "1000041", nullptr}, // plain http off the loopback host
        {"ftp://example.org/{}.cif", "1000041", nullptr},
        {"https://user@example.org/{}.cif", "1000041", nullptr},
        {"https://example.org/cod.cif", "1000041", nullptr},       // no place for the number
        {"https://example.org/{}/{}.cif", "1000041", nullptr},     // two
        {"https://example.org/{}.cif", "1000041/../x", nullptr},   // not a number
        {"file:///etc/{}", "1", nullptr},
    };
    for (const auto& c : cases) {
        CodServiceSettings settings;
        settings.addressTemplate = c.pattern;
        const std::optional<QUrl> url = settings.addressOf(c.number);
        if (c.address == nullptr) {
            EXPECT_FALSE(url.has_value()) << c.pattern << " " << c.number;
        } else {
            // This must be an ASSERT: the next line dereferences the optional, which is undefined
            // when it is empty.
            ASSERT_TRUE(url.has_value()) << c.pattern;
            EXPECT_EQ(url->toString().toStdString(), c.address);
        }
    }
    // The store is one instance shared by the whole process. The group is removed first so that
    // the built-in default is what gets read, and removed again at the end so that a later reader
    // does not pick up the address on port 1.
    SettingsStore& store = SettingsStore::instance();
    store.removeGroup("COD");
    EXPECT_EQ(readCodServiceSettings(store).addressTemplate, std::string(kDefaultCodCifAddress));
    store.writeValue("COD", "CifAddress", QStringLiteral("http://127.0.0.1:1/{}.cif"));
    EXPECT_EQ(readCodServiceSettings(store).addressTemplate, "http://127.0.0.1:1/{}.cif");
    store.removeGroup("COD");
}

TEST(CodReply, OnlyACifWithAtomSitesIsTaken) {
    const std::string cif = kRutileCif.toStdString();
    // The NUL case passes its length, 34 = 7 + 6 + 17 for the three lines, 2 for "C1", 1 for the
    // NUL and 1 for the newline. Built from the bare literal, the string would stop after 32 bytes
    // and hold no NUL at all.
    const struct {
        const char* name;
        std::string text;
        bool taken;
    } cases[] = {
        {"the entry", cif, true},
        {"upper-case tags", "data_x\nloop_\n_ATOM_SITE_LABEL\n_ATOM_SITE_FRACT_X\nC1 0.1\n", true},
        {"an error page", "<!DOCTYPE html><html><body>No such entry: data_ missing</body></html>", false},
        {"a CIF without sites", "data_x\n_cell_length_a 5.0\n", false},
        {"sites outside any block", "loop_\n_atom_site_label\nC1\n", false},
        {"a NUL byte", std::string("data_x\nloop_\n_atom_site_label\nC1\0\n", 34), false},
        {"nothing", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(looksLikeStructureCif(c.text), c.taken) << c.name;
}

// Downloads run through the event loop; the network access manager hands its replies
// over from a thread of its own, which ThreadSanitizer cannot see into in an
// uninstrumented Qt (as for the update check's tests).
class CodDownloadOverNetwork : public ::testing::Test {
protected:
    // A skip or a failed ASSERT in here returns from SetUp and also keeps the test body from
    // running, so the bodies can rely on an application and a usable folder.
    void SetUp() override {
#if defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "Qt's network thread is not instrumented for ThreadSanitizer";
#endif
        ensureApplication();
        ASSERT_TRUE(folder.isValid());
    }

    CodServiceSettings at(const QString& scheme, quint16 port) const {
        CodServiceSettings settings;
        settings.addressTemplate = QStringLiteral("%1://127.0.0.1:%2/cod/{}.cif").arg(scheme).arg(port).toStdString();
        // The limits are tied to the replies below: 64 KiB is under the 70 KiB bodies, and 600 ms
        // is under the 3000 ms stall. The total of 5000 ms stays below the 10 s that fetch waits,
        // so a download's own timeout comes first.
        settings.maxBytes = 64 * 1024;
        settings.inactivityTimeoutMs = 600;
        settings.totalTimeoutMs = 5000;
        return settings;
    }

    // One download to its end.
    CodOutcome fetch(const CodServiceSettings& settings, const std::string& number,
                     const std::optional<QSslConfiguration>& tls = std::nullopt) {
        // Declared before the download because the callback writes to it by reference; locals are
        // destroyed in reverse order, so it outlives the object that holds the callback.
        std::optional<CodOutcome> outcome;
        CodDownload download(settings, folder.path().toStdString(), [&](CodOutcome o) { outcome = std::move(o); });
        // The configuration has to be in place before start.
        if (tls) download.setSslConfiguration(*tls);
        download.start(number);
        QElapsedTimer timer;
        timer.start();
        while (!outcome && timer.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_TRUE(download.finished());
        return outcome.value_or(CodOutcome{CodFailure::ServerError, "no outcome in 10 s", {}});
    }

    // Counts every entry directly in the folder, whatever its name, so a partial or temporary file
    // left behind would show up too.
    std::size_t filesWritten() const {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path().toStdString())) ++n;
        return n;
    }

    // googletest builds a new fixture for each test, so each one starts with an empty folder of
    // its own, which is removed with the fixture.
    QTemporaryDir folder;
};

TEST_F(CodDownloadOverNetwork, EachReplyEndsInItsOutcomeAndOnlyACifIsWritten) {
    loopback::HttpService service;
    const QByteArray page = "<html><body>Server busy</body></html>";
    service.replies["/cod/9015662.cif"] = {200, kRutileCif};
    service.replies["/cod/1.cif"] = {200, page};
    service.replies["/cod/2.cif"] = {500, "oops"};
    service.replies["/cod/3.cif"] = {200, QByteArray(70 * 1024, 'x')};                 // declared too large
    // The body begins as the same CIF that is accepted elsewhere, so only its size can be the
    // reason it is refused.
    service.replies["/cod/4.cif"] = {200, kRutileCif + QByteArray(70 * 1024, '#'), {}, false}; // runs over
    service.replies["/cod/5.cif"] = {200, {}, {}, true, 3000};                         // stalls
    service.replies["/cod/6.cif"] = {302, {}, "Location: http://example.org/cod/6.cif\r\n"};
    service.replies["/cod/7.cif"] = {302, {}, "Location: /cod/9015662.cif\r\n"};
    const struct {
        const char* number;
        CodFailure failure;
    } cases[] = {
        {"1234567", CodFailure::NotFound},  // the service answers 404
        {"1", CodFailure::NotCif},
        {"2", CodFailure::ServerError},
        {"3", CodFailure::TooLarge},
        {"4", CodFailure::TooLarge},
        {"5", CodFailure::TimedOut},
        {"6", CodFailure::UnsafeRedirect},  // off to plain http elsewhere
        {"12x", CodFailure::BadNumber},
    };
    // The failing cases run before any successful download, because the count of zero files after
    // the loop covers all of them together.
    for (const auto& c : cases) {
        const CodOutcome outcome = fetch(at("http", service.port()), c.number);
        EXPECT_EQ(outcome.failure, c.failure) << c.number << ": " << outcome.detail;
        EXPECT_FALSE(codFailureText(c.number, outcome).empty());
    }
    EXPECT_EQ(filesWritten(), 0u) << "no reply but a CIF leaves a file";

    // A difference is compared because the cases above have already raised the counter. Number 7
    // costs two requests, one for /cod/7.cif and one for the /cod/9015662.cif it is sent to.
    const int before = service.requests;
    CodOutcome outcome = fetch(at("http", service.port()), "7"); // redirected on the same host
    ASSERT_EQ(outcome.failure, CodFailure::None) << outcome.detail;
    EXPECT_EQ(service.requests, before + 2);
    outcome = fetch(at("http", service.port()), "9015662");
    ASSERT_EQ(outcome.failure, CodFailure::None) << outcome.detail;
    EXPECT_EQ(std::filesystem::path(outcome.path).filename(), "9015662.cif");
    // Opened in binary so that no newline translation can hide a difference from the bytes served.
    std::ifstream in(outcome.path, std::ios::binary);
    std::stringstream written;
    written << in.rdbuf();
    EXPECT_EQ(written.str(), kRutileCif.toStdString()) << "the reply is written as it came";
    EXPECT_TRUE(service.lastRequest.startsWith("GET /cod/9015662.cif HTTP/1.1"));
}

TEST_F(CodDownloadOverNetwork, ARefusedConnectionOrAnUnsafeAddressIsNoDownload) {
    EXPECT_EQ(fetch(at("http", loopback::closedPort()), "1000041").failure, CodFailure::Unreachable);
    // Only the limits are wanted from at(); the next line replaces its address, so port 80 is
    // never used.
    CodServiceSettings plain = at("http", 80);
    plain.addressTemplate = "http://www.crystallography.net/cod/{}.cif";
    EXPECT_EQ(fetch(plain, "1000041").failure, CodFailure::BadAddress);
    EXPECT_EQ(filesWritten(), 0u);
}

TEST_F(CodDownloadOverNetwork, OverHttpsOnlyATrustedCertificateIsAnswered) {
    if (!QSslSocket::supportsSsl()) GTEST_SKIP() << "no TLS backend in this Qt";
    loopback::ThrowawayCertificate tls;
    ASSERT_TRUE(tls.make()) << "openssl could not make the test certificate";
    loopback::HttpService service(tls.server());
    service.replies["/cod/9015662.cif"] = {200, kRutileCif};

    // The system's store does not know the certificate, and a configuration that would not
    // check it is not obeyed.
    QSslConfiguration lax = QSslConfiguration::defaultConfiguration();
    // If this setting were obeyed, the handshake would go through and the registered CIF would be
    // delivered; the Untrusted outcome shows that it is overridden.
    lax.setPeerVerifyMode(QSslSocket::VerifyNone);
    const CodOutcome untrusted = fetch(at("https", service.port()), "9015662", lax);
    EXPECT_EQ(untrusted.failure, CodFailure::Untrusted) << untrusted.detail;
    EXPECT_EQ(service.requests, 0) << "no request before the certificate was accepted";
    EXPECT_EQ(filesWritten(), 0u);

    QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
    // This replaces the list of authorities instead of adding to it, so the test certificate is
    // the only one trusted here.
    trusting.setCaCertificates({tls.certificate});
    const CodOutcome trusted = fetch(at("https", service.port()), "9015662", trusting);
    EXPECT_EQ(trusted.failure, CodFailure::None) << trusted.detail;
    // One in total, since the untrusted attempt above added none.
    EXPECT_EQ(service.requests, 1);

    // A server reached over https cannot send the download on to plain http, not even on
    // this computer: the local service is never asked.
    loopback::HttpService local;
    // The target holds a good CIF, so following the redirect would end in success and a request
    // counted here. Plain http to the loopback host is accepted as a starting address, which
    // leaves the step down from https as the reason for the refusal.
    local.replies["/cod/9015662.cif"] = {200, kRutileCif};
    service.replies["/cod/8.cif"] = {
        302, {}, QStringLiteral("Location: http://127.0.0.1:%1/cod/9015662.cif\r\n").arg(local.port()).toLatin1()};
    const CodOutcome sentOn = fetch(at("https", service.port()), "8", trusting);
    EXPECT_EQ(sentOn.failure, CodFailure::UnsafeRedirect) << sentOn.detail;
    EXPECT_EQ(local.requests, 0);
}

} // namespace
