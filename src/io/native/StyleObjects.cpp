/*
 * Turns the look of an atom, bond, line, label, polyhedron, vector or surface into a small JSON
 * text and lays such a text on another object of the same kind. The text is an object whose
 * wrapper key, "atomStyle" for example, names the kind; a text without the expected wrapper is
 * refused before the registry is touched. Reading a style out holds registryMutex shared and
 * applying one holds it exclusive, with the text decoded before that lock is taken. For atoms,
 * bonds, lines, labels and polyhedra a missing key asks for no change, while for vectors and
 * surfaces it drops or resets the target's own value. Atoms and bonds can also be restyled many at
 * a time from one decoded text.
 */
#include "io/native/StyleObjects.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <iterator>
#include <cmath>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include <nlohmann/json.hpp>

#include "io/native/JsonBlocks.h"
#include "io/native/JsonGuard.h"
#include "io/native/StructureJson.h"
#include "scene/JsonValues.h"
#include "scene/ParallelChunks.h"
#include "scene/RegistryIds.h"
#include "scene/StorageListeners.h"
#include "scene/Structure.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"
#include "scene/components/SurfaceComponents.h"
#include "scene/components/Tags.h"
#include "scene/entities/BondValues.h"
#include "scene/entities/AtomMatrices.h"
#include "scene/entities/EntityStyle.h"
#include "scene/reference/JsonSettingsFile.h"

using nlohmann::json;

namespace {

// Maps a channel from 0..1 to a whole number in 0..255, halves rounded up: 0.5 gives 127.5 and so
// 128, and 1.2 is cut to 255.
unsigned channel(float value) {
    const double scaled = 255.0 * static_cast<double>(value);
    // Written as a negated comparison so that NaN, which compares false with everything, also ends
    // as 0 and never reaches lround.
    if (!(scaled > 0.0)) return 0;
    if (scaled >= 255.0) return 255;
    return static_cast<unsigned>(std::lround(scaled));
}

json rgba(const Scene::Color& c) { return json::array({channel(c[0]), channel(c[1]), channel(c[2]), channel(c[3])}); }
// Keeps the stored floats, so a colour copied between atoms or bonds loses nothing to rounding, as
// it would through rgba. A channel that is not finite is dumped as null, and readFloatForm then
// refuses the whole colour.
json floatForm(const Scene::Color& c) { return json::array({c[0], c[1], c[2], c[3]}); }

// Channels as stored, neither scaled nor clamped.
bool readFloatForm(const json& v, Scene::Color& out) {
    // More than four elements are accepted and the surplus ignored, but each of them must still be
    // a number: [1, 0, 0, 1, "x"] is refused.
    if (!v.is_array() || v.size() < 4) return false;
    for (const json& e : v)
        if (!e.is_number()) return false;
    // Reached only once every element has passed, so a refused colour leaves `out` as it was;
    // applyBondStyle relies on that when it ignores the result.
    for (std::size_t i = 0; i < 4; ++i) out[i] = static_cast<float>(v[i].get<double>());
    return true;
}

// A JSON number cut towards zero and held within the int32 range: 2.9 gives 2, -2.9 gives -2 and
// 5000000000 gives 2147483647. The value must be a number, because get<double> throws on other
// types; the callers check that first.
std::int32_t truncated(const json& v) {
    // Tested before is_number_integer, which is true for unsigned values too: a number above the
    // int64 maximum would otherwise be read as a negative one.
    if (v.is_number_unsigned()) return static_cast<std::int32_t>(std::min<std::uint64_t>(v.get<std::uint64_t>(), 0x7FFFFFFF));
    if (v.is_number_integer()) return static_cast<std::int32_t>(std::clamp<std::int64_t>(v.get<std::int64_t>(), INT32_MIN, INT32_MAX));
    const double d = v.get<double>();
    if (std::isnan(d)) return 0;
    // Clamped while still a double, since converting an out-of-range double to an integer is
    // undefined.
    return static_cast<std::int32_t>(std::clamp(d, -2147483648.0, 2147483647.0));
}

// Null both when the style is not an object and when it lacks the key, so callers need no check of
// their own. A key that holds JSON null gives a real pointer, which the polyhedron style uses to
// tell "remove" from "not mentioned". The pointer looks into `style` and lives only as long as
// that does.
const json* styleKey(const json& style, const char* key) {
    if (!style.is_object()) return nullptr;
    const auto it = style.find(key);
    return it == style.end() ? nullptr : &*it;
}

// The wrapper's value, or null when the object is not of this kind.
const json* wrapped(const json& object, const char* wrapper) {
    // The type of the wrapper's value is not checked here: {"atomStyle": 5} passes, and styleKey
    // then finds no key in it.
    if (!object.is_object()) return nullptr;
    const auto it = object.find(wrapper);
    return it == object.end() ? nullptr : &*it;
}

// Compact, on one line. The replace handler swaps bytes that are not valid UTF-8, as a label's
// font name might hold, for the replacement character; the default handler would throw.
std::string dumpText(const json& object) { return object.dump(-1, ' ', false, json::error_handler_t::replace); }

// Lighting is a component that is either there or not, so switching it means adding or removing
// it. The component is added only when missing, so a repeated "on" changes nothing. The caller
// holds registryMutex exclusive.
void setLightingRaw(ecs::Registry& registry, ecs::Entity e, bool on) {
    if (on && !registry.contains<Scene::EnableLightingComponent>(e)) registry.emplace<Scene::EnableLightingComponent>(e);
    if (!on) registry.remove<Scene::EnableLightingComponent>(e);
}

// The common frame for applying a text to one object: decode, find the wrapper, lock, check that
// the entity still lives, then hand the style to `apply`. `apply` runs with registryMutex held
// exclusive, so nothing it calls may take that lock again.
template <class Fn>
bool applyText(EntityHandle& entity, std::string_view text, const char* wrapper, Fn&& apply) {
    if (entity.isNull()) return false;
    json object;
    if (!decodeJsonGuarded(text, object)) return false;
    const json* style = wrapped(object, wrapper);
    if (style == nullptr) return false;
    try {
        std::unique_lock lock(entity.structure->registryMutex);
        // Asked only under the lock, since another thread could destroy the entity up to the
        // moment the lock is held.
        if (!entity.structure->registry.valid(toEntity(entity.entity))) return false;
        apply(entity.structure->registry, toEntity(entity.entity), *style);
    } catch (...) {
    }
    // Also reached when `apply` threw or found an entity of another kind. True therefore means
    // that the text carried the right wrapper and the entity was alive, not that a value was
    // changed; what was written before a throw stays.
    return true;
}

}  // namespace

