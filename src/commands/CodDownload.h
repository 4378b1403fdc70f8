#pragma once

#include <QByteArray>
#include <QSslConfiguration>
#include <QUrl>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;
class SettingsStore;

// A COD number as the program takes it: one to eight digits, nothing else.
bool isCodNumber(std::string_view text);

// The database's public address of an entry's CIF; "{}" stands for the number.
inline constexpr std::string_view kDefaultCodCifAddress = "https://www.crystallography.net/cod/{}.cif";

// Where the entries are fetched from and how much of a reply is taken, from the
// settings file's group "COD":
//   "CifAddress"  the address of an entry's CIF with "{}" for its number (https; http
//                 only on the loopback host)
struct CodServiceSettings {
    std::string addressTemplate = std::string(kDefaultCodCifAddress);
    std::uint64_t maxBytes = 32ull << 20;
    int inactivityTimeoutMs = 15000; // no byte for that long ends the download
    int totalTimeoutMs = 60000;      // nor may the whole download take longer

    // The address of the entry, when the template makes a usable one of it.
    std::optional<QUrl> addressOf(std::string_view number) const;
};
CodServiceSettings readCodServiceSettings(SettingsStore& store);

// An address the program fetches from: https with a host, or http to a loopback host.
bool isFetchableAddress(const QUrl& url);

// Whether a reply is a CIF with atom sites: no NUL byte, a data block and a loop of
// _atom_site items. Anything else (an error page, a binary file) is not opened.
bool looksLikeStructureCif(std::string_view text);

enum class CodFailure : std::uint8_t {
    None,
    BadNumber,   // not one to eight digits
    BadAddress,  // the setting names no usable address
    NotFound,    // the database has no such entry
    Unreachable, // no connection
    Untrusted,   // the server's certificate could not be verified
    UnsafeRedirect, // sent on to an address the program does not fetch from
    TimedOut,
    TooLarge,
    NotCif,
    ServerError, // any other refusal
    WriteFailed,
};

struct CodOutcome {
    CodFailure failure = CodFailure::None;
    std::string detail; // the network's own words, for the log and the message
    std::string path;   // the file written, on success
};

// The message the user sees for a failed import of that number.
std::string codFailureText(std::string_view number, const CodOutcome& outcome);

// One entry fetched from the database and written as "<folder>/<number>.cif" through a
// temporary file, so a failed download never leaves half a file. The peer's certificate
// is verified against the system's store, redirects are followed only to addresses the
// program would fetch from, the reply is cut off at maxBytes and at the timeouts, and
// nothing of it is run: it is only written once it reads as a CIF. Runs on the thread
// that starts it (the GUI thread), through that thread's event loop; `done` is called
// exactly once, also when the download was refused before it began.
class CodDownload {
public:
    CodDownload(CodServiceSettings settings, std::filesystem::path folder, std::function<void(CodOutcome)> done);
    ~CodDownload();
    CodDownload(const CodDownload&) = delete;
    CodDownload& operator=(const CodDownload&) = delete;

    void start(const std::string& number);
    bool finished() const { return finished_; }
    // The TLS settings of the request; the peer is verified whatever they say (tests
    // trust their own certificate with them).
    void setSslConfiguration(const QSslConfiguration& configuration);

private:
    void onReadyRead();
    void onFinished();
    void fail(CodFailure failure, std::string detail);
    void finish(CodOutcome outcome);

    CodServiceSettings settings_;
    std::filesystem::path folder_;
    std::function<void(CodOutcome)> done_;
    std::string number_;
    std::unique_ptr<QNetworkAccessManager> network_;
    std::unique_ptr<QTimer> deadline_;
    QSslConfiguration tls_;
    QNetworkReply* reply_ = nullptr;
    QByteArray body_;
    CodFailure abortedFor_ = CodFailure::None;
    bool sslFailed_ = false;
    bool finished_ = false;
};
