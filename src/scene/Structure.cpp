/*
 * Assembles a document and its default contents, and holds a few operations that span several of
 * its services. The constructor makes the component storages first, then the context values, then
 * the default view and lights, and finally rebuilds the entity lists. createStructure wraps that
 * constructor, then gives the new document its number, name, creation time and the settings
 * supplied by the callbacks. The remaining functions test whether the unit cell has a volume and
 * add pen points to the active view.
 */
#include "scene/Structure.h"

#include <cmath>
#include <mutex>
#include <new>

#include <fmt/format.h>

#include "scene/RegistryIds.h"
#include "scene/Timestamp.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CameraData.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"
#include "scene/components/SurfaceComponents.h"
#include "scene/components/Tags.h"

using namespace Scene;

namespace {

// The fold asks the registry for each type's storage in turn; asking is enough to create it. A new
// component type must join the constructor's list to be covered.
template <class... T>
void createStorages(ecs::Registry& registry) {
    (registry.storage<T>(), ...);
}

}  // namespace

// The services receive this while members declared after them are not yet constructed, so their
// constructors may keep the pointer but must not reach through it to later members.
Structure::Structure(const StructureCallbacks* structureCallbacks, std::uint32_t flags)
    : callbacks(structureCallbacks),
      self(this),
      undoHistory(this),
      bondAngleTable(this),
      neighbourPairCache(this),
      moleculeTable(this),
      cellAtomIndex(this),
      entityPool(this),
      entityLists(this),
      atomManager(this),
      axesManager(this),
      bondManager(this),
      boxManager(this),
      cameraManager(this),
      viewManager(this),
      labelManager(this),
      lightManager(this),
      lineManager(this),
      polyhedronManager(this),
      surfaceManager(this),
      vectorManager(this),
      deletionQueue(this),
      selection(this) {
    // Every component storage exists from the start, so that readers under the shared
    // lock never need to create one.
    createStorages<ActiveComponent, AsymmetricUnitCellAtomComponent, AtomComponent, AxesComponent, BondComponent,
                   BoxComponent, CameraComponent, DeletedComponent, LabelComponent, MoleculeComponent,
                   PolyhedronComponent, RenderableComponent, SelectableComponent, SelectedComponent,
                   UnitCellAtomComponent, VectorComponent, VisibleComponent, ChildrenComponent, ParentComponent,
                   ColorComponent, DirectionComponent, NoteComponent, CoordinateComponent,
                   FractionalCoordinateComponent, IsoValueComponent, TagComponent, HeadLengthScaleComponent,
                   HeadWidthScaleComponent, LengthComponent, LengthScaleComponent, WidthComponent,
                   LineColorComponent, LineWidthComponent, ModelMatrixComponent, NormalizedDirectionComponent,
                   OriginComponent, OpacityComponent, OSDRotationComponent, RadiusComponent, RepeatComponent,
                   SpatialShiftComponent, UpdateRequestComponent, AttachedHydrogenComponent, AtomDataComponent,
                   AtomIDComponent, AtomRadiusComponent, AtomDisplacementComponent, AtomHybridizationComponent,
                   AtomProbabilityComponent, CellShiftComponent, CellTupleComponent, OxidationStateComponent,
                   NuclearChargeComponent, ElectronicChargeComponent, TotalChargeComponent, MassComponent,
                   OccupancyComponent, WyckoffPositionComponent, AxesColorComponent, AxesRotationsComponent,
                   AxesStyleComponent, AxesTypeComponent, BondRecordComponent, BondColorComponent,
                   BondOrderComponent, BondIDComponent, BondPlaneComponent,
                   BoxLengthComponent, CameraData,
                   CameraOSDDrawingComponent, LabelDataComponent, LineDataComponent, PolyhedronHullComponent,
                   PolyhedronVerticesComponent, SurfaceColorComponent, SurfaceGridSizeComponent,
                   SurfaceGridVectorsComponent, SurfaceMinMaxValueComponent, SurfaceVolumetricDataComponent,
                   UnionStyleComponent, EnableLightingComponent, FlatShadingComponent, LightComponent,
                   LightDataComponent, LineComponent, RotationMatrixComponent, SurfaceComponent>(registry);

    // These come before any view or light is created, because the context accessors fetch the
    // values without checking that they exist. They hold defaults until createStructure or a
    // loader fills them.
    registry.ctx().insertOrAssign<SceneContext>(SceneContext{});
    registry.ctx().insertOrAssign<UnitCellContext>(UnitCellContext{});
    registry.ctx().insertOrAssign<MetadataContext>(MetadataContext{});
    registry.ctx().insertOrAssign<SceneRotationComponent>(SceneRotationComponent{});
    registry.ctx().insertOrAssign<BondDeterminationSettings>(BondDeterminationSettings{});

    if ((flags & kNoDefaultView) == 0) viewManager.create();
    if ((flags & kNoDefaultLights) == 0) createDefaultLights();
    // Runs last so that the lists are built from a registry that already holds the default view
    // and lights.
    entityLists.rebuildEntityLists();
}

// Members are destroyed in reverse order of declaration, so the services go before the registry
// and the mutex they use. Keep those two declared ahead of them.
Structure::~Structure() = default;

