#pragma once

#include <QLoggingCategory>
#include <QtGlobal>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

// The program's three logging categories; every message carries one of them.
const QLoggingCategory& logCategoryApp();    // "Vexoral.APP"
const QLoggingCategory& logCategoryUi();     // "Vexoral.UIH"
const QLoggingCategory& logCategoryVulkan(); // "Vexoral.VLK"

// Switches set by the command line before and after the handler is installed.
// Written only by start-up code on the main thread while no other thread logs.
struct LogOptions {
    bool logToStderr = false;
    bool logToStdout = false;
    bool logToFile = true;
    bool logFileFailed = false;
    std::string logFilePath;
};
LogOptions& logOptions();

// Seconds in log lines count from this point (the application context's start).
void setLogClockStart(std::chrono::steady_clock::time_point start);

// The one message handler (installed with qInstallMessageHandler).
void LogMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);

// Once the path is known: opens the log file and writes the lines that waited for it,
// so that they are kept even when no further line follows.
void writePendingLogLines();

void attachLogConsole();

// The user Logs folder followed by the log file's name; empty when that folder is unknown.
std::string defaultLogFilePath();

char logTypeLetter(QtMsgType type);
std::string formatLogLine(double seconds, std::uint32_t threadId, std::string_view category, char letter,
                          std::string_view message, bool coloured);

// Closes the log file and forgets pending lines and switches (tests only).
void resetLoggingForTesting();
