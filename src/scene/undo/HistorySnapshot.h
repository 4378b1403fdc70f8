#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "scene/components/SurfaceComponents.h"

// What one undo entry holds. Values above Bonds have no writer and give empty payloads.
enum class SnapshotKind : std::uint16_t {
    WholeScene = 0,
    SceneSettings = 1,
    UnitCell = 2,
    Cameras = 3,
    Selection = 4,
    Visibility = 5,
    Bonds = 6,
};

inline constexpr std::uint16_t kSnapshotKindNone = 0xFFFF;

// One serialised state of (a part of) the document. The payload only has to agree
// between the writers and readers of one build: it never leaves the process.
struct HistorySnapshot {
    std::int32_t sequence = 0;
    std::uint16_t kind = kSnapshotKindNone;
    std::uint8_t modified = 1;  // the structure's modified flag when it was taken
    double timestamp = 0.0;     // seconds since program start, 0 for direct pushes
    std::vector<std::uint8_t> payload;
    // The surface grids the payload names by their place in this list. They are shares of
    // the document's grids (and of other entries' ones), not copies.
    std::vector<std::shared_ptr<const Scene::GridValues>> grids;
};
