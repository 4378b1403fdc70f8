/*
 * Turns an edit made in a view row into writes on that view's camera, then flags the row so the
 * rest of the frame can react. The view id is wrapped in a CameraHandle per call, so nothing is
 * kept between calls. The list choices compare with the old value first, and the projection and
 * field of view edits finish with a camera update.
 */
#include "ui/inspector/ViewRules.h"

#include "scene/EntityHandle.h"

namespace {

void markEdited(PropertyRow& row) {
    row.modified = true;
    row.dirty = true;
}

} // namespace

void changeOutlineWidth(PropertyRow& row, Structure& s, std::uint32_t view, std::int32_t pixels) {
    CameraHandle(&s, view).setOutlineWidth(static_cast<std::uint32_t>(pixels));
    markEdited(row);
}

void changeOutlineColor(PropertyRow& row, Structure& s, std::uint32_t view, const Scene::ColorRGB& color) {
    CameraHandle(&s, view).setOutlineColor(color);
    markEdited(row);
}

void chooseColorFilter(PropertyRow& row, Structure& s, std::uint32_t view, std::int32_t code) {
    CameraHandle camera(&s, view);
    // Compared before the write, because afterwards the camera would report the new code. Picking
    // the current entry again rewrites it but leaves the row's flags alone.
    const bool changed = static_cast<std::int32_t>(camera.colorFilter()) != code;
    camera.setColorFilter(static_cast<std::uint32_t>(code));
    if (changed) markEdited(row);
}

void changeGamma(PropertyRow& row, Structure& s, std::uint32_t view, float gamma) {
    CameraHandle(&s, view).setGamma(gamma);
    markEdited(row);
}

void chooseProjection(PropertyRow& row, Structure& s, std::uint32_t view, std::int32_t projection) {
    CameraHandle camera(&s, view);
    const bool changed = camera.projectionType() != projection;
    camera.setProjectionType(static_cast<std::uint32_t>(projection));
    camera.update();
    if (changed) markEdited(row);
}

void changeFieldOfView(PropertyRow& row, Structure& s, std::uint32_t view, float sliderDegrees) {
    CameraHandle camera(&s, view);
    // A slider at 90 passes 45 on.
    camera.setFieldOfViewKeepingSize(sliderDegrees / 2.0f);
    camera.update();
    markEdited(row);
}

void changeViewPosition(PropertyRow& row, Structure& s, std::uint32_t view, const Scene::Vec3f& position) {
    CameraHandle camera(&s, view);
    const Scene::Vec3f before = camera.position();
    // The offset needs the old position, so it is taken before the camera moves: from x 3 to x 5
    // gives 2, added to both the centre and the camera.
    const Scene::Vec3f offset{position[0] - before[0], position[1] - before[1], position[2] - before[2]};
    const Scene::Vec3f centre = camera.rotationCenter();
    camera.setRotationCenter({centre[0] + offset[0], centre[1] + offset[1], centre[2] + offset[2]});
    camera.translate(offset);
    markEdited(row);
}

void changeFixAspect(PropertyRow& row, Structure& s, std::uint32_t view, bool fixed) {
    CameraHandle(&s, view).setFixedAspectRatio(fixed ? 1 : 0);
    markEdited(row);
}

void commitAspectRatio(PropertyRow& row, Structure& s, std::uint32_t view, float ratio) {
    // NaN fails this test too, so it leaves the camera and the dirty flag untouched.
    if (ratio > 0.0f) {
        CameraHandle camera(&s, view);
        camera.fitViewportToAspect(ratio);
        camera.setAspectRatio(ratio);
        row.dirty = true;
    }
    row.modified = true;
}
