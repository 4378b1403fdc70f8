#include "commands/EventBus.h"

#include "commands/Events.h"

#include <QCoreApplication>

EventBus::EventBus(MainWindowServices* owner, std::recursive_mutex& mutex) : owner_(owner), mutex_(mutex) {
    // A file task waiting for an answer from the GUI thread must not wait past the end
    // of the event loop, which comes before the tear-down waits for the task.
    if (QCoreApplication* app = QCoreApplication::instance())
        quitConnection_ = QObject::connect(app, &QCoreApplication::aboutToQuit, [this] { beginClosing(); });
}

EventBus::~EventBus() {
    QObject::disconnect(quitConnection_);
    closeFileTasks();
}

void EventBus::createPools() {
    forEachEventType(WiredEvents{}, [this]<class E>(std::size_t) { dispatcher_.registerEvent<E>(); });
}

void EventBus::flush() {
    std::lock_guard lock(mutex_);
    if (flushing_.exchange(true)) return;
    if (dispatcher_.size() > 0) ++deliveringFlushes_;
    dispatcher_.update();
    flushing_ = false;
}

std::size_t EventBus::queued() {
    std::lock_guard lock(mutex_);
    return dispatcher_.size();
}

void EventBus::disconnectAll() {
    forEachEventType(WiredEvents{}, [this]<class E>(std::size_t) { dispatcher_.sink<E>().disconnectAll(); });
    dispatcher_.disconnectAll();
}

void EventBus::beginClosing() {
    fileTasks_.close();
    questions_.cancelAll();
}

void EventBus::closeFileTasks() {
    beginClosing();
    fileTasks_.waitForAll();
}
