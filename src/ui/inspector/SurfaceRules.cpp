/*
 * Reads and edits the components that give a single surface its placement, repetition, mode and
 * style. An edit runs in a fixed order: write under the exclusive lock, release it, request the
 * surface update that the change calls for, then flag the row. A style component on the surface
 * overrides the scene's default, and removing it brings the default back; the read functions
 * return the value in force together with a flag for whether it is the surface's own. The plain
 * write functions neither request an update nor touch a row, which is left to their callers.
 */
#include "ui/inspector/SurfaceRules.h"

#include "io/native/StyleObjects.h"
#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/CommonComponents.h"

#include <QString>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <mutex>
#include <shared_mutex>

using Scene::SceneContext;

namespace {

// An edit raises both flags, in contrast to a mere write of a component, which raises neither.
void markEdited(PropertyRow& row) {
    row.modified = true;
    row.dirty = true;
}

// Checks the entity under the same lock as the write, so it cannot disappear between the two. If
// it is gone, nothing is called. The callback runs with the lock held and must not call functions
// here that take it themselves, such as requestSurfaceUpdate.
template <class F>
void writeSurface(Structure& s, std::uint32_t surface, F&& write) {
    std::unique_lock lock(s.registryMutex);
    if (!s.registry.valid(toEntity(surface))) return;
    write(s.registry, toEntity(surface), SurfaceHandle(&s, surface));
}

} // namespace

void requestSurfaceUpdate(Structure& s, std::uint32_t surface, std::int32_t bits) {
    // The null id means that no surface is given, so there is nothing to do and no need to wait
    // for the lock.
    if (isNullEntity(surface)) return;
    std::unique_lock lock(s.registryMutex);
    const ecs::Entity e = toEntity(surface);
    if (!s.registry.valid(e)) return;
    const auto* pending = s.registry.tryGet<Scene::UpdateRequestComponent>(e);
    // New bits are added to those still pending: with 1 waiting, a request for 4 stores 5. Storing
    // bits alone would lose the earlier request. Reading and storing happen under one exclusive
    // lock, so two callers cannot overwrite each other.
    SurfaceHandle(&s, surface).setUpdateRequest((pending != nullptr ? pending->value : 0) | bits);
}

void requestEverySurfaceUpdate(Structure& s, std::int32_t bits) {
    // Goes through a copy of the list, with the lock taken anew for each surface. An id whose
    // entity has been removed in the meantime is skipped by the check in requestSurfaceUpdate.
    for (std::uint32_t surface : s.entityLists.copy(&EntityListCache::surfaces)) requestSurfaceUpdate(s, surface, bits);
}

// Picks the text by the row's id. A missing entity, a surface without a grid or an unknown id
// gives an empty string.
std::string surfaceGridText(Structure& s, std::uint32_t surface, std::string_view id) {
    std::shared_lock lock(s.registryMutex);
    const ecs::Entity e = toEntity(surface);
    if (!s.registry.valid(e) || !s.registry.contains<Scene::SurfaceGridSizeComponent>(e)) return {};
    const auto& size = s.registry.get<Scene::SurfaceGridSizeComponent>(e).value;
    // Sizes of 64, 64 and 32 read as 64 × 64 × 32.
    if (id == "objDimension") return fmt::format("{:d} \u00d7 {:d} \u00d7 {:d}", size[0], size[1], size[2]);
    // In 64 bits: three sizes of a large header overflow 32.
    if (id == "objPoints") return fmt::format("{:d}", SurfaceHandle(&s, surface).surfaceGridPointCount());
    // The value range is a separate component and may be absent even when the grid size is there;
    // minimum and maximum then both read 0.
    const auto* range = s.registry.tryGet<Scene::SurfaceMinMaxValueComponent>(e);
    if (id == "objMinValue") return fmt::format("{:g}", range ? range->min : 0.0);
    if (id == "objMaxValue") return fmt::format("{:g}", range ? range->max : 0.0);
    return {};
}

namespace {

// The origin or the shift, then the model matrix (origin plus shift) and the refresh.
template <class Placement>
void changePlacement(PropertyRow& row, Structure& s, std::uint32_t surface, const Scene::Vec3d& value) {
    // The new vector and the matrix derived from it change under one lock, so a reader cannot meet
    // the new position with the old matrix.
    writeSurface(s, surface, [&](ecs::Registry& r, ecs::Entity e, SurfaceHandle h) {
        r.emplaceOrReplace<Placement>(e, value);
        h.updateSurfaceModelMatrix();
    });
    // Has to stay outside the callback above: it locks registryMutex itself, which writeSurface
    // has released by now.
    requestSurfaceUpdate(s, surface, kSurfaceRefresh);
    markEdited(row);
}

} // namespace

