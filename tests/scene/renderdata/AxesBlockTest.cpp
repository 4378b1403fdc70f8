/*
 * Checks the arrow mesh of the axes triad and the block of data filled for drawing it. One test
 * measures the mesh built from the default style, one pins byte offsets and the per-axis draw
 * commands of makeAxesBlock, and one covers the opacity test on the three colours.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstddef>

#include "scene/renderdata/AxesBlock.h"

namespace {

TEST(AxesBlock, DefaultStyleArrow) {
    const Scene::AxesStyleComponent style;
    PositionNormalMesh arrow;
    buildAxesArrow(style, arrow);
    EXPECT_EQ(arrow.vertices.size(), 160u);
    EXPECT_EQ(arrow.indices.size(), 456u);
    float top = 0.0f;
    float widest = 0.0f;
    // The arrow stands on the z axis, so the largest z is its length and the largest distance from
    // z its radius.
    for (const PositionNormalVertex& v : arrow.vertices) {
        top = std::max(top, v.position[2]);
        widest = std::max(widest, std::hypot(v.position[0], v.position[1]));
    }
    EXPECT_NEAR(top, 3.22f, 1e-5f);
    EXPECT_NEAR(widest, 0.25455844f, 1e-5f);
    // The mesh and the length function must agree on the tip: 50 · 3.22 = 161.
    EXPECT_FLOAT_EQ(50.0f * axesArrowLength(style), 161.0f);
}

TEST(AxesBlock, LayoutAndCommands) {
    // The offsets are literals on purpose: a member added, resized or moved ahead of one of these
    // shifts it and fails here.
    EXPECT_EQ(offsetof(AxesBlock, colours), 60u);
    EXPECT_EQ(offsetof(AxesBlock, rotations), 108u);
    EXPECT_EQ(offsetof(AxesBlock, entity), 216u);
    EXPECT_EQ(offsetof(AxesBlock, unionStyle), 240u);

    struct Case {
        const char* name;
        bool visible;
        std::array<std::uint8_t, 3> shown;
        std::array<std::uint32_t, 3> instances;
        std::uint32_t flags;
    };
    const Case cases[] = {
        {"all shown", true, {1, 1, 1}, {1, 1, 1}, kAxesVisible | kAxesLighting},
        {"second axis off", true, {1, 0, 1}, {1, 0, 1}, kAxesVisible | kAxesLighting},
        {"hidden triad draws nothing", false, {1, 1, 1}, {0, 0, 0}, kAxesLighting},
    };
    for (const Case& c : cases) {
        AxesBlockSource source;
        source.entity = 9;
        source.visible = c.visible;
        source.lighting = true;
        source.type.axisShown = c.shown;
        source.unionStyle = 2;
        const AxesBlock block = makeAxesBlock(source, 456);
        for (std::uint32_t k = 0; k < 3; ++k) {
            // The five words are the index count handed in, the instance count, two zeros and the
            // axis number. An axis that is off keeps its command with zero instances, so command k
            // belongs to axis k in every case.
            const std::array<std::uint32_t, 5> expected{456, c.instances[k], 0, 0, k};
            EXPECT_EQ(block.commands[k], expected) << c.name << " axis " << k;
        }
        EXPECT_EQ(block.flags, c.flags) << c.name;
        EXPECT_EQ(block.entity, 9u) << c.name;
        EXPECT_EQ(block.unionStyle, 2) << c.name;
        EXPECT_FLOAT_EQ(block.headLength, 0.72f) << c.name;
        EXPECT_FLOAT_EQ(block.shaftRadius, 0.084852814f) << c.name;
        EXPECT_EQ(block.rotations[0], source.rotations.rotations[0]) << c.name;
    }
}

TEST(AxesBlock, OpaqueOnlyWithThreeOpaqueColours) {
    Scene::AxesColorComponent colours;
    EXPECT_TRUE(axesOpaque(colours));
    // Index 3 is alpha; one translucent colour out of three is enough to make the triad not
    // opaque.
    colours.colors[1][3] = 0.5f;
    EXPECT_FALSE(axesOpaque(colours));
}

}  // namespace
