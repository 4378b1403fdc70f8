/*
 * Fetches one CIF by its COD number over the network, checks it and writes it to a folder. start()
 * checks number and address, sends the request and connects the reply's signals; the rest happens
 * in those handlers. A handler that gives up records its reason in abortedFor_ and aborts the
 * reply, which leads to onFinished(), where the outcome is decided. Success and failure both end
 * in finish(), which hands the outcome to the callback at most once.
 */
#include "commands/CodDownload.h"

#include "commands/DialogFiles.h"
#include "environment/Logging.h"
#include "environment/SettingsStore.h"
#include "io/readers/CifDocument.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslSocket>
#include <QTimer>

#include <fmt/format.h>

#include <algorithm>
#include <system_error>
#include <utility>
#include <variant>

namespace {

bool isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    // Only a literal address parses here; for any other host name the object is null and the
    // answer is false, with no name lookup.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Only the text is lowered, so the prefix must be given in lower case: "_ATOM_SITE_label" matches
// "_atom_site_".
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

CodFailure failureOfNetworkError(QNetworkReply::NetworkError error, int status) {
    // Tested first, so a 404 or 410 means a missing entry whatever error Qt attaches to it.
    if (status == 404 || status == 410 || error == QNetworkReply::ContentNotFoundError ||
        error == QNetworkReply::ContentGoneError)
        return CodFailure::NotFound;
    switch (error) {
    case QNetworkReply::SslHandshakeFailedError: return CodFailure::Untrusted;
    case QNetworkReply::InsecureRedirectError: return CodFailure::UnsafeRedirect;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: return CodFailure::TimedOut; // the inactivity timeout
    default: break;
    }
    const int code = static_cast<int>(error);
    // Qt numbers its connection and proxy errors from 1 to 199. The timeout, cancel, handshake and
    // redirect errors fall in this range too, so the switch has to pick them out first.
    if (code >= 1 && code <= 199) return CodFailure::Unreachable;
    return CodFailure::ServerError;
}

} // namespace