void changeSurfaceOrigin(PropertyRow& row, Structure& s, std::uint32_t surface, const Scene::Vec3d& origin) {
    changePlacement<Scene::OriginComponent>(row, s, surface, origin);
}

void changeSurfaceShift(PropertyRow& row, Structure& s, std::uint32_t surface, const Scene::Vec3d& shift) {
    changePlacement<Scene::SpatialShiftComponent>(row, s, surface, shift);
}

// Flattens the component into eight bytes: the low and high bound of axis n sit at 2n and 2n + 1,
// so axis 1 uses bytes 2 and 3, and the reserved pair takes 6 and 7. Without an entity or
// component, the default SurfaceRepeat is returned as it is.
SurfaceRepeat readSurfaceRepeat(Structure& s, std::uint32_t surface) {
    SurfaceRepeat repeat;
    std::shared_lock lock(s.registryMutex);
    const ecs::Entity e = toEntity(surface);
    if (!s.registry.valid(e)) return repeat;
    if (const auto* c = s.registry.tryGet<Scene::RepeatComponent>(e)) {
        for (std::size_t axis = 0; axis < 3; ++axis) {
            repeat.bytes[2 * axis] = c->range[axis][0];
            repeat.bytes[2 * axis + 1] = c->range[axis][1];
        }
        repeat.bytes[6] = c->reserved[0];
        repeat.bytes[7] = c->reserved[1];
        repeat.present = true;
    }
    return repeat;
}

// The inverse of readSurfaceRepeat with the same byte layout. A value that is not present removes
// the component, so a value read earlier can be written back whether or not there was a
// repetition.
void writeSurfaceRepeat(Structure& s, std::uint32_t surface, const SurfaceRepeat& repeat) {
    writeSurface(s, surface, [&](ecs::Registry& r, ecs::Entity e, SurfaceHandle) {
        if (!repeat.present) {
            r.remove<Scene::RepeatComponent>(e);
            return;
        }
        Scene::RepeatComponent c;
        for (std::size_t axis = 0; axis < 3; ++axis) c.range[axis] = {repeat.bytes[2 * axis], repeat.bytes[2 * axis + 1]};
        c.reserved = {repeat.bytes[6], repeat.bytes[7]};
        r.emplaceOrReplace<Scene::RepeatComponent>(e, c);
    });
}

// Switching on starts from the default bounds of SurfaceRepeat, and switching off drops the
// component with its bounds. Bounds set earlier therefore do not return when it is switched on
// again.
void enableSurfaceRepeat(PropertyRow& row, Structure& s, std::uint32_t surface, bool on) {
    SurfaceRepeat repeat;
    repeat.present = on;
    writeSurfaceRepeat(s, surface, repeat);
    requestSurfaceUpdate(s, surface, kSurfaceRefresh);
    markEdited(row);
}

void changeSurfaceRepeat(PropertyRow& row, Structure& s, std::uint32_t surface, const std::array<int, 6>& bounds) {
    // Starts from the stored value so that the two reserved bytes survive, as the loop replaces
    // just the six bounds.
    SurfaceRepeat repeat = readSurfaceRepeat(s, surface);
    for (std::size_t axis = 0; axis < 3; ++axis) {
        const int low = std::clamp(bounds[2 * axis], -10, 10);
        // The upper bound is raised to the lower one if needed, so the range never runs backwards:
        // 4 and 2 become 4 and 4, and 12 and 15 become 10 and 10. After the clamping both fit into
        // a signed byte.
        const int high = std::max(std::clamp(bounds[2 * axis + 1], -10, 10), low);
        repeat.bytes[2 * axis] = static_cast<std::int8_t>(low);
        repeat.bytes[2 * axis + 1] = static_cast<std::int8_t>(high);
    }
    // Typing bounds also switches the repetition on if the surface had none.
    repeat.present = true;
    writeSurfaceRepeat(s, surface, repeat);
    requestSurfaceUpdate(s, surface, kSurfaceRefresh);
    markEdited(row);
}

void chooseSurfaceMode(PropertyRow& row, Structure& s, std::uint32_t surface, std::int32_t mode) {
    writeSurface(s, surface, [&](ecs::Registry& r, ecs::Entity e, SurfaceHandle) {
        r.emplaceOrReplace<Scene::UnionStyleComponent>(e, mode);
    });
    // The mode asks for an extraction, whereas placement and repetition get by with
    // kSurfaceRefresh.
    requestSurfaceUpdate(s, surface, kSurfaceExtract);
    markEdited(row);
}

