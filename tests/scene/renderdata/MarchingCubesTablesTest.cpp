#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "scene/renderdata/MarchingCubesTables.h"

namespace {

const MarchingCubesBlock& block() { return marchingCubesBlock(); }

std::vector<int> triangleEdges(std::uint32_t m) {
    std::vector<int> edges;
    for (const std::int8_t e : block().triangleTable[m]) {
        if (e < 0) break;
        edges.push_back(e);
    }
    return edges;
}

bool cornerInside(std::uint32_t m, int corner) { return ((m >> corner) & 1u) != 0; }

// The corner offsets a cube face shares: axis and value.
bool onFace(int corner, int axis, int value) { return block().cornerOffsets[corner][axis] == value; }

// Both edges lie in one face of the cube.
bool shareFace(int a, int b) {
    const auto& ea = block().edgeCorners[a];
    const auto& eb = block().edgeCorners[b];
    for (int axis = 0; axis < 3; ++axis) {
        for (int value = 0; value < 2; ++value) {
            if (onFace(ea[0], axis, value) && onFace(ea[1], axis, value) && onFace(eb[0], axis, value) &&
                onFace(eb[1], axis, value)) {
                return true;
            }
        }
    }
    return false;
}

TEST(MarchingCubesTables, EdgesJoinNeighbouringCornersInTheirOrder) {
    for (int e = 0; e < 12; ++e) {
        const auto& pair = block().edgeCorners[e];
        int differing = 0;
        int axis = -1;
        for (int k = 0; k < 3; ++k) {
            if (block().cornerOffsets[pair[0]][k] != block().cornerOffsets[pair[1]][k]) {
                ++differing;
                axis = k;
            }
        }
        EXPECT_EQ(differing, 1) << e;
        // 0-3 round the bottom face, 4-7 round the top, 8-11 upward.
        if (e < 8) {
            EXPECT_NE(axis, 2) << e;
            EXPECT_EQ(block().cornerOffsets[pair[0]][2], e < 4 ? 0 : 1) << e;
            EXPECT_EQ(pair[0], e) << e;
        } else {
            EXPECT_EQ(axis, 2) << e;
            EXPECT_EQ(pair[0], e - 8) << e;
        }
    }
}

TEST(MarchingCubesTables, EdgeTableMarksTheEdgesWhoseCornersDiffer) {
    EXPECT_EQ(block().edgeTable[0], 0);
    EXPECT_EQ(block().edgeTable[1], 0x109);
    EXPECT_EQ(block().edgeTable[255], 0);
    for (std::uint32_t m = 0; m < 256; ++m) {
        for (int e = 0; e < 12; ++e) {
            const auto& pair = block().edgeCorners[e];
            EXPECT_EQ(((block().edgeTable[m] >> e) & 1) != 0, cornerInside(m, pair[0]) != cornerInside(m, pair[1]))
                << m << " " << e;
        }
        // A case and its complement cut the same edges.
        EXPECT_EQ(block().edgeTable[m], block().edgeTable[255 - m]) << m;
    }
}

TEST(MarchingCubesTables, EveryCaseUsesExactlyItsCutEdges) {
    for (std::uint32_t m = 0; m < 256; ++m) {
        const std::vector<int> edges = triangleEdges(m);
        EXPECT_EQ(edges.size() % 3, 0u) << m;
        EXPECT_EQ(edges.size(), 3u * block().triangleCounts[m]) << m;
        std::uint16_t used = 0;
        for (const int e : edges) used = static_cast<std::uint16_t>(used | (1u << e));
        EXPECT_EQ(used, block().edgeTable[m]) << m;
        for (std::size_t i = edges.size(); i < 16; ++i) EXPECT_EQ(block().triangleTable[m][i], -1) << m;
        for (std::size_t t = 0; t < edges.size(); t += 3) {
            EXPECT_TRUE(edges[t] != edges[t + 1] && edges[t + 1] != edges[t + 2] && edges[t] != edges[t + 2]) << m;
        }
    }
}

struct CaseRow {
    std::string name;
    std::uint32_t m;
    std::vector<int> edges;
    std::uint8_t triangles;
};

class MarchingCubesCases : public testing::TestWithParam<CaseRow> {};

TEST_P(MarchingCubesCases, MatchThePublishedRows) {
    EXPECT_EQ(triangleEdges(GetParam().m), GetParam().edges);
    EXPECT_EQ(block().triangleCounts[GetParam().m], GetParam().triangles);
}

INSTANTIATE_TEST_SUITE_P(MarchingCubesTables, MarchingCubesCases,
                         testing::Values(CaseRow{"Empty", 0, {}, 0}, CaseRow{"Corner0", 1, {0, 8, 3}, 1},
                                         CaseRow{"Corners01", 3, {1, 8, 3, 9, 8, 1}, 2},
                                         CaseRow{"Corners012", 7, {2, 8, 3, 2, 10, 8, 10, 9, 8}, 3},
                                         CaseRow{"BottomFace", 15, {9, 8, 10, 10, 8, 11}, 2},
                                         CaseRow{"AllButCorner0", 254, {0, 3, 8}, 1}, CaseRow{"Full", 255, {}, 0}),
                         [](const auto& row) { return row.param.name; });

// Inside the cube each case's triangles form a surface without holes and with one
// orientation: a segment between two edges of one face is the surface's rim on that face
// and is used once; any other segment is shared by two triangles running it both ways.
// On each face the rim pairs up the cut edges of that face.
TEST(MarchingCubesTables, EveryCaseIsAConsistentlyWoundPatchWithItsRimOnTheFaces) {
    for (std::uint32_t m = 0; m < 256; ++m) {
        const std::vector<int> edges = triangleEdges(m);
        std::map<std::pair<int, int>, int> directed;
        for (std::size_t t = 0; t < edges.size(); t += 3) {
            for (int k = 0; k < 3; ++k) ++directed[{edges[t + k], edges[t + (k + 1) % 3]}];
        }
        std::map<int, int> rimEnds;
        for (const auto& [segment, uses] : directed) {
            EXPECT_EQ(uses, 1) << m << ": " << segment.first << "-" << segment.second;
            const bool reversed = directed.count({segment.second, segment.first}) != 0;
            if (shareFace(segment.first, segment.second)) {
                EXPECT_FALSE(reversed) << m << ": rim " << segment.first << "-" << segment.second;
                ++rimEnds[segment.first];
                ++rimEnds[segment.second];
            } else {
                EXPECT_TRUE(reversed) << m << ": open " << segment.first << "-" << segment.second;
            }
        }
        // Each cut edge lies on two faces and meets the rim once on each.
        for (int e = 0; e < 12; ++e) {
            const bool cut = ((block().edgeTable[m] >> e) & 1) != 0;
            EXPECT_EQ(rimEnds[e], cut ? 2 : 0) << m << " edge " << e;
        }
    }
}

TEST(MarchingCubesTables, BlockBytesFollowTheShaderLayout) {
    std::array<std::uint8_t, sizeof(MarchingCubesBlock)> bytes{};
    std::memcpy(bytes.data(), &block(), bytes.size());
    EXPECT_EQ(bytes.size(), 4912u);
    EXPECT_EQ(bytes[3 * 2 + 0], 1);  // corner 2 is (1, 1, 0)
    EXPECT_EQ(bytes[24 + 2], 0x09);  // edge table case 1, little-endian 0x109
    EXPECT_EQ(bytes[24 + 3], 0x01);
    EXPECT_EQ(bytes[536 + 7], 3);
    EXPECT_EQ(bytes[792 + 2 * 11 + 1], 7);  // edge 11 ends at corner 7
    EXPECT_EQ(bytes[816 + 16 * 1 + 1], 8);
    EXPECT_EQ(bytes[816 + 16 * 1 + 3], 0xFF);
}

}  // namespace
