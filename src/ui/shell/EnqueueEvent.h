#pragma once

#include "commands/EventBus.h"
#include "commands/MainWindowServices.h"

#include <mutex>
#include <utility>

// Queues the event for the next frame while holding the main window's event mutex, so
// the push never interleaves with the frame's delivery. False when the bus has no pool
// for the type.
template <class E>
bool enqueueEvent(MainWindowServices& mainWindow, E event) {
    std::lock_guard lock(mainWindow.eventBusMutex());
    return mainWindow.eventBus().enqueue(std::move(event));
}

// Delivers the event at once while holding the main window's event mutex.
template <class E>
void triggerEvent(MainWindowServices& mainWindow, E event) {
    std::lock_guard lock(mainWindow.eventBusMutex());
    mainWindow.eventBus().trigger(std::move(event));
}