// Gives the update bits a changed property needs. The iso value decides where the surface runs, so
// it must be extracted again; opacity and colors need a refresh; the line properties request
// nothing.
std::int32_t surfacePropertyRequest(SurfaceProperty property) {
    switch (property) {
    case SurfaceProperty::IsoValue: return kSurfaceExtract;
    case SurfaceProperty::Opacity:
    case SurfaceProperty::Colors: return kSurfaceRefresh;
    case SurfaceProperty::LineColor:
    case SurfaceProperty::LineWidth: return 0;
    }
    return 0;
}

namespace {

// Points straight into the registry, so the result may be used only while the lock is held and the
// component stays in place. Null means that the surface has no value of its own, or that the
// property is not a float.
float* floatOverride(ecs::Registry& r, ecs::Entity e, SurfaceProperty p) {
    switch (p) {
    case SurfaceProperty::IsoValue:
        if (auto* c = r.tryGet<Scene::IsoValueComponent>(e)) return &c->value;
        break;
    case SurfaceProperty::Opacity:
        if (auto* c = r.tryGet<Scene::OpacityComponent>(e)) return &c->value;
        break;
    case SurfaceProperty::LineWidth:
        if (auto* c = r.tryGet<Scene::LineWidthComponent>(e)) return &c->value;
        break;
    default: break;
    }
    return nullptr;
}

float floatDefault(const SceneContext& c, SurfaceProperty p) {
    switch (p) {
    case SurfaceProperty::IsoValue: return c.surfaceIsoValue;
    case SurfaceProperty::Opacity: return c.surfaceOpacity;
    case SurfaceProperty::LineWidth: return c.surfaceLineWidth;
    default: return 0.0f;
    }
}

// Raw, exclusive.
void storeFloat(ecs::Registry& r, ecs::Entity e, SurfaceProperty p, const SurfaceOverride<float>& v) {
    // Removing the component is what returns the surface to the scene's default; v.value is then
    // ignored.
    switch (p) {
    case SurfaceProperty::IsoValue:
        if (v.present) r.emplaceOrReplace<Scene::IsoValueComponent>(e, v.value);
        else r.remove<Scene::IsoValueComponent>(e);
        break;
    case SurfaceProperty::Opacity:
        if (v.present) r.emplaceOrReplace<Scene::OpacityComponent>(e, v.value);
        else r.remove<Scene::OpacityComponent>(e);
        break;
    case SurfaceProperty::LineWidth:
        if (v.present) r.emplaceOrReplace<Scene::LineWidthComponent>(e, v.value);
        else r.remove<Scene::LineWidthComponent>(e);
        break;
    default: break;
    }
}

// Takes the lock through requestSurfaceUpdate, so it must be called after the write has released
// it. With no bits, as for the line properties, the request is skipped and the row is still
// flagged.
void finishEdit(PropertyRow& row, Structure& s, std::uint32_t surface, SurfaceProperty property) {
    if (const std::int32_t bits = surfacePropertyRequest(property); bits != 0) requestSurfaceUpdate(s, surface, bits);
    markEdited(row);
}

} // namespace

SurfaceOverride<float> readSurfaceFloat(Structure& s, std::uint32_t surface, SurfaceProperty p) {
    std::shared_lock lock(s.registryMutex);
    const ecs::Entity e = toEntity(surface);
    if (!s.registry.valid(e)) return {floatDefault(*s.sceneContext(), p), false};
    const float* own = floatOverride(s.registry, e, p);
    // With no component and a scene opacity of 0.6, the result is 0.6 and false; with an own 0.6
    // it is 0.6 and true. The value is copied here, before the lock is released.
    return {own ? *own : floatDefault(*s.sceneContext(), p), own != nullptr};
}

void writeSurfaceFloat(Structure& s, std::uint32_t surface, SurfaceProperty p, const SurfaceOverride<float>& value) {
    writeSurface(s, surface, [&](ecs::Registry& r, ecs::Entity e, SurfaceHandle) { storeFloat(r, e, p, value); });
}

SurfaceOverride<Scene::Color> readSurfaceLineColor(Structure& s, std::uint32_t surface) {
    std::shared_lock lock(s.registryMutex);
    const ecs::Entity e = toEntity(surface);
    if (!s.registry.valid(e)) return {s.sceneContext()->surfaceLineColor, false};
    // The flag comes from the component and not from comparing colors, so an own color equal to
    // the default still counts as an override.
    return {SurfaceHandle(&s, surface).lineColor(), s.registry.contains<Scene::LineColorComponent>(e)};
}

void writeSurfaceLineColor(Structure& s, std::uint32_t surface, const SurfaceOverride<Scene::Color>& value) {
    writeSurface(s, surface, [&](ecs::Registry& r, ecs::Entity e, SurfaceHandle) {
        if (value.present) r.emplaceOrReplace<Scene::LineColorComponent>(e, value.value);
        else r.remove<Scene::LineColorComponent>(e);
    });
}

