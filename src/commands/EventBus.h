#pragma once

#include "commands/FileTasks.h"
#include "commands/GuiQuestions.h"
#include "ecs/Dispatcher.h"

#include <QMetaObject>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

class MainWindowServices;

// The listener-group objects the bus owns; the wiring above this layer defines them.
class EventListenerSet {
public:
    virtual ~EventListenerSet() = default;
};

// The main window's typed events. Each event type has one pool (created in wiring
// order by createPools) with its listener and its queue.
//
// trigger delivers at once on the calling thread and takes no lock: from the end of
// the wiring to the tear-down the pools and their listeners do not change. Queueing
// holds the bus mutex (recursive; callers may hold it already) and flush, once per
// frame on the GUI thread, holds it too.
class EventBus {
public:
    EventBus(MainWindowServices* owner, std::recursive_mutex& mutex);
    ~EventBus();
    EventBus(const EventBus&) = delete;
    EventBus& operator=(const EventBus&) = delete;

    MainWindowServices* owner() const { return owner_; }
    std::recursive_mutex& mutex() { return mutex_; }

    // Creates the pool of every event type in wiring order; later calls change nothing.
    void createPools();

    // Connecting listeners (wiring only).
    template <class E>
    [[nodiscard]] ecs::EventSink<E> sink() {
        return dispatcher_.sink<E>();
    }

    template <class E>
    void trigger(E event) {
        dispatcher_.trigger<E>(std::move(event));
    }

    // Queue until the next flush; false when the type has no pool.
    template <class E, class... Args>
    bool enqueue(Args&&... args) {
        std::lock_guard lock(mutex_);
        const bool queued = dispatcher_.enqueue<E>(std::forward<Args>(args)...);
        if (queued) enqueued();
        return queued;
    }
    template <class E>
    bool enqueue(E&& event)
        requires(!std::is_lvalue_reference_v<E>)
    {
        std::lock_guard lock(mutex_);
        const bool queued = dispatcher_.enqueue(std::move(event));
        if (queued) enqueued();
        return queued;
    }
    template <class E>
    bool enqueue(const E& event) {
        std::lock_guard lock(mutex_);
        const bool queued = dispatcher_.enqueue(event);
        if (queued) enqueued();
        return queued;
    }

    // Delivers the queued events, pool by pool in wiring order, each pool the events it
    // held when its turn came. A flush started from inside a running one (a nested event
    // loop of a modal box) returns at once.
    void flush();

    // Drops the queued events of E, undelivered.
    template <class E>
    void clear() {
        std::lock_guard lock(mutex_);
        dispatcher_.clear<E>();
    }
    std::size_t queued();
    // Flushes that delivered at least one event, since the bus was made.
    std::uint64_t deliveringFlushes() const { return deliveringFlushes_.load(); }
    // Runs after every enqueue, on the enqueuing thread with the bus mutex held: the
    // window wakes its frame loop with it.
    void setEnqueueHook(std::function<void()> hook) { enqueueHook_ = std::move(hook); }
    template <class E>
    std::size_t queued() {
        std::lock_guard lock(mutex_);
        return dispatcher_.size<E>();
    }
    std::size_t poolCount() const { return dispatcher_.poolCount(); }

    // Removes every listener, type by type in wiring order; queued events stay undelivered.
    void disconnectAll();

    // File-loading tasks of this window and the questions they ask.
    bool startFileTask(std::function<void()> task) { return fileTasks_.start(std::move(task)); }
    FileTasks& fileTasks() { return fileTasks_; }
    GuiQuestions& questions() { return questions_; }
    // The window is going: new file tasks are refused and pending questions answered
    // no. Runs when the event loop ends.
    void beginClosing();
    // beginClosing, then waits until no file task runs.
    void closeFileTasks();

    void adoptListeners(std::unique_ptr<EventListenerSet> listeners) { listeners_ = std::move(listeners); }
    EventListenerSet* listeners() const { return listeners_.get(); }

private:
    void enqueued() {
        if (enqueueHook_) enqueueHook_();
    }

    MainWindowServices* owner_;
    std::recursive_mutex& mutex_;
    ecs::Dispatcher dispatcher_;
    std::unique_ptr<EventListenerSet> listeners_;
    GuiQuestions questions_;
    FileTasks fileTasks_;
    QMetaObject::Connection quitConnection_;
    std::atomic<bool> flushing_{false};
    std::atomic<std::uint64_t> deliveringFlushes_{0};
    std::function<void()> enqueueHook_;
};
