#pragma once

#include "scene/SceneMath.h"
#include "scene/components/CameraData.h"

// The scene-space direction of the ray through the view point (x, y), given in
// normalised view coordinates (0..1, left to right and top to bottom). An
// orthographic camera returns its forward axis for every point; a perspective
// camera returns (0, 0, 0) for a point outside the view.
Scene::Vec3f cameraRayDirection(const Scene::CameraData& camera, float x, float y);
