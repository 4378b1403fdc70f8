/*
 * Posts one form request to the configured update service and turns the answer into notifications
 * and, for a newer release, an update notice. sendRequest sets the state to InFlight; the
 * manager's finished signal leads to onReplyFinished, which judges size, then network error, then
 * the JSON through readUpdateReply. Only a valid "up to date" or "update available" answer records
 * the check time and returns the state to Idle. mutex_ guards the state, the current reply and its
 * size flag, and it stays locked while the sink's functions run, so those must not call
 * sendRequest or state.
 */
#include "appcore/UpdateChecker.h"

#include "environment/Logging.h"
#include "environment/SettingsStore.h"
#include "appcore/UpdateSettings.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QVariant>
#include <QSslSocket>
#include <QUrlQuery>

#include <fmt/format.h>

#include <regex>
#include <utility>

namespace {

constexpr std::uint32_t kSuccess = 1;
constexpr std::uint32_t kError = 3;
constexpr std::uint32_t kInfo = 4;
constexpr std::int32_t kUntilDismissed = 0;
constexpr std::int32_t kUpToDateMs = 5000;
// Both limits count bytes, not characters. A longer version is cut to fit, while longer notes make
// the whole answer Failed.
constexpr std::size_t kMaxVersionBytes = 16;
constexpr std::size_t kMaxNotesBytes = 32768;

bool isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// A present string member is checked by `accept`, which may also shorten it; any other
// JSON type counts as absent.
template <class Accept>
bool readMember(const QJsonObject& root, const char* name, std::string& out, Accept accept) {
    // A missing key gives an Undefined value, which also fails isString: `out` keeps its empty
    // default and the member passes.
    const QJsonValue value = root.value(QLatin1String(name));
    if (!value.isString()) return true;
    out = value.toString().toStdString();
    return accept(out);
}

} // namespace

// A default-constructed QUrl is invalid, so a missing address setting is refused by the first
// test.
bool UpdateServiceSettings::usable() const {
    if (!address.isValid() || address.host().isEmpty()) return false;
    const QString scheme = address.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    return scheme == QLatin1String("http") && isLoopbackHost(address.host());
}

// Names are trimmed and lower-cased here because the setting is split at commas only. A list of
// nothing but blanks counts as empty and falls back to the service's host.
QStringList UpdateServiceSettings::acceptedDomains() const {
    QStringList domains;
    for (const QString& domain : downloadDomains)
        if (!domain.trimmed().isEmpty()) domains.push_back(domain.trimmed().toLower());
    if (domains.isEmpty() && !address.host().isEmpty()) domains.push_back(address.host().toLower());
    return domains;
}

UpdateServiceSettings readUpdateServiceSettings(SettingsStore& store) {
    UpdateServiceSettings settings;
    const std::string address = store.readString("Updates", "ServiceAddress", "");
    // StrictMode leaves a malformed address invalid instead of repairing it, so usable() then
    // refuses it.
    if (!address.empty()) settings.address = QUrl(QString::fromStdString(address), QUrl::StrictMode);
    settings.headerName = QByteArray::fromStdString(store.readString("Updates", "RequestHeaderName", ""));
    settings.headerValue = QByteArray::fromStdString(store.readString("Updates", "RequestHeaderValue", ""));
    const std::string domains = store.readString("Updates", "DownloadDomains", "");
    settings.downloadDomains = QString::fromStdString(domains).split(QLatin1Char(','), Qt::SkipEmptyParts);
    return settings;
}

// Reading text[end] is within bounds because the text is longer than maxBytes here. With a limit
// of 16 and a three-byte character at bytes 15 to 17, byte 16 is a continuation byte, so the cut
// moves back to 15 and the whole character is dropped.
std::string cutUtf8(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return std::string(text);
    std::size_t end = maxBytes;
    // Back off continuation bytes so that the cut lands between two characters.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return std::string(text.substr(0, end));
}

// The whole text must match, and month and day are checked by range, not against a calendar: day
// 31 passes in every month, while month 13, a one-digit day or an empty text does not.
bool isReleaseDate(std::string_view text) {
    static const std::regex pattern("[0-9]{4}-(0[1-9]|1[0-2])-(0[1-9]|[12][0-9]|3[01])");
    return std::regex_match(text.begin(), text.end(), pattern);
}

