/*
 * Gives the settings tests an isolated environment and a way to observe side effects. SetUp builds
 * a temporary folder tree, points the path registry and then the settings store at it, and finally
 * diverts Qt log messages and message boxes into memory; TearDown undoes the diversions before it
 * resets the singletons and deletes the tree. Log lines live in a function-level static shared by
 * the whole process, boxes in the fixture object, and one mutex guards both. Tests read them
 * through accessors that return copies.
 */
#pragma once

#include "environment/MessageBoxes.h"
#include "environment/PathRegistry.h"
#include "environment/SettingsStore.h"

#include <QtGlobal>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace settings_test {

struct LogLine {
    std::string category;
    QtMsgType type;
    std::string text;
};

// A static inside an inline function is one object for the whole program, so every source file
// including this header locks the same mutex. It is not recursive: code that holds it must not
// log, since recordMessage would lock it again.
inline std::mutex& logMutex() {
    static std::mutex m;
    return m;
}

// Hands out the bare vector; callers hold logMutex() while they use it.
inline std::vector<LogLine>& logLines() {
    static std::vector<LogLine> lines;
    return lines;
}

inline void recordMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    std::lock_guard lock(logMutex());
    // Qt may pass a null category, which std::string cannot be built from.
    logLines().push_back({context.category ? context.category : "", type, message.toStdString()});
}

// Binary mode keeps line endings as they are on disk. A file that cannot be opened yields an empty
// string, not an error.
inline std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeText(const std::filesystem::path& path, std::string_view text) {
    // Lets tests write straight into folders that do not exist yet, such as "Cache/sub".
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A program folder and a user folder in a fresh temporary place, registered with the
// path registry; a fresh settings store on the user's "Vexoral.ini"; log lines and
// message boxes recorded.
class SettingsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        static std::atomic<int> counter{0};
        // The random number separates test processes that run at the same time, the counter
        // separates fixtures within one process.
        root_ = std::filesystem::temp_directory_path() /
                ("vx-settings-" + std::to_string(std::random_device{}()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(programDir() / "Config");
        std::filesystem::create_directories(programDir() / "Fonts");
        std::filesystem::create_directories(root_ / "user");
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((root_ / "xdg").string()));

        PathRegistry::instance().resetForTesting();
        // A failed ASSERT leaves SetUp at once, but TearDown still runs. previousHandler_ is then
        // null, which makes Qt go back to its default handler.
        ASSERT_TRUE(PathRegistry::instance().initialize(programDir().string(), (root_ / "user").string() + "/"));
        SettingsStore::instance().resetForTesting();

        {
            // The extra scope releases the lock before the handler is installed; from then on any
            // message needs the mutex.
            std::lock_guard lock(logMutex());
            logLines().clear();
        }
        previousHandler_ = qInstallMessageHandler(recordMessage);
        boxes_.clear();
        // The lambda captures this fixture, so it must be taken out again before the fixture is
        // destroyed; TearDown does that first.
        setMessageBoxPresenter([this](MessageBoxKind kind, const std::string&, const std::string& text, QWidget*) {
            std::lock_guard lock(logMutex());
            boxes_.push_back({kind, text});
        });
    }

    void TearDown() override {
        setMessageBoxPresenter(nullptr);
        qInstallMessageHandler(previousHandler_);
        PathRegistry::instance().resetForTesting();
        SettingsStore::instance().resetForTesting();
        std::error_code ec;
        // The error_code overload keeps a file that cannot be removed from throwing out of
        // TearDown.
        std::filesystem::remove_all(root_, ec);
    }

    std::filesystem::path programDir() const { return root_ / "program"; }
    std::filesystem::path programConfig() const { return programDir() / "Config"; }
    std::filesystem::path userDir() const { return root_ / "user"; }
    std::filesystem::path userConfig() const { return userDir() / "Config"; }
    std::filesystem::path userCache() const { return userDir() / "Cache"; }
    std::filesystem::path root() const { return root_; }

    // The real built-in files of the program folder.
    void installProgramConfig(std::string_view name) {
        // Climbs two levels from the data folder: with "/r/tests/data" the source is
        // "/r/resources/Config". A trailing slash in the macro would use up one of the two steps.
        const std::filesystem::path source =
            std::filesystem::path(VX_TEST_DATA_DIR).parent_path().parent_path() / "resources" / "Config";
        std::filesystem::copy_file(source / name, programConfig() / name,
                                   std::filesystem::copy_options::overwrite_existing);
    }

    std::vector<LogLine> logs() {
        // The copy is made under the lock, so callers can walk it while other threads go on
        // logging.
        std::lock_guard lock(logMutex());
        return logLines();
    }
    std::vector<std::string> warnings(std::string_view category = "Vexoral.APP") {
        std::vector<std::string> out;
        for (const LogLine& line : logs())
            if (line.type == QtWarningMsg && line.category == category) out.push_back(line.text);
        return out;
    }
    bool logged(std::string_view text, std::string_view category = "Vexoral.APP") {
        // Held in a variable because begin() and end() must come from the same vector; each call
        // to warnings() builds a new one.
        const auto w = warnings(category);
        return std::find(w.begin(), w.end(), text) != w.end();
    }
    void clearLogs() {
        std::lock_guard lock(logMutex());
        logLines().clear();
    }

    struct Box {
        MessageBoxKind kind;
        std::string text;
    };
    std::vector<Box> boxes() {
        std::lock_guard lock(logMutex());
        return boxes_;
    }

    // Resolves symbolic links, so expected strings match even when the temporary folder is reached
    // through one. Throws if the path does not exist.
    static std::string canonical(const std::filesystem::path& p) { return std::filesystem::canonical(p).string(); }

private:
    std::filesystem::path root_;
    QtMessageHandler previousHandler_ = nullptr;
    std::vector<Box> boxes_;
};

} // namespace settings_test