// Empty for a null or dead entity. Colour, style and radius appear only when the entity holds
// them.
std::string atomStyleText(const EntityHandle& atom) {
    if (atom.isNull()) return std::string();
    std::shared_lock lock(atom.structure->registryMutex);
    const ecs::Registry& registry = atom.structure->registry;
    const ecs::Entity e = toEntity(atom.entity);
    if (!registry.valid(e)) return std::string();
    json style = json::object();
    if (const auto* c = registry.tryGet<Scene::ColorComponent>(e)) style["color"] = floatForm(c->value);
    if (const auto* s = registry.tryGet<Scene::UnionStyleComponent>(e)) style["style"] = static_cast<unsigned>(s->value & 0xFF);
    // A floating-point value is dumped with its decimal point, 1.0 and not 1, which matters
    // because readAtomStyle takes a radius only when it is a floating-point number.
    if (const auto* r = registry.tryGet<Scene::AtomRadiusComponent>(e)) style["radius"] = static_cast<float>(r->value);
    // Written in both states, so pasting the style of an unlit atom switches lighting off on the
    // target.
    style["lighting"] = registry.contains<Scene::EnableLightingComponent>(e);
    return dumpText(json{{"atomStyle", std::move(style)}});
}

namespace {

// The values of an atom style that can be read, each as it is set; read once for all the
// atoms it is applied to.
struct AtomStyleValues {
    // In this and the following members an empty optional means that the atom keeps what it has.
    std::optional<Scene::Color> color;
    // Already cut to a whole number in 0..6.
    std::optional<std::int32_t> style;
    // Already clamped to 0..1000 and narrowed to float precision.
    std::optional<double> radius;
    std::optional<bool> lighting;
};

// Each key is judged by itself: one that is missing or of the wrong type is passed over while the
// others still count, and a style that is not an object gives no values at all.
// isWellTypedAtomStyleText is the strict counterpart.
AtomStyleValues readAtomStyle(const json& style) {
    AtomStyleValues values;
    Scene::Color color{};
    if (const json* v = styleKey(style, "color"); v != nullptr && readFloatForm(*v, color)) values.color = color;
    // Any number is accepted and brought into range: 2.7 becomes 2, 9 becomes 6 and -1 becomes 0.
    if (const json* v = styleKey(style, "style"); v != nullptr && v->is_number()) values.style = std::clamp(truncated(*v), 0, 6);
    // Only a floating-point number counts: 1.0 is taken, 1 is ignored.
    if (const json* v = styleKey(style, "radius"); v != nullptr && v->is_number_float()) {
        const double r = v->get<double>();
        // NaN is handled apart because std::clamp would hand it back unchanged. The trip through
        // float gives the radius the precision atomStyleText writes, so 0.1 is stored as the float
        // nearest to it.
        values.radius = static_cast<double>(static_cast<float>(std::isnan(r) ? 0.0 : std::clamp(r, 0.0, 1000.0)));
    }
    if (const json* v = styleKey(style, "lighting"); v != nullptr && v->is_boolean()) values.lighting = v->get<bool>();
    return values;
}

// One atom restyled; the caller holds registryMutex exclusive.
void applyAtomStyle(AtomHandle& handle, ecs::Registry& registry, ecs::Entity e, const AtomStyleValues& values) {
    // An entity that lacks one of the three components is passed over in silence, so a list may
    // hold ids that are not atoms.
    if (!registry.contains<Scene::AtomDataComponent, Scene::AtomRadiusComponent, Scene::UnionStyleComponent>(e)) return;
    if (values.color) registry.emplaceOrReplace<Scene::ColorComponent>(e, *values.color);
    // Has to come before the radius: setting a style also gives the atom that style's radius,
    // which would overwrite one given in the same text.
    if (values.style) handle.setAtomStyle(*values.style);
    if (values.radius) registry.emplaceOrReplace<Scene::AtomRadiusComponent>(e, *values.radius);
    if (values.lighting) setLightingRaw(registry, e, *values.lighting);
    // Last, because the matrix follows from the style and radius just written.
    handle.updateAtomModelMatrix();
}

// The same change as applyAtomStyle on each atom in turn, made one storage at a time, the
// storages side by side on several cores: each storage gets the calls it would get, in the
// same order, so every storage ends as it would (its slots in the same order). That holds
// while no atom is read by copies (whose values it would first hand over to them, atom by
// atom) and no storage written has listeners; false, with nothing changed, otherwise. The
// caller holds registryMutex exclusive.
bool restyleByStorage(Structure& structure, std::span<const std::uint32_t> atoms, const AtomStyleValues& values) {
    using namespace Scene;
    ecs::Registry& registry = structure.registry;
    // Asked before anything is written. Listeners would see the changes grouped by storage and
    // from several threads, instead of atom by atom.
    if (anyStorageListened<ColorComponent, UnionStyleComponent, AtomRadiusComponent, EnableLightingComponent,
                           ModelMatrixComponent>(registry))
        return false;
    // Which atoms take the style (as applyAtomStyle tells), asked on every core.
    std::vector<std::uint8_t> takes(atoms.size(), 0);
    std::atomic<bool> read{false};
    forEachChunk(atoms.size(), 16384, [&](std::size_t begin, std::size_t end, std::size_t) {
        for (std::size_t i = begin; i < end; ++i) {
            const ecs::Entity e = toEntity(atoms[i]);
            if (isNullEntity(atoms[i]) || !registry.valid(e) ||
                !registry.contains<AtomDataComponent, AtomRadiusComponent, UnionStyleComponent>(e))
                continue;
            // A whole byte per atom lets cores write neighbouring entries at the same time; the
            // packed bits of std::vector<bool> would share a byte and race.
            takes[i] = 1;
            // Relaxed order is enough, since the flag publishes no other data and is looked at
            // only after the chunks are done.
            if (registry.hasReaders(e)) read.store(true, std::memory_order_relaxed);
        }
    });
    // Still nothing has been written, so the caller can fall back to its loop over single atoms.
    if (read.load()) return false;
    // Gathered on one thread to keep the order of `atoms`: components added below get their slots
    // in this order.
    std::vector<ecs::Entity> targets;
    targets.reserve(atoms.size());
    for (std::size_t i = 0; i < atoms.size(); ++i)
        if (takes[i] != 0) targets.push_back(toEntity(atoms[i]));
    // Each storage's writes, in the atoms' order; an atom that cannot take a value stops alone.
    const auto each = [&](auto&& write) {
        for (const ecs::Entity e : targets) {
            try {
                write(e);
            } catch (...) {
            }
        }
    };
    // Each of the four parts from here on writes a single storage that no other part writes, and
    // that is what lets them run side by side. A part that also wrote to another's storage would
    // race with it.
    const auto colors = [&] {
        if (values.color) each([&](ecs::Entity e) { registry.emplaceOrReplace<ColorComponent>(e, *values.color); });
    };
    const auto styles = [&] {
        if (!values.style) return;
        // Every target was picked for holding this component, so the value changes in place and no
        // slot is added.
        each([&](ecs::Entity e) {
            registry.update<UnionStyleComponent>(e, [&](UnionStyleComponent& s) { s.value = *values.style; });
        });
    };
    // The radius a style gives depends on the style asked for, not on the stored one; a
    // radius given with it takes its place in the same slot (the style's radius gives the
    // atom a radius of its own, and so does the given one).
    const auto radii = [&] {
        if (values.radius) {
            each([&](ecs::Entity e) { registry.emplaceOrReplace<AtomRadiusComponent>(e, *values.radius); });
        } else if (values.style) {
            // Only without a given radius. With style 3 and radius 0.5 in one text, the branch
            // above writes 0.5 and the style's own radius is never worked out.
            each([&](ecs::Entity e) {
                const double radius = AtomHandle(&structure, toId(e)).radiusForStyle(*values.style);
                registry.patch<AtomRadiusComponent>(e, [&](AtomRadiusComponent& r) { r.value = radius; });
            });
        }
    };
    const auto lighting = [&] {
        if (values.lighting) each([&](ecs::Entity e) { setLightingRaw(registry, e, *values.lighting); });
    };
    // Each closure has a type of its own; std::function gives them a common one, so that a block
    // number can pick the part to run.
    const std::function<void()> parts[] = {colors, styles, radii, lighting};
    // Taken in turn: on a busy machine the caller goes on with the next storage while a
    // worker is slow to start.
    forEachBlock(std::size(parts), 1, [&](std::size_t begin, std::size_t end, std::size_t) {
        for (std::size_t p = begin; p < end; ++p) parts[p]();
    });
    // The matrices follow the new styles and radii: the slots that come or go first, in the
    // atoms' order, then each atom's own slot on every core.
    ecs::Storage<ModelMatrixComponent>& matrices = registry.storage<ModelMatrixComponent>();
    // May be null, which the test below takes to mean that no target holds the component.
    const ecs::Storage<AtomComponent>* drawn = registry.find<AtomComponent>();
    // Only the ellipsoid styles keep a matrix: with none held, a sphere style leaves none.
    if (values.style && *values.style != 1 && *values.style != 2 && matrices.empty()) return true;
    // The work on the matrices is split in three: decide in parallel while only reading, add and
    // remove on one thread, then fill in parallel.
    std::vector<std::uint8_t> slot(targets.size(), 0);  // 1 kept, 2 made, 3 dropped
    forEachChunk(targets.size(), 16384, [&](std::size_t begin, std::size_t end, std::size_t) {
        for (std::size_t i = begin; i < end; ++i) {
            const ecs::Entity e = targets[i];
            const bool held = matrices.contains(e);
            // For an atom that holds AtomComponent, the new style and radius decide whether it has
            // a matrix, so this must run after the parts above. Any other atom keeps the state it
            // is in.
            const bool keeps = drawn != nullptr && drawn->contains(e) ? drawnAsEllipsoid(registry, e) : held;
            // Wanted and held gives 1, wanted but missing gives 2, held but no longer wanted gives
            // 3, and neither gives 0, which the later passes skip.
            slot[i] = keeps ? (held ? 1 : 2) : (held ? 3 : 0);
        }
    });
    // Adding and removing change the layout of the whole storage, so this runs on one thread and
    // is finished before the next pass writes to the slots in parallel.
    for (std::size_t i = 0; i < targets.size(); ++i) {
        try {
            if (slot[i] == 2) registry.emplace<ModelMatrixComponent>(targets[i]);
            if (slot[i] == 3) registry.remove<ModelMatrixComponent>(targets[i]);
        } catch (...) {
            // Takes the atom out of the next pass, which expects the matrix to be there.
            slot[i] = 0;
        }
    }
    forEachChunk(targets.size(), 4096, [&](std::size_t begin, std::size_t end, std::size_t) {
        for (std::size_t i = begin; i < end; ++i)
            if (slot[i] == 1 || slot[i] == 2) AtomHandle(&structure, toId(targets[i])).updateAtomModelMatrix();
    });
    return true;
}

}  // namespace

