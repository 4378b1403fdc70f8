#pragma once

namespace Scene {

// The thresholds of bond determination, one record per structure (a registry context).
// Documents store the fields under their own names; the order differs from the CVars'.
struct BondDeterminationSettings {
    float thrCov = 0.3f;
    float minDist = 0.6f;
    float maxDist = 4.5f;
    float thrDative = 0.15f;
    float thrHydrogen = 0.5f;
    float thrHBond = 0.05f;
    float thrHBondAngle = 120.0f;
    float thrMetallophilic = 0.25f;
};

static_assert(sizeof(BondDeterminationSettings) == 32);

}  // namespace Scene
