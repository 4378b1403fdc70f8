#pragma once

#include <filesystem>
#include <system_error>

// Deletes one file; returns whether it is gone. Tests hand in one that fails, since
// permissions do not stop a process that runs as root.
using FileRemover = bool (*)(const std::filesystem::path& path, std::error_code& error);
bool removeFileFromDisk(const std::filesystem::path& path, std::error_code& error);

// "--reset": clears the flag, then deletes the user's settings files (BVS.json,
// Vexoral.ini, UI.ini) and the rebuildable caches (PipelineCache.bin, Font_*.png).
// A settings file that cannot be deleted is reported with the fatal-error box; start-up goes on.
void resetSettingsAndCaches(bool& resetSettings, FileRemover remover = removeFileFromDisk);
