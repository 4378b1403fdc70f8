/*
 * Reads whole files on background threads and hands out their bytes by path. preload() puts a
 * future into pendingReads, collectFinished() moves finished results into cachedFiles, and
 * contents() joins the steps by starting a read if needed, waiting and collecting. Code that needs
 * both maps locks both mutexes in one scoped_lock, which avoids a deadlock over their order. The
 * path string itself is the key, so two spellings of one file are two entries.
 */
#include "environment/FilePreloader.h"

#include "environment/PathRegistry.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

// The error_code overload makes a failed query count as "no regular file" instead of throwing.
bool isRegularFile(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(pathFromUtf8(path), ec);
}

bool isReady(const std::future<PreloadedFile>& future) {
    return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

} // namespace

FilePreloader::FilePreloader() : FilePreloader(&FilePreloader::openFileStream) {}

FilePreloader::FilePreloader(StreamOpener opener) : opener_(opener ? opener : &FilePreloader::openFileStream) {}

FilePreloader::~FilePreloader() {
    collectFinished();
    std::scoped_lock lock(cachedMutex, pendingMutex);
    pendingReads.clear(); // each future waits for its read to end
    cachedFiles.clear();
    missingFiles_.clear();
}

const PreloadedFile& FilePreloader::emptyResult() {
    static const PreloadedFile empty{};
    return empty;
}

std::unique_ptr<std::istream> FilePreloader::openFileStream(const std::string& path) {
    return std::make_unique<std::ifstream>(pathFromUtf8(path), std::ios::binary);
}

// Runs on the worker thread with its own copies of the path and opener and touches no member data,
// so it needs no lock, and other threads may wait for it while holding the mutexes.
PreloadedFile FilePreloader::readFile(const std::string& path, StreamOpener opener) {
    PreloadedFile result;
    const std::filesystem::path fsPath = pathFromUtf8(path);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(fsPath, ec)) return result; // NotAFile

    const std::uintmax_t size = std::filesystem::file_size(fsPath, ec);
    std::unique_ptr<std::istream> stream = opener ? opener(path) : openFileStream(path);
    // The file_size() error must be caught before the buffer is sized, because on failure size is
    // the largest uintmax_t.
    if (ec || !stream || !*stream) {
        result.status = PreloadedFile::Unreadable;
        return result;
    }
    result.status = PreloadedFile::Read;
    // An empty file counts as Read with no bytes, which keeps it distinct from an unreadable one.
    if (size == 0) return result;

    result.bytes.assign(static_cast<std::size_t>(size), '\0');
    // The size was taken earlier: a file that shrinks from 100 to 60 bytes gives a short count and
    // becomes Unreadable, while one that grows to 120 yields its first 100 bytes.
    stream->read(result.bytes.data(), static_cast<std::streamsize>(size));
    // A short read must not pass zero bytes off as the file's content.
    if (static_cast<std::uintmax_t>(stream->gcount()) != size) {
        result.bytes.clear();
        result.bytes.shrink_to_fit();
        result.status = PreloadedFile::Unreadable;
    }
    return result;
}

bool FilePreloader::preload(std::string_view path) {
    if (path.empty()) return false;
    std::string key(path);
    if (!isRegularFile(key)) {
        std::lock_guard lock(pendingMutex);
        missingFiles_.push_back(std::move(key));
        return false;
    }

    std::scoped_lock lock(cachedMutex, pendingMutex);
    if (auto it = pendingReads.find(key); it != pendingReads.end() && isReady(it->second)) {
        // The old result is dropped, not cached, since a fresh read of the same path starts below.
        it->second.get();
        pendingReads.erase(it);
    }
    // This ends the life of any reference contents() returned for this path, so callers must not
    // hold one across a new preload().
    cachedFiles.erase(key);
    // Replacing a future of a read that still runs waits for that read to end.
    pendingReads[key] = std::async(std::launch::async, &FilePreloader::readFile, key, opener_);
    return true;
}

void FilePreloader::collectFinished() {
    std::scoped_lock lock(cachedMutex, pendingMutex);
    for (auto it = pendingReads.begin(); it != pendingReads.end();) {
        if (isReady(it->second)) {
            cachedFiles.insert_or_assign(it->first, it->second.get());
            // erase() already returns the next element, so only the other branch advances the
            // iterator.
            it = pendingReads.erase(it);
        } else {
            ++it;
        }
    }
}

bool FilePreloader::isPendingOrCached(const std::string& key) {
    // Entries move between the maps under both locks, so holding both here means a file in transit
    // is never missed.
    std::scoped_lock lock(cachedMutex, pendingMutex);
    return pendingReads.count(key) != 0 || cachedFiles.count(key) != 0;
}

bool FilePreloader::waitFor(std::string_view path) {
    if (path.empty()) return false;
    const std::string key(path);
    if (!isPendingOrCached(key)) return false;
    std::lock_guard lock(pendingMutex);
    if (auto it = pendingReads.find(key); it != pendingReads.end()) it->second.wait();
    return true;
}

const PreloadedFile& FilePreloader::contents(std::string_view path) {
    const std::string key(path);
    // A failed read is cached as well, so asking again returns the same Unreadable result without
    // another attempt until preload() is called.
    if (!isPendingOrCached(key) && !preload(key)) return emptyResult();
    waitFor(key);
    // Waiting alone leaves the result inside its future; it has to be moved to cachedFiles before
    // the lookup.
    collectFinished();
    std::lock_guard lock(cachedMutex);
    auto it = cachedFiles.find(key);
    return it != cachedFiles.end() ? it->second : emptyResult();
}

void FilePreloader::discard(std::string_view path) {
    collectFinished();
    if (!waitFor(path)) return;
    std::lock_guard lock(cachedMutex);
    cachedFiles.erase(std::string(path));
}

std::vector<std::string> FilePreloader::missingFiles() const {
    std::lock_guard lock(pendingMutex);
    return missingFiles_;
}

bool checkRequiredDataFiles(FilePreloader& preloader) {
    struct RequiredFile {
        const char* name;
        DirectoryLocation location;
    };
    // "Backgrounds.toml" is listed once per location because the presets of both copies are
    // combined.
    static constexpr RequiredFile kFiles[] = {
        {"Radiation.toml", DirectoryLocation::UserThenProgram},
        {"Radii.toml", DirectoryLocation::UserThenProgram},
        {"Renderer.toml", DirectoryLocation::UserThenProgram},
        {"Themes.toml", DirectoryLocation::UserThenProgram},
        {"Vulkan.toml", DirectoryLocation::UserThenProgram},
        {"Backgrounds.toml", DirectoryLocation::Program},
        {"Backgrounds.toml", DirectoryLocation::User},
    };
    bool allStarted = true;
    for (const RequiredFile& file : kFiles) {
        std::string path = file.name;
        if (PathRegistry::instance().resolveFile(path, DirectoryKind::Config, file.location) != 0) continue;
        // preload() stands left of && so that it still runs after an earlier file has failed.
        allStarted = preloader.preload(path) && allStarted;
    }
    return allStarted;
}

std::string pipelineCacheFilePath() {
    // The name is appended without a separator, so the directory string must already end in one.
    return PathRegistry::instance().directory(DirectoryKind::Cache, DirectoryLocation::User) + "PipelineCache.bin";
}

bool preloadPipelineCache(FilePreloader& preloader) {
    const std::string path = pipelineCacheFilePath();
    // Having no cache file counts as success, and returning early keeps it out of missingFiles().
    if (!isRegularFile(path)) return true;
    return preloader.preload(path);
}
