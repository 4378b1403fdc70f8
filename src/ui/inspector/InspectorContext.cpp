/*
 * Finds the current structure and posts viewport messages for it, giving an empty weak pointer or
 * dropping the message when its service is null.
 */
#include "ui/inspector/InspectorContext.h"

#include "appcore/StructureList.h"
#include "commands/Events.h"
#include "ui/shell/EnqueueEvent.h"

std::weak_ptr<Structure> InspectorContext::currentStructure() const {
    return structures ? structures->currentStructure() : std::weak_ptr<Structure>{};
}

void InspectorContext::showMessage(const char* text) const {
    if (mainWindow) triggerEvent(*mainWindow, ShowViewportMessageEvent{{currentStructure()}, text, 1.5});
}
