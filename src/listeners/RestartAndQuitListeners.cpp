#include "listeners/ListenerGroups.h"

#include "commands/MainWindowServices.h"

void RendererListeners::restartApplication(RestartApplicationEvent&) {
    if (mainWindow) mainWindow->requestRestart();
}

void RendererListeners::quitApplication(QuitApplicationEvent&) {
    if (mainWindow) mainWindow->requestQuit();
}
