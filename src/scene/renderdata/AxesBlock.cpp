/*
 * Turns the style, colours and rotations of a reference-axes triad into one arrow mesh and a GPU
 * block that draws this mesh three times. The mesh and the block derive head length and shaft
 * radius separately, by the same formulas, so a change to one must be repeated in the other.
 */
#include "scene/renderdata/AxesBlock.h"

#include <cmath>

namespace {

constexpr float kHalfSqrt2 = 0.70710677f;

}  // namespace

float axesArrowLength(const Scene::AxesStyleComponent& style) {
    return style.length + 2.0f * style.width * style.arrowSize;
}

void buildAxesArrow(const Scene::AxesStyleComponent& style, PositionNormalMesh& out) {
    ArrowParams params;
    params.segments = 20;
    params.stacks = 1;
    params.length = axesArrowLength(style);
    params.shaftRadius = kHalfSqrt2 * style.width;
    params.headLength = 2.0f * style.width * style.arrowSize;
    params.headRadius = kHalfSqrt2 * style.width * style.arrowSize;
    generateArrow(out, params);
}

AxesBlock makeAxesBlock(const AxesBlockSource& source, std::uint32_t indexCount) {
    AxesBlock block;
    for (std::uint32_t k = 0; k < 3; ++k) {
        // axisShown[k] becomes the instance count of its draw, so a 0 there hides one axis while
        // the others still draw.
        const std::uint32_t shown = source.visible ? source.type.axisShown[k] : 0u;
        block.commands[k] = {indexCount, shown, 0, 0, k};
        block.colours[k] = source.colours.colors[k];
        block.rotations[k] = source.rotations.rotations[k];
    }
    block.entity = source.entity;
    block.flags = (source.visible ? kAxesVisible : 0u) | (source.selected ? kAxesSelected : 0u) |
                  (source.lighting ? kAxesLighting : 0u);
    const Scene::AxesStyleComponent& s = source.style;
    block.headLength = 2.0f * s.arrowSize * s.width;
    block.scaledArrowSize = kHalfSqrt2 * s.arrowSize;
    block.length = s.length;
    block.shaftRadius = kHalfSqrt2 * s.width;
    block.unionStyle = source.unionStyle;
    return block;
}

bool axesOpaque(const Scene::AxesColorComponent& colours) {
    // Floats next to 1 are already about 6e-8 away from it, so the tolerance admits no alpha
    // slightly below 1.
    for (const Scene::Color& c : colours.colors)
        if (std::fabs(c[3] - 1.0f) >= 1e-8f) return false;
    return true;
}
