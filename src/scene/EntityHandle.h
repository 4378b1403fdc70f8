#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "scene/SceneMath.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/CameraData.h"
#include "scene/components/SurfaceComponents.h"

class Structure;
class AtomHandle;

inline constexpr std::uint32_t kNullEntity = 0xFFFFFFFFu;

// Any id whose 24-bit index is all ones counts as null, whatever its version.
constexpr bool isNullEntity(std::uint32_t id) { return (id & 0xFFFFFFu) == 0xFFFFFFu; }

// A structure and one of its entities; a small value that never owns either.
//
// Two families of operations:
// - locking operations (flag tests, removals, setters, names, notes, hierarchy, and
//   the few accessors documented as locking) take registryMutex for exactly one call:
//   shared to read, exclusive to write. The caller must not hold registryMutex.
// - raw accessors (component getters and setters, scene defaults) take no lock: the
//   caller holds registryMutex around them, shared to read and exclusive to write.
// Every operation on a null handle does nothing and takes no lock.
// The base carries what every kind has; each kind's handle adds the accessors of the
// components that kind owns. Code holding a generic handle builds the kind's handle from
// the same structure and id.
class EntityHandle {
public:
    EntityHandle() = default;
    EntityHandle(Structure* structure, std::uint32_t entity) : structure(structure), entity(entity) {}
    EntityHandle(const EntityHandle&) = default;
    EntityHandle& operator=(const EntityHandle&) = default;
    virtual ~EntityHandle() = default;

    bool isNull() const { return structure == nullptr || isNullEntity(entity); }

    // ---- hierarchy (locking)
    virtual void addChild(std::uint32_t child);
    virtual void addChild(const EntityHandle& child) { addChild(child.entity); }
    virtual void removeChild(std::uint32_t child);
    virtual void removeChild(const EntityHandle& child) { removeChild(child.entity); }
    virtual void detachFromParent();
    virtual void setParent(std::uint32_t parent);
    virtual void setParent(const EntityHandle& parent) { setParent(parent.entity); }
    std::uint32_t parent() const;  // kNullEntity when there is none
    // The parent as an atom handle; a handle on the null entity without a parent.
    AtomHandle parentHandle() const;

    // ---- component tests (locking, shared)
    bool isActive() const;
    bool hasLighting() const;
    bool hasFlatShading() const;
    bool hasName() const;
    bool hasNote() const;
    bool isRenderable() const;
    bool isSelectable() const;
    bool isSelected() const;
    bool isVisible() const;
    bool hasUpdateRequest() const;
    bool isDeleted() const;
    bool hasParent() const;
    bool isValid() const;

    // ---- removals (locking, exclusive); true when something was removed; no level change
    bool removeLighting();
    bool removeFlatShading();
    bool deselect();
    bool hide();

    // ---- setters and toggles (locking)
    EntityHandle& setVisible(bool visible);    // a change raises pendingUpdateLevel to at least 2
    EntityHandle& setSelected(bool selected);  // selectable entities only; no level change
    void toggleSelected();                     // selectable only; level 1 when it was 0
    EntityHandle& setLighting(bool lighting);
    void toggleLighting();
    EntityHandle& setFlatShading(bool flat);
    void toggleFlatShading();

    // ---- name and note (locking); an empty text removes the component
    void setName(std::string&& name);
    void setName(std::string_view name);
    void setName(const char* name) { setName(std::string_view(name)); }
    bool removeName();
    std::string name() const;
    // Points into the registry: valid until the next write to names of the structure.
    std::string_view nameView() const;
    void setNote(std::string&& note);
    void setNote(std::string_view note);
    void setNote(const char* note) { setNote(std::string_view(note)); }
    bool removeNote();
    std::string_view noteView() const;

    // Adds or replaces Scene::UpdateRequestComponent (the storage's signals fire). Raw,
    // exclusive.
    EntityHandle& setUpdateRequest(std::int32_t value);

    Structure* structure = nullptr;
    std::uint32_t entity = kNullEntity;
};

