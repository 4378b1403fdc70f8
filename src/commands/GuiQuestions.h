#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// Questions that a worker thread asks the user: the question runs on the GUI thread
// and the worker waits for the answer. When the window closes, every waiting question
// and every later one is answered false, so no worker waits for a GUI thread that no
// longer runs an event loop.
class GuiQuestions {
public:
    using Post = std::function<void(std::function<void()>)>;

    GuiQuestions();
    ~GuiQuestions();
    GuiQuestions(const GuiQuestions&) = delete;
    GuiQuestions& operator=(const GuiQuestions&) = delete;

    // Hands question to post (which must run it on the GUI thread) and blocks until it
    // answered; false when cancelled before or while waiting.
    bool ask(const Post& post, std::function<bool()> question);
    void cancelAll();
    bool cancelled() const;

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable answered;
        bool cancelled = false;
    };
    std::shared_ptr<Shared> shared_;
};
