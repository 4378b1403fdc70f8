#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class EnclosureMemo;
class RendererOptions;
class Structure;

// What one list's gathers keep from one to the next: the bond list's enclosure answers
// (EnclosureMemo), read only when `stands`, that is when nothing but entities' visibility,
// selection and lighting changed since the gather before, or entities only left or came back
// with their values (leavesEnclosures); any other gather forgets them.
struct GatherMemo {
    EnclosureMemo* enclosure = nullptr;
    bool stands = false;
};

// The entity ids that render list `listId` draws, in the order of the structure's cached
// visible list: the opaque list (slot 0) keeps what is drawn without blending, the
// transparent list (slot 1) the rest, and a few lists apply further rules (hidden
// hydrogen atoms and their bonds, atom style 2 for the ellipse lines, no style-6 atoms,
// no heads for vector styles 0 and 5, and outside wireframe no bond that lies wholly
// inside its two opaque atom spheres). Without the transparency option every entity is
// opaque. Empty for an expired structure and for ids that are not slot 0 or 1 of a kind.
//
// Locks: the caller holds none. The list is copied under the update mutex, released,
// then filtered under one shared hold of registryMutex.
std::vector<std::uint32_t> gatherRenderList(std::uint16_t listId, std::weak_ptr<Structure> structure,
                                            const RendererOptions& options, GatherMemo memo = {});

// The same list after a change of nothing but the visibility and flags of the `named`
// entities, from `previousIds`, what it gathered before that change: an entity that is
// neither named nor a bond with a named atom stays in or out of the list as before (no
// rule reads another entity's visibility or flags but a bond's enclosure by its atoms), so
// the rules run again only for the others. Gives what gatherRenderList gives then.
std::vector<std::uint32_t> gatherRenderListAfter(std::uint16_t listId, std::weak_ptr<Structure> structure,
                                                 const RendererOptions& options,
                                                 std::span<const std::uint32_t> previousIds,
                                                 std::span<const std::uint32_t> named, GatherMemo memo = {});
