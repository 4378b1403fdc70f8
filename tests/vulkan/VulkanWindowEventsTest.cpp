/*
 * Feeds hand-made Qt events to a window that is never shown, and drives the render and present
 * threads directly with small lambdas in place of real recording and presenting. The window tests
 * share a fixture that builds a fresh instance and window for each test, while the thread tests
 * ask for neither. Work that may finish on another thread is waited for before its results are
 * read. Blocking is shown by holding a present at a gate and watching that the other call does not
 * return.
 */
#include "VulkanTestEnvironment.h"

#include "vulkan/PresentThread.h"
#include "vulkan/RenderThread.h"
#include "vulkan/VulkanWindow.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QThreadPool>
#include <QUrl>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace {

// Counts what the window offers it and answers with `consume`, so a test can play a target that
// takes an event or one that lets it through.
class RecordingInput : public WindowInputTarget {
public:
    bool dispatchMouseEvent(QEvent*) override {
        ++mouseEvents;
        return consume;
    }
    bool dispatchKeyEvent(QEvent*) override {
        ++keyEvents;
        return consume;
    }
    bool tick() override {
        ++ticks;
        return false;
    }
    int mouseEvents = 0;
    int keyEvents = 0;
    std::atomic<int> ticks{0};
    bool consume = true;
};

} // namespace

class VulkanWindowEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        instance = makeTestInstance(false);
        // The macro leaves SetUp by a skip or a failure, so the window below is never built from a
        // null instance.
        if (!instance.instance) VX_MISSING_GPU("no display or no Vulkan device");
        window = std::make_unique<VulkanWindow>(*instance.instance);
    }
    TestInstance instance;
    // Declared after the instance it was built from, so it is destroyed first.
    std::unique_ptr<VulkanWindow> window;
};

TEST_F(VulkanWindowEventsTest, DroppedLocalFilesBecomeOneRequestEachAndUrlsAreSkipped) {
    std::mutex mutex;
    std::vector<std::string> opened;
    window->onFileDropped = [&](const std::string& path) {
        // The handler may run on pool threads, several at a time, so the vector is guarded.
        std::lock_guard lock(mutex);
        opened.push_back(path);
    };
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile("/data/first.cif"), QUrl("https://example.org/remote.cif"),
                  QUrl::fromLocalFile("/data/second file.xyz")});
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &drop);
    // After this no handler is still running on the pool, so `opened` can be read without the
    // lock.
    QThreadPool::globalInstance()->waitForDone();
    // Pool tasks may finish in either order; sorting makes the comparison independent of it.
    std::sort(opened.begin(), opened.end());
    EXPECT_EQ(opened, (std::vector<std::string>{"/data/first.cif", "/data/second file.xyz"}));
}

TEST_F(VulkanWindowEventsTest, MouseAndKeyEventsGoToTheInputTargetFirst) {
    RecordingInput input;
    window->setInputTarget(&input);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &press);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &key);
    // The target now declines events but must still be asked: the press and the move make two
    // mouse events.
    input.consume = false;
    QMouseEvent move(QEvent::MouseMove, QPointF(6, 6), QPointF(6, 6), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &move);
    EXPECT_EQ(input.mouseEvents, 2);
    EXPECT_EQ(input.keyEvents, 1);

    // The 16 ms tick reaches continuous tools.
    QElapsedTimer timer;
    timer.start();
    while (input.ticks.load() < 2 && timer.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_GE(input.ticks.load(), 2);
    // The target is a local that dies before the fixture's window, so it is detached while both
    // still live.
    window->setInputTarget(nullptr);
}

TEST_F(VulkanWindowEventsTest, ToolCursorIsKeptWhileTheInterfaceAsksForTheArrow) {
    auto settle = [] {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    };
    // The flag tells who asks: false for the tool, true for the interface.
    window->setCursorShape(Qt::CrossCursor, false);
    settle();
    EXPECT_EQ(window->cursor().shape(), Qt::CrossCursor);
    window->setCursorShape(Qt::ArrowCursor, true);
    window->setCursorShape(Qt::IBeamCursor, true);
    settle();
    EXPECT_EQ(window->cursor().shape(), Qt::CrossCursor) << "the tool's cursor stays";
    // The tool's arrow gives the cursor up; until then the interface's arrow and I-beam above had
    // no effect.
    window->setCursorShape(Qt::ArrowCursor, false);
    settle();
    window->setCursorShape(Qt::IBeamCursor, true);
    settle();
    EXPECT_EQ(window->cursor().shape(), Qt::IBeamCursor) << "after the tool reset it, the interface's cursors apply";
}

