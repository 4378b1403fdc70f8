/*
 * Gives the reader and loader tests their common tools: paths of stored test data, a scratch
 * folder, a one-call load and short ways to look into a loaded structure. A test usually writes or
 * names a file, passes it to load() and keeps the returned Loaded, whose list holds the structures
 * while the test inspects them.
 */
#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "appcore/StructureList.h"
#include "io/formats/FormatRegistry.h"
#include "io/formats/LoadDriver.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/CommonComponents.h"

namespace iotest {

inline std::string fixture(const std::string& relative) {
    return std::string(VX_TEST_DATA_DIR) + "/io/" + relative;
}

// A private folder for files a test writes; removed with the object.
class TempFolder {
public:
    TempFolder() {
        // The process id keeps test processes running side by side apart, and the counter
        // separates folders within one process.
        static std::atomic<int> counter{0};
        path_ = std::filesystem::temp_directory_path() /
                ("vx_io_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        std::filesystem::create_directories(path_);
    }
    // The error code overload keeps a failed removal from throwing out of the destructor.
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would remove the same folder a second time, under the other's files.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Binary mode keeps null bytes and line ends as given. The stream closes on return, so the
    // file is complete before the caller loads it. A subfolder in the name must already exist.
    std::string write(const std::string& name, const std::string& content) const {
        const std::filesystem::path file = path_ / name;
        std::ofstream out(file, std::ios::binary);
        out << content;
        return file.string();
    }
    std::string path(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

struct Loaded {
    std::shared_ptr<OpenStructures> list = std::make_shared<OpenStructures>();
    LoadResult result;

    // Null if the index is out of range or the structure is gone.
    std::shared_ptr<Structure> structure(std::size_t index = 0) const {
        return index < result.structures.size() ? result.structures[index].lock() : nullptr;
    }
};

// Format id 0 leaves the choice of reader to the loader.
inline Loaded load(const std::string& path, std::uint16_t formatId = 0) {
    Loaded loaded;
    FormatRegistry registry(false);
    loadStructureFile(loaded.result, registry, *loaded.list, path, {}, formatId, false);
    return loaded;
}

// Pending updates are applied first, so that the list reflects the current entities. Tests call
// this without holding registryMutex.
inline std::vector<std::uint32_t> listOf(Structure& structure, const EntityList EntityListCache::* list) {
    ApplyPendingUpdate{}.execute(structure);
    return structure.entityLists.copy(list);
}

inline std::vector<std::string> names(Structure& structure, const EntityList EntityListCache::* list) {
    std::vector<std::string> out;
    for (std::uint32_t id : listOf(structure, list)) {
        out.push_back(EntityHandle(&structure, id).name());
    }
    return out;
}

// Takes no lock: hold registryMutex for as long as the pointer is used. Null if the entity lacks
// the component.
template <class T>
const T* component(Structure& structure, std::uint32_t id) {
    return structure.registry.tryGet<T>(toEntity(id));
}

// Locks registryMutex itself, so the caller must not hold it already.
inline std::string title(Structure& structure) {
    std::shared_lock lock(structure.registryMutex);
    return structure.sceneContext()->tag;
}

}  // namespace iotest