bool isOwnDownloadAddress(std::string_view url, const QStringList& acceptedDomains) {
    std::string_view rest;
    if (url.starts_with("https://")) rest = url.substr(8);
    else if (url.starts_with("http://")) rest = url.substr(7);
    else return false;
    const std::size_t slash = rest.find('/');
    // Without a slash, find gives npos and substr takes all the rest as the host. A port or user
    // name stays part of this text and makes the comparison below fail.
    const std::string_view host = rest.substr(0, slash);
    const std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    if (path.find_first_of("\r\n") != std::string_view::npos) return false;
    static const std::regex labels("(?:[A-Za-z0-9-]+\\.)*");
    for (const QString& domain : acceptedDomains) {
        const std::string own = domain.toStdString();
        if (own.empty() || host.size() < own.size() || !host.ends_with(own)) continue;
        // What stands before the accepted domain must be empty or whole labels, each ending in a
        // dot. For "own.test", the host "files.own.test" leaves "files." and passes, but
        // "notown.test" leaves "not" and fails.
        const std::string_view prefix = host.substr(0, host.size() - own.size());
        if (std::regex_match(prefix.begin(), prefix.end(), labels)) return true;
    }
    return false;
}

// The order of the tests decides the verdict: text that does not parse is NotJson, while JSON of
// the wrong shape is Failed. `release` is written only with UpdateAvailable.
UpdateReplyVerdict readUpdateReply(const QByteArray& body, const QStringList& acceptedDomains,
                                   UpdateRelease& release) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) return UpdateReplyVerdict::NotJson;
    if (!document.isObject()) return UpdateReplyVerdict::Failed;
    const QJsonObject root = document.object();
    // The comparison includes the JSON type, so a missing member, the number 1 or the text "true"
    // all count as failure.
    if (root.value(QLatin1String("success")) != QJsonValue(true)) return UpdateReplyVerdict::Failed;
    const QJsonValue update = root.value(QLatin1String("update"));
    if (!update.isBool()) return UpdateReplyVerdict::Failed;
    if (!update.toBool()) return UpdateReplyVerdict::UpToDate;

    // Members are collected in a local, so a rule broken halfway leaves the caller's release
    // untouched. All of them are optional: an answer with just "success" and "update" set to true
    // is valid and yields empty fields.
    UpdateRelease read;
    const bool valid =
        readMember(root, "version", read.version,
                   [](std::string& text) {
                       text = cutUtf8(text, kMaxVersionBytes);
                       return true;
                   }) &&
        readMember(root, "releaseDate", read.releaseDate, [](std::string& text) { return isReleaseDate(text); }) &&
        readMember(root, "downloadUrl", read.downloadUrl,
                   [&](std::string& text) { return isOwnDownloadAddress(text, acceptedDomains); }) &&
        readMember(root, "releaseNotes", read.releaseNotes,
                   [](std::string& text) { return !text.empty() && text.size() <= kMaxNotesBytes; });
    // A date, address or notes member that is present but empty breaks its rule, although an
    // absent one passes; an empty version is accepted.
    if (!valid) return UpdateReplyVerdict::Failed;
    release = std::move(read);
    return UpdateReplyVerdict::UpdateAvailable;
}

// The request is prepared once here and posted again for each check.
UpdateChecker::UpdateChecker(UpdateServiceSettings settings, Sink sink, QObject* parent)
    : QObject(parent), settings_(std::move(settings)), sink_(std::move(sink)),
      network_(std::make_unique<QNetworkAccessManager>()) {
    network_->setTransferTimeout(kTransferTimeoutMs);
    request_.setUrl(settings_.address);
    request_.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request_.setHeader(QNetworkRequest::UserAgentHeader,
                       QStringLiteral("Vexoral/%1").arg(QString::fromUtf8(kProgramReleaseVersion.data(),
                                                                          kProgramReleaseVersion.size())));
    request_.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    if (!settings_.headerName.isEmpty()) request_.setRawHeader(settings_.headerName, settings_.headerValue);
    // Certificates are checked against the system's store; a redirect is followed only on
    // the same host, so the extra header never reaches another one.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request_.setSslConfiguration(tls);
    request_.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    // The manager emits finished for each reply it creates, so this one connection serves all
    // later checks.
    connect(network_.get(), &QNetworkAccessManager::finished, this,
            [this](QNetworkReply* reply) { onReplyFinished(reply); });
}

// mutex_ is declared after network_ and is therefore destroyed first. Without the disconnect, a
// finished signal sent while the manager goes down would lock a mutex that no longer exists.
UpdateChecker::~UpdateChecker() {
    // The manager aborts what is still in flight; its finished signal must not reach us.
    if (network_) network_->disconnect(this);
}

// Peer verification is set again over whatever the caller passes, so a configuration can add
// authorities but cannot switch the check off. It applies to requests posted afterwards.
void UpdateChecker::setSslConfiguration(const QSslConfiguration& configuration) {
    QSslConfiguration tls = configuration;
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request_.setSslConfiguration(tls);
}

UpdateChecker::State UpdateChecker::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

// Takes no lock, as its callers already hold mutex_. Calling an empty std::function would throw,
// so without a handler the message is dropped.
void UpdateChecker::notify(std::uint32_t kind, std::int32_t displayMs, const std::string& text) {
    if (sink_.notify) sink_.notify(kind, displayMs, text);
}

