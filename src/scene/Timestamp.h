#pragma once

#include <string>

// The current time as ISO 8601 text in UTC with microseconds and an explicit offset,
// e.g. "2026-12-21T16:07:43.123456+00:00".
void currentIsoTimestamp(std::string& out);
