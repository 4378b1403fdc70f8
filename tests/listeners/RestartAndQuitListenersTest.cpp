/*
 * Checks that restart and quit events arrive at the main window services as requests, which
 * ListenerTestServices merely counts. An event is either triggered and delivered at once, or
 * queued and delivered by flush. The restart question takes one step more: it is posted, asked
 * when the posted calls run, and its answer takes effect at the flush after that.
 */
#include "ListenerTestServices.h"

#include "appcore/StructureList.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The bus is passed to raise as an argument because each case gets services of its own, made after
// the table.
struct LifetimeCase {
    const char* name;
    std::function<void(EventBus&)> raise;
    int restarts;
    int quits;
};

// The main window's own requests end the event loop; the listeners only ask for them.
TEST(RestartAndQuitListeners, EachEventAsksTheMainWindowOnce) {
    const LifetimeCase cases[] = {
        {"restart queued, then the frame's flush", [](EventBus& bus) { bus.enqueue(RestartApplicationEvent{}); }, 1, 0},
        {"quit queued, then the frame's flush", [](EventBus& bus) { bus.enqueue(QuitApplicationEvent{}); }, 0, 1},
        {"restart raised at once", [](EventBus& bus) { bus.trigger(RestartApplicationEvent{}); }, 1, 0},
        {"quit raised at once", [](EventBus& bus) { bus.trigger(QuitApplicationEvent{}); }, 0, 1},
        {"both in one frame",
         [](EventBus& bus) {
             bus.enqueue(QuitApplicationEvent{});
             bus.enqueue(RestartApplicationEvent{});
         },
         1, 1},
    };
    for (const LifetimeCase& c : cases) {
        StructureList structures;
        ListenerTestServices services(structures);
        c.raise(services.bus);
        // For a triggered event nothing is queued, so this flush must not add a second request:
        // the count stays at 1.
        services.bus.flush();
        EXPECT_EQ(services.restartRequests, c.restarts) << c.name;
        EXPECT_EQ(services.quitRequests, c.quits) << c.name;
        EXPECT_EQ(services.bus.queued(), 0u) << c.name;
    }
}

} // namespace

namespace {

// The question runs posted, outside the frame; only Yes restarts, at the next frame.
TEST(RestartAndQuitListeners, TheRestartQuestionRestartsOnYesOnly) {
    // Each answer gets new services, so the restart asked for after Yes cannot be counted for No.
    for (const bool yes : {true, false}) {
        StructureList structures;
        ListenerTestServices services(structures);
        int asked = 0;
        // Answers in place of the user and counts how often it is asked.
        static_cast<ListenerGroups*>(services.bus.listeners())->renderer.restartQuestion = [&] {
            ++asked;
            return yes;
        };
        services.bus.trigger(PostMainThreadCallbackEvent{});
        EXPECT_EQ(asked, 0) << "asked inside the delivery";
        services.runPosted();
        EXPECT_EQ(asked, 1);
        // Stands for the next frame, at which the restart request is delivered.
        services.bus.flush();
        EXPECT_EQ(services.restartRequests, yes ? 1 : 0) << (yes ? "Yes" : "No");
        EXPECT_EQ(services.quitRequests, 0);
    }
}

} // namespace