void Structure::createDefaultLights() {
    {
        std::shared_lock lock(registryMutex);
        // The storage pointer needs no null check, since the constructor has made this storage.
        // The shared lock must end with this block: registryMutex is not recursive, and creating a
        // light needs it exclusively.
        if (!registry.find<LightComponent>()->empty()) return;
    }
    const LightHandle first = lightManager.create();
    const LightHandle second = lightManager.create();
    // Taken only after both lights exist, to overwrite the data they were created with.
    std::unique_lock lock(registryMutex);
    LightDataComponent& a = registry.get<LightDataComponent>(toEntity(first.entity));
    a = LightDataComponent{1, 1.0f, {1000.0f, 1000.0f, 1000.0f}, {1.0f, 1.0f, 1.0f}, 0.5f, 0.5f, 1.5f, 96.0f};
    LightDataComponent& b = registry.get<LightDataComponent>(toEntity(second.entity));
    b = LightDataComponent{1, 0.5f, {-1000.0f, -1000.0f, -500.0f}, {0.8f, 0.9f, 1.0f}, 0.0f, 0.5f, 0.5f, 64.0f};
}

std::shared_ptr<Structure> createStructure(StructureCallbacksHolder& holder, std::string_view name,
                                           std::uint32_t flags, bool unnumbered) {
    // Held to the end, so that two threads creating structures cannot take the same number.
    std::lock_guard lock(holder.creationMutex);
    std::shared_ptr<Structure> structure;
    try {
        structure = std::make_shared<Structure>(holder.callbacks, flags);
    } catch (const std::bad_alloc&) {
        // Only exhausted memory during construction becomes null here; other exceptions pass on to
        // the caller.
        return nullptr;
    }
    // No registry lock is needed for these writes, as the structure has not yet been handed to
    // anyone.
    SceneContext& context = *structure->sceneContext();
    if (!unnumbered) {
        // Counted only after construction succeeded, so a failed attempt leaves no gap. With the
        // counter at 4, an unnamed structure gets number 5 and the name "Structure 5".
        ++holder.structureCounter;
        context.number = static_cast<std::uint32_t>(holder.structureCounter);
    }
    context.tag = name.empty() ? fmt::format("Structure {:d}", context.number) : std::string(name);
    currentIsoTimestamp(context.created);

    const StructureCallbacks* callbacks = holder.callbacks;
    BackgroundDefaults background;
    // Both the callback table and the single entry may be null; the default-constructed values
    // then stay in force.
    if (callbacks != nullptr && callbacks->backgroundDefaults != nullptr) background = callbacks->backgroundDefaults();
    context.backgroundColorA = background.firstColor;
    context.backgroundColorB = background.secondColor;
    context.backgroundType = background.style;

    BondDeterminationSettings thresholds;
    // Follows the same rule as the background. The result replaces the thresholds the constructor
    // put in the context.
    if (callbacks != nullptr && callbacks->bondSettings != nullptr) thresholds = callbacks->bondSettings();
    *structure->bondDeterminationSettings() = thresholds;
    return structure;
}

bool hasValidUnitCell(const Structure& structure) {
    const UnitCellContext& cell = *structure.unitCellContext();
    if (cell.settingCode == 0) return false;
    for (double edge : cell.dimensions) {
        // Written as a negated comparison so that a NaN edge is rejected along with zero and
        // negative ones.
        if (!(edge > 0.0)) return false;
    }
    constexpr double toDegrees = 180.0 / 3.14159265358979323846;
    // The stored angles are in radians; the limits below are in degrees.
    const double alpha = cell.angles[0] * toDegrees;
    const double beta = cell.angles[1] * toDegrees;
    const double gamma = cell.angles[2] * toDegrees;
    // A flat cell (an angle of 0 or 180, or one angle the sum of the other two) has no
    // volume and no inverse matrix. The margin absorbs the round trip through radians,
    // which turns 120 + 120 + 120 into a hair less than 360.
    constexpr double margin = 1e-6;
    for (double angle : {alpha, beta, gamma}) {
        if (!(angle > margin && angle < 180.0 - margin)) return false;
    }
    // Three angles that each pass alone may still not form a corner. 90, 90, 90 gives 270, 90, 90,
    // 90 and passes; 60, 60, 120 gives 60 + 60 - 120 = 0 and is flat; 30, 40, 100 gives -30 and
    // cannot close.
    for (double sum : {alpha + beta + gamma, alpha + beta - gamma, alpha - beta + gamma, beta - alpha + gamma}) {
        if (!(sum > margin && sum < 360.0 - margin)) return false;
    }
    return true;
}

void Structure::appendPenPoint(float x, float y) {
    // Looked up before the exclusive lock below, which would otherwise block these shared locks on
    // the same thread.
    const std::uint32_t view = cameraManager.activeCamera(); // both take the lock shared
    if (!viewManager.isView(view)) return;
    std::unique_lock lock(registryMutex);
    const ecs::Entity entity = toEntity(view);
    // The view may have been deleted between the lookup and the exclusive lock, so it is checked
    // again.
    if (!registry.valid(entity)) return;
    Scene::CameraOSDDrawingComponent* drawing = registry.tryGet<Scene::CameraOSDDrawingComponent>(entity);
    if (!drawing) return;
    // Each point is stored with the width and colour in force when it is added. The (-1, -1) end
    // marker is appended like an ordinary point.
    drawing->points.push_back({x, y, drawing->lineWidth, drawing->lineColor});
}
