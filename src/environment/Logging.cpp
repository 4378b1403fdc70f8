#include "environment/Logging.h"

#include "environment/PathRegistry.h"
#include "platform/Console.h"
#include "platform/ProcessInfo.h"

#include <fmt/format.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <vector>

namespace {

constexpr const char* kLogFileName = "Vexoral.log";

struct LogState {
    std::mutex mutex;
    std::ofstream file;
    std::vector<std::string> pendingLines;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

LogState& state() {
    static LogState s;
    return s;
}

// Opens the log file once, writing the lines that waited for a path; on failure file
// logging stays off for the rest of the process. Called with the state's mutex held.
bool openLogFileLocked(LogState& s, LogOptions& options) {
    s.file.open(options.logFilePath, std::ios::out | std::ios::trunc);
    if (!s.file.is_open()) {
        options.logToFile = false;
        options.logFileFailed = true;
        return false;
    }
    for (const std::string& pending : s.pendingLines) s.file << pending;
    s.pendingLines.clear();
    s.file.flush();
    return true;
}

} // namespace

const QLoggingCategory& logCategoryApp() {
    static const QLoggingCategory category("Vexoral.APP", QtDebugMsg);
    return category;
}

const QLoggingCategory& logCategoryUi() {
    static const QLoggingCategory category("Vexoral.UIH", QtDebugMsg);
    return category;
}

const QLoggingCategory& logCategoryVulkan() {
    static const QLoggingCategory category("Vexoral.VLK", QtDebugMsg);
    return category;
}

LogOptions& logOptions() {
    static LogOptions options;
    return options;
}

void setLogClockStart(std::chrono::steady_clock::time_point start) {
    std::lock_guard lock(state().mutex);
    state().start = start;
}

char logTypeLetter(QtMsgType type) {
    switch (type) {
    case QtDebugMsg: return 'D';
    case QtWarningMsg: return 'W';
    case QtCriticalMsg: return 'C';
    case QtFatalMsg: return 'F';
    case QtInfoMsg: return 'I';
    }
    return '?';
}

std::string formatLogLine(double seconds, std::uint32_t threadId, std::string_view category, char letter,
                          std::string_view message, bool coloured) {
    if (coloured)
        return fmt::format("\x1b[1;32m[{:12.5f}]\x1b[0m \x1b[1;33m[{:6d}]\x1b[0m \x1b[1;37m[{:s}:{:c}]\x1b[0m {:s}\n",
                           seconds, threadId, category, letter, message);
    return fmt::format("[{:12.5f}] [{:6d}] [{:s}:{:c}] {:s}\n", seconds, threadId, category, letter, message);
}

void LogMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    LogState& s = state();
    LogOptions& options = logOptions();
    std::lock_guard lock(s.mutex);

    const std::uint32_t threadId = Platform::currentThreadId();
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - s.start);
    const double seconds = static_cast<double>(elapsed.count()) / 1e9;
    // Qt names messages raised without a category "default".
    std::string_view category = context.category ? std::string_view(context.category) : std::string_view();
    if (category.empty() || category == "default") category = "Vexoral.APP";
    const char letter = logTypeLetter(type);
    const QByteArray text = message.toLocal8Bit();
    const std::string_view textView(text.constData(), static_cast<std::size_t>(text.size()));

    if (options.logToStderr || options.logToStdout) {
        const std::string coloured = formatLogLine(seconds, threadId, category, letter, textView, true);
        if (options.logToStderr) std::fputs(coloured.c_str(), stderr);
        if (options.logToStdout) std::fputs(coloured.c_str(), stdout);
    }

    std::string line = formatLogLine(seconds, threadId, category, letter, textView, false);
    if (!options.logToFile) {
        if (type == QtFatalMsg && !options.logToStderr) std::fputs(line.c_str(), stderr);
        return;
    }
    // The process ends after a fatal message: say why even when no console stream was asked for.
    if (type == QtFatalMsg && !options.logToStderr) std::fputs(line.c_str(), stderr);
    if (!s.file.is_open()) {
        if (options.logFilePath.empty()) {
            s.pendingLines.push_back(std::move(line));
            return;
        }
        if (!openLogFileLocked(s, options)) return;
    }
    s.file << line;
    // The lines that explain a failure must reach the disk even if the process ends next.
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) s.file.flush();
}

void writePendingLogLines() {
    LogState& s = state();
    LogOptions& options = logOptions();
    std::lock_guard lock(s.mutex);
    if (options.logToFile && !s.file.is_open() && !options.logFilePath.empty()) openLogFileLocked(s, options);
}

void attachLogConsole() {
    const LogOptions& options = logOptions();
    Platform::attachConsole(options.logToStdout, options.logToStderr);
}

std::string defaultLogFilePath() {
    const std::string dir = PathRegistry::instance().directory(DirectoryKind::Logs, DirectoryLocation::User);
    if (dir.empty()) return {};
    return dir + kLogFileName;
}

void resetLoggingForTesting() {
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    if (s.file.is_open()) s.file.close();
    s.file.clear();
    s.pendingLines.clear();
    logOptions() = LogOptions{};
}