// EntityHandle::setVisible of each entity in turn, under one hold of registryMutex and with
// one mark naming what changed (its kinds only, beyond the few); how many entities changed.
// Locks: as setVisible.
std::size_t setVisibility(Structure& structure, std::span<const std::uint32_t> entities, bool visible);

// The largest grid a surface reserves room for: 2^31 values (16 GiB of f64).
inline constexpr std::uint64_t maxSurfaceGridPoints = 1ull << 31;

// The 64-bit point count of a grid, or 0 when it exceeds `limit`.
std::uint64_t checkedGridPointCount(std::uint32_t nx, std::uint32_t ny, std::uint32_t nz,
                                    std::uint64_t limit = maxSurfaceGridPoints);

// Accessors of a component that several kinds own, inherited only by the kinds that own
// it. Raw: the caller holds registryMutex.
template <class Self>
class CoordinateAccess {
public:
    Scene::Vec3d coordinate() const;
    Scene::Vec3f coordinateF() const;
    Self& setCoordinate(const Scene::Vec3d& position);
};

template <class Self>
class ColorAccess {
public:
    Scene::Color rawColor() const;
    Self& setColor(const Scene::Color& color);
};

// Atoms and labels have style setters of their own, which keep radius and anchoring in step.
template <class Self>
class StyleAccess {
public:
    Self& setStyle(std::int32_t style);
};

template <class Self>
class OriginAccess {
public:
    Self& setOrigin(const Scene::Vec3d& origin);
    Self& setOrigin(const Scene::Vec3f& origin);
};

// Raw unless stated.
// The matrix that takes the structure's displacement tensors into Cartesian space
// (cellDisplacementMatrix), or nothing without a valid cell: anisotropic ellipsoids are
// then the default ones.
std::optional<std::array<double, 9>> displacementMatrixOf(const Structure& structure);

class AtomHandle : public EntityHandle, public CoordinateAccess<AtomHandle>, public ColorAccess<AtomHandle> {
public:
    using EntityHandle::EntityHandle;
    ~AtomHandle() override = default;

    float lineWidth() const;  // raw; else the scene's ellipsoid line width
    Scene::Vec3d fractionalCoordinate() const;
    // Also sets the cell tuple to the floor of each component; Cartesian untouched.
    AtomHandle& setFractionalCoordinate(const Scene::Vec3d& fractional);
    Scene::Color contrastLineColor() const;
    float atomProbability() const;
    // Both ellipsoids of the atom's displacement, derived from its tensor and the cell; the
    // default ones when it has none.
    Scene::AtomDisplacement atomDisplacement() const;
    AtomHandle& setIsotropicDisplacement(double u);
    AtomHandle& setIsotropicDisplacement(float u);
    // A tensor that is not positive definite leaves the atom unchanged.
    AtomHandle& setAnisotropicDisplacement(double u11, double u22, double u33, double u12, double u13, double u23);
    AtomHandle& setAnisotropicDisplacement(float u11, float u22, float u33, float u12, float u13, float u23);
    AtomHandle& setAtomStyle(std::int32_t style);
    // The radius setAtomStyle gives the atom for the style: its present one for the
    // ellipsoid styles (1 and 2), 0 for 6, else the element's radius of the style's kind.
    double radiusForStyle(std::int32_t style) const;
    AtomHandle& setAtomRadius(float radius);
    AtomHandle& updateAtomModelMatrix();
    float massTimesOccupancy() const;
    double massTimesOccupancyDouble() const;
    AtomHandle& setAttachedHydrogens(std::uint8_t count);
    AtomHandle& removeAttachedHydrogens();
    float nuclearCharge() const;
    float electronicCharge() const;
    std::int8_t oxidationState() const;
    bool removeOxidationState();
    std::uint8_t atomicNumber() const;
    bool isHydrogen() const;
    bool isTransitionMetal() const;
    std::int32_t atomId() const;
    AtomHandle& setAtomSerial(std::int32_t serial);
    std::int32_t atomSerial() const;
    bool hasAtomSerial() const;
    std::string_view wyckoffPosition() const;
    std::string_view wyckoffSymbol() const;
};

class AxesHandle : public EntityHandle, public StyleAccess<AxesHandle> {
public:
    using EntityHandle::EntityHandle;
    ~AxesHandle() override = default;
};

