/*
 * Turns a camera to axis-aligned views and carries views through JSON text on the clipboard. For
 * alignment, the current facing is classified to an index from 0 to 5, the index is stepped, and a
 * row triple from the table or the cell's axes becomes the new rotation matrix. Text written by
 * viewToText is read back by pasteViewText, which applies just the members its flags allow.
 */
#include "commands/ViewJobs.h"

#include "io/native/Clipboard.h"
#include "io/native/JsonGuard.h"
#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/SceneMath.h"
#include "scene/Structure.h"
#include "scene/camera/ViewAlignment.h"
#include "scene/components/CameraData.h"
#include "scene/reference/UnitCell.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <shared_mutex>
#include <tuple>

using nlohmann::json;
using Scene::Vec3f;
using Scene::operator*;
using Scene::operator-;

namespace {

// Right-handed in each table entry: right × up gives facing. The cell branches of cycleAlignment
// keep this by taking right as up × facing.
struct Orientation {
    Vec3f right, up, facing; // camera rows r0, r1, r2
};

// Faces the viewer: −x, −y, +z, +x, +y, −z.
constexpr std::array<Orientation, 6> kOrientations{{
    {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},
    {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
    {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
    {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
    {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
    {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}},
}};

Vec3f unit(const Vec3f& v) { return Scene::normalizedOrUnchanged(v); }

Vec3f columnOf(const std::array<float, 9>& m, int column) {
    return {m[column * 3], m[column * 3 + 1], m[column * 3 + 2]};
}

// The first listed direction within 0.01 of v, in the order the cycle tests them.
int classifyFacing(const Vec3f& v) {
    const std::array<std::pair<Vec3f, int>, 5> tests{{
        {{-1, 0, 0}, 0}, {{0, -1, 0}, 1}, {{0, 0, 1}, 2}, {{1, 0, 0}, 3}, {{0, 1, 0}, 4}}};
    // For a unit v the dot product is the cosine of the angle, so a match lies within about 8
    // degrees of the axis.
    for (const auto& [d, index] : tests)
        if (std::abs(Scene::dot(d, v) - 1.0f) < 0.01f) return index;
    return 5;
}

// Longer arrays pass, but one non-number anywhere refuses the whole: for a minimum of 3, [1, 2, 3,
// 4] passes and [1, 2, 3, "a"] does not.
bool isNumberArray(const json& value, std::size_t minimum) {
    if (!value.is_array() || value.size() < minimum) return false;
    return std::all_of(value.begin(), value.end(), [](const json& e) { return e.is_number(); });
}

Vec3f vec3Of(const json& value) {
    return {value[0].get<float>(), value[1].get<float>(), value[2].get<float>()};
}

float clampFov(double degrees) { return static_cast<float>(std::clamp(degrees, 10.0, 90.0)); }

// The rotation a quaternion (x, y, z, w) stands for, not normalised. The rows below are
// the matrix the camera update derives the quaternion from, whose columns are the camera
// rows, so they go in as columns and a copied view pastes back unchanged.
Scene::Mat3f rotationOfQuaternion(float x, float y, float z, float w) {
    // A quarter turn about z, (0, 0, √½, √½), gives row1 (0, 1, 0), row2 (−1, 0, 0) and row3 (0,
    // 0, 1), so the camera's right becomes (0, −1, 0).
    const Vec3f row1{2 * (w * w + x * x) - 1, 2 * (x * y + z * w), 2 * (x * z - w * y)};
    const Vec3f row2{2 * (x * y - z * w), 2 * (w * w + y * y) - 1, 2 * (y * z + w * x)};
    const Vec3f row3{2 * (x * z + w * y), 2 * (y * z - w * x), 2 * (w * w + z * z) - 1};
    return Scene::matrixFromRows({row1[0], row2[0], row3[0]}, {row1[1], row2[1], row3[1]},
                                 {row1[2], row2[2], row3[2]});
}

} // namespace

int alignmentIndexOf(Structure& structure, std::uint32_t camera) {
    if (!structure.viewManager.isView(camera)) return 5;
    const Scene::Mat4f r = CameraHandle(&structure, camera).rotationMatrix();
    Vec3f v{r[8], r[9], r[10]}; // the camera row facing the viewer is the third column
    {
        std::shared_lock lock(structure.registryMutex);
        if (hasValidUnitCell(structure)) {
            // In fractional coordinates a cell axis becomes a coordinate axis whatever the cell's
            // angles: facing along a second axis of length 5 gives (0, 0.2, 0), normalised to (0,
            // 1, 0), index 4. A near-zero result stays unscaled and matches no test.
            v = Scene::multiply(structure.unitCellContext()->fractionalisationF, v);
            if (Scene::dot(v, v) >= 1e-8f) v = unit(v);
        }
    }
    return classifyFacing(v);
}

bool cycleAlignment(Structure& structure, bool reverse) {
    const std::uint32_t camera = structure.cameraManager.activeCamera();
    if (!structure.viewManager.isView(camera)) return false;
    const int index = alignmentIndexOf(structure, camera);
    // An unrecognised direction (index 5 beyond −z) steps as if from 5.
    const int next = reverse ? (index == 0 ? 5 : index - 1) : (index == 5 ? 0 : index + 1);

    Orientation o = kOrientations[static_cast<std::size_t>(next)];
    bool periodic = false;
    std::array<float, 9> m{};
    {
        std::shared_lock lock(structure.registryMutex);
        periodic = hasValidUnitCell(structure);
        m = structure.unitCellContext()->orthogonalisationF;
    }
    // With a cell, 1 and 4 look along its second axis instead of y. If that axis lies on y, next 4
    // gives up (0, 0, −1) × facing (0, 1, 0) = right (1, 0, 0), as in the table. right is not
    // normalised, so the rows are orthonormal only while the axis has no z component.
    if (periodic && (next == 1 || next == 4)) {
        const float sigma = next == 4 ? 1.0f : -1.0f;
        o.facing = unit(columnOf(m, 1)) * sigma;
        o.up = {0.0f, 0.0f, -sigma};
        o.right = Scene::cross(o.up, o.facing);
    } else if (periodic && (next == 2 || next == 5)) {
        const float sigma = next == 2 ? 1.0f : -1.0f;
        o.facing = unit(columnOf(m, 2)) * sigma;
        // Crossing with x gives an up perpendicular to a tilted third axis; both are then unit
        // vectors at right angles, so right needs no scaling. The axis must not be parallel to x,
        // where the cross product vanishes.
        o.up = unit(Scene::cross(o.facing, Vec3f{1.0f, 0.0f, 0.0f}));
        o.right = Scene::cross(o.up, o.facing);
    }
    CameraHandle(&structure, camera).setRotationMatrix(Scene::matrixFromRows(o.right, o.up, o.facing));
    return true;
}

std::uint32_t nextViewAfter(const std::vector<std::uint32_t>& views, std::uint32_t active) {
    if (views.empty()) return kNullEntity;
    const auto at = std::find(views.begin(), views.end(), active);
    // With views {4, 7, 9}, 7 leads to 9, 9 wraps to 4, and a view not in the list also leads to
    // 4.
    if (at == views.end() || at + 1 == views.end()) return views.front();
    return *(at + 1);
}

std::string viewToText(const CameraHandle& camera) {
    const auto [position, lookAt, rotation, centre, type, fov, orthoSize] =
        camera.read<std::tuple<Vec3f, Vec3f, Scene::Vec4f, Vec3f, std::uint32_t, float, float>>(
            [](const Scene::CameraData& c) {
                return std::tuple{c.position, c.lookAt, c.rotation, c.rotationCenter, c.projectionType,
                                  c.fieldOfView, c.halfHeight};
            });
    auto array = [](const auto& values) {
        json out = json::array();
        for (float v : values) out.push_back(static_cast<double>(v));
        return out;
    };
    json view = json::object();
    view["pos"] = array(position);
    view["lookAt"] = array(lookAt);
    view["rotation"] = array(rotation);
    view["rotationCenter"] = array(centre);
    const bool perspective = type == 1;
    view["perspective"] = perspective;
    // Just the size that fits the current projection is written; the paste turns either one into a
    // field of view.
    if (perspective) view["fov"] = static_cast<double>(fov);
    else view["ortho"] = static_cast<double>(orthoSize);
    // A NaN or infinity is dumped as null, which the number checks of the paste then skip.
    return json{{"viewData", std::move(view)}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool pasteViewText(CameraHandle& camera, std::string_view text, const PasteViewSpecialEvent& flags) {
    // The limit counts UTF-16 units after decoding, not bytes, so 1024 two-byte characters still
    // pass.
    if (text.empty() || QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).size() > 1024) return false;
    json root;
    if (!decodeJsonGuarded(text, root) || !root.is_object() || !root.contains("viewData")) return false;
    const json& view = root["viewData"];
    // A viewData that is not an object applies no member but still reaches the update below and
    // returns true.
    if (view.is_object()) {
        auto member = [&](const char* name) -> const json* {
            const auto it = view.find(name);
            return it == view.end() ? nullptr : &*it;
        };
        if (const json* pos = member("pos"); pos && flags.pastePos == 1 && isNumberArray(*pos, 3))
            camera.setPosition(vec3Of(*pos));
        if (const json* look = member("lookAt"); look && flags.pasteLookAt != 0 && isNumberArray(*look, 3))
            camera.setLookAt(vec3Of(*look));
        if (const json* centre = member("rotationCenter");
            centre && flags.pasteRotationCenter != 0 && isNumberArray(*centre, 3))
            camera.setRotationCenter(vec3Of(*centre));
        if (const json* perspective = member("perspective");
            perspective && flags.pastePerspective == 1 && perspective->is_boolean())
            camera.setProjectionType(perspective->get<bool>() ? 1u : 0u);
        if (const json* fov = member("fov"); fov && flags.pasteZoom == 1 && fov->is_number())
            camera.setFieldOfView(clampFov(fov->get<double>()));
        if (const json* ortho = member("ortho"); ortho && flags.pasteZoom == 1 && ortho->is_number()) {
            const double size = std::max(ortho->get<double>(), 0.01);
            // The half height becomes the angle that shows it at the look-at distance: size 1 at
            // distance 10 gives 2·atan(0.1), about 11.4 degrees. At distance 0 the angle is 180
            // and the clamp yields 90. This must follow pos and lookAt, which set the distance;
            // coming after fov, it wins when both are present.
            const Vec3f d = camera.position() - camera.lookAt();
            const double distance = std::sqrt(static_cast<double>(Scene::dot(d, d)));
            camera.setFieldOfView(clampFov(2.0 * std::atan(size / distance) * 180.0 / std::numbers::pi));
        }
        if (const json* rotation = member("rotation");
            rotation && flags.pasteRotation == 1 && isNumberArray(*rotation, 4)) {
            const json& q = *rotation;
            camera.setRotationMatrix(
                rotationOfQuaternion(q[0].get<float>(), q[1].get<float>(), q[2].get<float>(), q[3].get<float>()));
        }
    }
    const Vec3f position = camera.position();
    camera.modifyCameraData([&position](Scene::CameraData& c) { c.position = position; });
    camera.update();
    return true;
}

std::string runCopyViewJob(const CameraHandle& camera) {
    return setClipboardText(viewToText(camera)) ? "Copy View" : "";
}

// On failure the camera is untouched, since pasteViewText refuses bad text before its first
// setter.
std::string runPasteViewJob(CameraHandle& camera, const PasteViewSpecialEvent& flags, bool& pasted) {
    pasted = pasteViewText(camera, styleTextFromClipboard(), flags);
    return pasted ? "Paste View" : std::string(kPasteViewFormatError);
}
