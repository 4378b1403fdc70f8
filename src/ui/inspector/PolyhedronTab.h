#pragma once

#include "ui/inspector/EntityTab.h"

#include <cstdint>
#include <string_view>
#include <vector>

struct InspectorContext;

// The page of one polyhedron: the counts of its hull, its face colour and shading, its
// own edge colour and width or the structure's defaults, and its style copied, pasted or
// applied to other polyhedra.
class PolyhedronEntityTab final : public EntityTab {
public:
    explicit PolyhedronEntityTab(const InspectorContext* context = nullptr);
    const InspectorContext* context;
};

enum class HullCount : std::uint8_t { Vertices, Faces, Edges };
// 0 without a built hull. The hull keeps its edges as pairs of vertex indices, each
// pair one edge.
std::uint64_t polyhedronHullCount(Structure& s, std::uint32_t polyhedron, HullCount what);

enum class PolyhedronApplyTarget : std::uint8_t { All, SameType, Selected };
std::vector<std::uint32_t> polyhedronStyleTargets(PolyhedronApplyTarget target, Structure& s, std::uint32_t polyhedron);
// Also asks each target's render data to rebuild.
bool applyPolyhedronStyleTo(Structure& s, std::uint32_t polyhedron, const std::vector<std::uint32_t>& targets);
bool pastePolyhedronStyleText(Structure& s, std::uint32_t polyhedron, std::string_view text);
