/*
 * Keeps the current main window's services in one atomic pointer, without owning them.
 */
#include "commands/MainWindowServices.h"

#include <atomic>

namespace {
std::atomic<MainWindowServices*> g_services{nullptr};
}

MainWindowServices* currentMainWindowServices() { return g_services.load(); }
void setCurrentMainWindowServices(MainWindowServices* services) { g_services.store(services); }
