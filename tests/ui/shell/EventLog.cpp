/*
 * Connects an event log to each type listed in WiredEvents, by instantiating its listener once per
 * type.
 */
#include "EventLog.h"

namespace uitest {

void EventLog::listenToAll(EventBus& bus) {
    forEachEventType(WiredEvents{}, [&]<class E>(std::size_t) { listen<E>(bus); });
}

} // namespace uitest
