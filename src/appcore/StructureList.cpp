/*
 * Keeps the open files and the structures in each, for use from several threads.
 * StructureList::mutex guards the files and the current file, each file's listMutex guards its
 * structures, and a structure's registryMutex guards its modified state. Locks are taken in that
 * order, so code holding an inner one must not call a method that takes an outer one. The lists
 * own their entries through shared pointers and mostly hand out weak ones, which a caller has to
 * lock and may find expired.
 */
#include "appcore/StructureList.h"

#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "scene/Timestamp.h"

#include <fmt/format.h>

#include <new>
#include <random>

namespace {

// Compares ownership without locking, so it works on weak pointers, even expired ones. Two empty
// pointers count as the same owner, which is why callers check their entries for null first.
template <typename A, typename B> bool sameOwner(const A& a, const B& b) {
    return !a.owner_before(b) && !b.owner_before(a);
}

std::mutex& defaultCallbacksMutex() {
    static std::mutex m;
    return m;
}

StructureCallbacks& defaultCallbacks() {
    static StructureCallbacks callbacks;
    return callbacks;
}

// Takes the structure's registry lock (shared), a leaf lock below listMutex.
bool structureIsModified(const Structure& structure) {
    std::shared_lock lock(structure.registryMutex);
    return structure.sceneContext()->modified != 0;
}

} // namespace

void setDefaultStructureCallbacks(const StructureCallbacks& callbacks) {
    std::lock_guard lock(defaultCallbacksMutex());
    defaultCallbacks() = callbacks;
}

// ---- OpenStructures

OpenStructures::OpenStructures() {
    {
        // Copies the defaults, so a later setDefaultStructureCallbacks affects only lists made
        // after it.
        std::lock_guard lock(defaultCallbacksMutex());
        callbacks = defaultCallbacks();
    }
    // The holder points into this object, so the list must stay at one address while its
    // structures use the holder.
    callbacksHolder.callbacks = &callbacks;
    uuid = newUuidText();
    currentIsoTimestamp(created);
}

std::weak_ptr<Structure> OpenStructures::create(std::uint32_t flags) {
    std::lock_guard lock(listMutex);
    // An empty name gives the default "Structure {:d}" from the holder's counter.
    std::shared_ptr<Structure> structure = createStructure(callbacksHolder, {}, flags);
    if (!structure) return {};
    items_.push_back(structure);
    return structure;
}

// Null and a structure already in the list are both refused with an empty result.
std::weak_ptr<Structure> OpenStructures::add(const std::shared_ptr<Structure>& structure) {
    if (!structure) return {};
    std::lock_guard lock(listMutex);
    for (const auto& item : items_)
        if (item == structure) return {};
    items_.push_back(structure);
    return items_.back();
}

// Passes the list's ownership to the caller. locked is declared before lock and so outlives it,
// which means that its reference is dropped with listMutex already released.
std::shared_ptr<Structure> OpenStructures::remove(const std::weak_ptr<Structure>& structure) {
    std::shared_ptr<Structure> locked = structure.lock();
    if (!locked) return {};
    std::lock_guard lock(listMutex);
    for (auto it = items_.begin(); it != items_.end(); ++it) {
        if (*it != locked) continue;
        std::shared_ptr<Structure> taken = std::move(*it);
        items_.erase(it);
        return taken;
    }
    return {};
}

bool OpenStructures::setActive(const std::weak_ptr<Structure>& structure) {
    std::lock_guard lock(listMutex);
    for (const auto& item : items_) {
        if (item && sameOwner(item, structure)) {
            active_ = structure;
            return true;
        }
    }
    return false;
}

bool OpenStructures::anyModified() const {
    std::lock_guard lock(listMutex);
    for (const auto& item : items_)
        if (item && structureIsModified(*item)) return true;
    return false;
}

