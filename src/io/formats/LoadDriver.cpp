#include "io/formats/LoadDriver.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <limits>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <span>
#include <system_error>

#if defined(__unix__)
#include <fcntl.h>
#include <unistd.h>
#endif

#include <fmt/format.h>

#include "appcore/StructureList.h"
#include "io/formats/CoordinateRange.h"
#include "io/formats/MemoryStream.h"
#include "io/formats/PostLoadSteps.h"
#include "io/formats/StructureBudget.h"
#include "io/readers/ReaderSupport.h"
#include "platform/MemoryAdvice.h"
#include "scene/ParallelChunks.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/camera/CameraReset.h"
#include "scene/components/Tags.h"
#include "scene/operations/BondDetermination.h"
#include "scene/operations/BondNaming.h"
#include "scene/operations/UnitCellEntities.h"
#include "scene/operations/UpdateOperations.h"
#include "scene/reference/SpaceGroupTable.h"
#include "scene/reference/UnitCellAtoms.h"
#include "scene/text/TextHelpers.h"

namespace {

// The free memory a post-load step leaves behind is given back to the system from this
// much on: a structure of 10^6 atoms leaves hundreds of megabytes, which would add to the
// next step's peak; one of 10^5 leaves some tens, which the next step reuses sooner than
// the system could take them and fault them in again.
constexpr std::size_t kReleaseFreeMemoryFrom = std::size_t{64} << 20;

std::filesystem::path pathFromUtf8(const std::string& text) {
    const std::u8string_view utf8(reinterpret_cast<const char8_t*>(text.data()), text.size());
    return std::filesystem::path(utf8);
}

std::string narrow(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

LoadStatus checkPath(const std::filesystem::path& path, std::uintmax_t& size) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (error && statusOfReadError(error) == LoadStatus::PermissionDenied) return LoadStatus::PermissionDenied;
    if (status.type() == std::filesystem::file_type::none || status.type() == std::filesystem::file_type::not_found) {
        return LoadStatus::NotFound;
    }
    if (error || status.type() == std::filesystem::file_type::directory) {
        return LoadStatus::IsDirectory;
    }
    if (status.type() != std::filesystem::file_type::regular) {
        return LoadStatus::NotRegularFile;
    }
    const bool empty = std::filesystem::is_empty(path, error);
    if (error || empty) {
        return LoadStatus::EmptyFile;
    }
    size = std::filesystem::file_size(path, error);
    if (error) {
        return LoadStatus::OpenFailed;
    }
    return LoadStatus::Ok;
}

// A file's bytes, with a 0 after the last as a string keeps one. The room is not written
// before the read, so its pages are first touched by the threads that read into them.
class FileBytes {
public:
    void allocate(std::size_t size) {
        bytes_ = UntouchedArray<char>(size + 1);
        bytes_.construct(size, '\0');
        size_ = size;
    }
    char* data() { return bytes_.data(); }
    const char* data() const { return bytes_.data(); }
    std::size_t size() const { return size_; }
    void release() {
        bytes_ = UntouchedArray<char>();
        size_ = 0;
    }

private:
    UntouchedArray<char> bytes_;
    std::size_t size_ = 0;
};

#if defined(__unix__)
// Reads [begin, end) of the file at those offsets; false when the file ends early or a
// read fails.
bool readRange(int fd, char* out, std::size_t begin, std::size_t end) {
    while (begin < end) {
        const ssize_t got = ::pread(fd, out + begin, end - begin, static_cast<off_t>(begin));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        begin += static_cast<std::size_t>(got);
    }
    return true;
}
#endif

// The whole file in one buffer: Ok, or why it cannot be opened or read in full. A large
// file is read in blocks on every core: the copies from the system's cache and the first
// writes to the room's pages are spread over the threads.
LoadStatus readWholeFile(const std::filesystem::path& path, std::uintmax_t size, FileBytes& buffer) {
    errno = 0;
#if defined(__unix__)
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return statusOfReadError(std::error_code(errno, std::generic_category()));
    }
#else
    std::ifstream file(path, std::ios::binary);
    if (!file.good()) {
        return statusOfReadError(std::error_code(errno, std::generic_category()));
    }
#endif
    try {
        if (size >= std::numeric_limits<std::size_t>::max()) throw std::length_error("file too large");
        buffer.allocate(static_cast<std::size_t>(size));
        // Huge pages, so that a large file's first writes fault once every 2 MiB.
        Platform::adviseHugePages(buffer.data(), buffer.size());
    } catch (const std::bad_alloc&) {
#if defined(__unix__)
        ::close(fd);
#endif
        return LoadStatus::OpenFailed;
    } catch (const std::length_error&) {
#if defined(__unix__)
        ::close(fd);
#endif
        return LoadStatus::OpenFailed;
    }
#if defined(__unix__)
    std::atomic<bool> complete{true};
    forEachBlock(buffer.size(), std::size_t{8} << 20, [&](std::size_t begin, std::size_t end, std::size_t) {
        if (!readRange(fd, buffer.data(), begin, end)) complete.store(false, std::memory_order_relaxed);
    });
    ::close(fd);
    return complete.load(std::memory_order_relaxed) ? LoadStatus::Ok : LoadStatus::OpenFailed;
#else
    file.read(buffer.data(), static_cast<std::streamsize>(size));
    return static_cast<std::uintmax_t>(file.gcount()) == size ? LoadStatus::Ok : LoadStatus::OpenFailed;
#endif
}