bool UpdateChecker::sendRequest() {
    std::lock_guard lock(mutex_);
    // Only InFlight blocks. Answered, left behind by a failed check, lets the user try again at
    // once.
    if (state_ == InFlight) return false;
    if (!settings_.usable()) {
        notify(kError, kUntilDismissed,
               "No update service is set up: \"Updates\"/\"ServiceAddress\" in the settings file names none "
               "(or not an https address).");
        return false;
    }
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("version"),
                      QString::fromUtf8(kProgramReleaseVersion.data(), kProgramReleaseVersion.size()));
    form.addQueryItem(QStringLiteral("channel"), QString::fromUtf8(kUpdateChannel.data(), kUpdateChannel.size()).toLower());
    form.addQueryItem(QStringLiteral("platform"), QStringLiteral("linux"));
    reply_ = network_->post(request_, form.toString(QUrl::FullyEncoded).toUtf8());
    // Cleared before the new reply is watched, so an oversized earlier answer is not charged to
    // this one.
    replyTooLarge_ = false;
    watchReplySize(reply_);
    state_ = InFlight;
    // User info and query are left out of the log because they may carry credentials.
    qCInfo(logCategoryApp, "Checking for updates at '%s'.",
           settings_.address.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery).toUtf8().constData());
    return true;
}

void UpdateChecker::watchReplySize(QNetworkReply* reply) {
    // The network thread stops reading once this much waits unread, so an endless answer
    // never fills memory ahead of the check below.
    reply->setReadBufferSize(kMaxReplyBytes + 1);
    // Runs when headers arrive and again as data arrives. The announced length stops a large
    // answer early; the byte count covers answers that announce none. Nothing is read before the
    // end, so bytesAvailable is all that has come in, and the buffer's one extra byte lets it
    // reach 1048577 and exceed the limit of 1048576.
    const auto check = [this, reply] {
        const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        const bool tooLong = (announced.isValid() && announced.toLongLong() > kMaxReplyBytes) ||
                             reply->bytesAvailable() > kMaxReplyBytes;
        if (!tooLong || !reply->isRunning()) return;
        {
            // The flag must be set before abort(), and the lock released before it: abort() emits
            // finished at once, and onReplyFinished takes this same non-recursive mutex.
            std::lock_guard lock(mutex_);
            if (reply == reply_) replyTooLarge_ = true;
        }
        reply->abort();
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, check);
    connect(reply, &QNetworkReply::readyRead, this, check);
}

void UpdateChecker::onReplyFinished(QNetworkReply* reply) {
    std::lock_guard lock(mutex_);
    state_ = Answered;
    const QNetworkReply::NetworkError error = reply->error();
    const int code = static_cast<int>(error);
    // Judged before the error code, because an aborted reply carries OperationCanceledError, code
    // 5, and would otherwise be reported as an unreachable service. The byte count also catches a
    // reply that ended before the watcher could stop it.
    const bool tooLarge = (reply == reply_ && replyTooLarge_) || reply->bytesAvailable() > kMaxReplyBytes;
    if (tooLarge) {
        notify(kError, kUntilDismissed,
               fmt::format("The update check failed: the update service's answer is larger than {} KiB and was not "
                           "read.",
                           kMaxReplyBytes / 1024));
    } else if (code >= 1 && code <= 199) {
        // Qt keeps codes 1 to 199 for connection and proxy errors; higher ones concern the
        // content, the protocol or the server's own refusal.
        notify(kError, kUntilDismissed,
               fmt::format("The update service could not be reached: {}", reply->errorString().toStdString()));
    } else if (code != 0) {
        notify(kError, kUntilDismissed,
               fmt::format("The update check failed: {}", reply->errorString().toStdString()));
    } else {
        UpdateRelease release;
        switch (readUpdateReply(reply->readAll(), settings_.acceptedDomains(), release)) {
        case UpdateReplyVerdict::NotJson:
            // The state stays Answered, and the next automatic check still counts from the last
            // success.
            break;
        case UpdateReplyVerdict::Failed:
            notify(kError, kUntilDismissed, "The update check failed: the update service gave no usable answer.");
            break;
        case UpdateReplyVerdict::UpToDate:
            notify(kInfo, kUpToDateMs, "Vexoral is up to date.");
            recordUpdateCheckTime();
            state_ = Idle;
            break;
        case UpdateReplyVerdict::UpdateAvailable:
            notify(kSuccess, kUntilDismissed,
                   release.version.empty() ? std::string("A new version of Vexoral is available.")
                                           : fmt::format("Vexoral {} is available.", release.version));
            // The release is moved away here, so the notification has to read its version first.
            if (sink_.showRelease) sink_.showRelease(std::move(release));
            recordUpdateCheckTime();
            state_ = Idle;
            break;
        }
    }
    if (reply == reply_) {
        reply_ = nullptr;
        replyTooLarge_ = false;
    }
    // The reply is still emitting its finished signal, so its deletion is left to the event loop.
    reply->deleteLater();
}
