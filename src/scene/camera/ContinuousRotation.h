#pragma once

#include "scene/SceneMath.h"

#include <memory>

class Structure;

namespace Scene {

struct SceneRotationComponent;

// The time the first step after the rotation was switched on turns for, and the most
// any one step turns for, so that a stalled timer does not make the view jump.
inline constexpr double kFirstRotationStepSeconds = 1.0 / 60.0;
inline constexpr double kLongestRotationStepSeconds = 0.1;

// Not paused, and at least one enabled element with a speed of at least 1e-8.
bool rotationTurns(const SceneRotationComponent& rotation);

// R0 × R1 × R2 of the enabled elements, each turning by speed × seconds about its
// direction (element 0 about −y or −b, 1 about −x or −a, 2 about −z or −c). `cellAxes`
// are the fractional-to-Cartesian columns a, b, c, or null for the Cartesian axes.
Mat4f rotationOfStep(const SceneRotationComponent& rotation, float seconds, const Mat3f* cellAxes);

// The axis and angle (degrees) of a proper rotation; false when |det − 1| is not below
// 1e-4. A negligible angle gives 0 about (0, 0, 1).
bool axisAngleOf(const Mat4f& rotation, Vec3f& axis, float& degrees);

}  // namespace Scene

// Turns the structure's active view by `seconds` of its continuous rotation; the camera
// is untouched when nothing turns or the active camera is not a view. Camera axes set
// the Euler angles, the other references rotate about the combined axis in the camera's
// frame. Locks: the caller holds none of the structure's; takes the registry lock shared
// to read the settings and the cell, then the camera operations take their own.
void rotateViewStep(Structure& structure, float seconds);

// One tick of the timer at steady time `now` (seconds): the step for the time since
// this structure's last one, at most kLongestRotationStepSeconds, and
// kFirstRotationStepSeconds when the rotation has just started; a structure whose
// rotation stands still forgets its last step. True when the view turned. GUI thread
// only, like every writer of the settings. Locks: as rotateViewStep.
bool continuousRotationTick(const std::weak_ptr<Structure>& structure, double now);
