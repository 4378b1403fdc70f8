/*
 * Keeps the derived data of lines and vectors in step with what their setters change, limits label
 * values, and resolves appearance values that an entity may not carry. Line setters update the
 * endpoints, direction, length and centre they affect, then rebuild the model matrix from the
 * stored components; vector setters do the same for the rotation. Getters for optional values fall
 * back to the scene's settings, so an entity without its own follows later changes to them.
 * Nothing here locks registryMutex.
 */
#include <algorithm>
#include <cmath>

#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"

using namespace Scene;

// ---- lines

LineHandle& LineHandle::updateLineModelMatrix() {
    ecs::Registry& registry = structure->registry;
    const ecs::Entity e = toEntity(entity);
    const LineDataComponent& line = registry.get<LineDataComponent>(e);
    const Vec3f d = toFloat(line.direction);
    const float s = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    Vec3f n = d;
    // A direction shorter than about 1e-4 is used as it is, which avoids dividing by a length near
    // zero.
    if (!(std::fabs(s) < 1e-8f)) {
        const float inv = 1.0f / std::sqrt(s);
        n = {d[0] * inv, d[1] * inv, d[2] * inv};
    }
    const Mat4f rotation = rotationOntoZ(n);
    registry.get<RotationMatrixComponent>(e).value = rotation;
    const float w = registry.get<WidthComponent>(e).value;
    const float length = static_cast<float>(line.length);
    const Vec3d centre = registry.get<CoordinateComponent>(e).value;
    Mat4f model{};
    // The matrix is stored by columns: the first two axes are scaled by the width, the third by
    // the length, and entries 12 to 14 hold the centre. With width 0.1 and length 5, a unit step
    // along local z becomes 5 along the line and a unit step across it 0.1.
    for (int i = 0; i < 4; ++i) {
        model[i] = w * rotation[i];
        model[4 + i] = w * rotation[4 + i];
        model[8 + i] = length * rotation[8 + i];
    }
    model[12] = static_cast<float>(centre[0]);
    model[13] = static_cast<float>(centre[1]);
    model[14] = static_cast<float>(centre[2]);
    model[15] = 1.0f;
    registry.get<ModelMatrixComponent>(e).value = model;
    return *this;
}

// The direction is stored unnormalised, as the full span: (0,0,0) to (0,0,4) gives direction
// (0,0,4), length 4 and centre (0,0,2). Code that needs a unit vector must therefore normalise it
// first. The centre has to be stored before the matrix is rebuilt, which reads it back.
LineHandle& LineHandle::setLineEndpoints(const Vec3d& start, const Vec3d& end) {
    ecs::Registry& registry = structure->registry;
    const ecs::Entity e = toEntity(entity);
    LineDataComponent& line = registry.get<LineDataComponent>(e);
    line.start = start;
    line.end = end;
    line.direction = end - start;
    line.length = std::sqrt(dot(line.direction, line.direction));
    registry.emplaceOrReplace<CoordinateComponent>(e, (start + end) * 0.5);
    return updateLineModelMatrix();
}

LineHandle& LineHandle::setLineCenter(const Vec3d& centre) {
    const LineDataComponent& line = structure->registry.get<LineDataComponent>(toEntity(entity));
    // Too short a line has no reliable direction to rebuild its ends from, so it is left alone.
    // Written as a negated >=, the test also rejects a NaN length.
    if (!(line.length >= 1e-4)) return *this;
    // Direction and half length are taken as values first, because setLineEndpoints overwrites the
    // component that `line` refers to.
    const Vec3d u = normalizedOrUnchanged(line.direction);
    const double h = line.length * 0.5;
    return setLineEndpoints(centre - u * h, centre + u * h);
}

