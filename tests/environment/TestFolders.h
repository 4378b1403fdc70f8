/*
 * Ties a temporary folder to the lifetime of an object: the constructor creates it under a random
 * name, the destructor deletes it with its contents.
 */
#pragma once

#include <filesystem>
#include <random>
#include <string>

// A fresh folder below the system's temporary folder, removed with the object.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() / ("vexoral-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TemporaryFolder() {
        std::error_code ec;
        // The error_code overload reports failure without throwing, which would end the program
        // from a destructor.
        std::filesystem::remove_all(path_, ec);
    }
    // Two copies would share one path, and the first to be destroyed would delete the folder under
    // the other.
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string text() const { return path_.string(); }

private:
    std::filesystem::path path_;
};
