#pragma once

#include <string_view>

// One warning line on "Vexoral.APP" or "Vexoral.UIH", text as given.
void logAppWarning(std::string_view text);
void logUiWarning(std::string_view text);

// "Could not define CVar '%s'." / "Could not set CVar '%s'." on "Vexoral.APP".
void logCouldNotDefine(std::string_view name);
void logCouldNotSet(std::string_view name);

// An internal error of the settings code: logged as critical, then the process ends.
[[noreturn]] void settingsInternalError(std::string_view text);
