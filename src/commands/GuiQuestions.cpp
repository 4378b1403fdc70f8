/*
 * Lets a worker block on a yes/no question that is run elsewhere through a posted call. The asking
 * thread, the posted call and cancelAll meet in one mutex-guarded shared state, and cancelling is
 * final because nothing resets the flag.
 */
#include "commands/GuiQuestions.h"

GuiQuestions::GuiQuestions() : shared_(std::make_shared<Shared>()) {}

GuiQuestions::~GuiQuestions() { cancelAll(); }

bool GuiQuestions::ask(const Post& post, std::function<bool()> question) {
    struct Answer {
        bool done = false;
        bool value = false;
    };
    std::shared_ptr<Shared> shared = shared_;
    auto answer = std::make_shared<Answer>();
    {
        std::lock_guard lock(shared->mutex);
        if (shared->cancelled) return false;
    }
    // The posted call may run after this object is gone (or never): it owns what it touches.
    post([shared, answer, question = std::move(question)] {
        {
            std::lock_guard lock(shared->mutex);
            if (shared->cancelled) return;
        }
        // Runs without the mutex, so cancelAll can still get through and release the worker while
        // the question is open.
        const bool value = question();
        std::lock_guard lock(shared->mutex);
        answer->value = value;
        answer->done = true;
        shared->answered.notify_all();
    });
    std::unique_lock lock(shared->mutex);
    shared->answered.wait(lock, [&] { return answer->done || shared->cancelled; });
    // A cancel that arrives after a yes but before this check still turns the answer into false.
    return answer->done && answer->value && !shared->cancelled;
}

void GuiQuestions::cancelAll() {
    std::lock_guard lock(shared_->mutex);
    shared_->cancelled = true;
    shared_->answered.notify_all();
}

bool GuiQuestions::cancelled() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->cancelled;
}
