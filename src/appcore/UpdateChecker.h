#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QObject>
#include <QSslConfiguration>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

class QNetworkAccessManager;
class QNetworkReply;
class SettingsStore;

// Where the update service is and what it must be sent, all from the settings file's
// group "Updates": nothing about the service is built into the program.
//   "ServiceAddress"      the address the check is posted to (https; http only on the
//                         loopback host)
//   "RequestHeaderName"   one extra request header, for example a key of the service;
//   "RequestHeaderValue"  its value is never logged
//   "DownloadDomains"     the hosts a download address may point to (their sub-domains
//                         too); empty: the service's own host
struct UpdateServiceSettings {
    QUrl address;
    QByteArray headerName;
    QByteArray headerValue;
    QStringList downloadDomains;

    // An address the checker will post to: https with a host, or http to a loopback host.
    bool usable() const;
    // The domains a download address may name: the setting, else the service's host.
    QStringList acceptedDomains() const;
};
UpdateServiceSettings readUpdateServiceSettings(SettingsStore& store);

// What the service says about a newer version; every field may be empty.
struct UpdateRelease {
    std::string version;      // at most 16 bytes
    std::string releaseDate;  // YYYY-MM-DD
    std::string downloadUrl;  // on one of the accepted domains
    std::string releaseNotes; // 1 to 32768 bytes
};

enum class UpdateReplyVerdict {
    NotJson,         // silent: nothing shown, the time not recorded
    Failed,          // the service refused, or a member broke its rule
    UpToDate,
    UpdateAvailable, // `release` filled
};

// The reply body read by the rules of the check.
UpdateReplyVerdict readUpdateReply(const QByteArray& body, const QStringList& acceptedDomains,
                                   UpdateRelease& release);
// The member rules, each on its own.
bool isReleaseDate(std::string_view text);
bool isOwnDownloadAddress(std::string_view url, const QStringList& acceptedDomains);
// The first `maxBytes` bytes of UTF-8 text, without splitting a character.
std::string cutUtf8(std::string_view text, std::size_t maxBytes);

// The version this program reports to the service.
inline constexpr std::string_view kProgramReleaseVersion = "2026.11.1";
// The short word for the line of releases this program follows.
inline constexpr std::string_view kUpdateChannel = "Stable";

// Owns the check's request and reply. One per main window, on the GUI thread; the
// sender and the reply handler both take its mutex.
class UpdateChecker : public QObject {
public:
    enum State : std::int32_t { Idle = 0, InFlight = 1, Answered = 2 };

    // How the outcome reaches the user: a notification (kind 1 success … 4 info, 0 ms:
    // until dismissed), and the update notice.
    struct Sink {
        std::function<void(std::uint32_t kind, std::int32_t displayMs, const std::string& text)> notify;
        std::function<void(UpdateRelease release)> showRelease;
    };

    static constexpr int kTransferTimeoutMs = 2000;
    // Far above any real answer: a longer reply is refused unread.
    static constexpr qint64 kMaxReplyBytes = 1 << 20;

    UpdateChecker(UpdateServiceSettings settings, Sink sink, QObject* parent = nullptr);
    ~UpdateChecker() override;

    // Posts the check unless one is in flight; false when nothing was sent (in flight, or
    // no usable service address, which is said as an error notification).
    bool sendRequest();
    State state() const;
    // The TLS settings of the request (tests trust their own certificate with it).
    void setSslConfiguration(const QSslConfiguration& configuration);
    const UpdateServiceSettings& settings() const { return settings_; }

private:
    void onReplyFinished(QNetworkReply* reply);
    // Stops the reply once it announces or brings more than kMaxReplyBytes.
    void watchReplySize(QNetworkReply* reply);
    void notify(std::uint32_t kind, std::int32_t displayMs, const std::string& text);

    UpdateServiceSettings settings_;
    Sink sink_;
    std::unique_ptr<QNetworkAccessManager> network_;
    QNetworkRequest request_;
    QNetworkReply* reply_ = nullptr;
    bool replyTooLarge_ = false;
    mutable std::mutex mutex_;
    State state_ = Idle;
};
