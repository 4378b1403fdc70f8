#pragma once

#include "commands/EventBus.h"
#include "commands/Events.h"

#include <any>
#include <map>
#include <typeindex>
#include <vector>

namespace uitest {

// Records every delivered event of the types it listens to, in delivery order.
class EventLog {
public:
    template <class... E>
    void listen(EventBus& bus) {
        (bus.sink<E>().template connect<&EventLog::on<E>>(*this), ...);
    }

    // Every event type of the program (compiled once, in EventLog.cpp).
    void listenToAll(EventBus& bus);

    template <class E>
    std::vector<E> of() const {
        std::vector<E> events;
        if (auto it = events_.find(typeid(E)); it != events_.end())
            for (const std::any& event : it->second) events.push_back(std::any_cast<E>(event));
        return events;
    }
    template <class E>
    std::size_t count() const {
        auto it = events_.find(typeid(E));
        return it == events_.end() ? 0 : it->second.size();
    }
    std::size_t total() const { return order.size(); }
    void clear() {
        events_.clear();
        order.clear();
    }

    std::vector<std::type_index> order;

private:
    template <class E>
    void on(E& event) {
        events_[typeid(E)].push_back(event);
        order.push_back(typeid(E));
    }
    std::map<std::type_index, std::vector<std::any>> events_;
};

} // namespace uitest
