/*
 * Keeps the enabled options as a set of ids, with each method locking the shared mutex for its
 * whole work.
 */
#include "environment/RendererOptions.h"

bool RendererOptions::hasOption(RendererOption option) const {
    std::lock_guard lock(*optionsMutex);
    return enabledOptions.count(static_cast<std::uint8_t>(option)) != 0;
}

void RendererOptions::setOption(RendererOption option, bool enabled) {
    std::lock_guard lock(*optionsMutex);
    if (enabled)
        enabledOptions.insert(static_cast<std::uint8_t>(option));
    else
        enabledOptions.erase(static_cast<std::uint8_t>(option));
}

void RendererOptions::toggleOption(RendererOption option) {
    std::lock_guard lock(*optionsMutex);
    const auto id = static_cast<std::uint8_t>(option);
    // erase returns 0 when the option was off, and only then is it inserted. One lock covers both
    // steps, so simultaneous toggles cannot cancel each other's change.
    if (enabledOptions.erase(id) == 0) enabledOptions.insert(id);
}

void RendererOptions::clearOptions() {
    std::lock_guard lock(*optionsMutex);
    enabledOptions.clear();
}
