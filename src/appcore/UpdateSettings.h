#pragma once

// "Updates.LastCheck" and "Updates.Frequency" (seconds) from and to the settings
// group "Updates".
void loadUpdateSettings();
void saveUpdateSettings();
