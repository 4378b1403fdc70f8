#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// What changed in a structure since its views last read it, for the views to redo only
// what reads it: which kinds of entity, which of their aspects and, while few enough,
// which entities. Edits that do not say what they touched count as every kind and aspect,
// so a view of them redoes everything, as it would without this description.
//
// A description is a plain value; the structure's copy lives in EntityListCache::change,
// guarded by its updateMutex, and the views clear it when they have taken it.
namespace ChangedKind {
enum : std::uint16_t {
    Atoms = 1u << 0,
    Bonds = 1u << 1,
    Boxes = 1u << 2,
    Lines = 1u << 3,
    Polyhedra = 1u << 4,
    Surfaces = 1u << 5,
    Vectors = 1u << 6,
    Labels = 1u << 7,
    Axes = 1u << 8,
    Lights = 1u << 9,
    // Scene-wide values (settings, unit cell, cameras) and anything not named above.
    Other = 1u << 10,
    All = (1u << 11) - 1,
};
} // namespace ChangedKind

namespace ChangedAspect {
enum : std::uint8_t {
    Selection = 1u << 0,
    Visibility = 1u << 1,
    // The lighting flag of an entity.
    Lighting = 1u << 2,
    // Colours, styles, radii, widths: what an entity is drawn with.
    Appearance = 1u << 3,
    // Positions, shapes, links between entities.
    Geometry = 1u << 4,
    // Entities made or destroyed.
    Membership = 1u << 5,
    All = (1u << 6) - 1,
};
} // namespace ChangedAspect

struct SceneChange {
    // Beyond this many named entities a description keeps only its kinds and aspects.
    static constexpr std::size_t kFewEntities = 4096;

    std::uint16_t kinds = 0;
    std::uint8_t aspects = 0;
    // True while every change recorded so far named its entities (and they were few);
    // `entities` then lists them, each once at most per recording, in recording order.
    bool entitiesNamed = true;
    std::vector<std::uint32_t> entities;
    // True when every entity the change made or destroyed (Membership) only left, or only
    // came back with the values it left with, as a removal and its Undo do (see
    // leftOrCameBack): no other entity's values changed and none is new. A plain add of
    // Membership clears it.
    bool onlyLeftOrCameBack = false;

    static SceneChange everything() {
        SceneChange c;
        c.add(ChangedKind::All, ChangedAspect::All);
        return c;
    }

    bool empty() const { return kinds == 0 || aspects == 0; }
    bool reaches(std::uint16_t kindMask, std::uint8_t aspectMask) const {
        return (kinds & kindMask) != 0 && (aspects & aspectMask) != 0;
    }
    // The named entities, or nothing when the change reaches entities it did not name.
    std::span<const std::uint32_t> namedEntities() const {
        return entitiesNamed ? std::span<const std::uint32_t>(entities) : std::span<const std::uint32_t>();
    }

    // Any entity of the kinds may have changed in the aspects.
    void add(std::uint16_t kindMask, std::uint8_t aspectMask);
    // Only the given entities (all of the kinds) changed in the aspects.
    void add(std::uint16_t kindMask, std::uint8_t aspectMask, std::span<const std::uint32_t> ids);
    // Membership of the given entities, which only left or came back with their values.
    void addLeftOrCameBack(std::uint16_t kindMask, std::span<const std::uint32_t> ids);
    void merge(const SceneChange& other);
    void clear() { *this = SceneChange{}; }
};
