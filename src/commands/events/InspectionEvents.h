#pragma once

#include "commands/StructureEvent.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One entity of a structure for the Inspector and the analysis windows. kind goes to
// the Inspector with the entity; every raiser passes 0.
struct InspectEntityEvent : StructureEvent {
    std::uint32_t entity = 0xFFFFFFFFu; // the null entity
    std::uint32_t kind = 0;
};
struct InspectEntityInInspectorEvent : InspectEntityEvent {};
struct InspectEntityInBvsWindowEvent : InspectEntityEvent {};
struct InspectEntityInCShMWindowEvent : InspectEntityEvent {};
struct InspectEntityInVsaWindowEvent : InspectEntityEvent {};

// Asks for a file to read; onPath gets the chosen path before the file is read,
// onContents its whole contents. An empty title means "Load File...".
struct ShowLoadFileDialogEvent {
    QString title;
    QStringList nameFilters;
    std::function<void(const std::vector<std::uint8_t>&)> onContents;
    std::function<void(const std::string&)> onPath;
    std::uint8_t notify = 0;
};

// Asks for a file and writes bytes into it. An empty title means "Save File...".
struct ShowSaveFileDialogEvent {
    std::string title;
    std::vector<std::uint8_t> bytes;
    QStringList nameFilters;
    std::uint8_t notify = 0;
};
