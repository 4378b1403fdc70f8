/*
 * Checks the event dispatcher: immediate delivery with trigger, deferred delivery with enqueue and
 * update, and the handling of connections and pools. Listeners log what they receive, and their
 * switches make them queue or trigger further events from inside a delivery, which is where the
 * ordering rules show. The order in which event types are first wired sets the order in which
 * update visits their pools, so the fixture's connection order is part of what the tests expect.
 */
#include "ecs/Dispatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct EventA {
    int value = 0;
};
struct EventB {
    std::string text;
};
struct EventC {
    int value = 0;
};
// An event without data, whose listener takes no parameter.
struct Empty {};

// Records every delivery as "<type><value>".
struct Listeners {
    // Must be set before a switch below is turned on, since the listeners use it unchecked.
    ecs::Dispatcher* bus = nullptr;
    std::vector<std::string> log;
    int requeueA = 0; // how many more A events onA queues into its own type
    // "Later" and "earlier" refer to the pool order A, B, C: onA queues into a pool still to be
    // visited, onB into one already visited.
    bool queueLaterC = false;
    bool queueEarlierA = false;
    bool triggerC = false;

    void onA(EventA& e)
    {
        log.push_back("A" + std::to_string(e.value));
        // Counts down before queuing, so the chain ends by itself. With requeueA at 1, A1 queues
        // A2, and A2 queues nothing.
        if (requeueA > 0) {
            --requeueA;
            bus->enqueue<EventA>(e.value + 1);
        }
        if (queueLaterC) {
            bus->enqueue<EventC>(e.value);
        }
        if (triggerC) {
            bus->trigger(EventC{e.value * 10});
            // Logged after the nested trigger returns, so its place in the log shows that C was
            // delivered in full before onA went on.
            log.push_back("A-after-C");
        }
    }
    void onB(const EventB& e)
    {
        log.push_back("B" + e.text);
        if (queueEarlierA) {
            bus->enqueue<EventA>(99);
        }
    }
    void onC(EventC& e) { log.push_back("C" + std::to_string(e.value)); }
    void onEmpty() { log.push_back("E"); }
};

class DispatcherTest : public ::testing::Test {
protected:
    // Connecting creates the pools in the order A, B, C, and the tests below rely on that order.
    void SetUp() override
    {
        l.bus = &bus;
        bus.sink<EventA>().connect<&Listeners::onA>(l);
        bus.sink<EventB>().connect<&Listeners::onB>(l);
        bus.sink<EventC>().connect<&Listeners::onC>(l);
    }

    ecs::Dispatcher bus;
    Listeners l;
};

using Log = std::vector<std::string>;

// A4 triggers C with 4 * 10, so C40 lands between the two entries of onA. Nothing passes through a
// queue, hence the size of 0.
TEST_F(DispatcherTest, TriggerDeliversAtOnceAndIsReentrant)
{
    l.triggerC = true;
    bus.trigger(EventA{4});
    EXPECT_EQ(l.log, (Log{"A4", "C40", "A-after-C"}));
    EXPECT_EQ(bus.size(), 0u);
}

TEST_F(DispatcherTest, QueuedEventsWaitForUpdateAndArriveInPoolThenQueueOrder)
{
    // Queued in the opposite order to the pools on purpose: C goes in first and comes out last.
    bus.enqueue<EventC>(1);
    bus.enqueue(EventB{"x"});
    bus.enqueue<EventA>(2);
    bus.enqueue<EventA>(3);
    EXPECT_TRUE(l.log.empty());
    EXPECT_EQ(bus.size<EventA>(), 2u);
    EXPECT_EQ(bus.size(), 4u);
    bus.update();
    // Pools in the order of wiring (A, B, C); within a type, the order queued.
    EXPECT_EQ(l.log, (Log{"A2", "A3", "Bx", "C1"}));
    EXPECT_EQ(bus.size(), 0u);
}

