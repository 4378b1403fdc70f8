#pragma once

namespace Platform {

// Gives the process a console for the log streams where the platform needs one
// (a GUI program on Windows has none); elsewhere the terminal is already there.
// Returns true when the process attached to its parent's console.
bool attachConsole(bool wantStdout, bool wantStderr);

// A last-resort error box for failures before any GUI toolkit exists. Where the
// platform has no such box, the text goes to the standard error stream only.
void showNativeErrorBox(const char* title, const char* text);

} // namespace Platform
