#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "io/formats/FormatRegistry.h"
#include "io/formats/StructureReader.h"

class OpenStructures;
class Structure;

enum class LoadStatus : std::uint8_t {
    Ok = 0,
    NotFound = 1,
    OpenFailed = 2,
    EmptyFile = 3,
    IsDirectory = 4,
    NotRegularFile = 5,
    InvalidFormat = 6,  // the reader chosen by id or extension failed
    UnknownFormat = 7,  // no reader accepted the file
    PermissionDenied = 8, // the file or a folder on its way may not be read by this user
};

struct LoadResult {
    LoadStatus status = LoadStatus::Ok;
    std::vector<std::weak_ptr<Structure>> structures;  // appended to the list, in read order
    PostLoadFlags postLoadFlags{};                     // of the reader that succeeded
    std::uint16_t formatId = 0;
    std::string warningText;
    std::string errorText;
};

// Reads the file at `path` (UTF-8) with the reader of `formatId`, or of the file's
// extension, or the first reader of the registry's list that accepts it (formatId 0);
// brings every new structure into its finished state and appends it to `structures`.
// A failed load leaves the list unchanged. Never throws. Runs on the calling job's thread;
// takes the list's mutex only to append.
void loadStructureFile(LoadResult& result, FormatRegistry& registry, OpenStructures& structures,
                       const std::string& path, const ReaderOptionMap& options, std::uint16_t formatId,
                       bool volumetric);

// The reason a loading job appends to "The file '…' cannot be opened": " because it was
// not found." and so on; "." for an unknown status.
std::string_view loadStatusReason(LoadStatus status);

// The status of a file that the system would not open or read, by the system's error.
LoadStatus statusOfReadError(const std::error_code& error);

// The reference axes and the cell's box, labels and vectors the options ask for, as a
// load makes them after reading (and a new empty structure when it is made).
// Locks: the caller holds none.
void createUnitCellEntities(Structure& structure, const LoadOptions& options);
