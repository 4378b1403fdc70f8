#include "scene/Timestamp.h"

#include <chrono>
#include <ctime>

#include <fmt/chrono.h>
#include <fmt/format.h>

void currentIsoTimestamp(std::string& out) {
    using namespace std::chrono;
    const auto since = system_clock::now().time_since_epoch();
    const auto secs = duration_cast<seconds>(since);
    const auto fraction = duration_cast<microseconds>(since - secs).count();
    const std::time_t t = static_cast<std::time_t>(secs.count());
    std::tm utc{};
#if defined(_WIN32)
    gmtime_s(&utc, &t);
#else
    gmtime_r(&t, &utc);
#endif
    // The formatting library here cannot write the offset with a colon; the clock is UTC.
    out = fmt::format("{:%Y-%m-%dT%H:%M:%S}.{:06d}+00:00", utc, fraction);
}
