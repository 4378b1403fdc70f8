#pragma once

#include "commands/StructureEvent.h"

#include <QString>
#include <QStringList>

#include <atomic>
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

// Takes a chosen file's whole contents in on a worker thread and returns what then runs
// on the GUI thread to apply them (nothing to apply: an empty function). A set `stop`
// means the window is closing: the reader may give up, and what it returns is dropped.
// It must not touch what the GUI thread owns; the returned call checks that its target
// still lives.
using ContentsReader =
    std::function<std::function<void()>(const std::vector<std::uint8_t>&, const std::atomic<bool>& stop)>;

// Asks for a file to read; onPath gets the chosen path before the file is read,
// onContents its whole contents on the GUI thread. With readContents set the read and
// the reader run on a file task under the "Importing…" busy popup instead, and the
// outcome is told once the reader's result was applied. An empty title means
// "Load File...".
struct ShowLoadFileDialogEvent {
    QString title;
    QStringList nameFilters;
    std::function<void(const std::vector<std::uint8_t>&)> onContents;
    ContentsReader readContents;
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
