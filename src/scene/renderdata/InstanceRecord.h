#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "scene/SceneMath.h"

class Structure;

// The one per-instance record of every render list, copied unchanged into GPU buffers:
// the shaders read exactly these 108 bytes. Columns 0 to 3 are the column-major instance
// transform; the fourth element of column 0 is a binary16 half so that the flags fit in
// the same word and the record stays at 27 words.
struct InstanceRecord {
    std::uint32_t entityId = 0;
    std::uint32_t color = 0;  // RGBA8, red in the lowest byte
    std::array<float, 3> column0{1.0f, 0.0f, 0.0f};
    std::uint16_t column0w = 0;  // binary16
    std::uint16_t flags = 0;     // InstanceFlag bits
    std::array<float, 4> column1{0.0f, 1.0f, 0.0f, 0.0f};
    std::array<float, 4> column2{0.0f, 0.0f, 1.0f, 0.0f};
    std::array<float, 4> column3{0.0f, 0.0f, 0.0f, 1.0f};
    std::array<float, 9> normalBlock{1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
};

inline constexpr std::size_t kInstanceRecordSize = 108;

static_assert(std::endian::native == std::endian::little, "the GPU reads the records little-endian");
static_assert(std::is_trivially_copyable_v<InstanceRecord> && std::is_standard_layout_v<InstanceRecord>);
static_assert(sizeof(InstanceRecord) == kInstanceRecordSize && alignof(InstanceRecord) == 4);
static_assert(offsetof(InstanceRecord, entityId) == 0);
static_assert(offsetof(InstanceRecord, color) == 4);
static_assert(offsetof(InstanceRecord, column0) == 8);
static_assert(offsetof(InstanceRecord, column0w) == 20);
static_assert(offsetof(InstanceRecord, flags) == 22);
static_assert(offsetof(InstanceRecord, column1) == 24);
static_assert(offsetof(InstanceRecord, column2) == 40);
static_assert(offsetof(InstanceRecord, column3) == 56);
static_assert(offsetof(InstanceRecord, normalBlock) == 72);

// The records [begin, end) of a list that an edit may have rewritten: every record outside
// it holds what it held before, and a list that grew has its new records inside it. Empty
// (begin == end) when nothing changed; whole() covers every record a list can hold.
struct RecordSpan {
    std::size_t begin = 0;
    std::size_t end = 0;

    static constexpr RecordSpan whole() { return {0, static_cast<std::size_t>(-1)}; }
    constexpr bool empty() const { return begin >= end; }
    // Widens the span to hold [first, last) too.
    constexpr void include(std::size_t first, std::size_t last) {
        if (first >= last) return;
        if (empty()) {
            begin = first;
            end = last;
            return;
        }
        begin = first < begin ? first : begin;
        end = last > end ? last : end;
    }
    constexpr void include(const RecordSpan& other) { include(other.begin, other.end); }
    constexpr void includeRecord(std::size_t index) { include(index, index + 1); }
    // Cut to the first `count` records.
    constexpr RecordSpan within(std::size_t count) const {
        const std::size_t last = end < count ? end : count;
        return begin < last ? RecordSpan{begin, last} : RecordSpan{};
    }
};

enum InstanceFlag : std::uint16_t {
    InstanceVisible = 1u << 0,
    InstanceSelected = 1u << 1,
    InstanceLighting = 1u << 2,
};

// Each channel: 0 below 0 or NaN, else trunc(min(c, 1) * 255 + 0.5).
std::uint32_t packColorRgba8(float r, float g, float b, float a);
inline std::uint32_t packColorRgba8(const Scene::Color& c) { return packColorRgba8(c[0], c[1], c[2], c[3]); }

// IEEE 754 binary16, round to nearest even; NaN stays NaN, overflow becomes infinity.
std::uint16_t floatToHalf(float value);
float halfToFloat(std::uint16_t half);

// Visible, selected and lighting bits of an entity. Raw: the caller holds registryMutex
// shared (the locking flag tests of EntityHandle would take it a second time).
std::uint16_t instanceFlags(const Structure& structure, std::uint32_t entity);

// The four ways the builds compose a record; entityId, color and flags stay default.
// Copied: the columns of a column-major model matrix.
InstanceRecord copiedRecord(const Scene::Mat4f& model);
// Axis frame: columns 0 and 1 of the rotation scaled by the cross-section, column 2 by
// the axial scale, translation `centre` (its w from the rotation).
InstanceRecord axisFrameRecord(const Scene::Mat4f& rotation, float crossSection, float axial,
                               const Scene::Vec3f& centre);
// A cylinder of radius `radius` from a to b: the unit cylinder spans z from -0.5 to 0.5.
InstanceRecord segmentRecord(const Scene::Vec3f& a, const Scene::Vec3f& b, float radius);
// The same for a given axis direction u (not renormalised), length and centre.
InstanceRecord segmentRecord(const Scene::Vec3f& u, float length, const Scene::Vec3f& centre, float radius);
InstanceRecord sphereRecord(float radius, const Scene::Vec3f& centre);

// Copies entity id, colour and flags: the builds compose them once per entity.
inline void stampIdentity(InstanceRecord& record, const InstanceRecord& from) {
    record.entityId = from.entityId;
    record.color = from.color;
    record.flags = from.flags;
}