class LightHandle : public EntityHandle {
public:
    using EntityHandle::EntityHandle;
    ~LightHandle() override = default;
};

// Raw.
class BondHandle : public EntityHandle, public CoordinateAccess<BondHandle>, public StyleAccess<BondHandle> {
public:
    using EntityHandle::EntityHandle;
    ~BondHandle() override = default;

    BondHandle& setBondRadius(float radius);
    // The distance of its atoms as they are now; 0 when one of them has no coordinates.
    float bondLength() const;
    BondHandle& setBondFragments(std::uint8_t fragments);
    std::uint32_t firstAtom() const;
    std::uint32_t secondAtom() const;
    BondHandle& setBondColors(const Scene::Color& color);
    BondHandle& setBondColors(const Scene::Color& first, const Scene::Color& second);
    Scene::Color bondFirstColor() const;
    Scene::Color bondSecondColor() const;
    bool isBondOpaque() const;
};

class BoxHandle : public EntityHandle, public StyleAccess<BoxHandle>, public OriginAccess<BoxHandle> {
public:
    using EntityHandle::EntityHandle;
    ~BoxHandle() override = default;
    float lineWidth() const;     // raw; else the scene's box radius
    Scene::Color color() const;  // raw; else the scene's box colour
};

// Raw, exclusive; each setter ends with updateLineModelMatrix.
class LineHandle : public EntityHandle, public CoordinateAccess<LineHandle>, public ColorAccess<LineHandle> {
public:
    using EntityHandle::EntityHandle;
    ~LineHandle() override = default;

    LineHandle& updateLineModelMatrix();
    LineHandle& setLineEndpoints(const Scene::Vec3d& start, const Scene::Vec3d& end);
    LineHandle& setLineCenter(const Scene::Vec3d& centre);
    LineHandle& setLineDirection(const Scene::Vec3d& direction);
    LineHandle& setLineLength(double length);
};

class LabelHandle : public EntityHandle, public CoordinateAccess<LabelHandle>, public ColorAccess<LabelHandle> {
public:
    using EntityHandle::EntityHandle;
    ~LabelHandle() override = default;

    LabelHandle& setSpatialShift(const Scene::Vec3f& shift);  // raw; a zero shift removes the component
    LabelHandle& setSpatialShift(const Scene::Vec3d& shift);
    LabelHandle& setLabelSceneFontSize(float size);  // raw; kept in [0.01, 512]
    LabelHandle& setLabelPixelFontSize(float size);  // raw; kept in [4, 512]
    LabelHandle& setLabelText(std::string&& text);   // raw
    LabelHandle& setLabelText(std::string_view text);
    LabelHandle& setLabelText(const char* text) { return setLabelText(std::string_view(text)); }
    // Locking: re-anchors first when asked and the style changes between 0 and non-zero.
    void setLabelStyle(std::int32_t style, bool reanchor);
    // Locking: converts the coordinate between screen and scene placement.
    void reanchorLabel();
};

// A view's camera record. Every read and change takes registryMutex shared, then the
// record's own mutex, for that one call; the caller holds neither. On a null handle or
// an entity without a record nothing runs and reads give a value-initialised result.
// A change of stored fields is followed by nothing, the partial update (matrices and
// angles) or the full update, as each operation says; both updates end by attaching
// Scene::UpdateRequestComponent 0 under registryMutex exclusive.
class CameraHandle : public EntityHandle {
public:
    using EntityHandle::EntityHandle;
    ~CameraHandle() override = default;

    // Recomputes nothing and announces nothing.
    template <class Operation>
    void modifyCameraData(Operation&& operation);
    template <class T, class Operation>
    T read(Operation&& operation) const;

    // Position, matrix and angle steps, each under its own lock, then the announcement.
    void update();
    // Matrix and angle steps, then the announcement.
    void partialUpdate();
    // Looked up under registryMutex shared, released on return: read without the camera
    // mutex, and write through it only while no other thread uses the camera.
    Scene::CameraData* data() const;
    Scene::CameraOSDDrawingComponent* osdDrawing() const;