// Turns the line about its centre and keeps its length, so the size of the argument does not
// matter. With centre (0,0,0) and length 4, direction (0,3,0) puts the ends at (0,-2,0) and
// (0,2,0). A direction shorter than 1e-4, or a NaN one, changes nothing.
LineHandle& LineHandle::setLineDirection(const Vec3d& direction) {
    if (!(std::sqrt(dot(direction, direction)) >= 1e-4)) return *this;
    ecs::Registry& registry = structure->registry;
    const ecs::Entity e = toEntity(entity);
    LineDataComponent& line = registry.get<LineDataComponent>(e);
    const Vec3d u = normalizedOrUnchanged(direction);
    const double h = line.length * 0.5;
    const Vec3d c = registry.get<CoordinateComponent>(e).value;
    line.start = c - u * h;
    line.end = c + u * h;
    line.direction = direction;
    return updateLineModelMatrix();
}

// Grows or shrinks the line equally at both ends, so the centre and the direction stay valid and
// are not rewritten. A length below 1e-4 or NaN is ignored.
LineHandle& LineHandle::setLineLength(double length) {
    if (!(length >= 1e-4)) return *this;
    ecs::Registry& registry = structure->registry;
    const ecs::Entity e = toEntity(entity);
    LineDataComponent& line = registry.get<LineDataComponent>(e);
    const Vec3d u = normalizedOrUnchanged(line.direction);
    const Vec3d c = registry.get<CoordinateComponent>(e).value;
    line.start = c - u * (length / 2.0);
    line.end = c + u * (length / 2.0);
    line.length = length;
    return updateLineModelMatrix();
}

// ---- labels

LabelHandle& LabelHandle::setSpatialShift(const Vec3f& shift) {
    const ecs::Entity e = toEntity(entity);
    // A shift shorter than about 1e-4 is stored as no component at all, so an absent one stands
    // for no shift. Passing a zero shift is thus the way to clear an earlier one.
    if (dot(shift, shift) >= 1e-8f) structure->registry.emplaceOrReplace<SpatialShiftComponent>(e, toDouble(shift));
    else structure->registry.remove<SpatialShiftComponent>(e);
    return *this;
}

LabelHandle& LabelHandle::setSpatialShift(const Vec3d& shift) {
    const ecs::Entity e = toEntity(entity);
    if (dot(shift, shift) >= 1e-8) structure->registry.emplaceOrReplace<SpatialShiftComponent>(e, shift);
    else structure->registry.remove<SpatialShiftComponent>(e);
    return *this;
}

LabelHandle& LabelHandle::setLabelSceneFontSize(float size) {
    // A size that is not a number reads as the lower bound.
    structure->registry.get<LabelDataComponent>(toEntity(entity)).sceneFontSize =
        size >= 0.01f ? std::min(size, 512.0f) : 0.01f;
    return *this;
}

// Keeps the size within 4 to 512: 2 becomes 4 and 600 becomes 512. NaN fails the comparison and
// also gives 4.
LabelHandle& LabelHandle::setLabelPixelFontSize(float size) {
    structure->registry.get<LabelDataComponent>(toEntity(entity)).pixelFontSize =
        size >= 4.0f ? std::min(size, 512.0f) : 4.0f;
    return *this;
}

LabelHandle& LabelHandle::setLabelText(std::string&& text) {
    structure->registry.get<LabelDataComponent>(toEntity(entity)).text = std::move(text);
    return *this;
}

// Makes the one copy that the label will own, then hands it to the moving overload.
LabelHandle& LabelHandle::setLabelText(std::string_view text) { return setLabelText(std::string(text)); }

// ---- vectors

VectorHandle& VectorHandle::setDirection(const Vec3d& direction) {
    // Direction, unit direction and length are stored separately and must change together. The
    // unit direction has to be written before updateVectorRotation, which reads it from the
    // registry.
    ecs::Registry& registry = structure->registry;
    const ecs::Entity e = toEntity(entity);
    registry.get<DirectionComponent>(e).value = direction;
    registry.get<NormalizedDirectionComponent>(e).value = toFloat(normalizedOrUnchanged(direction));
    registry.get<LengthComponent>(e).value = static_cast<float>(std::sqrt(dot(direction, direction)));
    return updateVectorRotation();
}

VectorHandle& VectorHandle::updateVectorRotation() {
    const ecs::Entity e = toEntity(entity);
    const Vec3f n = structure->registry.get<NormalizedDirectionComponent>(e).value;
    structure->registry.get<RotationMatrixComponent>(e).value = rotationOntoZ(n);
    return *this;
}