TEST(RenderThreadTest, RecordsOneFramePerGoAndJoinsOnStop) {
    std::atomic<int> recorded{0};
    RenderThread thread([&] { ++recorded; }, true);
    EXPECT_TRUE(thread.running());
    for (int i = 0; i < 5; ++i) {
        thread.go();
        // Recording happens on the other thread, so the count is certain only once the wait has
        // returned.
        thread.wait();
        EXPECT_EQ(recorded.load(), i + 1);
    }
    thread.stop();
    EXPECT_FALSE(thread.running());
    EXPECT_TRUE(thread.exited());
    // Both calls must also return with no thread left to answer them, or the test would hang here.
    thread.go();
    thread.wait();
    EXPECT_EQ(recorded.load(), 5) << "a stopped thread records nothing";
    thread.stop();

    RenderThread off([&] { ++recorded; }, false);
    EXPECT_FALSE(off.running());
    EXPECT_TRUE(off.exited()) << "created stopped without threaded recording";
    off.go();
    off.wait();
    EXPECT_EQ(recorded.load(), 5);
}

namespace {

// A gate a present waits at until the test opens it.
struct Gate {
    std::mutex mutex;
    std::condition_variable condition;
    bool open = false;
    void pass() {
        std::unique_lock lock(mutex);
        // The predicate lets a late arrival straight through, so releasing before anyone waits is
        // not lost.
        condition.wait(lock, [this] { return open; });
    }
    void release() {
        {
            // Setting the flag under the lock keeps it from changing between a waiter's check and
            // its sleep, which would lose the wake-up.
            std::lock_guard lock(mutex);
            open = true;
        }
        condition.notify_all();
    }
};

} // namespace

// One present at a time goes out on the thread while the poster goes on; the next post, the
// wait and the stop each hold until it returned; without a running thread a post runs at once
// where it is made, and the numbers go on counting over restarts.
TEST(PresentThreadTest, OnePresentAtATimeOnItsThreadAndStopLetsTheOneOutFinish) {
    PresentThread thread;
    EXPECT_FALSE(thread.running());
    thread.start();
    ASSERT_TRUE(thread.running());

    Gate gate;
    std::atomic<bool> firstDone{false};
    std::thread::id ranOn, doneOn;
    std::uint64_t doneNumber = 0;
    const std::uint64_t first = thread.post(
        [&] {
            ranOn = std::this_thread::get_id();
            gate.pass();
            firstDone = true;
        },
        [&](std::uint64_t number) {
            doneOn = std::this_thread::get_id();
            doneNumber = number;
        });
    EXPECT_EQ(first, 1u);
    // Still 0 for certain, because the first present cannot return before the gate opens.
    EXPECT_EQ(thread.finished(), 0u) << "post hands the present over and returns";

    // A second post from elsewhere waits for the first to return.
    std::atomic<bool> secondRan{false};
    // Stores whether the first present was done when the second ran, so an overlap would leave it
    // false.
    std::future<std::uint64_t> second =
        std::async(std::launch::async, [&] { return thread.post([&] { secondRan = firstDone.load(); }); });
    // A slow machine cannot fail this check: the gate is still closed, so the post has nothing to
    // return for.
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    gate.release();
    EXPECT_EQ(second.get(), 2u);
    // The second post returned its number, but its present may still be running; the results are
    // read only after this.
    thread.wait();
    EXPECT_TRUE(secondRan.load()) << "the second present ran after the first had returned";
    EXPECT_EQ(thread.finished(), 2u);
    EXPECT_NE(ranOn, std::this_thread::get_id());
    EXPECT_EQ(doneOn, ranOn) << "the finish runs on the present's thread";
    EXPECT_EQ(doneNumber, first);

    // A stop while a present is out lets it finish first.
    Gate slow;
    std::atomic<bool> slowDone{false};
    // This present takes number 3, which is why the one posted after the stop is 4.
    thread.post([&] {
        slow.pass();
        slowDone = true;
    });
    std::future<void> stopped = std::async(std::launch::async, [&] { thread.stop(); });
    EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    slow.release();
    stopped.get();
    EXPECT_TRUE(slowDone.load());
    EXPECT_FALSE(thread.running());
    thread.stop();

    // Stopped: the present runs in the post, its finish too.
    std::thread::id inlineOn;
    std::uint64_t inlineNumber = 0;
    const std::uint64_t fourth = thread.post([&] { inlineOn = std::this_thread::get_id(); },
                                             [&](std::uint64_t number) { inlineNumber = number; });
    // Read without a wait, which works only because the post ran the present before returning.
    EXPECT_EQ(inlineOn, std::this_thread::get_id());
    EXPECT_EQ(fourth, 4u);
    EXPECT_EQ(inlineNumber, 4u);
    EXPECT_EQ(thread.finished(), 4u);

    thread.start();
    std::thread::id again;
    EXPECT_EQ(thread.post([&] { again = std::this_thread::get_id(); }), 5u);
    // `again` is written on the present thread, so it must be waited for before the comparison.
    thread.wait();
    EXPECT_NE(again, std::this_thread::get_id()) << "a restarted thread presents on its own again";
}
