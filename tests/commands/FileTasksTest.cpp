#include "commands/EventBus.h"
#include "commands/Events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Opened {
    std::atomic<int> count{0};
    void on(OpenFileEvent&) { ++count; }
};

// A slow file task that raises an event on the bus when it is done: the bus's
// tear-down waits for it, so the event reaches a live bus (run under the sanitizers).
TEST(FileTasks, ClosingWaitsForASlowTaskBeforeTheBusGoes) {
    std::recursive_mutex mutex;
    Opened opened;
    std::atomic<bool> started{false};
    {
        auto bus = std::make_unique<EventBus>(nullptr, mutex);
        bus->createPools();
        bus->sink<OpenFileEvent>().connect<&Opened::on>(opened);
        EventBus* raw = bus.get();
        ASSERT_TRUE(bus->startFileTask([raw, &started] {
            started = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            raw->trigger(OpenFileEvent{"slow.xyz", 0});
        }));
        while (!started) std::this_thread::yield();
        bus->closeFileTasks();
        EXPECT_EQ(bus->fileTasks().running(), 0);
        EXPECT_FALSE(bus->startFileTask([] {}));
    }
    EXPECT_EQ(opened.count, 1);
}

// A task waiting for the user's answer on the GUI thread is answered no when the
// window closes, so closing does not wait for ever.
TEST(FileTasks, ClosingAnswersAPendingQuestionNo) {
    std::recursive_mutex mutex;
    EventBus bus(nullptr, mutex);
    std::vector<std::function<void()>> posted; // never run: the GUI thread has stopped
    std::mutex postedMutex;
    std::atomic<int> answer{-1};
    std::atomic<bool> asking{false};
    std::atomic<bool> shown{false};
    ASSERT_TRUE(bus.startFileTask([&] {
        asking = true;
        const bool yes = bus.questions().ask(
            [&](std::function<void()> call) {
                std::lock_guard lock(postedMutex);
                posted.push_back(std::move(call));
            },
            [&shown] {
                shown = true;
                return true;
            });
        answer = yes ? 1 : 0;
    }));
    while (!asking) std::this_thread::yield();
    bus.closeFileTasks();
    EXPECT_EQ(answer, 0);
    // A question asked after closing is not posted at all.
    const std::size_t before = posted.size();
    EXPECT_FALSE(bus.questions().ask([&](std::function<void()> call) { posted.push_back(std::move(call)); },
                                     [] { return true; }));
    EXPECT_EQ(posted.size(), before);
    // The stale call, run late, shows nothing.
    for (auto& call : posted) call();
    EXPECT_FALSE(shown);
}

TEST(GuiQuestions, AWorkerGetsTheAnswerGivenOnTheOtherThread) {
    GuiQuestions questions;
    std::function<void()> pending;
    std::mutex pendingMutex;
    std::atomic<int> answer{-1};
    std::thread worker([&] {
        const bool yes = questions.ask(
            [&](std::function<void()> call) {
                std::lock_guard lock(pendingMutex);
                pending = std::move(call);
            },
            [] { return true; });
        answer = yes ? 1 : 0;
    });
    for (;;) {
        std::function<void()> call;
        {
            std::lock_guard lock(pendingMutex);
            call.swap(pending);
        }
        if (call) {
            call();
            break;
        }
        std::this_thread::yield();
    }
    worker.join();
    EXPECT_EQ(answer, 1);
}

} // namespace
