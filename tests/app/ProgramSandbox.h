#pragma once

// What the tests that start the real program share: the display they need, and a private
// folder with its settings, its runtime folder and one small water file.
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// Skips on purpose with VX_ALLOW_NO_GPU=1, fails otherwise, when no display is set.
#define VX_REQUIRE_DISPLAY()                                                                                    \
    do {                                                                                                        \
        if (!std::getenv("DISPLAY")) {                                                                          \
            const char* allow = std::getenv("VX_ALLOW_NO_GPU");                                                 \
            if (allow && std::string(allow) == "1") GTEST_SKIP() << "needs a display";                          \
            FAIL() << "needs a display (scripts/test starts Xvfb); set VX_ALLOW_NO_GPU=1 to skip on purpose";   \
        }                                                                                                       \
    } while (false)

struct ProgramSandbox {
    QTemporaryDir work;

    // Writes a three-atom water molecule and answers its path; empty when it cannot.
    QString writeWater() const {
        const QString xyz = work.path() + "/water.xyz";
        QFile file(xyz);
        if (!file.open(QIODevice::WriteOnly)) return {};
        file.write("3\nwater\nO 0 0 0\nH 0.757 0.586 0\nH -0.757 0.586 0\n");
        return xyz;
    }

    // The process environment with the sandbox's settings and runtime folders, and no
    // question asked of a user.
    QProcessEnvironment environment() const {
        QDir().mkpath(work.path() + "/config");
        QDir().mkpath(work.path() + "/runtime");
        QFile::setPermissions(work.path() + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", work.path() + "/config");
        env.insert("XDG_RUNTIME_DIR", work.path() + "/runtime");
        env.insert("VEXORAL_NONINTERACTIVE", "1");
        return env;
    }
};
