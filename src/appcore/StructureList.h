#pragma once

#include "platform/FileStamp.h"
#include "scene/StructureCallbacks.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

class Structure;

// The structures of one open file. A structure lives as long as this list (or the
// last job using it) holds it.
class OpenStructures {
public:
    OpenStructures();
    OpenStructures(const OpenStructures&) = delete;
    OpenStructures& operator=(const OpenStructures&) = delete;

    std::weak_ptr<Structure> create(std::uint32_t flags);
    std::weak_ptr<Structure> add(const std::shared_ptr<Structure>& structure);
    std::shared_ptr<Structure> remove(const std::weak_ptr<Structure>& structure);
    bool setActive(const std::weak_ptr<Structure>& structure);
    bool anyModified() const;
    // Runs the function for every structure while listMutex is held: it must not call
    // back into this list.
    void forEach(const std::function<void(std::weak_ptr<Structure>)>& function) const;

    std::weak_ptr<Structure> active() const;
    std::size_t size() const;
    // The entry at a position, or empty; each call takes listMutex once.
    std::shared_ptr<Structure> at(std::size_t index) const;

    mutable std::mutex listMutex; // guards items and active
    StructureCallbacksHolder callbacksHolder;
    std::string uuid;
    std::string created;
    std::string lastSaved;
    std::uint64_t revision = 0;
    std::uint64_t activeIndex = 0;     // set by the native document readers under listMutex
    std::uint32_t newStructureFlags = 0;
    StructureCallbacks callbacks;

private:
    friend class StructureList; // walks items step by step under listMutex
    std::vector<std::shared_ptr<Structure>> items_;
    std::weak_ptr<Structure> active_;
};

class StructureFile {
public:
    // A new file with the given id (the list's nextFileId, taken under its mutex);
    // null when memory is exhausted.
    static std::unique_ptr<StructureFile> create(std::uint32_t id, const std::filesystem::path& path,
                                                 std::uint16_t formatId);

    std::uint32_t id = 0;
    std::uint16_t formatId = 0;
    bool modified = false;
    // Set while a save of the file is under way, so that a second one waits its turn.
    std::atomic<bool> saving{false};
    std::shared_ptr<OpenStructures> openStructures;
    std::filesystem::path path;
    std::string pathText;
    std::string fileName;
    // The file on disk when it was read or last written here: a save over a file that
    // another program changed or deleted since asks first. GUI thread and the loading job.
    Platform::FileStamp diskStamp;
};

// The open files in opening order, and which one is current.
class StructureList {
public:
    struct FileInfo {
        std::uint32_t id = 0;
        std::string pathText;
        std::string fileName;
        std::weak_ptr<StructureFile> file;
        bool modified = false;
    };
    struct StructureRef {
        std::weak_ptr<StructureFile> file;
        std::weak_ptr<Structure> structure;
    };

    StructureList() = default;
    ~StructureList() { releaseAll(); }
    StructureList(const StructureList&) = delete;
    StructureList& operator=(const StructureList&) = delete;

    std::weak_ptr<StructureFile> addFile();
    // A file for a load: its id is taken from nextFileId under the list's mutex.
    std::unique_ptr<StructureFile> createFile(const std::filesystem::path& path, std::uint16_t formatId);
    std::weak_ptr<StructureFile> appendFile(std::unique_ptr<StructureFile> file);
    std::weak_ptr<StructureFile> findFile(const std::weak_ptr<Structure>& structure) const;
    bool removeFile(const std::weak_ptr<StructureFile>& file);
    bool setActive(const std::weak_ptr<StructureFile>& file, const std::weak_ptr<Structure>& structure);
    std::weak_ptr<Structure> currentStructure() const;
    std::weak_ptr<StructureFile> currentFile() const;
    std::vector<StructureRef> allStructures() const;
    std::vector<FileInfo> fileInfos() const;
    bool hasStructures() const;
    std::size_t fileCount() const;
    // Calls the function for every open file's structures (OpenStructures::forEach) while
    // the list's lock is held exclusively: it must not call back into the list.
    void forEachStructure(const std::function<void(std::weak_ptr<Structure>)>& function) const;

    // Drops the current file, then the files from the last to the first.
    void releaseAll();

private:
    template <typename Visit> void walk(Visit&& visit) const; // under mutex

    mutable std::shared_mutex mutex;
    std::uint32_t nextFileId = 0;
    std::vector<std::shared_ptr<StructureFile>> files;
    std::weak_ptr<StructureFile> currentFile_;
};

// The callbacks every new file's structures use (element data, designs, settings).
// Set once by start-up; a file created before that gets empty callbacks.
void setDefaultStructureCallbacks(const StructureCallbacks& callbacks);

// A random version-4 UUID text such as "3f2a…-4…-[89ab]…".
std::string newUuidText();