// The handle is made before any check, but applyText refuses a null entity before the handle is
// used.
bool applyAtomStyleText(EntityHandle atom, std::string_view text) {
    AtomHandle handle(atom.structure, atom.entity);
    return applyText(atom, text, "atomStyle", [&handle](ecs::Registry& registry, ecs::Entity e, const json& style) {
        applyAtomStyle(handle, registry, e, readAtomStyle(style));
    });
}

// True once the text decodes and carries the wrapper, however many atoms took the style; an empty
// list gives true as well.
bool applyAtomStyleTextToEach(Structure& structure, std::span<const std::uint32_t> atoms, std::string_view text) {
    json object;
    if (!decodeJsonGuarded(text, object)) return false;
    const json* style = wrapped(object, "atomStyle");
    if (style == nullptr) return false;
    // Every atom gets the same values, so the text is read once, not once per atom.
    AtomStyleValues values;
    try {
        values = readAtomStyle(*style);
    } catch (...) {
        // The wrapper was there but its values could not be read: no atom is touched, and the
        // answer is the one applyText gives after a throw.
        return true;
    }
    // Held for the whole batch, so other threads that lock the registry see the atoms either all
    // before or all after the change.
    std::unique_lock lock(structure.registryMutex);
    // A false answer guarantees untouched atoms, so the loop below starts from the state the
    // caller left.
    if (restyleByStorage(structure, atoms, values)) return true;
    for (std::uint32_t atom : atoms) {
        const ecs::Entity e = toEntity(atom);
        // Ids of atoms that are gone are skipped; they do not fail the batch.
        if (isNullEntity(atom) || !structure.registry.valid(e)) continue;
        // An atom that cannot take the style stops alone.
        try {
            AtomHandle handle(&structure, atom);
            applyAtomStyle(handle, structure.registry, e, values);
        } catch (...) {
        }
    }
    return true;
}

