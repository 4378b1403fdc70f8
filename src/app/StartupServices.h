#pragma once

#include <cstdint>
#include <string>

class MainWindow;

// Start-up's calls into the settings groups, the reference data and the event bus,
// in one place so the start-up sequence reads as one list.

// The settings reset of "--reset".
void resetUserSettingsAndCaches();
// The update settings and every settings group of the application settings object.
void loadStartupSettings();
// Element data, bond designs, bond settings and bond-valence parameters; then the
// callbacks new documents use.
void loadReferenceData();
// Every settings group back to the settings file (window geometry excluded).
void saveAllSettings();

bool vulkanEnableValidationLayer();
bool vulkanProbeVulkanLibrary();
bool vulkanFixAmdSwitchableGraphics();
std::uint8_t vulkanDeviceSelectionPolicy();

// Raises the file-open event for a file named on the command line.
void openStartupFile(MainWindow& window, const std::string& path);
// Queues an update check when one is due.
void checkForUpdatesIfDue();
