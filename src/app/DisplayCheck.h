#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

// Qt aborts the process when no platform plug-in can start, so start-up asks first
// whether the platform this start would use can open a window.
struct DisplayCheck {
    bool usable = true;
    std::string problem; // one line for the user; empty when usable
};

// Reads one environment variable; nothing when it is unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;
std::optional<std::string> processEnvironment(const char* name);

// The platform comes from "-platform", else QT_QPA_PLATFORM, else Qt's default (X11,
// Wayland first in a Wayland session). X11 and Wayland are tried by connecting to the
// server's socket; any other platform is left to Qt.
DisplayCheck checkDisplay(const std::vector<std::string>& arguments, const EnvironmentLookup& environment);
