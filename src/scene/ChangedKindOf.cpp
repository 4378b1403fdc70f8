/*
 * Turns an entity's component tags into one change bit, for callers that report to the entity
 * lists which kinds of entity changed.
 */
#include "scene/ChangedKindOf.h"

#include "scene/SceneChange.h"
#include "scene/components/Tags.h"

using namespace Scene;

std::uint16_t changedKindOf(const ecs::Registry& r, ecs::Entity e) {
    // The first match wins, so an entity carrying several of these tags reports just the earliest
    // in this order.
    if (r.contains<AtomComponent>(e)) return ChangedKind::Atoms;
    if (r.contains<BondComponent>(e)) return ChangedKind::Bonds;
    if (r.contains<BoxComponent>(e)) return ChangedKind::Boxes;
    if (r.contains<LineComponent>(e)) return ChangedKind::Lines;
    if (r.contains<PolyhedronComponent>(e)) return ChangedKind::Polyhedra;
    if (r.contains<SurfaceComponent>(e)) return ChangedKind::Surfaces;
    if (r.contains<VectorComponent>(e)) return ChangedKind::Vectors;
    if (r.contains<LabelComponent>(e)) return ChangedKind::Labels;
    if (r.contains<AxesComponent>(e)) return ChangedKind::Axes;
    if (r.contains<LightComponent>(e)) return ChangedKind::Lights;
    return ChangedKind::Other;
}
