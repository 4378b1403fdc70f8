/*
 * Builds each kind of scene object by taking a new entity from the pool and attaching its tag,
 * flags, numbered name and starting components, then returns a handle to it. Every create follows
 * the same order: the pool call first, then one exclusive registryMutex lock over all the
 * components. Callers must not hold that mutex, since both the pool and the kind tests lock it
 * themselves. Derived matrices are filled in last, from the components already attached.
 */
#include <cmath>
#include <mutex>
#include <shared_mutex>

#include <fmt/format.h>

#include "scene/Structure.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"
#include "scene/components/Tags.h"
#include "scene/entities/ManagerSupport.h"

using namespace Scene;

AxesHandle AxesManager::create() {
    const std::uint32_t id = owner_->entityPool.create();
    const ecs::Entity e = toEntity(id);
    // Taken only after entityPool.create has returned, because that call locks the same mutex and
    // would otherwise block. In between, the entity is alive but has no kind, so isAxes answers
    // false for it.
    std::unique_lock lock(owner_->registryMutex);
    ecs::Registry& registry = owner_->registry;
    registry.emplace<AxesComponent>(e);
    detail::attachFlags(registry, e);
    // Advanced under the exclusive lock, so two threads creating axes at once do not get the same
    // number.
    ++nameCounter;
    registry.emplace<TagComponent>(e, fmt::format("Reference Axes {:d}", nameCounter));
    registry.emplace<UnionStyleComponent>(e, 0);
    registry.emplace<AxesColorComponent>(e);
    registry.emplace<AxesRotationsComponent>(e);
    registry.emplace<AxesStyleComponent>(e);
    registry.emplace<AxesTypeComponent>(e);
    return AxesHandle(owner_, id);
}

bool AxesManager::isAxes(std::uint32_t entity) const { return detail::isKind<AxesComponent>(*owner_, entity); }

BoxHandle BoxManager::create(std::string_view name) {
    const std::uint32_t id = owner_->entityPool.create();
    const ecs::Entity e = toEntity(id);
    std::unique_lock lock(owner_->registryMutex);
    ecs::Registry& registry = owner_->registry;
    registry.emplace<BoxComponent>(e);
    detail::attachFlags(registry, e);
    registry.emplace<UnionStyleComponent>(e, 0);
    // A given name leaves the counter alone, so numbering has no gaps: with the counter at 0,
    // creating an unnamed box, one named "A" and another unnamed one gives "Box 1", "A" and "Box
    // 2".
    if (!name.empty()) {
        registry.emplace<TagComponent>(e, std::string(name));
    } else {
        ++nameCounter;
        registry.emplace<TagComponent>(e, fmt::format("Box {:d}", nameCounter));
    }
    registry.emplace<OriginComponent>(e);
    registry.emplace<BoxLengthComponent>(e);
    return BoxHandle(owner_, id);
}

bool BoxManager::isBox(std::uint32_t entity) const { return detail::isKind<BoxComponent>(*owner_, entity); }

LabelHandle LabelManager::create(std::int32_t style) {
    const std::uint32_t id = owner_->entityPool.create();
    const ecs::Entity e = toEntity(id);
    std::unique_lock lock(owner_->registryMutex);
    ecs::Registry& registry = owner_->registry;
    registry.emplace<LabelComponent>(e);
    detail::attachFlags(registry, e);
    ++nameCounter;
    std::string name = fmt::format("Label {:d}", nameCounter);
    registry.emplace<TagComponent>(e, name);
    registry.emplace<UnionStyleComponent>(e, style);
    registry.emplace<ColorComponent>(e, Color{0.0f, 0.0f, 0.0f, 1.0f});
    // For a style 0 label this is the middle of the view. With a scene style the same numbers are
    // a scene position, so the caller will usually set its own.
    registry.emplace<CoordinateComponent>(e, Vec3d{0.5, 0.5, 0.0});
    LabelDataComponent data;
    // The tag took its copy of the name above, so the string can be moved here; moving it earlier
    // would leave the tag without its text.
    data.text = std::move(name);
    registry.emplace<LabelDataComponent>(e, std::move(data));
    return LabelHandle(owner_, id);
}

bool LabelManager::isLabel(std::uint32_t entity) const { return detail::isKind<LabelComponent>(*owner_, entity); }

