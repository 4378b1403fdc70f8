#include "scene/renderdata/RenderListSelection.h"

#include <array>
#include <initializer_list>

#include "scene/renderdata/RenderListKind.h"

namespace {

// One row of what a list or cache reads: these aspects of these kinds.
struct Reads {
    std::uint16_t kinds;
    std::uint8_t aspects;
};

constexpr std::uint8_t kAll = ChangedAspect::All;
// What an atom is drawn with and where, not its own flags.
constexpr std::uint8_t kAtomLook = ChangedAspect::Appearance | ChangedAspect::Geometry | ChangedAspect::Membership |
                                   ChangedAspect::Visibility;
constexpr std::uint8_t kAtomPlace = ChangedAspect::Geometry | ChangedAspect::Membership;

bool reads(std::initializer_list<Reads> rows, const SceneChange& change) {
    for (const Reads& row : rows)
        if (change.reaches(row.kinds, row.aspects)) return true;
    return false;
}

bool listReads(RenderListKind kind, const SceneChange& change) {
    using K = RenderListKind;
    constexpr std::uint16_t other = ChangedKind::Other;
    switch (kind) {
        case K::Atoms:
        case K::DisplacementEllipses: return reads({{ChangedKind::Atoms | other, kAll}}, change);
        case K::Bonds: return reads({{ChangedKind::Bonds | other, kAll}, {ChangedKind::Atoms, kAtomLook}}, change);
        case K::BoxEdges:
        case K::BoxCorners: return reads({{ChangedKind::Boxes | other, kAll}}, change);
        case K::Lines: return reads({{ChangedKind::Lines | other, kAll}, {ChangedKind::Atoms, kAtomPlace}}, change);
        case K::PolyhedronEdges:
        case K::PolyhedronVertices:
            return reads({{ChangedKind::Polyhedra | other, kAll}, {ChangedKind::Atoms, kAtomPlace}}, change);
        case K::SurfaceGridEdges:
        case K::SurfaceGridCorners: return reads({{ChangedKind::Surfaces | other, kAll}}, change);
        case K::VectorShafts:
        case K::VectorHeads:
            return reads({{ChangedKind::Vectors | other, kAll}, {ChangedKind::Atoms, kAtomPlace}}, change);
    }
    return true;
}

} // namespace

std::vector<std::uint16_t> renderListsReached(const SceneChange& change) {
    std::vector<std::uint16_t> ids;
    if (change.empty()) return ids;
    for (std::uint16_t k = 0; k < kRenderListKindCount; ++k) {
        const auto kind = static_cast<RenderListKind>(k);
        if (!listReads(kind, change)) continue;
        ids.push_back(renderListId(kind, 0));
        ids.push_back(renderListId(kind, 1));
    }
    return ids;
}

std::uint8_t viewCachesReached(const SceneChange& change) {
    if (change.empty()) return 0;
    constexpr std::uint16_t other = ChangedKind::Other;
    constexpr std::uint8_t notLighting = kAll & ~ChangedAspect::Lighting;
    std::uint8_t caches = 0;
    if (reads({{ChangedKind::Lights | other, kAll}}, change)) caches |= ViewCache::Lights;
    if (reads({{ChangedKind::Polyhedra | other, kAll}, {ChangedKind::Atoms, kAtomLook}}, change))
        caches |= ViewCache::Polyhedra;
    if (reads({{ChangedKind::Surfaces | other, kAll}, {ChangedKind::Atoms, kAtomLook}}, change))
        caches |= ViewCache::Surfaces;
    if (reads({{ChangedKind::Labels | other, kAll}, {ChangedKind::Atoms | ChangedKind::Bonds, notLighting}}, change))
        caches |= ViewCache::Labels;
    return caches;
}
