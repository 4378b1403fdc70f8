#pragma once

class FilePreloader;

// The settings groups start-up reads and every pass writes back: the update settings
// and the renderer's groups.
void loadStartupSettings(FilePreloader& preloader);
// Every settings group back to the settings file (window geometry excluded).
bool saveAllSettings();