// One read by one reader; a reader that runs out of memory fails like any other.
void runReader(StructureReader& reader, ReadResult& out, const FileBytes& buffer, OpenStructures& structures,
               const std::filesystem::path& path, const ReaderOptionMap& options) {
    out.reset();
    MemoryInputStream stream(buffer.data(), buffer.size());
    try {
        reader.read(out, stream, structures, path, options);
    } catch (const std::bad_alloc&) {
        out.reset();
        reader.addError("Not enough memory to read the file.");
    }
}

bool hasEntities(const Structure& structure, bool cameras) {
    std::shared_lock lock(structure.registryMutex);
    if (cameras) {
        const auto* storage = structure.registry.find<Scene::CameraComponent>();
        return storage != nullptr && !storage->empty();
    }
    const auto* storage = structure.registry.find<Scene::LightComponent>();
    return storage != nullptr && !storage->empty();
}

std::string structureName(Structure& structure) {
    std::shared_lock lock(structure.registryMutex);
    return structure.sceneContext()->tag;
}

// The steps that bring a freshly read structure into its finished state; each step whose
// flag is set was settled by the file. A limit that a step reached adds a remark to
// `remarks`; the structure stays usable without what the step would have added.
void finishStructure(Structure& structure, const PostLoadFlags& f, const FormatRegistry& registry,
                     const std::filesystem::path& path, std::vector<std::string>& remarks) {
    if (!hasEntities(structure, true)) {
        structure.viewManager.create();
        std::unique_lock lock(structure.registryMutex);
        structure.sceneContext()->resetViewRequested = 1;
    }
    ApplyPendingUpdate{}.execute(structure);
    if (f[PostLoad::StructureName] == 0) {
        std::unique_lock lock(structure.registryMutex);
        structure.sceneContext()->tag = narrow(path.stem());
    }
    if (f[PostLoad::AtomNames] == 0) {
        NameAtoms{0}.execute(structure);
    }
    if (f[PostLoad::AsymmetricUnitTagged] != 0 && f[PostLoad::AsymmetricUnitNormalization] == 0) {
        normalizeAsymmetricUnit(structure, f[PostLoad::CoordinatesSnapped] != 0 ? CoordinateSnapping::RoundingOnly
                                                                                : CoordinateSnapping::WrittenDigits);
    }
    if (f[PostLoad::CellRead] != 0 && f[PostLoad::SpaceGroupRead] != 0) {
        ApplyPendingUpdate{}.execute(structure);
        const bool hasAsymmetricUnit = !structure.entityLists.copy(&EntityListCache::asymmetricUnitAtoms).empty();
        const bool hasAtoms = !structure.entityLists.copy(&EntityListCache::atoms).empty();
        if (!(f[PostLoad::AsymmetricUnitTagged] != 0 && (hasAsymmetricUnit || !hasAtoms))) {
            finalizeAsymmetricUnit(structure);
        }
        if (f[PostLoad::AsymmetricUnitTagged] != 0 && f[PostLoad::EllipsoidStyle] == 0) {
            ApplyEllipsoidStyle ellipsoids;
            ellipsoids.limit = 0.5;
            ellipsoids.execute(structure);
        }
        if (f[PostLoad::UnitCellAtoms] == 0) {
            generateUnitCellAtoms(structure);
            // Its searches' working memory is freed; the drawn copies come next.
            Platform::releaseFreeMemory(kReleaseFreeMemoryFrom);
            if (structure.neighbourPairCache.limitReached()) {
                remarks.push_back(fmt::format(
                    "The structure '{:s}' has too many neighbouring atom pairs; fragments were not completed.",
                    structureName(structure)));
            }
        }
        // Without a valid cell nothing could refill the view, so the step would only
        // delete the atoms the file gave.
        if (f[PostLoad::InitialStructure] == 0 && hasValidUnitCell(structure)) {
            ApplyInitialStructure{registry.options.initialStructure}.execute(structure);
            Platform::releaseFreeMemory(kReleaseFreeMemoryFrom);
        }
        if (f[PostLoad::ReferenceAxes] == 0) {
            const EntityList axes = structure.entityLists.copy(&EntityListCache::axes);
            if (!axes.empty()) {
                AlignAxes align;
                align.axesType = hasValidUnitCell(structure) ? 1 : 0;
                align.allAxes = 1;
                align.execute(structure);
                EntityHandle(&structure, axes.front()).setName("Reference Axes");
            }
        }
    }
    if (f[PostLoad::UnitCellEntities] == 0) {
        createUnitCellEntities(structure, registry.options);
    }
    if (f[PostLoad::CameraReset] == 0) {
        const std::uint32_t camera = structure.cameraManager.activeCamera();
        if (!isNullEntity(camera) && structure.entityPool.isAlive(camera)) {
            // A view that is saved before its tab is first drawn is framed too; the
            // viewport frames it again at its own size when it first draws it.
            ApplyPendingUpdate{}.execute(structure);
            ResetCamera(camera).execute(structure);
            std::unique_lock lock(structure.registryMutex);
            structure.sceneContext()->resetViewRequested = 1;
        }
    }
    if (!hasEntities(structure, false)) {
        structure.createDefaultLights();
        ApplyPendingUpdate{}.execute(structure);
    }
    ApplyPendingUpdate{}.execute(structure);  // the lists include the atoms made above
    // The cell operations above entered their copies in the cell index themselves.
    confirmCellIndex(structure);
    if (f[PostLoad::AtomNames] == 0) {
        NameAtoms{0}.execute(structure);
    }
    if (f[PostLoad::Bonds] == 0) {
        BondDeterminationReport report;
        determineStructureBonds(structure, *structure.bondDeterminationSettings(), 1, 0, &report);
        // The neighbour search's pairs are freed; the bonds' names come next.
        Platform::releaseFreeMemory(kReleaseFreeMemoryFrom);
        if (report.totalLimitReached) {
            remarks.push_back(fmt::format("The structure '{:s}' has too many bonds; no bonds were created.",
                                          structureName(structure)));
        } else if (report.perAtomLimitReached) {
            remarks.push_back(fmt::format(
                "The structure '{:s}' has too many bonds per atom; each atom kept only its {:d} shortest bonds.",
                structureName(structure), kMaxBondsPerAtom));
        }
    }
    if (f[PostLoad::BondNames] == 0) {
        NameBonds naming;
        naming.overwrite = 0;
        naming.execute(structure);
    }
    std::unique_lock lock(structure.registryMutex);
    structure.sceneContext()->modified = 0;
}

