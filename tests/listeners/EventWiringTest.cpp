/*
 * Walks the list of wired event types and checks that each has exactly one listener on the bus,
 * apart from types named as exceptions. Offenders are collected by name during the walk and
 * reported together at the end, so one run shows all of them.
 */
#include "ListenerTestServices.h"

#include "appcore/StructureList.h"
#include "commands/Events.h"
#include "ecs/TypeId.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Event types that may stay without a listener, each with the reason: what their listener
// hands the request to is not built yet. Everything else must land somewhere.
const std::map<std::string_view, const char*> kWithoutListener = {
};

TEST(EventWiring, EveryEventTypeHasExactlyOneListener) {
    StructureList structures;
    ListenerTestServices services(structures);
    std::vector<std::string> missing;
    std::vector<std::string> doubled;
    std::vector<std::string> listedButWired;
    forEachEventType(WiredEvents{}, [&]<class E>(std::size_t position) {
        const std::string_view name = ecs::typeName<E>;
        const std::size_t listeners = services.bus.sink<E>().size();
        // Positions count from zero in the walk and from one in the report.
        const std::string where = std::string(name) + " (position " + std::to_string(position + 1) + ")";
        if (kWithoutListener.count(name)) {
            // An exception must be dropped from the map once its type gets a listener, or it would
            // hide a later loss of that listener.
            if (listeners != 0) listedButWired.push_back(where);
        } else if (listeners == 0) {
            missing.push_back(where);
        } else if (listeners > 1) {
            doubled.push_back(where);
        }
    });
    auto join = [](const std::vector<std::string>& names) {
        std::string text;
        for (const std::string& name : names) text += "\n  " + name;
        return text;
    };
    EXPECT_TRUE(missing.empty()) << missing.size() << " event types have no listener:" << join(missing);
    EXPECT_TRUE(doubled.empty()) << "event types with more than one listener:" << join(doubled);
    EXPECT_TRUE(listedButWired.empty()) << "listed as unwired but have a listener now:" << join(listedButWired);
    // The walk can't see a type outside WiredEvents, but a listener for one adds a pool and makes
    // the totals differ.
    EXPECT_EQ(services.bus.poolCount(), WiredEvents::size) << "a listener of a type missing from the wired list";
}

} // namespace