// Positive and negative color share one component and hence one flag: a surface overrides both or
// neither.
SurfaceOverride<SurfaceColors> readSurfaceColors(Structure& s, std::uint32_t surface) {
    std::shared_lock lock(s.registryMutex);
    const ecs::Entity e = toEntity(surface);
    const SceneContext& c = *s.sceneContext();
    if (!s.registry.valid(e)) return {{c.surfacePositiveColor, c.surfaceNegativeColor}, false};
    const SurfaceHandle h(&s, surface);
    return {{h.positiveSurfaceColor(), h.negativeSurfaceColor()}, s.registry.contains<Scene::SurfaceColorComponent>(e)};
}

void writeSurfaceColors(Structure& s, std::uint32_t surface, const SurfaceOverride<SurfaceColors>& value) {
    writeSurface(s, surface, [&](ecs::Registry& r, ecs::Entity e, SurfaceHandle) {
        if (value.present)
            r.emplaceOrReplace<Scene::SurfaceColorComponent>(e, value.value.positive, value.value.negative);
        else
            r.remove<Scene::SurfaceColorComponent>(e);
    });
}

// Switching on copies the scene's present default into the surface, so its look does not jump;
// switching off removes the component and with it any edited value.
void enableSurfaceProperty(PropertyRow& row, Structure& s, std::uint32_t surface, SurfaceProperty p, bool on) {
    writeSurface(s, surface, [&](ecs::Registry& r, ecs::Entity e, SurfaceHandle) {
        // Read directly, since writeSurface already holds the lock for this callback.
        const SceneContext& c = *s.sceneContext();
        switch (p) {
        case SurfaceProperty::LineColor:
            if (on) r.emplaceOrReplace<Scene::LineColorComponent>(e, c.surfaceLineColor);
            else r.remove<Scene::LineColorComponent>(e);
            break;
        case SurfaceProperty::Colors:
            if (on) r.emplaceOrReplace<Scene::SurfaceColorComponent>(e, c.surfacePositiveColor, c.surfaceNegativeColor);
            else r.remove<Scene::SurfaceColorComponent>(e);
            break;
        // Covers the iso value, the opacity and the line width. The default is passed even when
        // switching off, where storeFloat does not use it.
        default: storeFloat(r, e, p, {floatDefault(c, p), on}); break;
        }
    });
    finishEdit(row, s, surface, p);
}

void changeSurfaceFloat(PropertyRow& row, Structure& s, std::uint32_t surface, SurfaceProperty p, float value) {
    // A typed opacity can leave the slider's range; outside [0, 1] it is no opacity at all.
    if (p == SurfaceProperty::Opacity) value = std::clamp(value, 0.0f, 1.0f);
    // Passing true means that an edit creates the override if the surface did not have one. Apart
    // from the opacity, the value is stored as given.
    writeSurfaceFloat(s, surface, p, {value, true});
    finishEdit(row, s, surface, p);
}

void changeSurfaceLineColor(PropertyRow& row, Structure& s, std::uint32_t surface, const Scene::Color& color) {
    writeSurfaceLineColor(s, surface, {color, true});
    finishEdit(row, s, surface, SurfaceProperty::LineColor);
}

void changeSurfaceColors(PropertyRow& row, Structure& s, std::uint32_t surface, const SurfaceColors& colors) {
    writeSurfaceColors(s, surface, {colors, true});
    finishEdit(row, s, surface, SurfaceProperty::Colors);
}

// An id that is not a surface gives an empty text, which pasteSurfaceStyleText in turn refuses.
std::string copiedSurfaceStyleText(Structure& s, std::uint32_t surface) {
    if (!s.surfaceManager.isSurface(surface)) return {};
    return surfaceStyleText(EntityHandle(&s, surface));
}

bool pasteSurfaceStyleText(Structure& s, std::uint32_t surface, std::string_view text) {
    if (!s.surfaceManager.isSurface(surface) || text.empty()) return false;
    // The limit counts UTF-16 units and not bytes: 1000 letters é take 2000 bytes but count as
    // 1000 and pass.
    if (QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).size() > 1024) return false;
    // accept checks the syntax without throwing, so plain text from the clipboard ends in false
    // and leaves the surface alone.
    if (!nlohmann::json::accept(text)) return false;
    // Valid JSON without a surface style still asks for the extraction, as a paste does.
    applySurfaceStyleText(EntityHandle(&s, surface), text);
    requestSurfaceUpdate(s, surface, kSurfaceExtract);
    // True says that the text passed the checks, not that it held a surface style.
    return true;
}