// One to eight ASCII digits: "1000041" passes, while "", "12a" and "123456789" do not. The number
// goes into both the address and the file name, and digits alone cannot add a separator to either.
bool isCodNumber(std::string_view text) {
    return !text.empty() && text.size() <= 8 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isFetchableAddress(const QUrl& url) {
    // An address that carries a user name or password is refused as well.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    return scheme == QLatin1String("http") && isLoopbackHost(url.host());
}

std::optional<QUrl> CodServiceSettings::addressOf(std::string_view number) const {
    if (!isCodNumber(number)) return std::nullopt;
    const std::size_t slot = addressTemplate.find("{}");
    // The template needs exactly one "{}". The second search starts just behind the first, so
    // "{}{}" is refused.
    if (slot == std::string::npos || addressTemplate.find("{}", slot + 2) != std::string::npos) return std::nullopt;
    std::string text = addressTemplate;
    text.replace(slot, 2, number);
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    // Checked after the number is filled in, so the test applies to the very address that will be
    // requested.
    if (!isFetchableAddress(url)) return std::nullopt;
    return url;
}

CodServiceSettings readCodServiceSettings(SettingsStore& store) {
    CodServiceSettings settings;
    settings.addressTemplate = store.readString("COD", "CifAddress", std::string(kDefaultCodCifAddress));
    return settings;
}

bool looksLikeStructureCif(std::string_view text) {
    // A zero byte marks the data as something other than text, so it is refused before parsing.
    if (text.find('\0') != std::string_view::npos) return false;
    const CifDocument document = parseCifDocument(text);
    bool block = false, sites = false;
    for (const CifItem& item : document.items) {
        if (std::holds_alternative<CifDataBlockLine>(item)) block = true;
        if (const auto* loop = std::get_if<CifLoop>(&item))
            for (const std::string& header : loop->headers)
                if (startsWithNoCase(header, "_atom_site_")) sites = true;
    }
    // Both must occur somewhere in the document, in any order; atom site names count only as loop
    // headers.
    return block && sites;
}

std::string codFailureText(std::string_view number, const CodOutcome& outcome) {
    const std::string what = fmt::format("The structure {} could not be imported from COD: ", number);
    // The detail carries its own leading space and brackets, so sentences can append it whether or
    // not it is empty.
    const std::string detail = outcome.detail.empty() ? std::string() : fmt::format(" ({})", outcome.detail);
    switch (outcome.failure) {
    case CodFailure::None: return {};
    case CodFailure::BadNumber: return what + "a COD number has one to eight digits and nothing else.";
    case CodFailure::BadAddress:
        return what + "\"COD\"/\"CifAddress\" in the settings file names no https address with {} for the number.";
    case CodFailure::NotFound: return what + "the database has no entry with this number.";
    case CodFailure::Unreachable: return what + "the database could not be reached" + detail + ".";
    case CodFailure::Untrusted:
        return what + "the server's certificate could not be verified, so nothing was downloaded" + detail + ".";
    case CodFailure::UnsafeRedirect:
        return what + "the database sent the request on to an address that is neither https nor on this computer.";
    case CodFailure::TimedOut: return what + "the database did not answer in time.";
    case CodFailure::TooLarge: return what + "the reply was larger than a CIF the program accepts.";
    case CodFailure::NotCif: return what + "the reply was not a CIF with atom sites.";
    case CodFailure::ServerError: return what + "the database refused the request" + detail + ".";
    case CodFailure::WriteFailed: return what + "the file could not be written" + detail + ".";
    }
    return what;
}

CodDownload::CodDownload(CodServiceSettings settings, std::filesystem::path folder,
                         std::function<void(CodOutcome)> done)
    : settings_(std::move(settings)), folder_(std::move(folder)), done_(std::move(done)),
      tls_(QSslConfiguration::defaultConfiguration()) {}

CodDownload::~CodDownload() {
    // The manager aborts what is still in flight; its signals must not reach a gone object.
    if (reply_) {
        // abort() makes the reply emit finished, so with the connections still in place
        // onFinished() would run during destruction and call the callback.
        reply_->disconnect();
        reply_->abort();
    }
}

// Has to be called before start(), which copies the configuration into the request.
void CodDownload::setSslConfiguration(const QSslConfiguration& configuration) { tls_ = configuration; }

void CodDownload::start(const std::string& number) {
    // Stored before the checks, because the failure text names the number. A refused number or
    // address reaches the callback before start() returns.
    number_ = number;
    if (!isCodNumber(number)) return fail(CodFailure::BadNumber, {});
    const std::optional<QUrl> address = settings_.addressOf(number);
    if (!address) return fail(CodFailure::BadAddress, {});
    network_ = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request(*address);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // With this policy Qt holds each redirect until redirectAllowed is emitted, which is what lets
    // the handler below decide.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setTransferTimeout(settings_.inactivityTimeoutMs);
    QSslConfiguration tls = tls_;
    // Set on the copy, so certificates are verified whatever mode the given configuration had.
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(tls);
    reply_ = network_->get(request);
    qCInfo(logCategoryApp, "Fetching COD entry %s from '%s'.", number.c_str(),
           address->toDisplayString(QUrl::RemoveUserInfo).toUtf8().constData());

    // A redirect may lead to https, or to plain http on this computer only when the request
    // itself was plain http there: a request made over https is never downgraded, and a
    // remote server never sends the download to a local service.
    const bool fromPlainHttp = address->scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0;
    QObject::connect(reply_, &QNetworkReply::redirected, reply_, [this, fromPlainHttp](const QUrl& target) {
        const bool secure = target.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
        if (isFetchableAddress(target) && (secure || fromPlainHttp)) {
            Q_EMIT reply_->redirectAllowed();
            return;
        }
        abortedFor_ = CodFailure::UnsafeRedirect;
        reply_->abort();
    });
    // The errors are only noted, not ignored, so Qt lets the request fail and onFinished() can
    // name the cause.
    QObject::connect(reply_, &QNetworkReply::sslErrors, reply_, [this](const QList<QSslError>&) { sslFailed_ = true; });
    QObject::connect(reply_, &QNetworkReply::metaDataChanged, reply_, [this] {
        const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
        // Stops early when the announced length is too large. The header may be absent, so
        // onReadyRead() counts the bytes itself.
        if (length.isValid() && length.toULongLong() > settings_.maxBytes) {
            abortedFor_ = CodFailure::TooLarge;
            reply_->abort();
        }
    });
    QObject::connect(reply_, &QNetworkReply::readyRead, reply_, [this] { onReadyRead(); });
    QObject::connect(reply_, &QNetworkReply::finished, reply_, [this] { onFinished(); });
    // The transfer timeout only catches a silent connection; a server that keeps sending slowly is
    // stopped by this limit on the total time.
    deadline_ = std::make_unique<QTimer>();
    deadline_->setSingleShot(true);
    QObject::connect(deadline_.get(), &QTimer::timeout, deadline_.get(), [this] {
        if (!reply_) return;
        // The reason is stored before abort(), because onFinished() reads it to choose the
        // failure.
        abortedFor_ = CodFailure::TimedOut;
        reply_->abort();
    });
    deadline_->start(settings_.totalTimeoutMs);
}

void CodDownload::onReadyRead() {
    if (!reply_ || abortedFor_ != CodFailure::None) return;
    // Never more than the cap is held: the rest of a reply that runs over is not read.
    const qint64 room = static_cast<qint64>(settings_.maxBytes) - body_.size();
    // One byte more than the room is requested so that an overrun shows: with a cap of 100 and 90
    // bytes held, up to 11 are read, and 101 means too large.
    body_.append(reply_->read(std::max<qint64>(room, 0) + 1));
    if (static_cast<std::uint64_t>(body_.size()) > settings_.maxBytes) {
        abortedFor_ = CodFailure::TooLarge;
        reply_->abort();
    }
}

void CodDownload::onFinished() {
    QNetworkReply* reply = reply_;
    if (!reply) return;
    if (deadline_) deadline_->stop();
    // Collects bytes that arrived with the end of the reply. This can still find the body too
    // large, so abortedFor_ is tested again below.
    if (abortedFor_ == CodFailure::None && reply->isOpen()) onReadyRead();
    reply_ = nullptr;
    // The reply is still emitting its signal, so it is deleted later by the event loop and stays
    // usable in the lines below.
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Must come before the error check: an abort appears there as a cancelled operation, which
    // would be reported as a timeout even for a reply that was too large.
    if (abortedFor_ != CodFailure::None) return fail(abortedFor_, {});
    if (sslFailed_) return fail(CodFailure::Untrusted, reply->errorString().toStdString());
    if (reply->error() != QNetworkReply::NoError)
        return fail(failureOfNetworkError(reply->error(), status), reply->errorString().toStdString());
    if (status != 200) return fail(CodFailure::ServerError, fmt::format("HTTP status {}", status));
    if (!looksLikeStructureCif(std::string_view(body_.constData(), static_cast<std::size_t>(body_.size()))))
        return fail(CodFailure::NotCif, {});

    std::error_code error;
    // The error code is not looked at; a folder that could not be made shows up when the write
    // below fails.
    std::filesystem::create_directories(folder_, error);
    const std::filesystem::path file = folder_ / (number_ + ".cif");
    const std::vector<char> bytes(body_.begin(), body_.end());
    if (!writeFileForDialog(bytes, QString::fromStdString(file.string()))) return fail(CodFailure::WriteFailed, file.string());
    CodOutcome outcome;
    outcome.path = file.string();
    finish(std::move(outcome));
}

void CodDownload::fail(CodFailure failure, std::string detail) {
    CodOutcome outcome;
    outcome.failure = failure;
    outcome.detail = std::move(detail);
    qCWarning(logCategoryApp, "%s", codFailureText(number_, outcome).c_str());
    finish(std::move(outcome));
}

void CodDownload::finish(CodOutcome outcome) {
    // Nothing resets finished_, so one object delivers one outcome. The callback comes last, once
    // the flag is set and the body is released.
    if (finished_) return;
    finished_ = true;
    body_.clear();
    if (done_) done_(std::move(outcome));
}
