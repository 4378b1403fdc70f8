/*
 * Runs the electron density and surface calculations on a structure's unit-cell grid, with a size
 * check before any work starts. Both jobs estimate the number of grid points from the cell lengths
 * and the requested resolution, and stop with a message when it passes maxCellGridPoints.
 * Otherwise they copy the event's settings into an operation and execute it. Success is reported,
 * followed by a redraw request and an undo snapshot; failure sends a message and nothing else.
 */
#include "commands/DocumentJobs.h"

#include "scene/EntityHandle.h"
#include "scene/Structure.h"
#include "scene/operations/CellGridSupport.h"
#include "scene/operations/ElectronDensity.h"
#include "scene/operations/VdwSurface.h"

#include <algorithm>
#include <cmath>
#include <shared_mutex>

std::uint64_t cellGridPoints(Structure& structure, float resolution) {
    // Written as a negated comparison so that a NaN resolution also returns 0.
    if (!(resolution > 0.0f) || !std::isfinite(resolution)) return 0;
    std::array<double, 3> dimensions{};
    {
        std::shared_lock lock(structure.registryMutex);
        dimensions = structure.unitCellContext()->dimensions;
    }
    std::uint64_t points = 1;
    for (const double length : dimensions) {
        // Both grids place round(length / resolution) steps and keep both faces.
        const double steps = std::round(std::abs(length) / static_cast<double>(resolution));
        // Tested before the cast, because converting an infinite or far too large double to an
        // integer is undefined. One above the limit stands for any larger count.
        if (!std::isfinite(steps) || steps >= static_cast<double>(maxCellGridPoints)) return maxCellGridPoints + 1;
        // Cell edges of 10 at resolution 0.5 give 20 steps and 21 points each, 9261 in total. The
        // check after each axis keeps the product within the limit before the next multiplication.
        points *= static_cast<std::uint64_t>(steps) + 1;
        if (points > maxCellGridPoints) return maxCellGridPoints + 1;
    }
    return points;
}

bool gridIsTooLarge(Structure& structure, float resolution) {
    return cellGridPoints(structure, resolution) > maxCellGridPoints;
}

void runCalculateElectronDensityJob(Structure& structure, const CalculateElectronDensityEvent& event,
                                    const JobFollowUps& then) {
    if (gridIsTooLarge(structure, event.gridResolution)) {
        then.message("Calculate Electron Density: Grid is too Large");
        return;
    }
    CalculateElectronDensity density;
    density.mode = event.filter;
    density.resolution = event.gridResolution;
    density.cutoff = event.cutoffRadius;
    density.origin = event.origin;
    if (!density.execute(structure)) {
        then.message("Calculate Electron Density: Surface is Empty");
        return;
    }
    then.message("Electron Density Calculated");
    requestRedraw(structure);
    then.snapshot();
}

void runCalculateSurfaceJob(Structure& structure, const CalculateSurfaceEvent& event, const JobFollowUps& then) {
    if (gridIsTooLarge(structure, event.gridResolution)) {
        then.message("Calculate Surface: Grid is too Large");
        return;
    }
    CalculateVdwSurface surface;
    surface.surfaceType = event.surfaceType;
    surface.gridResolution = event.gridResolution;
    surface.probeRadius = event.probeRadius;
    surface.origin = event.origin;
    surface.filterMode = event.mode;
    if (!surface.execute(structure)) {
        then.message("Calculate Surface: Surface is Empty");
        return;
    }
    then.message("Surface Calculated");
    requestRedraw(structure);
    then.snapshot();
}
