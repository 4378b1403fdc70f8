#pragma once

#include "commands/StructureEvent.h"

#include <cstdint>
#include <memory>
#include <string>

class StructureFile;

// Opening and importing files. Paths are UTF-8; format id 0 lets the loader choose.
struct OpenFileEvent {
    std::string path;
    std::uint16_t formatId = 0;
};
struct ImportStructureFileEvent {
    std::weak_ptr<StructureFile> target;
    std::string path;
    std::uint16_t formatId = 0;
};
struct ImportVolumetricDataEvent {
    std::weak_ptr<Structure> target;
    std::string path;
    std::uint16_t formatId = 0;
};
// The entry of that number from the crystal structure database, opened as a new file.
struct ImportStructureFromCodEvent {
    std::string number;
};
struct ShowOpenFileDialogEvent {};
struct ShowImportStructureDialogEvent {
    std::weak_ptr<StructureFile> target;
};
struct ShowImportVolumetricDataDialogEvent {
    std::weak_ptr<Structure> target;
};

// The list of open files and structures.
struct NewFileEvent {};
struct NewStructureEvent {};
// Acts at the (framesToWait + 1)-th delivery of queued events after it was queued.
struct ActivateStructureEvent {
    std::weak_ptr<StructureFile> file;
    std::weak_ptr<Structure> structure;
    std::int32_t framesToWait = 0;
    std::uint8_t showViewport = 0;
};
struct CycleActiveStructureEvent {
    std::uint8_t reverse = 0;
};
struct CloseFileEvent {
    std::weak_ptr<StructureFile> file;
    std::uint8_t force = 0;
};
struct CloseStructureEvent : StructureEvent {};
struct RemoveStructureEvent : StructureEvent {};
struct DuplicateStructureEvent : StructureEvent {};

// Help menu and links.
struct OpenUrlEvent {
    std::string url;
};
struct OpenManualEvent {};