// One update makes a single pass over the pools and gives each pool the events it held when its
// turn came. An event queued into a pool further on is still reached; one for the current or an
// earlier pool stays for the next update.
TEST_F(DispatcherTest, EventsQueuedDuringUpdate)
{
    struct Case {
        const char* name;
        void (*setup)(Listeners&, ecs::Dispatcher&);
        Log first, second;
    };
    const Case cases[] = {
        {"own type waits for the next update",
            [](Listeners& li, ecs::Dispatcher& b) { li.requeueA = 1; b.enqueue<EventA>(1); },
            {"A1"}, {"A2"}},
        {"later type arrives in the same update",
            [](Listeners& li, ecs::Dispatcher& b) { li.queueLaterC = true; b.enqueue<EventA>(5); },
            {"A5", "C5"}, {}},
        {"earlier type waits for the next update",
            [](Listeners& li, ecs::Dispatcher& b) { li.queueEarlierA = true; b.enqueue<EventB>("y"); },
            {"By"}, {"A99"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Listeners fresh;
        fresh.bus = &bus;
        // Drops the connections to the previous round's listener, which has gone out of scope,
        // before the new one is wired in the same order.
        bus.disconnectAll();
        bus.sink<EventA>().connect<&Listeners::onA>(fresh);
        bus.sink<EventB>().connect<&Listeners::onB>(fresh);
        bus.sink<EventC>().connect<&Listeners::onC>(fresh);
        c.setup(fresh, bus);
        bus.update();
        EXPECT_EQ(fresh.log, c.first);
        fresh.log.clear();
        // These switches stay on until reset, and would make the second update queue again.
        // requeueA needs no reset because it has counted down to 0.
        fresh.queueLaterC = fresh.queueEarlierA = false;
        bus.update();
        EXPECT_EQ(fresh.log, c.second);
        EXPECT_EQ(bus.size(), 0u);
    }
}

// The listener reads its event after queuing many of its own type; under ASan this catches
// any reference into a queue that grows.
TEST_F(DispatcherTest, ListenerQueuingManyOfItsOwnTypeKeepsItsEvent)
{
    struct Flood {
        ecs::Dispatcher* bus;
        std::vector<int> seen;
        void on(EventB& e)
        {
            if (e.text == "seed") {
                for (int i = 0; i < 1000; ++i) {
                    // Forty characters exceed the usual small-string buffer, so the text lives on
                    // the heap and a stale reference would be noticed.
                    bus->enqueue<EventB>(std::string(40, 'x'));
                }
            }
            seen.push_back(static_cast<int>(e.text.size())); // read after the queue grew
        }
    };
    ecs::Dispatcher b;
    Flood f{&b, {}};
    b.sink<EventB>().connect<&Flood::on>(f);
    b.enqueue<EventB>("seed");
    b.enqueue<EventB>("next");
    b.update();
    // Both texts present at the start, "seed" and "next", have length 4. The 1000 new ones wait
    // for the next update, which brings the total to 1002.
    EXPECT_EQ(f.seen, (std::vector<int>{4, 4}));
    EXPECT_EQ(b.size<EventB>(), 1000u);
    b.update<EventB>();
    EXPECT_EQ(f.seen.size(), 1002u);
    EXPECT_EQ(f.seen.back(), 40);
}

// Clearing one type leaves the other queues alone, so C2 still arrives. After clearing without a
// type nothing does, and the log stays as it was.
TEST_F(DispatcherTest, ClearDropsQueuedEventsOfOneType)
{
    bus.enqueue<EventA>(1);
    bus.enqueue<EventC>(2);
    bus.clear<EventA>();
    bus.update();
    EXPECT_EQ(l.log, (Log{"C2"}));
    bus.enqueue<EventA>(1);
    bus.enqueue<EventC>(2);
    bus.clear();
    bus.update();
    EXPECT_EQ(l.log, (Log{"C2"}));
}

TEST_F(DispatcherTest, UpdateOfOneType)
{
    bus.enqueue<EventA>(1);
    bus.enqueue<EventC>(2);
    bus.update<EventC>();
    EXPECT_EQ(l.log, (Log{"C2"}));
    EXPECT_EQ(bus.size<EventA>(), 1u);
}

TEST_F(DispatcherTest, ConnectionsAndPools)
{
    // The same (function, instance) twice leaves one connection; another instance adds one.
    bus.sink<EventA>().connect<&Listeners::onA>(l);
    // SetUp had already made this connection, so the count stays 1.
    EXPECT_EQ(bus.sink<EventA>().size(), 1u);
    Listeners second;
    bus.sink<EventA>().connect<&Listeners::onA>(second);
    EXPECT_EQ(bus.sink<EventA>().size(), 2u);
    bus.sink<EventA>().disconnect<&Listeners::onA>(second);
    EXPECT_EQ(bus.sink<EventA>().size(), 1u);

    bus.sink<Empty>().connect<&Listeners::onEmpty>(l);
    bus.trigger<Empty>();
    EXPECT_EQ(l.log, (Log{"E"}));

    // Takes the listener out of each pool but keeps the pools: C can still be queued and is
    // dropped at update, and the count stays 4 for A, B, C and Empty.
    bus.disconnect(l); // every pool
    bus.trigger(EventA{1});
    bus.enqueue<EventC>(1);
    bus.update();
    EXPECT_EQ(l.log, (Log{"E"}));
    EXPECT_EQ(bus.poolCount(), 4u);
}

// A free function has no instance to record into, so it adds to this global, which the test resets
// before use.
int freeCount = 0;
void freeListener(const EventC& e) { freeCount += e.value; }

TEST(DispatcherPoolTest, TriggerAndEnqueueNeverCreatePools)
{
    ecs::Dispatcher bus;
    bus.trigger(EventA{1});
    // Returns false because no pool exists to hold the event.
    EXPECT_FALSE(bus.enqueue<EventA>(1));
    EXPECT_FALSE(bus.registered<EventA>());
    EXPECT_EQ(bus.poolCount(), 0u);

    bus.registerEvent<EventA>();
    EXPECT_TRUE(bus.enqueue<EventA>(1)); // a pool without listeners: dropped at update
    bus.update();
    EXPECT_EQ(bus.size(), 0u);

    freeCount = 0;
    bus.sink<EventC>().connect<&freeListener>();
    bus.sink<EventC>().connect<&freeListener>();
    bus.trigger(EventC{3});
    // The value is 3 and not 6: connecting a free function twice also leaves one connection.
    EXPECT_EQ(freeCount, 3);
    bus.disconnectAll();
    bus.trigger(EventC{3});
    EXPECT_EQ(freeCount, 3);
}

} // namespace