// A post-load step that runs out of memory must not take the process (and every other
// open document) with it: the structure keeps what the steps before it made.
void finishStructureGuarded(Structure& structure, const PostLoadFlags& f, const FormatRegistry& registry,
                            const std::filesystem::path& path, std::vector<std::string>& remarks) {
    const char* failure = nullptr;
    try {
        finishStructure(structure, f, registry, path, remarks);
        return;
    } catch (const std::bad_alloc&) {
        failure = "there was not enough memory";
    } catch (const std::exception&) {
        failure = "an internal error occurred";
    }
    try {
        remarks.push_back(fmt::format("The structure '{:s}' could not be completed because {:s}; it may lack bonds or atoms.",
                                      structureName(structure), failure));
        ApplyPendingUpdate{}.execute(structure);
        std::unique_lock lock(structure.registryMutex);
        structure.sceneContext()->modified = 0;
    } catch (...) {
    }
}

}  // namespace

void createUnitCellEntities(Structure& structure, const LoadOptions& options) {
    CreateUnitCellEntities create;
    create.options.unitCellColour = options.unitCellColour;
    create.options.createReferenceAxes = options.createReferenceAxes;
    create.options.createUnitCellBox = options.createUnitCellBox;
    create.options.createUnitCellLabels = options.createUnitCellLabels;
    create.options.createUnitCellVectors = options.createUnitCellVectors;
    create.options.showHydrogen = options.showHydrogen;
    create.execute(structure);
}