    // ---- projection (no update)
    void setProjectionType(std::uint32_t type);
    void toggleProjection();
    std::int32_t projectionType() const;
    bool isPerspective() const;
    bool isOrthographic() const;

    // ---- field of view, kept in [10, 90] (no update)
    void setFieldOfView(float degrees);
    // Moves the camera along its view direction so that the visible size at the look-at
    // point stays the same.
    void setFieldOfViewKeepingSize(float degrees);
    float fieldOfView() const;
    float halfHeight() const;

    // ---- viewport; the aspect ratio is kept in [0.1, 10]
    void setAspectRatio(float ratio);  // partial update
    // Follows the aspect ratio (with its partial update) unless the ratio is fixed.
    void setViewportSize(std::uint32_t width, std::uint32_t height);
    void setFixedAspectRatio(std::uint8_t fixed);
    bool hasFixedAspectRatio() const;
    void fitViewportToAspect(float ratio);
    float aspectRatio() const;

    // ---- appearance; gamma and colour filter announce only, the outline runs nothing
    void setGamma(float gamma);
    float gamma() const;
    void setOutlineWidth(std::uint32_t pixels);  // at most 3
    void setOutlineColor(const Scene::ColorRGB& color);
    std::uint32_t outlineWidth() const;
    Scene::ColorRGB outlineColor() const;
    void setColorFilter(std::uint32_t id);
    std::uint32_t colorFilter() const;

    // ---- position, look-at point and rotation centre (no update unless named)
    void setPosition(const Scene::Vec3f& point);
    void setPositionAndUpdate(const Scene::Vec3f& point);
    void setLookAt(const Scene::Vec3f& point);
    void setRotationCenter(const Scene::Vec3f& point);
    void translate(const Scene::Vec3f& offset);  // full update
    Scene::Vec3f position() const;
    Scene::Vec3f lookAt() const;
    Scene::Vec3f viewDirection() const;
    Scene::Vec3f rotationCenter() const;

    // ---- motion steps in Å times translationSpeed; the caller runs update()
    void panUp(float step);
    void panDown(float step);
    void panLeft(float step);
    void panRight(float step);
    void panByOffset(float dx, float dy);
    void zoomIn(float step);
    void zoomOut(float step);

    // ---- rotation; each runs the partial update. Steps are degrees times rotationSpeed.
    // R becomes R × Rot(axis, degrees): the scene turns by −degrees about the world axis.
    void rotate(float degrees, const Scene::Vec3f& axis);
    void rotateUp(float step);
    void rotateDown(float step);
    void rotateLeft(float step);
    void rotateRight(float step);
    void rollRight(float step);
    void rollLeft(float step);
    // Turns by the difference between `degrees` and the current Euler angle of the axis.
    void setAngle(std::uint8_t axis, float degrees);
    float angle(std::uint8_t axis) const;  // axes other than 1 and 2 read element 0
    // m's rows x, y, d (column-major 3 x 3) become the scene rotation.
    void setRotationMatrix(const Scene::Mat3f& m);
    void setRotationFromTransform(const Scene::Mat4f& m);
    void resetRotation();
    Scene::Mat4f rotationMatrix() const;

    // ---- derived matrices, as of the last update
    Scene::Mat4f inverseProjectionMatrix() const;
    Scene::Mat4f inverseViewMatrix() const;
    Scene::Mat4f inverseModelMatrix() const;
    Scene::Mat4f modelViewProjectionMatrix() const;
    Scene::Mat4f viewProjectionMatrix() const;
    Scene::Mat4f modelMatrix() const;
    Scene::Vec4f rotationQuaternion() const;

private:
    using RecordVisitor = void (*)(void* context, Scene::CameraData& record);
    void visitRecord(RecordVisitor visit, void* context) const;
    void announce();
};

template <class Operation>
void CameraHandle::modifyCameraData(Operation&& operation) {
    using Op = std::remove_reference_t<Operation>;
    visitRecord([](void* context, Scene::CameraData& record) { (*static_cast<Op*>(context))(record); },
                const_cast<void*>(static_cast<const void*>(&operation)));
}

