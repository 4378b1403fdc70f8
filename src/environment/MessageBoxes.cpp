/*
 * Writes warnings and fatal errors to standard error, then hands them to whichever presenter is
 * installed at that moment. The presenter is shared state behind a mutex, and the functions that
 * show a box work on a copy of it taken under the lock.
 */
#include "environment/MessageBoxes.h"

#include "environment/Logging.h"
#include "platform/Console.h"

#include <iostream>
#include <mutex>

namespace {

constexpr const char* kWarningTitle = "Vexoral - Warning!";
constexpr const char* kFatalTitle = "Vexoral - Fatal Error!";

std::mutex& presenterMutex() {
    static std::mutex m;
    return m;
}

MessageBoxPresenter& presenter() {
    static MessageBoxPresenter p;
    return p;
}

// Returns a copy so that the lock is released before a box opens. A modal box can stay open for
// long, and code it runs may then call setMessageBoxPresenter without deadlocking.
MessageBoxPresenter currentPresenter() {
    std::lock_guard lock(presenterMutex());
    return presenter();
}

} // namespace

void setMessageBoxPresenter(MessageBoxPresenter p) {
    std::lock_guard lock(presenterMutex());
    presenter() = std::move(p);
}

bool hasMessageBoxPresenter() { return static_cast<bool>(currentPresenter()); }

void showMessageBox(MessageBoxKind kind, const std::string& title, const std::string& text, QWidget* parent) {
    if (auto p = currentPresenter()) p(kind, title, text, parent);
}

void showWarningBox(const char* text, QWidget* parent) {
    const char* message = text ? text : "";
    std::cerr << kWarningTitle << '\n' << message << "\n\n";
    std::cerr.flush();
    if (auto p = currentPresenter()) p(MessageBoxKind::Warning, kWarningTitle, message, parent);
}

void showFatalErrorBox(const char* text, QWidget* parent) {
    const char* message = text ? text : "";
    std::cerr << kFatalTitle << '\n' << message << "\n\n";
    std::cerr.flush();
    auto p = currentPresenter();
    if (!p) {
        Platform::showNativeErrorBox(kFatalTitle, message);
        return;
    }
    qCCritical(logCategoryApp, "%s", kFatalTitle);
    // The text is passed as an argument, not as the format, so a '%' in it is printed as it
    // stands.
    qCCritical(logCategoryApp, "%s", message);
    p(MessageBoxKind::Critical, kFatalTitle, message, parent);
}
