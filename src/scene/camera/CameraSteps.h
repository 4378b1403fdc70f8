#pragma once

#include "scene/components/CameraData.h"

// The three steps that bring a camera's derived fields up to date from its stored ones.
// Pure: the caller holds the record's mutex (CameraHandle does).
namespace Scene {

// Keeps the camera at least one unit on the +z side of its target, then distance and
// view direction.
void applyPositionStep(CameraData& camera);
// Visible half extents, projection, view, model and their products, the model-space
// points, the Euler angles and the quaternion of the scene rotation.
void applyMatrixStep(CameraData& camera);
// Each Euler angle into [0, 360).
void applyAngleStep(CameraData& camera);

// A new rotation centre that leaves the picture where it is: the position and look-at
// point move as the turned scene does. The caller runs the update.
void moveRotationCentreKeepingPicture(CameraData& camera, const Vec3f& centre);

// Rᵀ = Rot_z(φ) Rot_x(θ) Rot_z(ψ) of the rotation matrix R, in degrees, not wrapped.
Vec3f sceneEulerAngles(const Mat4f& rotationMatrix);
// The scene rotation Rᵀ as a unit quaternion (x, y, z, w).
Vec4f sceneRotationQuaternion(const Mat4f& rotationMatrix);
// The rotation matrix R of the scene rotation given as a quaternion (x, y, z, w), scaled
// to unit length first; the identity for one too short to scale. Derived from R again,
// the quaternion may differ in its last bits: the matrix step keeps a camera's quaternion
// while this function gives back its matrix exactly.
Mat4f sceneRotationMatrixOfQuaternion(const Vec4f& quaternion);

}  // namespace Scene
