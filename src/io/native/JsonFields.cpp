/*
 * Converts between JSON values and scene values for the block readers and writers. The readers
 * find a key through member(), check its type and write their output only when the whole value
 * fits, so a caller's default survives a missing or malformed member. Entity flags are written
 * only where they differ from a default, and reading them leaves the entity alone where the record
 * is silent. Reading is split in two: the store step touches only the record, the give step
 * changes the entity through its handle.
 */
#include "io/native/JsonBlocks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <numbers>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "io/native/JsonGuard.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CameraData.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"
#include "scene/components/SurfaceComponents.h"
#include "scene/components/Tags.h"
#include "scene/JsonValues.h"
#include "scene/reference/JsonSettingsFile.h"
#include "scene/reference/UnitCellAtoms.h"

namespace nativejson {

// ---- value helpers shared by every block

const json* member(const json& object, const char* key) {
    // Null means no object or no such key. A member holding JSON null still gives a pointer, so
    // callers check the type as well.
    if (!object.is_object()) return nullptr;
    // As a view, the key's length is taken once rather than at each comparison.
    const auto it = object.find(std::string_view(key));
    return it == object.end() ? nullptr : &*it;
}

// Keeps a pointer into `list`, which must outlive this object. Any other kind of value leaves both
// pointers null and the size 0, so isList() tells it from an empty list.
StoredRecords::StoredRecords(const json& list) {
    if (list.is_array()) {
        array_ = &list;
        size_ = list.size();
    } else if (isPackedRecords(list)) {
        packed_ = &list;
        size_ = packedRecordCount(list);
    }
}

// For packed records the result points at `scratch`, so the next call with the same scratch
// overwrites the record returned before.
const json* StoredRecords::at(std::size_t i, json& scratch) const {
    if (array_ != nullptr) return &(*array_)[i];
    if (packed_ == nullptr || !unpackRecord(*packed_, i, scratch)) return nullptr;
    return &scratch;
}

bool isInteger(const json& v) { return v.is_number_integer(); }

// The low 32 bits of an integer as a signed value; a float truncated toward zero
// (saturated, NaN as 0). The caller has checked that `v` is a number.
std::int32_t toInt32(const json& v) {
    // The step through uint32 drops the high bits: 4294967295 becomes -1 and 4294967296 becomes 0.
    if (v.is_number_unsigned()) return static_cast<std::int32_t>(static_cast<std::uint32_t>(v.get<std::uint64_t>()));
    if (v.is_number_integer()) return static_cast<std::int32_t>(static_cast<std::uint32_t>(v.get<std::int64_t>()));
    const double d = v.get<double>();
    // Casting NaN or an out-of-range double to an integer is undefined, so these cases are settled
    // before the cast below.
    if (std::isnan(d)) return 0;
    if (d >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (d <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(d);
}

// Negative input depends on its type: the integer -1 wraps to 4294967295, the float -1.0 gives 0.
std::uint32_t toUint32(const json& v) {
    if (v.is_number_unsigned()) return static_cast<std::uint32_t>(v.get<std::uint64_t>());
    if (v.is_number_integer()) return static_cast<std::uint32_t>(v.get<std::int64_t>());
    const double d = v.get<double>();
    // Negated so that NaN, for which every comparison is false, gives 0 too.
    if (!(d > 0.0)) return 0;
    if (d >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(d);
}

double toDouble(const json& v) { return v.get<double>(); }

// Reads `key` as a number into `out` when present and numeric.
bool readNumber(const json& object, const char* key, double& out) {
    const json* v = member(object, key);
    if (v == nullptr || !v->is_number()) return false;
    out = toDouble(*v);
    return true;
}

bool readInteger(const json& object, const char* key, std::int32_t& out) {
    const json* v = member(object, key);
    // A float is refused even when its value is whole: 3.0 leaves `out` unchanged.
    if (v == nullptr || !isInteger(*v)) return false;
    out = toInt32(*v);
    return true;
}

bool readVec3(const json& value, std::array<double, 3>& out) {
    if (!value.is_array() || value.size() < 3) return false;
    // Every element is checked, not just the three used: [1,2,3,4] is read as 1,2,3, but
    // [1,2,3,"x"] fails. Checking first also keeps `out` whole on failure.
    for (const json& e : value)
        if (!e.is_number()) return false;
    for (std::size_t i = 0; i < 3; ++i) out[i] = toDouble(value[i]);
    return true;
}

json vec3(const std::array<double, 3>& v) { return json::array({v[0], v[1], v[2]}); }

// Maps 0..1 to 0..255, rounding halves up: 0.5 gives 127.5 and so 128. NaN and negative values
// give 0, values above 1 give 255.
unsigned channel(float value) {
    const double scaled = 255.0 * static_cast<double>(value);
    if (!(scaled > 0.0)) return 0;
    if (scaled >= 255.0) return 255;
    return static_cast<unsigned>(std::lround(scaled));
}

json colorRGBA(const Scene::Color& c) { return json::array({channel(c[0]), channel(c[1]), channel(c[2]), channel(c[3])}); }

// ---- common entity members

void writeTagAndNote(json& record, const ecs::Registry& registry, ecs::Entity e) {
    if (const auto* tag = registry.tryGet<Scene::TagComponent>(e); tag != nullptr && !tag->value.empty())
        record["tag"] = tag->value;
    if (const auto* note = registry.tryGet<Scene::NoteComponent>(e); note != nullptr && !note->value.empty())
        record["note"] = note->value;
}

void writeEntityFlags(json& record, const ecs::Registry& registry, ecs::Entity e, bool display, bool flatByDefault) {
    writeTagAndNote(record, registry, e);
    // Written even without `display`, which governs only the drawing flags below.
    if (registry.contains<Scene::SelectedComponent>(e)) record["selected"] = true;
    if (!display) return;
    if (!registry.contains<Scene::VisibleComponent>(e)) record["hidden"] = true;
    if (!registry.contains<Scene::EnableLightingComponent>(e)) record["lighting"] = false;
    // Written when it differs from what the reader's new entity of the kind has.
    const bool flat = registry.contains<Scene::FlatShadingComponent>(e);
    // With flatByDefault, a smooth entity writes false and a flat one writes nothing; without it,
    // a flat entity writes true.
    if (flat != flatByDefault) record["flatShading"] = flat;
}

// Locking setters: the caller holds no registry lock.
void readTagAndNote(const json& record, EntityHandle handle) {
    if (const json* v = member(record, "tag"); v != nullptr && v->is_string()) handle.setName(v->get_ref<const std::string&>());
    if (const json* v = member(record, "note"); v != nullptr && v->is_string())
        handle.setNote(v->get_ref<const std::string&>());
}

void readEntityFlags(const json& record, EntityHandle handle, bool display) {
    StoredFlags flags;
    storeEntityFlags(record, flags);
    giveEntityFlags(flags, handle, display);
}

void readDisplayFlags(const json& record, EntityHandle handle, bool display) {
    StoredFlags flags;
    storeEntityFlags(record, flags);
    giveDisplayFlags(flags, handle, display);
}

void storeEntityFlags(const json& record, StoredFlags& out) {
    // Reset first, so an object reused for the next record keeps nothing of the last one.
    out = StoredFlags{};
    if (const json* v = member(record, "tag"); v != nullptr && v->is_string()) out.tag = v->get_ref<const std::string&>();
    if (const json* v = member(record, "note"); v != nullptr && v->is_string()) out.note = v->get_ref<const std::string&>();
    const auto flag = [&record](const char* key, std::int8_t& value) {
        // Only a real boolean counts; a number such as 1 leaves the value at -1, as if the member
        // were absent.
        if (const json* v = member(record, key); v != nullptr && v->is_boolean()) value = v->get<bool>() ? 1 : 0;
    };
    flag("selected", out.selected);
    flag("hidden", out.hidden);
    flag("lighting", out.lighting);
    flag("flatShading", out.flatShading);
}

void giveEntityFlags(const StoredFlags& flags, EntityHandle handle, bool display) {
    if (flags.tag) handle.setName(*flags.tag);
    if (flags.note) handle.setNote(*flags.note);
    giveDisplayFlags(flags, handle, display);
}

void giveDisplayFlags(const StoredFlags& flags, EntityHandle handle, bool display) {
    if (flags.selected >= 0) {
        const bool selected = flags.selected != 0;
        // The setter is called only for a real change; lighting and flat shading below do the
        // same.
        if (handle.isSelected() != selected) handle.setSelected(selected);
    }
    if (!display) return;
    // The record stores the opposite of the handle's state: hidden false makes the entity visible.
    if (flags.hidden >= 0) handle.setVisible(flags.hidden == 0);
    if (flags.lighting >= 0) {
        if (handle.hasLighting() != (flags.lighting != 0)) handle.setLighting(flags.lighting != 0);
    }
    if (flags.flatShading >= 0) {
        if (handle.hasFlatShading() != (flags.flatShading != 0)) handle.setFlatShading(flags.flatShading != 0);
    }
}


// ---- colours and packed colours

json vec3f(const Scene::Vec3f& v) { return json::array({v[0], v[1], v[2]}); }

json colorRGB(const Scene::ColorRGB& c) { return json::array({channel(c[0]), channel(c[1]), channel(c[2])}); }

// An array of at least three numbers: 0..1 when any is floating-point, else over 255;
// each channel clamped to 0..1.
bool readColorRGB(const json& v, Scene::ColorRGB& out) {
    if (!v.is_array() || v.size() < 3) return false;
    bool anyFloat = false;
    for (const json& e : v) {
        if (!e.is_number()) return false;
        anyFloat = anyFloat || e.is_number_float();
    }
    for (std::size_t i = 0; i < 3; ++i) {
        double c = toDouble(v[i]);
        // The type of the numbers picks the scale: [255,128,0] gives about 1, 0.502, 0, while
        // [1.0,0,0] is full red and [1,0,0] is only 1/255 red.
        if (!anyFloat) c /= 255.0;
        // NaN is tested separately because std::clamp would pass it through.
        out[i] = std::isnan(c) ? 0.0f : static_cast<float>(std::clamp(c, 0.0, 1.0));
    }
    return true;
}

// The first channel goes into the lowest byte: {1,0,0,1} packs to 0xFF0000FF.
std::uint32_t packColor(const Scene::Color& c) {
    std::uint32_t packed = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const float v = c[i] < 0.0f || std::isnan(c[i]) ? 0.0f : std::min(c[i], 1.0f);
        // Adding 0.5 before the truncating cast rounds to the nearest step. The clamp above keeps
        // the result within 0..255, so no channel spills into the next byte.
        packed |= static_cast<std::uint32_t>(static_cast<int>(255.0f * v + 0.5f)) << (8 * i);
    }
    return packed;
}

// Undoes packColor up to its rounding: 0.5 is packed as 128 and comes back as about 0.502.
Scene::Color unpackColor(std::uint32_t packed) {
    Scene::Color c{};
    for (std::size_t i = 0; i < 4; ++i) c[i] = static_cast<float>((packed >> (8 * i)) & 0xFFu) / 255.0f;
    return c;
}

// Accepts null so that the result of member() can be passed straight in.
bool readVec3f(const json* v, Scene::Vec3f& out) {
    std::array<double, 3> d{};
    if (v == nullptr || !readVec3(*v, d)) return false;
    out = {static_cast<float>(d[0]), static_cast<float>(d[1]), static_cast<float>(d[2])};
    return true;
}

float clampedNumber(const json& record, const char* key, float fallback, float low, float high) {
    double v = 0.0;
    // The fallback is returned as it is, without clamping. With limits 0 and 1, a stored 7 gives
    // 1, but a missing member gives the fallback even if it lies outside them.
    if (!readNumber(record, key, v) || std::isnan(v)) return fallback;
    return static_cast<float>(std::clamp(v, static_cast<double>(low), static_cast<double>(high)));
}

}  // namespace nativejson