// The function runs with listMutex held, so it must not wait for a thread that needs this list;
// hold keeps the structure alive during the call.
void OpenStructures::forEach(const std::function<void(std::weak_ptr<Structure>)>& function) const {
    std::lock_guard lock(listMutex);
    for (const auto& item : items_) {
        if (!item) continue;
        std::shared_ptr<Structure> hold = item;
        function(hold);
    }
}

std::weak_ptr<Structure> OpenStructures::active() const {
    std::lock_guard lock(listMutex);
    return active_;
}

std::size_t OpenStructures::size() const {
    std::lock_guard lock(listMutex);
    return items_.size();
}

std::shared_ptr<Structure> OpenStructures::at(std::size_t index) const {
    std::lock_guard lock(listMutex);
    return index < items_.size() ? items_[index] : nullptr;
}

// ---- StructureFile

std::unique_ptr<StructureFile> StructureFile::create(std::uint32_t id, const std::filesystem::path& path,
                                                     std::uint16_t formatId) {
    std::unique_ptr<StructureFile> file(new (std::nothrow) StructureFile);
    if (!file) return nullptr;
    file->id = id;
    file->path = path;
    // u8string gives char8_t text, copied unit by unit into plain strings. "/tmp/a.cif" gives the
    // file name "a.cif"; an empty path, as from addFile, leaves both texts empty.
    const std::u8string text = path.u8string();
    file->pathText.assign(text.begin(), text.end());
    const std::u8string name = path.filename().u8string();
    file->fileName.assign(name.begin(), name.end());
    file->formatId = formatId;
    file->modified = false;
    OpenStructures* list = new (std::nothrow) OpenStructures;
    if (!list) return nullptr;
    file->openStructures.reset(list);
    return file;
}

// ---- StructureList

template <typename Visit> void StructureList::walk(Visit&& visit) const {
    // Each step reads one entry under the file's listMutex, so a list that changes
    // meanwhile is read with its current length.
    for (const auto& file : files) {
        if (!file || !file->openStructures) continue;
        // Callers hold mutex. visit gets its own shared pointer after listMutex is released, and
        // returning true ends the whole walk, not just this file. The pointer may be null.
        for (std::size_t i = 0;; ++i) {
            std::shared_ptr<Structure> s;
            {
                std::lock_guard lock(file->openStructures->listMutex);
                if (i >= file->openStructures->items_.size()) break;
                s = file->openStructures->items_[i];
            }
            if (visit(file, s)) return;
        }
    }
}

std::weak_ptr<StructureFile> StructureList::addFile() {
    std::unique_lock lock(mutex);
    // nextFileId is raised under the lock, which keeps ids distinct; a file that fails or is never
    // appended leaves a gap.
    std::unique_ptr<StructureFile> file = StructureFile::create(nextFileId++, {}, 0);
    if (!file) return {};
    files.emplace_back(std::move(file));
    return files.back();
}

// The new file is not listed yet: the caller can fill it without holding mutex and publish it with
// appendFile.
std::unique_ptr<StructureFile> StructureList::createFile(const std::filesystem::path& path, std::uint16_t formatId) {
    std::unique_lock lock(mutex);
    return StructureFile::create(nextFileId++, path, formatId);
}

std::weak_ptr<StructureFile> StructureList::appendFile(std::unique_ptr<StructureFile> file) {
    if (!file) return {};
    std::unique_lock lock(mutex);
    files.emplace_back(std::move(file));
    return files.back();
}

std::weak_ptr<StructureFile> StructureList::findFile(const std::weak_ptr<Structure>& structure) const {
    if (structure.expired()) return {};
    std::unique_lock lock(mutex);
    std::weak_ptr<StructureFile> found;
    walk([&](const std::shared_ptr<StructureFile>& file, const std::shared_ptr<Structure>& s) {
        if (s && sameOwner(s, structure)) {
            found = file;
            return true;
        }
        return false;
    });
    return found;
}