// Stricter than applying: one key of the wrong type refuses the text that readAtomStyle would
// still use in part. Missing keys are fine, so {"atomStyle": {}} passes, and ranges are not
// checked: style 99 passes here and is clamped to 6 when applied.
bool isWellTypedAtomStyleText(std::string_view text) {
    json object;
    if (!decodeJsonGuarded(text, object)) return false;
    const json* style = wrapped(object, "atomStyle");
    if (style == nullptr || !style->is_object()) return false;
    Scene::Color color{};
    if (const json* v = styleKey(*style, "color"); v != nullptr && !readFloatForm(*v, color)) return false;
    if (const json* v = styleKey(*style, "style"); v != nullptr && !v->is_number()) return false;
    if (const json* v = styleKey(*style, "radius"); v != nullptr && !v->is_number_float()) return false;
    if (const json* v = styleKey(*style, "lighting"); v != nullptr && !v->is_boolean()) return false;
    return true;
}

std::string bondStyleText(const EntityHandle& bond) {
    if (bond.isNull()) return std::string();
    std::shared_lock lock(bond.structure->registryMutex);
    const ecs::Registry& registry = bond.structure->registry;
    const ecs::Entity e = toEntity(bond.entity);
    // Unlike atomStyleText this asks for the kind as well, because the record is read below
    // without a further test.
    if (!registry.valid(e) || !registry.contains<Scene::BondRecordComponent>(e)) return std::string();
    json style = json::object();
    // The handle's methods are called with registryMutex already held, so they must not lock it
    // themselves.
    const BondHandle handle(bond.structure, bond.entity);
    style["firstColor"] = floatForm(handle.bondFirstColor());
    style["secondColor"] = floatForm(handle.bondSecondColor());
    const Scene::BondRecordComponent& record = registry.get<Scene::BondRecordComponent>(e);
    style["fragments"] = static_cast<unsigned>(record.fragments);
    style["radius"] = Scene::bondRadiusOf(registry, e);
    style["style"] = static_cast<std::int32_t>(record.style);
    style["lighting"] = registry.contains<Scene::EnableLightingComponent>(e);
    return dumpText(json{{"bondStyle", std::move(style)}});
}

