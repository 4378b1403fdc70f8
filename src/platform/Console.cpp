/*
 * Connects a Windows GUI process to a console and shows a native error box; on other platforms
 * both functions do nothing. The console must exist before the C streams are reopened on it, and
 * the C++ streams are reset after that.
 */
#include "platform/Console.h"

#include <cstdio>
#include <iostream>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace Platform {

bool attachConsole(bool wantStdout, bool wantStderr) {
    if (!wantStdout && !wantStderr) return false;
#if defined(_WIN32)
    bool attached = AttachConsole(ATTACH_PARENT_PROCESS) != 0;
    // Without a parent console the process opens its own, yet the function still returns false.
    if (!attached) AllocConsole();
    FILE* f = nullptr;
    if (GetStdHandle(STD_OUTPUT_HANDLE) != INVALID_HANDLE_VALUE && freopen_s(&f, "CONOUT$", "w", stdout) == 0)
        setvbuf(stdout, nullptr, _IONBF, 0);
    if (GetStdHandle(STD_ERROR_HANDLE) != INVALID_HANDLE_VALUE && freopen_s(&f, "CONOUT$", "w", stderr) == 0)
        setvbuf(stderr, nullptr, _IONBF, 0);
    std::ios::sync_with_stdio(true);
    // A stream that failed while there was no console drops all later output until its error flags
    // are cleared.
    std::cout.clear(); std::cerr.clear(); std::wcout.clear(); std::wcerr.clear();
    for (DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        HANDLE h = GetStdHandle(which);
        DWORD mode = 0;
        if (h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode))
            SetConsoleMode(h, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
    if (attached && wantStderr) {
        std::fputs("\n", stderr);
        std::fputs("\n", stdout);
    }
    return attached;
#else
    // The process already writes to its terminal (or wherever its streams point).
    return false;
#endif
}

void showNativeErrorBox(const char* title, const char* text) {
#if defined(_WIN32)
    MessageBoxA(nullptr, text, title, MB_ICONERROR);
#else
    (void)title;
    (void)text;
#endif
}

} // namespace Platform
