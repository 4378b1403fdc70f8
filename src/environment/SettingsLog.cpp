/*
 * Sends the settings code's messages to the Qt logging categories, converting from UTF-8 and
 * printing without added quotes.
 */
#include "environment/SettingsLog.h"

#include "environment/Logging.h"

#include <QString>

#include <cstdlib>
#include <string>

namespace {

QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

void logAppWarning(std::string_view text) { qCWarning(logCategoryApp).noquote() << toQString(text); }

void logUiWarning(std::string_view text) { qCWarning(logCategoryUi).noquote() << toQString(text); }

void logCouldNotDefine(std::string_view name) {
    // A string_view need not end in a null character, which %s relies on, so the name is copied
    // first.
    const std::string text(name);
    qCWarning(logCategoryApp, "Could not define CVar '%s'.", text.c_str());
}

void logCouldNotSet(std::string_view name) {
    const std::string text(name);
    qCWarning(logCategoryApp, "Could not set CVar '%s'.", text.c_str());
}

void settingsInternalError(std::string_view text) {
    qCCritical(logCategoryApp).noquote() << toQString(text);
    // Callers depend on not getting control back.
    std::abort();
}
