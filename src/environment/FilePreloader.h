#pragma once

#include <cstdint>
#include <future>
#include <istream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The result of reading one file.
struct PreloadedFile {
    enum Status : std::uint8_t {
        Read = 0,
        Unreadable = 1, // exists, but could not be opened or read completely
        NotAFile = 2,   // not a regular file when the read ran
    };
    std::uint8_t status = NotAFile;
    std::vector<char> bytes; // empty unless status is Read
};

// Reads configuration files on threads of their own while start-up goes on; a reader
// later takes the bytes (waiting when needed) and tells the preloader to forget them.
// Every operation is safe from any thread; a reference from contents() must not
// outlive a discard() or a new preload() of the same path.
class FilePreloader {
public:
    // Opens a file for binary reading; a null or failed stream means "cannot be opened".
    // Tests hand in one that fails or delivers fewer bytes than the file has.
    using StreamOpener = std::unique_ptr<std::istream> (*)(const std::string& path);

    FilePreloader();
    explicit FilePreloader(StreamOpener opener);
    FilePreloader(const FilePreloader&) = delete;
    FilePreloader& operator=(const FilePreloader&) = delete;
    virtual ~FilePreloader();

    bool preload(std::string_view path);
    const PreloadedFile& contents(std::string_view path);
    void discard(std::string_view path);
    bool waitFor(std::string_view path);
    void collectFinished();

    // Paths that preload() found missing, in order.
    std::vector<std::string> missingFiles() const;

    // The shared "nothing available" result.
    static const PreloadedFile& emptyResult();

    // The read one preload runs on its own thread.
    static PreloadedFile readFile(const std::string& path, StreamOpener opener);
    static std::unique_ptr<std::istream> openFileStream(const std::string& path);

private:
    bool isPendingOrCached(const std::string& key);

    StreamOpener opener_;
    mutable std::mutex pendingMutex; // guards pendingReads and missingFiles_
    std::mutex cachedMutex;          // guards cachedFiles
    std::unordered_map<std::string, std::future<PreloadedFile>> pendingReads;
    std::unordered_map<std::string, PreloadedFile> cachedFiles;
    std::vector<std::string> missingFiles_;
};

// Hands the start-up data files to the preloader; true when every file handed over
// started its read (files that are not found are skipped).
bool checkRequiredDataFiles(FilePreloader& preloader);

// Hands the pipeline cache file over; true when there is none or its read started.
bool preloadPipelineCache(FilePreloader& preloader);

// The user Cache folder followed by "PipelineCache.bin" (just the name when that folder is unknown).
std::string pipelineCacheFilePath();
