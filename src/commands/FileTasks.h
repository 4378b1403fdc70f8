#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

// The file-loading tasks of one main window on Qt's global thread pool. The window's
// tear-down closes the set and waits, so no task raises events on a window that is
// being destroyed.
class FileTasks {
public:
    FileTasks() = default;
    ~FileTasks();
    FileTasks(const FileTasks&) = delete;
    FileTasks& operator=(const FileTasks&) = delete;

    // Starts task on the global thread pool; false, and nothing runs, once closed.
    bool start(std::function<void()> task);
    // Refuses new tasks; running ones go on.
    void close();
    void waitForAll();
    bool closed() const;
    int running() const;
    // Set once closed: a long task that can give up early watches it, so that the
    // window's tear-down does not wait for work nobody will see.
    const std::atomic<bool>& closing() const { return closing_; }

private:
    mutable std::mutex mutex_;
    std::condition_variable idle_;
    int running_ = 0;
    bool closed_ = false;
    std::atomic<bool> closing_{false};
};