Vec3d VectorHandle::vectorDirection() const {
    return structure->registry.get<DirectionComponent>(toEntity(entity)).value;
}

float VectorHandle::vectorLength() const { return structure->registry.get<LengthComponent>(toEntity(entity)).value; }

// Styles 3 to 5 centre the vector on its coordinate; the others start there. For coordinate
// (0,0,0) and direction (0,0,2), style 3 gives (0,0,-1) and (0,0,1), and style 0 gives (0,0,0) and
// (0,0,2). The length scale is not applied.
std::pair<Vec3f, Vec3f> VectorHandle::vectorEndpoints() const {
    const ecs::Entity e = toEntity(entity);
    const Vec3f c = toFloat(structure->registry.get<CoordinateComponent>(e).value);
    const float length = structure->registry.get<LengthComponent>(e).value;
    const Vec3f u = normalizedOrUnchanged(toFloat(structure->registry.get<DirectionComponent>(e).value));
    const std::int32_t style = vectorStyle();
    if (style >= 3 && style <= 5) return {c - u * (length / 2.0f), c + u * (length / 2.0f)};
    return {c, c + u * length};
}

namespace {

// The entity's own component wins, even when its value equals the fallback. The fallback's type
// sets the return type, so the component's value must convert to it.
template <class T, class V>
V valueOr(const Structure& structure, std::uint32_t entity, V fallback) {
    const T* c = structure.registry.tryGet<T>(toEntity(entity));
    return c != nullptr ? c->value : fallback;
}

}  // namespace

std::int32_t VectorHandle::vectorStyle() const {
    return valueOr<UnionStyleComponent>(*structure, entity, structure->sceneContext()->vectorStyle);
}

float VectorHandle::width() const {
    return valueOr<WidthComponent>(*structure, entity, structure->sceneContext()->vectorRadius);
}

float VectorHandle::lengthScale() const {
    return valueOr<LengthScaleComponent>(*structure, entity, structure->sceneContext()->vectorLengthScale);
}

float VectorHandle::headWidthScale() const {
    return valueOr<HeadWidthScaleComponent>(*structure, entity, structure->sceneContext()->vectorHeadWidth);
}

float VectorHandle::headLengthScale() const {
    return valueOr<HeadLengthScaleComponent>(*structure, entity, structure->sceneContext()->vectorHeadLength);
}

Color VectorHandle::vectorColor() const {
    return valueOr<ColorComponent>(*structure, entity, structure->sceneContext()->vectorColor);
}

// ---- boxes and polyhedra

float BoxHandle::lineWidth() const {
    return valueOr<LineWidthComponent>(*structure, entity, structure->sceneContext()->boxRadius);
}

Color BoxHandle::color() const { return valueOr<ColorComponent>(*structure, entity, structure->sceneContext()->boxColor); }

Vec3d boxCentre(const BoxHandle& box) {
    const ecs::Registry& registry = box.structure->registry;
    const ecs::Entity e = toEntity(box.entity);
    const Vec3d origin = registry.get<OriginComponent>(e).value;
    const Vec3d lengths = toDouble(registry.get<BoxLengthComponent>(e).value);
    Vec3d c = origin + lengths * 0.5;
    // Under style 0 the origin and lengths are fractions of the unit cell, so the centre is found
    // there first and then converted. Origin 0 with lengths (1,1,1) gives fractional
    // (0.5,0.5,0.5). In other styles, lengths (4,6,8) give (2,3,4) directly.
    if (registry.get<UnionStyleComponent>(e).value == 0) c = box.structure->unitCellContext()->fractionalToCartesian(c);
    return c;
}

Vec3f boxCentreF(const BoxHandle& box) { return toFloat(boxCentre(box)); }

float PolyhedronHandle::lineWidth() const {
    return valueOr<LineWidthComponent>(*structure, entity, structure->sceneContext()->polyhedronLineWidth);
}

Color PolyhedronHandle::lineColor() const {
    return valueOr<LineColorComponent>(*structure, entity, structure->sceneContext()->polyhedronLineColor);
}
