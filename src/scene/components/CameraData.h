#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "scene/SceneMath.h"

namespace Scene {

// A mutex that belongs to one record: a copy gets a new, unlocked mutex of its own,
// a move takes the mutex along (records may move when their storage swaps slots).
class OwnedMutex {
public:
    OwnedMutex() : mutex_(std::make_unique<std::mutex>()) {}
    OwnedMutex(const OwnedMutex&) : mutex_(std::make_unique<std::mutex>()) {}
    OwnedMutex& operator=(const OwnedMutex&) { return *this; }
    OwnedMutex(OwnedMutex&&) noexcept = default;
    OwnedMutex& operator=(OwnedMutex&&) noexcept = default;

    std::mutex& get() { return *mutex_; }
    bool valid() const { return mutex_ != nullptr; }

private:
    std::unique_ptr<std::mutex> mutex_;
};

// The camera state of a view. The derived fields are brought up to date by the
// camera update of the viewport; this record only fixes their order and defaults,
// on which document files and undo snapshots rely.
struct CameraData {
    Mat4f projection = identityMat4f();
    Mat4f inverseProjection = identityMat4f();
    Mat4f viewProjection = identityMat4f();
    Mat4f modelViewProjection = identityMat4f();  // scene point to clip space
    Mat4f view = identityMat4f();
    Mat4f modelView = identityMat4f();
    Mat4f model = identityMat4f();         // the scene rotation about the rotation centre
    Mat4f inverseModel = identityMat4f();  // camera-space points and directions into the scene
    Mat4f rotationMatrix = identityMat4f();
    Vec3f position{0.0f, 0.0f, 25.0f};
    Vec3f modelPosition{0.0f, 0.0f, 25.0f};  // the eye point in scene space
    Vec3f lookAt{0.0f, 0.0f, 0.0f};
    Vec3f viewDirection{0.0f, 0.0f, 1.0f};
    Vec3f eulerAngles{0.0f, 0.0f, 0.0f};
    Vec3f rotationCenter{0.0f, 0.0f, 0.0f};
    Vec3f upVector{0.0f, -1.0f, 0.0f};
    Vec4f rotation{0.0f, 0.0f, 0.0f, 1.0f};  // quaternion x, y, z, w
    std::uint32_t projectionType = 0;        // 0 orthographic, 1 perspective
    std::array<std::uint32_t, 2> viewportSize{1000, 1000};
    float nearPlane = 0.1f;
    float farPlane = 5000.0f;
    float fieldOfView = 30.0f;
    float aspect = 16.0f / 9.0f;
    float halfWidth = 16.0f / 9.0f;
    float halfHeight = 1.0f;
    float distance = 1.0f;
    std::uint32_t outlineWidth = 0;
    ColorRGB outlineColor{0.0f, 0.0f, 0.0f};
    float gamma = 1.0f;
    float inverseGamma = 1.0f;
    std::uint32_t colorFilter = 0;
    std::uint8_t fixAspect = 0;
    OwnedMutex cameraMutex;
    Mat4f inverseView = identityMat4f();  // eye-space directions towards the scene
    Vec3f modelLookAt{0.0f, 0.0f, 0.0f};
    Vec3f modelRotationCenter{0.0f, 0.0f, 0.0f};
    Vec3f modelViewDirection{0.0f, 0.0f, 0.0f};  // the camera's back axis in scene space
    float translationSpeed = 1.0f;
    float rotationSpeed = 1.0f;
};

static_assert(offsetof(CameraData, cameraMutex) == 752);
static_assert(sizeof(CameraData) - offsetof(CameraData, inverseView) == 112);

struct OSDDrawingPoint {
    float x = 0.0f;  // fractions of the viewport size
    float y = 0.0f;
    float t = 0.0f;  // width of the segment that ends here
    std::uint32_t c = 0;  // packed colour, red in the low byte
};

struct CameraOSDDrawingComponent {
    std::vector<OSDDrawingPoint> points;
    float lineWidth = 4.0f;
    std::uint32_t lineColor = 0xFF0000FFu;  // opaque red, red in the low byte
};

}  // namespace Scene