// locked is declared before the lock and released after it, so if it holds the last reference the
// file is destroyed with mutex free. The result is false if the file was not listed.
bool StructureList::removeFile(const std::weak_ptr<StructureFile>& file) {
    std::shared_ptr<StructureFile> locked = file.lock();
    if (!locked) return false;
    std::unique_lock lock(mutex);
    const std::size_t before = files.size();
    std::erase_if(files, [&](const std::shared_ptr<StructureFile>& f) { return f == locked; });
    return files.size() < before;
}

bool StructureList::setActive(const std::weak_ptr<StructureFile>& file, const std::weak_ptr<Structure>& structure) {
    std::unique_lock lock(mutex);
    // The current file changes even if the structure is then not found and the result is false.
    currentFile_ = file;
    std::shared_ptr<StructureFile> locked = file.lock();
    if (!locked || !locked->openStructures) return false;
    return locked->openStructures->setActive(structure);
}

std::weak_ptr<Structure> StructureList::currentStructure() const {
    std::unique_lock lock(mutex);
    std::shared_ptr<StructureFile> file = currentFile_.lock();
    if (!file || !file->openStructures) return {};
    return file->openStructures->active();
}

std::weak_ptr<StructureFile> StructureList::currentFile() const {
    std::unique_lock lock(mutex);
    return currentFile_;
}

std::vector<StructureList::StructureRef> StructureList::allStructures() const {
    std::unique_lock lock(mutex);
    std::vector<StructureRef> result;
    walk([&](const std::shared_ptr<StructureFile>& file, const std::shared_ptr<Structure>& s) {
        if (s) result.push_back({file, s});
        return false;
    });
    return result;
}

std::vector<StructureList::FileInfo> StructureList::fileInfos() const {
    std::unique_lock lock(mutex);
    std::vector<FileInfo> result;
    result.reserve(files.size());
    for (const auto& file : files) {
        // A file counts as modified by its own flag or through any structure in it. file is used
        // unchecked, relying on addFile and appendFile to keep null out of files.
        const bool modified = file->modified || (file->openStructures && file->openStructures->anyModified());
        result.push_back({file->id, file->pathText, file->fileName, file, modified});
    }
    return result;
}

bool StructureList::hasStructures() const {
    std::unique_lock lock(mutex);
    bool any = false;
    walk([&](const std::shared_ptr<StructureFile>&, const std::shared_ptr<Structure>& s) {
        // A null entry leaves any false and the walk goes on; the first real structure ends it.
        any = static_cast<bool>(s);
        return any;
    });
    return any;
}

// The function runs under both mutex and the file's listMutex; allStructures suits long work
// better, as it returns with the locks released.
void StructureList::forEachStructure(const std::function<void(std::weak_ptr<Structure>)>& function) const {
    std::unique_lock lock(mutex);
    for (const auto& file : files)
        if (file && file->openStructures) file->openStructures->forEach(function);
}

std::size_t StructureList::fileCount() const {
    std::unique_lock lock(mutex);
    return files.size();
}

void StructureList::releaseAll() {
    // The files move to a local vector under the lock and are dropped afterwards, last one first,
    // so destructors started here run with mutex free.
    std::vector<std::shared_ptr<StructureFile>> taken;
    {
        std::unique_lock lock(mutex);
        currentFile_.reset();
        taken.swap(files);
    }
    while (!taken.empty()) taken.pop_back();
}

// ---- helpers

std::string newUuidText() {
    thread_local std::mt19937_64 engine = [] {
        // Several words of entropy: one 32-bit seed would allow only 2^32 sequences.
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }();
    const std::uint64_t a = engine();
    const std::uint64_t b = engine();
    // a supplies the first three groups and b the other two. 0x4000 sets version 4 and 0x8000 the
    // variant, so the fourth group begins with 8, 9, a or b. With a = 0x123456789ABCDEF0 the text
    // starts "12345678-9abc-4ef0".
    return fmt::format("{:08x}-{:04x}-{:04x}-{:04x}-{:012x}", a >> 32, (a >> 16) & 0xFFFF, 0x4000 | (a & 0x0FFF),
                       0x8000 | ((b >> 48) & 0x3FFF), b & 0xFFFFFFFFFFFFull);
}
