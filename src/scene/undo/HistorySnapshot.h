#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "scene/components/SurfaceComponents.h"

// What one undo entry holds. Values above Removal have no writer and give empty payloads.
enum class SnapshotKind : std::uint16_t {
    WholeScene = 0,
    SceneSettings = 1,
    UnitCell = 2,
    Cameras = 3,
    Selection = 4,
    Visibility = 5,
    Bonds = 6,
    Lighting = 7,    // which entities are drawn with lighting
    AtomStyles = 8,  // what an atom style sets: colours, styles, radii, lighting, atom matrices
    Removal = 9,     // entities removed at once, with what brings them back (EntityRemoval.h);
                     // its payload is the record the removal staged, no writer's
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
    // Where the payload holds each part of a whole-scene payload (the pool records in that
    // payload's order, then the scene settings and the unit cell), kSnapshotNoPart for a part
    // it lacks; empty when not known. An undo reads one part back through them. Kept beside
    // the payload, never in it.
    std::vector<std::uint64_t> parts;
    // The surface grids the payload names by their place in this list. They are shares of
    // the document's grids (and of other entries' ones), not copies.
    std::vector<std::shared_ptr<const Scene::GridValues>> grids;
};

inline constexpr std::uint64_t kSnapshotNoPart = ~std::uint64_t{0};
