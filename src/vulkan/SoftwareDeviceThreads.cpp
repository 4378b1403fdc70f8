/*
 * Caps the software device's thread pool through an environment variable, leaving a value that is
 * already set.
 */
#include "vulkan/SoftwareDeviceThreads.h"

#include <QByteArray>
#include <QtGlobal>

#include <algorithm>
#include <thread>

namespace {
constexpr const char* kVariable = "LP_NUM_THREADS";
}

namespace SoftwareDeviceThreads {

std::optional<unsigned> chosen(unsigned hardwareThreads, bool alreadySet) {
    if (alreadySet) return std::nullopt;
    // A count of 0 gives 1, 6 stays 6 and 32 gives 8.
    return std::clamp(hardwareThreads, 1u, kMost);
}

void apply() {
    const std::optional<unsigned> count = chosen(std::thread::hardware_concurrency(), qEnvironmentVariableIsSet(kVariable));
    if (count) qputenv(kVariable, QByteArray::number(*count));
}

} // namespace SoftwareDeviceThreads
