#include "listeners/ListenerGroups.h"

#include "commands/MainWindowServices.h"
#include "environment/Logging.h"

#include <QMessageBox>
#include <QtGlobal>

#include <mutex>

namespace {

constexpr const char* kRestartQuestion =
    "A restart of Vexoral is required for changes to take effect. Do you want to restart now?";

// Modal, on the GUI thread; a scripted run (VEXORAL_NONINTERACTIVE) logs it and takes No.
bool askRestartQuestion() {
    if (qEnvironmentVariableIsSet("VEXORAL_NONINTERACTIVE")) {
        qCInfo(logCategoryApp(), "Message box 'Restart Vexoral?': answered No.");
        return false;
    }
    QMessageBox box(QMessageBox::Question, QStringLiteral("Restart Vexoral?"), QString::fromUtf8(kRestartQuestion),
                    QMessageBox::Yes | QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

} // namespace

void RendererListeners::restartApplication(RestartApplicationEvent&) {
    if (mainWindow) mainWindow->requestRestart();
}

void RendererListeners::quitApplication(QuitApplicationEvent&) {
    if (mainWindow) mainWindow->requestQuit();
}

// The box has an event loop of its own, so it runs outside the frame that delivered this.
void RendererListeners::postMainThreadCallback(PostMainThreadCallbackEvent&) {
    if (!mainWindow) return;
    MainWindowServices* window = mainWindow;
    std::function<bool()> question = restartQuestion ? restartQuestion : std::function<bool()>(askRestartQuestion);
    window->postToGuiThread([window, question] {
        if (!question()) return;
        std::lock_guard lock(window->eventBusMutex());
        window->eventBus().enqueue(RestartApplicationEvent{});
    });
}