namespace {

// One bond restyled; the caller holds registryMutex exclusive.
void applyBondStyle(ecs::Registry& registry, ecs::Entity e, const json& style) {
        if (!registry.contains<Scene::BondRecordComponent>(e)) return;
        // Starts from the colours the bond has now, so a text that gives only "firstColor" leaves
        // the second as it was. A colour that readFloatForm refuses leaves its half unchanged too.
        Scene::BondColorComponent colors = Scene::bondColorsOf(registry, e);
        if (const json* v = styleKey(style, "firstColor")) readFloatForm(*v, colors.first);
        if (const json* v = styleKey(style, "secondColor")) readFloatForm(*v, colors.second);
        // Runs even when the text names no colour, in which case the bond is handed its present
        // colours.
        Scene::keepBondColors(registry, e, colors.first, colors.second);
        // The field is a single byte, so the value is clamped before the cast: 0 becomes 1, and
        // 300 becomes 255 where a bare cast would wrap it to 44.
        if (const json* v = styleKey(style, "fragments"); v != nullptr && v->is_number()) {
            if (auto* t = registry.tryGet<Scene::BondRecordComponent>(e))
                t->fragments = static_cast<std::uint8_t>(std::clamp(truncated(*v), 1, 255));
        }
        // As with atoms, a radius without a decimal point is ignored: 0.2 is taken, 1 is not. The
        // range here is 0 to 5.
        if (const json* v = styleKey(style, "radius"); v != nullptr && v->is_number_float()) {
            const double r = v->get<double>();
            Scene::keepBondRadius(registry, e, static_cast<float>(std::isnan(r) ? 0.0 : std::clamp(r, 0.0, 5.0)));
        }
        if (const json* v = styleKey(style, "style"); v != nullptr && v->is_number())
            Scene::setEntityStyle(registry, e, std::clamp(truncated(*v), 0, Scene::kLastBondStyle));
        if (const json* v = styleKey(style, "lighting"); v != nullptr && v->is_boolean()) setLightingRaw(registry, e, v->get<bool>());
}

}  // namespace

bool applyBondStyleText(EntityHandle bond, std::string_view text) {
    return applyText(bond, text, "bondStyle", [](ecs::Registry& registry, ecs::Entity e, const json& style) {
        applyBondStyle(registry, e, style);
    });
}

// The decoded style is shared, but each bond reads its keys afresh, because its result also
// depends on the colours it already has.
bool applyBondStyleTextToEach(Structure& structure, std::span<const std::uint32_t> bonds, std::string_view text) {
    json object;
    if (!decodeJsonGuarded(text, object)) return false;
    const json* style = wrapped(object, "bondStyle");
    if (style == nullptr) return false;
    // The try stands around the whole loop: a throw ends the batch, the bonds done before it keep
    // their new style, and the answer is still true.
    try {
        std::unique_lock lock(structure.registryMutex);
        for (std::uint32_t bond : bonds) {
            const ecs::Entity e = toEntity(bond);
            if (isNullEntity(bond) || !structure.registry.valid(e)) continue;
            applyBondStyle(structure.registry, e, *style);
        }
    } catch (...) {
    }
    return true;
}

std::string lineStyleText(const EntityHandle& line) {
    if (line.isNull()) return std::string();
    std::shared_lock lock(line.structure->registryMutex);
    const ecs::Registry& registry = line.structure->registry;
    const ecs::Entity e = toEntity(line.entity);
    if (!registry.valid(e) || !registry.contains<Scene::LineDataComponent>(e)) return std::string();
    json style = json::object();
    // Colours go out here as whole numbers in 0..255, not as the floats atoms and bonds use, so a
    // stored 0.5 leaves as 128.
    if (const auto* c = registry.tryGet<Scene::ColorComponent>(e)) style["color"] = rgba(c->value);
    if (const auto* w = registry.tryGet<Scene::WidthComponent>(e)) style["width"] = w->value;
    style["fragments"] = static_cast<unsigned>(registry.get<Scene::LineDataComponent>(e).fragments);
    return dumpText(json{{"lineStyle", std::move(style)}});
}

// A live entity that is not a line is left alone, yet the answer is true, since applyText does not
// learn what the callback decided.
bool applyLineStyleText(EntityHandle line, std::string_view text) {
    LineHandle handle(line.structure, line.entity);
    return applyText(line, text, "lineStyle", [&handle](ecs::Registry& registry, ecs::Entity e, const json& style) {
        if (!registry.contains<Scene::LineDataComponent>(e)) return;
        Scene::Color color{};
        if (const json* v = styleKey(style, "color"); v != nullptr && readJsonColorRGBA(*v, color))
            registry.emplaceOrReplace<Scene::ColorComponent>(e, color);
        if (const json* v = styleKey(style, "width"); v != nullptr && v->is_number_float()) {
            const double w = v->get<double>();
            registry.emplaceOrReplace<Scene::WidthComponent>(e, static_cast<float>(std::isnan(w) ? 0.0 : std::clamp(w, 0.0, 2.0)));
            // The matrix depends on the width, so it is brought up to date whenever a width is
            // stored; colour and fragments do not need it.
            handle.updateLineModelMatrix();
        }
        // Only whole numbers count here: 12.0 is ignored, although applyBondStyle would take it.
        if (const json* v = styleKey(style, "fragments"); v != nullptr && v->is_number_integer())
            registry.get<Scene::LineDataComponent>(e).fragments = static_cast<std::uint8_t>(std::clamp(truncated(*v), 1, 255));
    });
}

