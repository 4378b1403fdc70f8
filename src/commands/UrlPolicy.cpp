/*
 * Lets QUrl parse the text tolerantly, then tests the parsed scheme and host instead of matching
 * prefixes.
 */
#include "commands/UrlPolicy.h"

#include <QString>
#include <QUrl>

bool isWebAddress(std::string_view url) {
    const QUrl parsed(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())), QUrl::TolerantMode);
    if (!parsed.isValid()) return false;
    const QString scheme = parsed.scheme().toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !parsed.host().isEmpty();
}
