#pragma once

#include "commands/events/InspectionEvents.h"

#include <cstdint>
#include <functional>
#include <string>

class MainWindowServices;

// What the Settings window and its pages reach outside themselves. The live settings
// (CVars, reference data, settings file) are the process-wide objects; these are the
// ways out: file dialogs, links, notifications and the saving of the settings file.
// Any of them may be empty (tests), which drops the request.
struct SettingsServices {
    // Queued for the next frame; the dialog's answer comes back on the GUI thread.
    std::function<void(ShowLoadFileDialogEvent)> requestLoadFile;
    std::function<void(ShowSaveFileDialogEvent)> requestSaveFile;
    // A web address to show in the browser.
    std::function<void(const std::string& url)> openUrl;
    // A notification: kNotificationSuccess … kNotificationInfo and its text.
    std::function<void(std::uint32_t kind, const std::string& text)> notify;
    // The selection, hover and crosshair colours changed: every view draws them anew.
    std::function<void()> selectionDisplayChanged;
    // Asks for an update check at the next frame.
    std::function<void()> checkForUpdates;
    // Writes the settings file through a temporary file; false when it failed.
    std::function<bool()> saveSettingsFile;

    void notifyOf(std::uint32_t kind, const std::string& text) const {
        if (notify) notify(kind, text);
    }
};

// The running program's: events on the main window's bus, notifications of its UI.
SettingsServices programSettingsServices(MainWindowServices& mainWindow);