template <class T, class Operation>
T CameraHandle::read(Operation&& operation) const {
    T result{};
    auto readOne = [&](Scene::CameraData& record) {
        result = operation(static_cast<const Scene::CameraData&>(record));
    };
    using Op = decltype(readOne);
    visitRecord([](void* context, Scene::CameraData& record) { (*static_cast<Op*>(context))(record); }, &readOne);
    return result;
}

// Raw.
class VectorHandle : public EntityHandle, public CoordinateAccess<VectorHandle>, public StyleAccess<VectorHandle> {
public:
    using EntityHandle::EntityHandle;
    ~VectorHandle() override = default;

    VectorHandle& setDirection(const Scene::Vec3d& direction);
    VectorHandle& updateVectorRotation();
    Scene::Vec3d vectorDirection() const;
    float vectorLength() const;
    std::pair<Scene::Vec3f, Scene::Vec3f> vectorEndpoints() const;
    std::int32_t vectorStyle() const;
    float width() const;
    float lengthScale() const;
    float headWidthScale() const;
    float headLengthScale() const;
    Scene::Color vectorColor() const;
};

class PolyhedronHandle : public EntityHandle,
                         public CoordinateAccess<PolyhedronHandle>,
                         public ColorAccess<PolyhedronHandle> {
public:
    using EntityHandle::EntityHandle;
    ~PolyhedronHandle() override = default;

    float lineWidth() const;         // raw; else the scene's polyhedron line width
    Scene::Color lineColor() const;  // raw; else the scene's polyhedron line colour
    // Raw, exclusive: vertices are absolute positions; the hull keeps them relative to
    // the coordinate and is stored whatever its status.
    void setPolyhedronHull(const std::vector<Scene::Vec3f>& vertices);
};

// Raw unless stated.
class SurfaceHandle : public EntityHandle, public StyleAccess<SurfaceHandle>, public OriginAccess<SurfaceHandle> {
public:
    using EntityHandle::EntityHandle;
    ~SurfaceHandle() override = default;

    float lineWidth() const;         // raw; else the scene's surface line width
    Scene::Color lineColor() const;  // raw; else the scene's surface line colour
    SurfaceHandle& writeSpatialShift(const Scene::Vec3d& shift);
    float surfaceOpacity() const;
    Scene::ColorRGB positiveSurfaceColor() const;
    Scene::ColorRGB negativeSurfaceColor() const;
    Scene::Color positiveSurfaceColorRGBA() const;
    Scene::Color negativeSurfaceColorRGBA() const;
    SurfaceHandle& setPositiveSurfaceColor(const Scene::ColorRGB& color);
    SurfaceHandle& setNegativeSurfaceColor(const Scene::ColorRGB& color);
    float isoValue() const;
    SurfaceHandle& setIsoValue(float value);
    SurfaceHandle& setSurfaceMode(std::int32_t mode);
    // Stores the sizes and reserves room for their product. A product above
    // maxSurfaceGridPoints is refused (false, sizes unchanged); false also when the room
    // cannot be allocated (the sizes are stored).
    bool setSurfaceGridSize(std::uint32_t nx, std::uint32_t ny, std::uint32_t nz);
    // In 64 bits, saturated: sizes written by other means may not fit even there.
    std::uint64_t surfaceGridPointCount() const;
    std::array<Scene::Vec3d, 3>& surfaceGridVectors();
    // The grid to change: the surface's own, copied first when an undo snapshot shares it.
    // The caller holds the registry lock exclusively.
    Scene::GridValues& volumetricData();
    // The grid to read, never copied. The caller holds the registry lock.
    const Scene::GridValues& volumetricValues() const;
    // Locking (exclusive).
    SurfaceHandle& updateSurfaceMinMax();
    double surfaceMinValue() const;
    double surfaceMaxValue() const;
    SurfaceHandle& updateSurfaceModelMatrix();
    Scene::Vec3d surfaceCenter() const;
};

// The centre of a box; a fractional box (style 0) is carried into Cartesian space by the
// unit cell. Raw: the caller holds registryMutex shared.
Scene::Vec3d boxCentre(const BoxHandle& box);
Scene::Vec3f boxCentreF(const BoxHandle& box);
