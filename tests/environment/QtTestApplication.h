#pragma once

#include <QGuiApplication>

namespace settings_test {

// One offscreen GUI application for the tests that need screens and windows; kept
// until the process ends.
inline QGuiApplication& guiApplication() {
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "environment_tests";
        static char* argv[] = {name, nullptr};
        return new QGuiApplication(argc, argv);
    }();
    return *app;
}

} // namespace settings_test