std::string labelStyleText(const EntityHandle& label) {
    if (label.isNull()) return std::string();
    std::shared_lock lock(label.structure->registryMutex);
    const ecs::Registry& registry = label.structure->registry;
    const ecs::Entity e = toEntity(label.entity);
    if (!registry.valid(e) || !registry.contains<Scene::LabelDataComponent>(e)) return std::string();
    const Scene::LabelDataComponent& data = registry.get<Scene::LabelDataComponent>(e);
    const auto* s = registry.tryGet<Scene::UnionStyleComponent>(e);
    // A label without a style component counts as style 0; applyLabelStyleText makes the same
    // assumption when it compares.
    const std::int32_t labelStyle = s != nullptr ? s->value : 0;
    json style = json::object();
    if (const auto* c = registry.tryGet<Scene::ColorComponent>(e)) style["color"] = rgba(c->value);
    style["font"] = data.font;
    style["pivot"] = json::array({data.pivot[0], data.pivot[1]});
    // The rounding hides float noise: 1.23456 leaves as 1.2346. The result is a double, so 1 is
    // dumped as 1.0 and passes the floating-point test on the way back.
    style["kerning"] = roundForJson(data.kerning, 4);
    style["lineSpacing"] = roundForJson(data.lineSpacing, 4);
    style["style"] = labelStyle;
    // A label has two font sizes, one for style 0 and one for the other styles. Only the one in
    // use is written, and "style" beside it tells which it is.
    style["fontSize"] = roundForJson(labelStyle == 0 ? data.pixelFontSize : data.sceneFontSize, 4);
    return dumpText(json{{"labelStyle", std::move(style)}});
}

bool applyLabelStyleText(EntityHandle label, std::string_view text) {
    LabelHandle handle(label.structure, label.entity);
    return applyText(label, text, "labelStyle", [&handle](ecs::Registry& registry, ecs::Entity e, const json& style) {
        if (!registry.contains<Scene::LabelDataComponent>(e)) return;
        Scene::LabelDataComponent& data = registry.get<Scene::LabelDataComponent>(e);
        Scene::Color color{};
        if (const json* v = styleKey(style, "color"); v != nullptr && readJsonColorRGBA(*v, color))
            registry.emplaceOrReplace<Scene::ColorComponent>(e, color);
        if (const json* v = styleKey(style, "font"); v != nullptr && v->is_string()) data.font = v->get<std::string>();
        Scene::Vec2f pivot{};
        // Exactly two elements are required, and each is held within 0..1: [1.5, -0.2] becomes [1,
        // 0].
        if (const json* v = styleKey(style, "pivot"); v != nullptr && v->is_array() && v->size() == 2 && readVec2FromJson(*v, pivot))
            data.pivot = {std::clamp(pivot[0], 0.0f, 1.0f), std::clamp(pivot[1], 0.0f, 1.0f)};
        if (const json* v = styleKey(style, "kerning"); v != nullptr && v->is_number_float())
            data.kerning = std::clamp(static_cast<float>(v->get<double>()), 0.5f, 2.0f);
        if (const json* v = styleKey(style, "lineSpacing"); v != nullptr && v->is_number_float())
            data.lineSpacing = std::clamp(static_cast<float>(v->get<double>()), 0.5f, 2.0f);
        const json* given = styleKey(style, "style");
        const json* size = styleKey(style, "fontSize");
        // The size is used only together with the style, which gives its unit. A size alone could
        // mean pixels or scene units, so it is ignored.
        if (given != nullptr && given->is_number_integer() && size != nullptr && size->is_number_float()) {
            const std::int32_t unit = std::clamp(truncated(*given), 0, 3);
            const auto* s = registry.tryGet<Scene::UnionStyleComponent>(e);
            // The label's own style is never changed here; it only has to match. A size of 14.0
            // from a label of style 0 is in pixels, and a label of style 2 would take it as 14
            // scene units, so it is dropped.
            if (unit == (s != nullptr ? s->value : 0)) {
                const float value = static_cast<float>(size->get<double>());
                if (unit <= 0) handle.setLabelPixelFontSize(value);
                else handle.setLabelSceneFontSize(value);
            }
        }
    });
}

std::string polyhedronStyleText(const EntityHandle& polyhedron) {
    if (polyhedron.isNull()) return std::string();
    std::shared_lock lock(polyhedron.structure->registryMutex);
    const ecs::Registry& registry = polyhedron.structure->registry;
    const ecs::Entity e = toEntity(polyhedron.entity);
    if (!registry.valid(e)) return std::string();
    json style = json::object();
    if (const auto* c = registry.tryGet<Scene::ColorComponent>(e)) style["color"] = rgba(c->value);
    // A polyhedron without its own line width writes null instead of leaving the key out, so that
    // a paste removes the target's width as well. The line colour works the same way.
    if (const auto* w = registry.tryGet<Scene::LineWidthComponent>(e)) style["lineWidth"] = w->value;
    else style["lineWidth"] = nullptr;
    if (const auto* c = registry.tryGet<Scene::LineColorComponent>(e)) style["lineColor"] = rgba(c->value);
    else style["lineColor"] = nullptr;
    style["flatShading"] = registry.contains<Scene::FlatShadingComponent>(e);
    return dumpText(json{{"polyhedronStyle", std::move(style)}});
}

