/*
 * Counts file tasks from their admission on the calling thread to their end on a pool thread, so
 * that closing and then waiting leaves none running.
 */
#include "commands/FileTasks.h"

#include <QThreadPool>

FileTasks::~FileTasks() {
    close();
    waitForAll();
}

bool FileTasks::start(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        // Counted in the same lock hold as the closed test, before the pool gets the task, so
        // waitForAll also waits for a task still queued there.
        ++running_;
    }
    QThreadPool::globalInstance()->start([this, task = std::move(task)] {
        task();
        std::lock_guard lock(mutex_);
        --running_;
        // Still under the lock: the waiter cannot return (and destroy this) before
        // the notification is done.
        idle_.notify_all();
    });
    return true;
}

void FileTasks::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    closing_.store(true);
}

void FileTasks::waitForAll() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return running_ == 0; });
}

bool FileTasks::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

int FileTasks::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}