LightHandle LightManager::create() {
    const std::uint32_t id = owner_->entityPool.create();
    const ecs::Entity e = toEntity(id);
    std::unique_lock lock(owner_->registryMutex);
    ecs::Registry& registry = owner_->registry;
    // Lights get no renderable, visible, selectable or lighting flags, unlike the other kinds made
    // here.
    registry.emplace<LightComponent>(e);
    ++nameCounter;
    registry.emplace<TagComponent>(e, fmt::format("Light {:d}", nameCounter));
    registry.emplace<LightDataComponent>(e);
    return LightHandle(owner_, id);
}

bool LightManager::isLight(std::uint32_t entity) const { return detail::isKind<LightComponent>(*owner_, entity); }

LineHandle LineManager::create(const Vec3d& start, const Vec3d& end, const Color& color, float width) {
    const std::uint32_t id = owner_->entityPool.create();
    const ecs::Entity e = toEntity(id);
    std::unique_lock lock(owner_->registryMutex);
    ecs::Registry& registry = owner_->registry;
    registry.emplace<LineComponent>(e);
    detail::attachFlags(registry, e);
    registry.emplace<CoordinateComponent>(e, (start + end) * 0.5);
    registry.emplace<WidthComponent>(e, width);
    registry.emplace<ColorComponent>(e, color);
    ++nameCounter;
    registry.emplace<TagComponent>(e, fmt::format("Line {:d}", nameCounter));
    // Both matrices must exist before updateLineModelMatrix below, which fetches and fills them
    // rather than adding them.
    registry.emplace<RotationMatrixComponent>(e);
    registry.emplace<ModelMatrixComponent>(e);
    const Vec3d d = end - start;
    // The direction starts out normalised, while setLineEndpoints later stores the full span. From
    // (0,0,0) to (3,4,0) this keeps direction (0.6,0.8,0) and length 5, with the centre at
    // (1.5,2,0).
    registry.emplace<LineDataComponent>(e, start, end, normalizedOrUnchanged(d), std::sqrt(dot(d, d)),
                                        std::uint8_t{1});
    LineHandle handle(owner_, id);
    // Runs while the exclusive lock is still held, which works because the method takes no lock
    // itself.
    handle.updateLineModelMatrix();
    return handle;
}

bool LineManager::isLine(std::uint32_t entity) const { return detail::isKind<LineComponent>(*owner_, entity); }

PolyhedronHandle PolyhedronManager::create() {
    const std::uint32_t id = owner_->entityPool.create();
    const ecs::Entity e = toEntity(id);
    std::unique_lock lock(owner_->registryMutex);
    ecs::Registry& registry = owner_->registry;
    registry.emplace<PolyhedronComponent>(e);
    detail::attachFlags(registry, e);
    ++nameCounter;
    registry.emplace<TagComponent>(e, fmt::format("Polyhedron {:d}", nameCounter));
    registry.emplace<FlatShadingComponent>(e);
    registry.emplace<ColorComponent>(e, Color{1.0f, 1.0f, 1.0f, 1.0f});
    // Starts with the component's default value; the position is left for the caller to set.
    registry.emplace<CoordinateComponent>(e);
    return PolyhedronHandle(owner_, id);
}

bool PolyhedronManager::isPolyhedron(std::uint32_t entity) const {
    return detail::isKind<PolyhedronComponent>(*owner_, entity);
}

// No style, colour or width is attached, so the handle's getters return the scene's vector
// settings until the vector is given its own.
VectorHandle VectorManager::create(const Vec3d& start, const Vec3d& direction) {
    const std::uint32_t id = owner_->entityPool.create();
    const ecs::Entity e = toEntity(id);
    std::unique_lock lock(owner_->registryMutex);
    ecs::Registry& registry = owner_->registry;
    registry.emplace<VectorComponent>(e);
    detail::attachFlags(registry, e);
    registry.emplace<CoordinateComponent>(e, start);
    registry.emplace<DirectionComponent>(e, direction);
    registry.emplace<NormalizedDirectionComponent>(e, toFloat(normalizedOrUnchanged(direction)));
    registry.emplace<LengthComponent>(e, static_cast<float>(std::sqrt(dot(direction, direction))));
    ++nameCounter;
    registry.emplace<TagComponent>(e, fmt::format("Vector {:d}", nameCounter));
    registry.emplace<RotationMatrixComponent>(e);
    VectorHandle handle(owner_, id);
    // Needs the unit direction and the rotation component attached above, and fills the rotation
    // before the handle is returned.
    handle.updateVectorRotation();
    return handle;
}

bool VectorManager::isVector(std::uint32_t entity) const { return detail::isKind<VectorComponent>(*owner_, entity); }