bool applyPolyhedronStyleText(EntityHandle polyhedron, std::string_view text) {
    return applyText(polyhedron, text, "polyhedronStyle", [](ecs::Registry& registry, ecs::Entity e, const json& style) {
        Scene::Color color{};
        if (const json* v = styleKey(style, "color"); v != nullptr && readJsonColorRGBA(*v, color))
            registry.emplaceOrReplace<Scene::ColorComponent>(e, color);
        // Four cases: a missing key leaves the width alone, null removes it, a floating-point
        // number sets it within 0..0.5, and anything else is ignored.
        if (const json* v = styleKey(style, "lineWidth")) {
            if (v->is_null()) {
                registry.remove<Scene::LineWidthComponent>(e);
            } else if (v->is_number_float()) {
                const double w = v->get<double>();
                registry.emplaceOrReplace<Scene::LineWidthComponent>(e, static_cast<float>(std::isnan(w) ? 0.0 : std::clamp(w, 0.0, 0.5)));
            }
        }
        // As for the width, null removes the component; a colour that cannot be read leaves the
        // present one in place.
        if (const json* v = styleKey(style, "lineColor")) {
            Scene::Color lineColor{};
            if (v->is_null())
                registry.remove<Scene::LineColorComponent>(e);
            else if (readJsonColorRGBA(*v, lineColor))
                registry.emplaceOrReplace<Scene::LineColorComponent>(e, lineColor);
        }
        // Flat shading is the mere presence of its component, so true adds it and false removes
        // it.
        if (const json* v = styleKey(style, "flatShading"); v != nullptr && v->is_boolean()) {
            if (v->get<bool>())
                registry.emplaceOrReplace<Scene::FlatShadingComponent>(e);
            else
                registry.remove<Scene::FlatShadingComponent>(e);
        }
    });
}

// Only the components the vector holds are written. A missing key carries meaning here:
// applyVectorStyleText removes whatever the text does not name, so an empty style resets the
// target.
std::string vectorStyleText(const EntityHandle& vector) {
    if (vector.isNull()) return std::string();
    std::shared_lock lock(vector.structure->registryMutex);
    const ecs::Registry& registry = vector.structure->registry;
    const ecs::Entity e = toEntity(vector.entity);
    if (!registry.valid(e) || !registry.contains<Scene::DirectionComponent>(e)) return std::string();
    json style = json::object();
    if (const auto* v = registry.tryGet<Scene::UnionStyleComponent>(e)) style["style"] = v->value;
    if (const auto* v = registry.tryGet<Scene::ColorComponent>(e)) style["color"] = rgba(v->value);
    if (const auto* v = registry.tryGet<Scene::WidthComponent>(e)) style["width"] = roundForJson(v->value, 4);
    if (const auto* v = registry.tryGet<Scene::LengthScaleComponent>(e)) style["lengthScale"] = roundForJson(v->value, 4);
    if (const auto* v = registry.tryGet<Scene::HeadLengthScaleComponent>(e)) style["headLength"] = roundForJson(v->value, 4);
    if (const auto* v = registry.tryGet<Scene::HeadWidthScaleComponent>(e)) style["headWidth"] = roundForJson(v->value, 4);
    return dumpText(json{{"vectorStyle", std::move(style)}});
}

// The vector's overrides become exactly those the object names.
bool applyVectorStyleText(EntityHandle vector, std::string_view text) {
    if (vector.isNull()) return false;
    json object;
    if (!decodeJsonGuarded(text, object)) return false;
    const json* style = wrapped(object, "vectorStyle");
    // The check for an object has to come before the removals below, or a malformed style would
    // wipe the vector's overrides.
    if (style == nullptr || !style->is_object()) return false;
    std::unique_lock lock(vector.structure->registryMutex);
    ecs::Registry& registry = vector.structure->registry;
    const ecs::Entity e = toEntity(vector.entity);
    // Unlike the kinds that go through applyText, a live entity that is not a vector gives false
    // here.
    if (!registry.valid(e) || !registry.contains<Scene::DirectionComponent>(e)) return false;
    // All six go before any value is read, so a key that is missing or cannot be read ends with no
    // override. It also clears the way for the plain emplace calls below, which add a component
    // and do not replace one.
    registry.remove<Scene::UnionStyleComponent>(e);
    registry.remove<Scene::ColorComponent>(e);
    registry.remove<Scene::WidthComponent>(e);
    registry.remove<Scene::LengthScaleComponent>(e);
    registry.remove<Scene::HeadLengthScaleComponent>(e);
    registry.remove<Scene::HeadWidthScaleComponent>(e);
    // Takes whole numbers as well as floating-point ones, and stores nothing for a missing or
    // mistyped key. A headLength of 12 is stored as 8, and NaN as the lower bound.
    auto number = [style](const char* key, double low, double high, auto&& store) {
        const json* v = styleKey(*style, key);
        if (v == nullptr || !v->is_number()) return;
        const double d = v->get<double>();
        store(std::isnan(d) ? low : std::clamp(d, low, high));
    };
    if (const json* v = styleKey(*style, "style"); v != nullptr && v->is_number())
        registry.emplace<Scene::UnionStyleComponent>(e, std::clamp(truncated(*v), 0, 5));
    Scene::Color color{};
    if (const json* v = styleKey(*style, "color"); v != nullptr && readJsonColorRGBA(*v, color))
        registry.emplace<Scene::ColorComponent>(e, color);
    number("width", 0.0, 2.0, [&](double d) { registry.emplace<Scene::WidthComponent>(e, static_cast<float>(d)); });
    number("lengthScale", 0.1, 100.0, [&](double d) { registry.emplace<Scene::LengthScaleComponent>(e, static_cast<float>(d)); });
    number("headLength", 1.0, 8.0, [&](double d) { registry.emplace<Scene::HeadLengthScaleComponent>(e, static_cast<float>(d)); });
    number("headWidth", 1.0, 8.0, [&](double d) { registry.emplace<Scene::HeadWidthScaleComponent>(e, static_cast<float>(d)); });
    return true;
}

