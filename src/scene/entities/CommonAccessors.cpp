#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/CommonComponents.h"

using namespace Scene;

Vec3d EntityHandle::coordinate() const {
    return structure->registry.get<CoordinateComponent>(toEntity(entity)).value;
}

Vec3f EntityHandle::coordinateF() const { return toFloat(coordinate()); }

EntityHandle& EntityHandle::setCoordinate(const Vec3d& position) {
    structure->registry.get<CoordinateComponent>(toEntity(entity)).value = position;
    return *this;
}

Color EntityHandle::rawColor() const { return structure->registry.get<ColorComponent>(toEntity(entity)).value; }

EntityHandle& EntityHandle::setColor(const Color& color) {
    structure->registry.get<ColorComponent>(toEntity(entity)).value = color;
    return *this;
}

EntityHandle& EntityHandle::setStyle(std::int32_t style) {
    // Not every kind is created with a style (vectors take their default until set).
    structure->registry.emplaceOrReplace<UnionStyleComponent>(toEntity(entity), style);
    return *this;
}

EntityHandle& EntityHandle::setUpdateRequest(std::int32_t value) {
    structure->registry.emplaceOrReplace<UpdateRequestComponent>(toEntity(entity), value);
    return *this;
}
