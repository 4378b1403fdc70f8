#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <unistd.h>

#include <QtGlobal>

#include "environment/PathRegistry.h"

namespace fuzz {

// Readers log every refusal; at thousands of inputs a second the log would be the campaign.
inline const bool quietLogs = [] {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return true;
}();

// One private folder per process, removed at exit, so parallel workers never share files.
inline const std::filesystem::path& privateFolder() {
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "vx-fuzz-XXXXXX").string();
        const char* made = ::mkdtemp(pattern.data());
        if (made == nullptr) std::abort();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(privateFolder(), ignored);
        });
        return std::filesystem::path(made);
    }();
    return folder;
}

inline std::string writeFile(const std::string& name, const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path path = privateFolder() / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out.good()) std::abort();
    return path.string();
}

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Settings readers look their files up through the path registry: point both of its
// folders into the private folder, and return the user's settings folder.
inline std::string privateSettingsFolder() {
    static const std::string folder = [] {
        const std::filesystem::path program = privateFolder() / "program";
        const std::filesystem::path user = privateFolder() / "user";
        std::filesystem::create_directories(program / "Config");
        std::filesystem::create_directories(program / "Fonts");
        std::filesystem::create_directories(user);
        ::setenv("XDG_CONFIG_HOME", user.c_str(), 1);
        if (!PathRegistry::instance().initialize(program.string(), user.string())) std::abort();
        const std::string config = PathRegistry::instance().directory(DirectoryKind::Config, DirectoryLocation::User);
        if (config.empty()) std::abort();
        std::filesystem::create_directories(pathFromUtf8(config));
        return config;
    }();
    return folder;
}

}  // namespace fuzz
