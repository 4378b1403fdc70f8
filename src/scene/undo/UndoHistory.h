#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <vector>

class Structure;

// One serialised state of (a part of) the document.
struct HistorySnapshot {
    std::int32_t sequence = 0;
    std::uint16_t kind = 0xFFFF;  // none
    std::uint8_t modified = 1;
    double timestamp = 0.0;
    std::vector<std::uint8_t> payload;
};

// The bounded history of document snapshots, embedded in every structure. A new
// structure starts with an empty history and two empty records.
class UndoHistory {
public:
    explicit UndoHistory(Structure* owner) : owner(owner) {}
    UndoHistory(const UndoHistory&) = delete;
    UndoHistory& operator=(const UndoHistory&) = delete;

    Structure* owner;
    std::mutex historyMutex;
    std::mutex suspendMutex;
    std::list<HistorySnapshot> entries;
    HistorySnapshot baseSnapshot;
    HistorySnapshot cameraSnapshot;
    std::uint32_t position = 0;
    std::uint32_t maxEntries = 100;
    std::uint32_t suspendCount = 0;
    std::int32_t pushCount = 0;
};
