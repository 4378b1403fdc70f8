/*
 * Reads and writes the position, colour, style and origin that several handle kinds share, as
 * template bodies that cast the accessor base back to its concrete handle to reach the structure
 * and the entity. None of them takes registryMutex, so the locking is left to the caller. Setters
 * return the handle, so calls can be chained.
 */
#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/CommonComponents.h"
#include "scene/entities/BondGeometry.h"
#include "scene/entities/EntityStyle.h"

using namespace Scene;

template <class Self>
Vec3d CoordinateAccess<Self>::coordinate() const {
    const Self& h = static_cast<const Self&>(*this);
    // A bond keeps no coordinate: it lies at the middle of its atoms.
    if (const std::optional<Vec3d> c = entityCoordinate(h.structure->registry, h.entity)) return *c;
    // Reached only when entityCoordinate gives nothing; the position is then read straight from
    // the component.
    return h.structure->registry.template get<CoordinateComponent>(toEntity(h.entity)).value;
}

template <class Self>
Vec3f CoordinateAccess<Self>::coordinateF() const {
    return toFloat(coordinate());
}

template <class Self>
Self& CoordinateAccess<Self>::setCoordinate(const Vec3d& position) {
    Self& h = static_cast<Self&>(*this);
    h.structure->registry.template assign<CoordinateComponent>(toEntity(h.entity), CoordinateComponent{position});
    return h;
}

template <class Self>
Color ColorAccess<Self>::rawColor() const {
    const Self& h = static_cast<const Self&>(*this);
    return h.structure->registry.template get<ColorComponent>(toEntity(h.entity)).value;
}

template <class Self>
Self& ColorAccess<Self>::setColor(const Color& color) {
    Self& h = static_cast<Self&>(*this);
    h.structure->registry.template patch<ColorComponent>(toEntity(h.entity), [&](ColorComponent& c) { c.value = color; });
    return h;
}

template <class Self>
Self& StyleAccess<Self>::setStyle(std::int32_t style) {
    // Not every kind is created with a style (vectors take their default until set); a
    // bond keeps its style in its record.
    Self& h = static_cast<Self&>(*this);
    // A bond's style is clamped on the way in (7 is stored as 3, -1 as 0), while any other kind
    // keeps the number as given.
    setEntityStyle(h.structure->registry, toEntity(h.entity), style);
    return h;
}

template <class Self>
Self& OriginAccess<Self>::setOrigin(const Vec3d& origin) {
    Self& h = static_cast<Self&>(*this);
    h.structure->registry.template get<OriginComponent>(toEntity(h.entity)).value = origin;
    return h;
}

template <class Self>
Self& OriginAccess<Self>::setOrigin(const Vec3f& origin) {
    return setOrigin(toDouble(origin));
}

// The template bodies live in this source file, so a handle kind links with an accessor only if
// the pair is instantiated here. A new pairing needs its own line.
template class CoordinateAccess<AtomHandle>;
template class CoordinateAccess<BondHandle>;
template class CoordinateAccess<LabelHandle>;
template class CoordinateAccess<LineHandle>;
template class CoordinateAccess<PolyhedronHandle>;
template class CoordinateAccess<VectorHandle>;
template class ColorAccess<AtomHandle>;
template class ColorAccess<LabelHandle>;
template class ColorAccess<LineHandle>;
template class ColorAccess<PolyhedronHandle>;
template class StyleAccess<AxesHandle>;
template class StyleAccess<BondHandle>;
template class StyleAccess<BoxHandle>;
template class StyleAccess<SurfaceHandle>;
template class StyleAccess<VectorHandle>;
template class OriginAccess<BoxHandle>;
template class OriginAccess<SurfaceHandle>;

// Adds the request when the entity has none and overwrites the earlier value otherwise, so
// requests do not accumulate.
EntityHandle& EntityHandle::setUpdateRequest(std::int32_t value) {
    structure->registry.emplaceOrReplace<UpdateRequestComponent>(toEntity(entity), value);
    return *this;
}