std::string_view loadStatusReason(LoadStatus status) {
    switch (status) {
    case LoadStatus::NotFound:
        return " because it was not found.";
    case LoadStatus::OpenFailed:
        return " because it could not be opened.";
    case LoadStatus::EmptyFile:
        return " because it is empty.";
    case LoadStatus::IsDirectory:
        return " because it is a directory.";
    case LoadStatus::NotRegularFile:
        return " because it is not a regular file.";
    case LoadStatus::InvalidFormat:
        return " because the format seems to be invalid.";
    case LoadStatus::UnknownFormat:
        return " because the format is unknown.";
    case LoadStatus::PermissionDenied:
        return " because it could not be read for lack of permission.";
    default:
        return ".";
    }
}

LoadStatus statusOfReadError(const std::error_code& error) {
    if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted)
        return LoadStatus::PermissionDenied;
    return LoadStatus::OpenFailed;
}

void loadStructureFile(LoadResult& result, FormatRegistry& registry, OpenStructures& structures,
                       const std::string& path, const ReaderOptionMap& options, std::uint16_t formatId,
                       bool volumetric) {
    result = LoadResult{};
    result.formatId = formatId;
    // Every structure a reader makes asks for the space-group table (its cell starts out
    // as P 1), which the process makes once, on every core: the first load has it made
    // while this thread reads and parses the file. It is waited for when the load returns
    // at the latest.
    std::future<void> spaceGroups;
    static std::atomic<bool> spaceGroupsAsked{false};
    if (!spaceGroupsAsked.exchange(true)) {
        try {
            spaceGroups = std::async(std::launch::async, [] { (void)SpaceGroupSettingTable::rows(); });
        } catch (const std::system_error&) {
            // No thread to be had: the reader makes the table when it first asks.
        }
    }
    const std::filesystem::path filePath = pathFromUtf8(path);
    std::uintmax_t size = 0;
    if (const LoadStatus status = checkPath(filePath, size); status != LoadStatus::Ok) {
        result.status = status;
        return;
    }
    FileBytes buffer;
    if (const LoadStatus read = readWholeFile(filePath, size, buffer); read != LoadStatus::Ok) {
        result.status = read;
        return;
    }

    std::vector<std::unique_ptr<StructureReader>>& readers =
        volumetric ? registry.volumetricReaders : registry.structureReaders;
    const std::span<const FormatDescriptor> table =
        volumetric ? std::span<const FormatDescriptor>(kVolumetricFormats) : std::span<const FormatDescriptor>(kStructureFormats);

    std::uint16_t id = formatId;
    if (id == 0) {
        std::string extension = toLowerCopy(narrow(filePath.extension()));
        if (!extension.empty() && extension.front() == '.') {
            extension.erase(0, 1);
        }
        if (!extension.empty()) {
            for (const FormatDescriptor& row : table) {
                if (!row.defaultExtension.empty() && row.defaultExtension == extension) {
                    id = row.formatId;
                    break;
                }
            }
        }
    }

    StructureReader* chosen = nullptr;
    ReadResult read;
    if (id != 0) {
        result.status = LoadStatus::InvalidFormat;
        result.formatId = id;
        for (auto it = readers.begin(); it != readers.end(); ++it) {
            const std::unique_ptr<StructureReader>& reader = *it;
            if (reader->formatId() != id) {
                continue;
            }
            // The last reader of the format may let the file go once it has what it needs.
            const bool last = std::none_of(std::next(it), readers.end(),
                                           [id](const std::unique_ptr<StructureReader>& r) { return r->formatId() == id; });
            if (last) reader->releaseInput = [&buffer] { buffer.release(); };
            runReader(*reader, read, buffer, structures, filePath, options);
            reader->releaseInput = nullptr;
            if (!reader->warnings.empty() || !reader->errors.empty()) {
                result.warningText = reader->warningSummary();
                result.errorText = reader->errorSummary();
            }
            if (read.has_value()) {
                chosen = reader.get();
                break;
            }
        }
    } else {
        result.status = LoadStatus::UnknownFormat;
        result.formatId = 0;
        for (const std::unique_ptr<StructureReader>& reader : readers) {
            if (reader->formatId() == 0) {
                continue;
            }
            runReader(*reader, read, buffer, structures, filePath, options);
            if (read.has_value()) {
                chosen = reader.get();
                result.warningText = reader->warningSummary();
                result.errorText = reader->errorSummary();
                break;
            }
            reader->clearMessages();
        }
    }
    if (chosen == nullptr) {
        return;
    }
    for (const std::shared_ptr<Structure>& structure : *read) {
        if (!coordinatesWithinRange(*structure)) {
            result.status = LoadStatus::InvalidFormat;
            chosen->addError(fmt::format("The structure '{:s}' has coordinates too far from the origin.",
                                         structureName(*structure)));
            result.errorText = chosen->errorSummary();
            return;
        }
    }
    result.postLoadFlags = chosen->postLoadFlags;
    result.formatId = chosen->formatId();
    buffer.release();

    std::size_t position = 0;
    std::vector<std::string> remarks;
    bool activeSet = false;
    bool budgetReached = false;
    StructureBudget budget(registry.options.structureBudgetBytes != 0 ? registry.options.structureBudgetBytes
                                                                      : defaultStructureBudgetBytes());
    for (std::shared_ptr<Structure>& structure : *read) {
        finishStructureGuarded(*structure, result.postLoadFlags, registry, filePath, remarks);
        // Measured finished: the unit-cell atoms and bonds made above count too. The rest
        // of the file's structures go with the read result.
        if (!budget.admit(structureEntityCount(*structure))) {
            remarks.push_back(structureBudgetWarning(budget.admitted()));
            budgetReached = true;
            break;
        }
        const std::weak_ptr<Structure> added = structures.add(structure);
        result.structures.push_back(added);
        bool makeActive = false;
        {
            std::lock_guard lock(structures.listMutex);
            makeActive = structures.activeIndex == position;
        }
        if (makeActive) {
            structures.setActive(added);
            activeSet = true;
        }
        ++position;
    }
    // The structure the file named active may be one the budget left out.
    if (budgetReached && !activeSet && !result.structures.empty()) {
        structures.setActive(result.structures.front());
    }
    // Fewer were read than the readers' count cap says.
    if (budgetReached) std::erase(chosen->warnings, std::string(kTooManyStructuresWarning));
    if (!remarks.empty()) {
        for (std::string& remark : remarks) chosen->addWarning(std::move(remark));
        result.warningText = chosen->warningSummary();
    }
    result.status = LoadStatus::Ok;
}
