/*
 * Tests MeshStore, which keeps primitive meshes in sets by vertex format and finds them by mesh
 * id, and buildPrimitiveMeshes, which fills it for a quality and a precision. Each set holds one
 * run of vertex bytes and one of 16-bit indices, and find returns a mesh's range within them. The
 * tests check the order and placement of meshes, the way a mask narrows a search, and the packed
 * formats, by decoding bytes and comparing them with freshly generated geometry. Sets are named by
 * bit flags in calls to add and find, but by an index from meshSetIndex when reading their data.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "scene/renderdata/InstanceRecord.h"
#include "scene/renderdata/MeshGenerators.h"
#include "scene/renderdata/MeshStore.h"
#include "scene/renderdata/PrimitiveMeshes.h"

namespace {

// Flags select a set in find, while vertexBytes and indices take this index.
constexpr std::uint32_t kSphereSet = meshSetIndex(MeshSetPackedDirection);

// Each firstIndex is the sum of the index counts before it: 1536 for mesh 7, 1536 + 384 = 1920
// after mesh 6, and 1920 + 96 = 2016 after mesh 5.
struct RangeCase {
    std::string name;
    std::uint32_t meshId;
    std::uint32_t firstIndex;
    std::uint32_t indexCount;
};

class QualityTwoSpheres : public testing::TestWithParam<RangeCase> {};

// Added finest first, so the finest level starts the set.
TEST_P(QualityTwoSpheres, FollowEachOtherFinestFirst) {
    MeshStore store;
    buildPrimitiveMeshes(store, 2, false);
    const RangeCase& c = GetParam();
    const MeshRange range = store.find(0, c.meshId);
    EXPECT_EQ(range.setFlag, MeshSetPackedDirection);
    EXPECT_EQ(range.firstIndex, c.firstIndex);
    EXPECT_EQ(range.indexCount, c.indexCount);
    // The offset is zero even for later meshes, because their indices already count from the start
    // of the whole set.
    EXPECT_EQ(range.vertexOffset, 0);
}

INSTANTIATE_TEST_SUITE_P(MeshStore, QualityTwoSpheres,
                         testing::Values(RangeCase{"Lod3Mesh7", 7, 0, 1536}, RangeCase{"Lod2Mesh6", 6, 1536, 384},
                                         RangeCase{"Lod1Mesh5", 5, 1920, 96}, RangeCase{"Lod0Mesh4", 4, 2016, 24}),
                         [](const auto& row) { return row.param.name; });

TEST(MeshStore, QualityTwoSpheresHoldTheirVerticesAsPackedDirections) {
    MeshStore store;
    buildPrimitiveMeshes(store, 2, false);
    // 258 + 66 + 18 + 6 vertices of four bytes.
    EXPECT_EQ(store.vertexBytes(kSphereSet).size(), 348u * 4u);
    EXPECT_EQ(store.indices(kSphereSet).size(), 2040u);
    // Mesh 6 addresses only its own vertices, which follow mesh 7's 258.
    const auto indices = store.indices(kSphereSet);
    // These 384 entries are mesh 6's range. An index below 258 would reach into the finer sphere,
    // and one of 324 or more into the next coarser one.
    for (std::uint32_t i = 1536; i < 1920; ++i) {
        EXPECT_GE(indices[i], 258u);
        EXPECT_LT(indices[i], 258u + 66u);
    }
}

TEST(MeshStore, CylinderSegmentCountsPutTheFinestLevelInByteZero) {
    MeshStore store;
    buildPrimitiveMeshes(store, 2, false);
    // Quality 2 has cylinders of 18, 12, 9 and 6 segments, one byte each, so shifting right by 8 *
    // k and masking with 0xFF gives the count k levels below the finest.
    EXPECT_EQ(store.cylinderSegmentCounts, 6u * (1u << 24) + 9u * (1u << 16) + 12u * (1u << 8) + 18u);
    buildPrimitiveMeshes(store, 4, true);
    EXPECT_EQ(store.cylinderSegmentCounts, 10u * (1u << 24) + 16u * (1u << 16) + 26u * (1u << 8) + 40u);
    // Clearing the store leaves the segment counts alone, so they still describe the last build.
    store.clear();
    EXPECT_EQ(store.cylinderSegmentCounts, 10u * (1u << 24) + 16u * (1u << 16) + 26u * (1u << 8) + 40u);
}

// A mask of 0 searches the sets without restriction. A mask naming several sets uses the lowest
// one only, and a mask with none of the set bits, such as 64, falls back to set 1. Mesh 12 is
// therefore found under mask 64 when shells are stored in full precision, but not when halves move
// them to set 4.
struct FindCase {
    std::string name;
    bool float16;
    std::uint32_t mask;
    std::uint32_t meshId;
    std::uint32_t setFlag;  // 0: not found
};

class MeshStoreFind : public testing::TestWithParam<FindCase> {};

TEST_P(MeshStoreFind, SearchesTheSetsTheMaskNames) {
    const FindCase& c = GetParam();
    MeshStore store;
    buildPrimitiveMeshes(store, 2, c.float16);
    const MeshRange range = store.find(c.mask, c.meshId);
    EXPECT_EQ(range.setFlag, c.setFlag);
    // A miss returns a zeroed range, so a caller can test either the flag or the count.
    if (c.setFlag == 0) {
        EXPECT_EQ(range.firstIndex, 0u);
        EXPECT_EQ(range.indexCount, 0u);
    } else {
        EXPECT_GT(range.indexCount, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(MeshStore, MeshStoreFind,
                         testing::Values(FindCase{"ArrowWithoutHalvesInSet2", false, 0, 24, 2},
                                         FindCase{"ArrowWithHalvesInSet8", true, 0, 24, 8},
                                         FindCase{"UnusedIdIsZeroed", false, 0, 3, 0},
                                         FindCase{"ShellWithoutHalvesInSet1", false, 0, 12, 1},
                                         FindCase{"ShellWithHalvesInSet4", true, 0, 15, 4},
                                         FindCase{"EllipseRingsWithoutHalvesInSet1", false, 0, 28, 1},
                                         FindCase{"EllipseRingsWithHalvesInSet4", true, 0, 31, 4},
                                         FindCase{"MaskSearchesItsLowestSetOnly", false, 16 | 32, 4, 16},
                                         FindCase{"MaskMissesOtherSets", false, 32, 4, 0},
                                         FindCase{"MaskWithoutSetBitsSearchesSet1", true, 64, 12, 0},
                                         FindCase{"MaskWithoutSetBitsFindsSet1", false, 64, 12, 1}),
                         [](const auto& row) { return row.param.name; });

TEST(MeshStore, AddingAnIdTwiceToOneSetFailsAndChangesNothing) {
    MeshStore store;
    // At 12 bytes per position these are two vertices, which is the amount by which the next
    // mesh's indices in this set are moved.
    const std::uint8_t bytes[24] = {};
    const std::uint16_t indices[] = {0, 1, 1};
    ASSERT_TRUE(store.add(MeshSetPositionF32, bytes, indices, 7));
    const std::uint8_t more[36] = {};
    const std::uint16_t moreIndices[] = {0, 1, 2};
    // The id is already taken in this set. Vertex and index sizes are checked afterwards because a
    // refused mesh must not leave partial data behind.
    EXPECT_FALSE(store.add(MeshSetPositionF32, more, moreIndices, 7));
    EXPECT_EQ(store.vertexBytes(0).size(), 24u);
    EXPECT_EQ(store.indices(0).size(), 3u);
    // The same id is accepted in a different set: ids need to be unique within a set only.
    EXPECT_TRUE(store.add(MeshSetPositionNormalF32, more, moreIndices, 7));
    // Set 1 comes first when no mask narrows the search.
    EXPECT_EQ(store.find(0, 7).setFlag, MeshSetPositionF32);
    EXPECT_EQ(store.find(MeshSetPositionNormalF32, 7).indexCount, 3u);

    // The second mesh's indices are moved past the first mesh's two vertices.
    ASSERT_TRUE(store.add(MeshSetPositionF32, more, moreIndices, 8));
    // Mesh 7 holds three indices, so mesh 8 starts at 3. Its indices 0, 1, 2 are stored as 2, 3,
    // 4.
    EXPECT_EQ(store.find(0, 8).firstIndex, 3u);
    EXPECT_EQ(std::vector<std::uint16_t>(store.indices(0).begin(), store.indices(0).end()),
              (std::vector<std::uint16_t>{0, 1, 1, 2, 3, 4}));
}

// The high half maps elevation from -90 to 90 degrees onto 0 to 65535, and the low half maps a
// full turn of azimuth the same way, both rounded down. The horizon gives 0.5 * 65535 = 32767.5,
// stored as 32767; +y is a quarter turn, 16383.75, stored as 16383.
struct PackCase {
    std::string name;
    Scene::Vec3f direction;
    std::uint32_t high;
    std::uint32_t low;
};

class DirectionPacking : public testing::TestWithParam<PackCase> {};

TEST_P(DirectionPacking, PutsElevationHighAndAzimuthLow) {
    const PackCase& c = GetParam();
    // At a pole the azimuth has no meaning, yet the rows expect 0. With negative zeros for x and
    // y, atan2 returns minus pi, so the last row makes sure that this does not leak into the low
    // half.
    const std::uint32_t packed = packDirection(c.direction);
    EXPECT_EQ(packed >> 16, c.high);
    EXPECT_EQ(packed & 0xFFFFu, c.low);
}

INSTANTIATE_TEST_SUITE_P(MeshStore, DirectionPacking,
                         testing::Values(PackCase{"NorthPole", {0, 0, 1}, 65535, 0}, PackCase{"SouthPole", {0, 0, -1}, 0, 0},
                                         PackCase{"PlusX", {1, 0, 0}, 32767, 0}, PackCase{"PlusY", {0, 1, 0}, 32767, 16383},
                                         PackCase{"MinusYWrapsToThreeQuarters", {0, -1, 0}, 32767, 49151},
                                         PackCase{"SignedZeroPole", {-0.0f, -0.0f, 1}, 65535, 0}),
                         [](const auto& row) { return row.param.name; });

TEST(MeshStore, PackedSphereVerticesDecodeToTheirDirections) {
    MeshStore store;
    buildPrimitiveMeshes(store, 4, false);
    const auto bytes = store.vertexBytes(kSphereSet);
    // Quality 4: levels 15, 12, 7 and 4.
    ASSERT_EQ(bytes.size(), 3288u * 4u);
    // The four levels have 15360, 3840, 384 and 96 indices, and 2562, 642, 66 and 18 vertices.
    EXPECT_EQ(store.indices(kSphereSet).size(), 19680u);
    PositionMesh finest;
    generateSphere(finest, {15, 1.0f});
    // The finest sphere starts the set, so its vertex i is found at byte 4 * i without asking for
    // its range.
    for (std::size_t i = 0; i < finest.vertices.size(); ++i) {
        std::uint32_t packed = 0;
        // Copied out because the store hands over plain bytes, which need not be aligned for a
        // 32-bit read.
        std::memcpy(&packed, bytes.data() + 4 * i, 4);
        // As the shader decodes it.
        const float a = static_cast<float>(packed & 0xFFFFu) / 65535.0f * 6.2831855f;
        // Reverses the elevation packing. The stored 32767 of the horizon comes back as about
        // -2.4e-5 radians, since half of 65535 is not a whole number; the tolerance below has room
        // for that.
        const float e = (static_cast<float>(packed >> 16) / 65535.0f - 0.5f) * 3.1415927f;
        const Scene::Vec3f& v = finest.vertices[i].position;
        // asin of a pole's z one ulp below 1 is 3.5e-4 short of a right angle.
        EXPECT_NEAR(std::cos(e) * std::cos(a), v[0], 5e-4f) << i;
        EXPECT_NEAR(std::cos(e) * std::sin(a), v[1], 5e-4f) << i;
        EXPECT_NEAR(std::sin(e), v[2], 5e-4f) << i;
    }
}

// Bit 128 marks the upper end, bit 64 a cap, and the low six bits hold the segment, counted from
// an angle of minus pi. With six segments of 60 degrees, angle 0 is therefore segment 3. Six bits
// limit a cylinder to 64 segments.
TEST(MeshStore, CylinderVertexBytesCarryEndCapAndSegment) {
    PositionNormalMesh mesh;
    generateCylinder(mesh, {6, 1, 1.0f, 1.0f, 1.0f, 1});
    // Upper ring at angle 0, then the top cap's vertex at the same place.
    EXPECT_EQ(packCylinderVertex(mesh.vertices[6].position, mesh.vertices[6].normal, 6), 128 + 3);
    EXPECT_EQ(packCylinderVertex(mesh.vertices[18].position, mesh.vertices[18].normal, 6), 128 + 64 + 3);
    EXPECT_EQ(packCylinderVertex(mesh.vertices[0].position, mesh.vertices[0].normal, 6), 3);
    EXPECT_EQ(packCylinderVertex(mesh.vertices[12].position, mesh.vertices[12].normal, 6), 64 + 3);
}

TEST(MeshStore, PackedCylindersRebuildEveryVertexFromItsByte) {
    MeshStore store;
    buildPrimitiveMeshes(store, 4, false);
    const std::uint32_t set = meshSetIndex(MeshSetPackedCylinder);
    const auto bytes = store.vertexBytes(set);
    std::size_t offset = 0;
    // Set data runs mesh 11 first, which is byte 0 of the segment counts.
    for (std::uint32_t k = 0; k < 4; ++k) {
        // Quality 4 yields 40, 26, 16 and 10 in this order. Reading the counts from the store ties
        // them to the vertex data: a wrong byte would generate a cylinder that no longer matches.
        const std::uint32_t n = (store.cylinderSegmentCounts >> (8 * k)) & 0xFFu;
        PositionNormalMesh mesh;
        generateCylinder(mesh, {static_cast<std::uint16_t>(n), 1, 1.0f, 1.0f, 1.0f, 1});
        ASSERT_LE(offset + mesh.vertices.size(), bytes.size());
        for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
            const std::uint8_t b = bytes[offset + i];
            // Turns the segment number back into an angle, so the byte and the segment count
            // together are enough to restore x and y at unit radius.
            const float angle = static_cast<float>(b & 63u) * 6.2831855f / static_cast<float>(n) - 3.1415927f;
            const PositionNormalVertex& v = mesh.vertices[i];
            EXPECT_NEAR(std::cos(angle), v.position[0], 1e-5f) << n << " " << i;
            EXPECT_NEAR(std::sin(angle), v.position[1], 1e-5f) << n << " " << i;
            EXPECT_EQ((b & 128u) != 0, v.position[2] > 0.0f);
            // Side normals lie flat, so a nonzero z marks a cap vertex.
            EXPECT_EQ((b & 64u) != 0, v.normal[2] != 0.0f);
        }
        // A vertex takes one byte, so the vertex count is also the step to the next cylinder. The
        // comparison after the loop shows that the set holds nothing beyond the four.
        offset += mesh.vertices.size();
    }
    EXPECT_EQ(offset, bytes.size());
}

TEST(MeshStore, EveryQualityKeepsTheSetInvariants) {
    for (std::uint32_t quality = 0; quality <= 5; ++quality) {
        for (const bool float16 : {false, true}) {
            MeshStore store;
            buildPrimitiveMeshes(store, quality, float16);
            for (std::uint32_t s = 0; s < kMeshSetCount; ++s) {
                // A set that a build leaves empty passes these checks too, with no vertices and no
                // indices.
                const std::size_t bytes = store.vertexBytes(s).size();
                EXPECT_EQ(bytes % kMeshSetStrides[s], 0u) << quality << " " << s;
                const std::size_t vertices = bytes / kMeshSetStrides[s];
                // The largest count whose last vertex, 65535, a 16-bit index can still name.
                EXPECT_LE(vertices, 65536u);
                for (const std::uint16_t i : store.indices(s)) ASSERT_LT(i, vertices) << quality << " " << s;
            }
            for (std::uint32_t id = 4; id <= 24; ++id) {
                const MeshRange range = store.find(0, id);
                // The range's flag is turned into an index below, so a miss has to end the test
                // here.
                ASSERT_NE(range.setFlag, 0u) << id;
                const std::size_t count = store.indices(meshSetIndex(range.setFlag)).size();
                EXPECT_LE(range.firstIndex + range.indexCount, count) << id;
                EXPECT_EQ(range.indexCount % 3, 0u) << id;
            }
            // Id 25 lies just past the run of ids checked above and must not resolve to a
            // neighbouring mesh.
            EXPECT_EQ(store.find(0, 25).setFlag, 0u);
        }
    }
}

// The ellipse programs draw an ellipsoid's three rings from one mesh per level: the side of the
// shell three times, each copy's triangles reaching only vertices whose |z| names its ring, at
// the shell's radius and half height, and no cap; in both precisions.
TEST(MeshStore, EllipseRingsAreThreeShellSidesToldApartByTheirHeight) {
    for (const bool float16 : {false, true}) {
        MeshStore store;
        buildPrimitiveMeshes(store, 1, float16);
        const std::uint32_t set = meshSetIndex(float16 ? MeshSetPositionF16 : MeshSetPositionF32);
        const auto bytes = store.vertexBytes(set);
        const auto indices = store.indices(set);
        // Reads component c of vertex v in either precision. Full precision steps 12 bytes per
        // vertex; half precision steps 8, as the three halves are followed by a fourth.
        const auto position = [&](std::uint16_t v, int c) {
            if (!float16) {
                float f = 0.0f;
                std::memcpy(&f, bytes.data() + 12u * v + 4u * c, 4);
                return f;
            }
            std::uint16_t h = 0;
            std::memcpy(&h, bytes.data() + 8u * v + 2u * c, 2);
            return halfToFloat(h);
        };
        for (std::uint32_t level = 0; level < 4; ++level) {
            const std::uint32_t n = kCylinderShellSegments[level];
            const MeshRange range = store.find(0, kEllipseRingsMeshId + level);
            ASSERT_EQ(range.setFlag, float16 ? MeshSetPositionF16 : MeshSetPositionF32) << level;
            // A whole shell would add cap indices, so an exact multiple of the side count shows
            // that only sides are stored.
            ASSERT_EQ(range.indexCount, 3u * cylinderShellSideIndexCount(static_cast<std::uint16_t>(n))) << level;
            std::array<std::size_t, 2> edges{};
            for (std::uint32_t i = 0; i < range.indexCount; ++i) {
                const std::uint16_t v = indices[range.firstIndex + i];
                const float z = position(v, 2);
                // The three copies lie one after another, so dividing by one side's index count
                // gives the ring from the position in the range.
                const std::uint32_t ring = i / cylinderShellSideIndexCount(static_cast<std::uint16_t>(n));
                // The whole part of |z| names the ring and the rest is the half height: rings 0, 1
                // and 2 sit at 0.505, 1.505 and 2.505. The fraction is far enough from a whole
                // number for rounding to half precision not to change the ring.
                EXPECT_EQ(static_cast<std::uint32_t>(std::fabs(z)), ring) << level << " " << i;
                EXPECT_NEAR(std::fabs(z) - float(ring), 0.505f, 2e-3f) << level << " " << i;
                EXPECT_NEAR(std::hypot(position(v, 0), position(v, 1)), 1.01f, 2e-3f) << level << " " << i;
                ++edges[z > 0.0f ? 1 : 0];
            }
            // Each band pairs its triangles across its two edges: as many corners on either.
            EXPECT_EQ(edges[0], edges[1]) << level;
        }
    }
}

TEST(MeshStore, HalfPrecisionSetsHoldTheSameGeometry) {
    MeshStore full;
    MeshStore half;
    buildPrimitiveMeshes(full, 3, false);
    buildPrimitiveMeshes(half, 3, true);
    const auto fullBytes = full.vertexBytes(meshSetIndex(MeshSetPositionNormalF32));
    const auto halfBytes = half.vertexBytes(meshSetIndex(MeshSetPositionNormalF16));
    // A full vertex has six floats in 24 bytes and a half vertex six halves in 12. Equal counts
    // must hold before the loop, which reads both buffers with one vertex number.
    ASSERT_EQ(fullBytes.size() / 24, halfBytes.size() / 12);
    for (std::size_t v = 0; v < fullBytes.size() / 24; ++v) {
        for (std::size_t c = 0; c < 6; ++c) {
            float f = 0.0f;
            std::uint16_t h = 0;
            std::memcpy(&f, fullBytes.data() + 24 * v + 4 * c, 4);
            std::memcpy(&h, halfBytes.data() + 12 * v + 2 * c, 2);
            // Half precision rounds, so values are compared with a tolerance. Near 1 neighbouring
            // halves are about 0.001 apart.
            EXPECT_NEAR(halfToFloat(h), f, 2e-3f) << v << " " << c;
        }
    }
    const auto shells = half.vertexBytes(meshSetIndex(MeshSetPositionF16));
    // Shell positions fill bytes 0 to 5 of an 8-byte vertex; the two bytes left over are required
    // to be zero.
    for (std::size_t v = 0; v < shells.size() / 8; ++v) EXPECT_EQ(shells[8 * v + 6] | shells[8 * v + 7], 0);
    EXPECT_EQ(half.indices(meshSetIndex(MeshSetPositionNormalF16)).size(),
              full.indices(meshSetIndex(MeshSetPositionNormalF32)).size());
}

}  // namespace