std::string surfaceStyleText(const EntityHandle& surface) {
    if (surface.isNull()) return std::string();
    std::shared_lock lock(surface.structure->registryMutex);
    const ecs::Registry& registry = surface.structure->registry;
    const ecs::Entity e = toEntity(surface.entity);
    if (!registry.valid(e) || !registry.contains<Scene::SurfaceGridSizeComponent>(e)) return std::string();
    // Each key holds what the surface shows: its own value, else the structure's default,
    // so that a paste gives the target the same look whatever its structure's defaults.
    const SurfaceHandle handle(surface.structure, surface.entity);
    json style = json::object();
    // A surface without a style component writes mode 0, the value a missing mode also gets when a
    // style is applied.
    const auto* mode = registry.tryGet<Scene::UnionStyleComponent>(e);
    style["mode"] = mode != nullptr ? mode->value : 0;
    style["isoValue"] = handle.isoValue();
    style["opacity"] = roundForJson(handle.surfaceOpacity(), 4);
    style["positiveColor"] = nativejson::colorRGB(handle.positiveSurfaceColor());
    style["negativeColor"] = nativejson::colorRGB(handle.negativeSurfaceColor());
    style["lineWidth"] = roundForJson(handle.lineWidth(), 4);
    style["lineColor"] = rgba(handle.lineColor());
    style["lighting"] = registry.contains<Scene::EnableLightingComponent>(e);
    return dumpText(json{{"surfaceStyle", std::move(style)}});
}

bool applySurfaceStyleText(EntityHandle surface, std::string_view text) {
    if (surface.isNull()) return false;
    json object;
    if (!decodeJsonGuarded(text, object)) return false;
    const json* given = wrapped(object, "surfaceStyle");
    if (given == nullptr) return false;
    // A wrapper whose value is not an object counts as an empty style and so resets the surface,
    // where a vector would refuse it. The object is static so that `style` can refer to it without
    // a copy.
    static const json kEmpty = json::object();
    const json& style = given->is_object() ? *given : kEmpty;
    std::unique_lock lock(surface.structure->registryMutex);
    ecs::Registry& registry = surface.structure->registry;
    const ecs::Entity e = toEntity(surface.entity);
    if (!registry.valid(e) || !registry.contains<Scene::SurfaceGridSizeComponent>(e)) return false;
    const SurfaceHandle handle(surface.structure, surface.entity);
    const json* mode = styleKey(style, "mode");
    // The mode is stored in every case: 0 when missing or not a number, otherwise clamped, so that
    // 7 becomes 2.
    registry.emplaceOrReplace<Scene::UnionStyleComponent>(e, mode != nullptr && mode->is_number() ? std::clamp(truncated(*mode), 0, 2) : 0);
    // Tells by its result whether the key held a number and leaves `out` alone otherwise. `value`
    // is shared by the calls below, so it may be read only after a true answer.
    auto number = [&style](const char* key, double low, double high, double& out) {
        const json* v = styleKey(style, key);
        if (v == nullptr || !v->is_number()) return false;
        const double d = v->get<double>();
        out = std::isnan(d) ? low : std::clamp(d, low, high);
        return true;
    };
    double value = 0.0;
    // Without a usable number the surface's own value is removed and the structure's default shows
    // again. An isoValue of 0 is raised to 0.001.
    if (number("isoValue", 0.001, 10.0, value)) registry.emplaceOrReplace<Scene::IsoValueComponent>(e, static_cast<float>(value));
    else registry.remove<Scene::IsoValueComponent>(e);
    if (number("opacity", 0.0, 1.0, value)) registry.emplaceOrReplace<Scene::OpacityComponent>(e, static_cast<float>(value));
    else registry.remove<Scene::OpacityComponent>(e);
    // Must come before the colours are read: the handle then answers with the structure's defaults
    // and not with the surface's old colours.
    registry.remove<Scene::SurfaceColorComponent>(e);
    Scene::ColorRGB color{};
    // One component holds both colours, so storing one means filling in the other. With only
    // "positiveColor" given, the negative half becomes the structure's default.
    if (const json* v = styleKey(style, "positiveColor"); v != nullptr && nativejson::readColorRGB(*v, color))
        registry.emplaceOrReplace<Scene::SurfaceColorComponent>(e, Scene::SurfaceColorComponent{color, handle.negativeSurfaceColor()});
    // With both keys given, the handle now returns the positive colour stored just above, so the
    // component ends with the two given colours.
    if (const json* v = styleKey(style, "negativeColor"); v != nullptr && nativejson::readColorRGB(*v, color))
        registry.emplaceOrReplace<Scene::SurfaceColorComponent>(e, Scene::SurfaceColorComponent{handle.positiveSurfaceColor(), color});
    if (number("lineWidth", 0.0, 0.5, value)) registry.emplaceOrReplace<Scene::LineWidthComponent>(e, static_cast<float>(value));
    else registry.remove<Scene::LineWidthComponent>(e);
    // Removed first, so a missing or unreadable line colour falls back to the structure's default.
    registry.remove<Scene::LineColorComponent>(e);
    Scene::Color lineColor{};
    if (const json* v = styleKey(style, "lineColor"); v != nullptr && readJsonColorRGBA(*v, lineColor))
        registry.emplace<Scene::LineColorComponent>(e, lineColor);
    const json* lighting = styleKey(style, "lighting");
    // Lighting is on unless the text says false outright: a missing key or a value that is not a
    // boolean switches it on.
    setLightingRaw(registry, e, lighting == nullptr || !lighting->is_boolean() || lighting->get<bool>());
    return true;
}
