#pragma once

#include <cstdint>
#include <functional>

// "Updates.LastCheck" and "Updates.Frequency" (seconds) from and to the settings
// group "Updates".
void loadUpdateSettings();
void saveUpdateSettings();

// The settings file's "Updates"/"LastCheck", 0 when never checked.
std::uint64_t readLastUpdateCheck();
// Stores the current time as the last successful check, in the file and the CVar.
void recordUpdateCheckTime();

// True when an automatic check is due: a non-zero interval that has passed since the
// last check (a last check in the future waits until the interval has passed it).
bool updateCheckDue(std::int64_t frequencySeconds, std::uint64_t lastCheck, std::int64_t now);

// At start-up: the interval from the CVar, the last check from the settings file (the
// file is what a check records, also from another running copy). When due, `enqueue`
// queues the check.
void checkForUpdatesIfDue(const std::function<void()>& enqueue);
