/*
 * Folds successive edits into one description by uniting their masks, so it may cover more than
 * was recorded: Atoms with Selection, then Bonds with Geometry, also reaches Atoms with Geometry.
 * Once the entity list is dropped, later additions leave it dropped until clear().
 */
#include "scene/SceneChange.h"

void SceneChange::add(std::uint16_t kindMask, std::uint8_t aspectMask) {
    if (kindMask == 0 || aspectMask == 0) return;
    kinds |= kindMask;
    aspects |= aspectMask;
    if ((aspectMask & ChangedAspect::Membership) != 0) onlyLeftOrCameBack = false;
    entitiesNamed = false;
    entities = {};
}

void SceneChange::add(std::uint16_t kindMask, std::uint8_t aspectMask, std::span<const std::uint32_t> ids) {
    if (kindMask == 0 || aspectMask == 0 || ids.empty()) return;
    kinds |= kindMask;
    aspects |= aspectMask;
    if ((aspectMask & ChangedAspect::Membership) != 0) onlyLeftOrCameBack = false;
    if (!entitiesNamed) return;
    // Repeated ids count each time: 4000 listed and 96 more still fit, 97 do not.
    if (entities.size() + ids.size() > kFewEntities) {
        entitiesNamed = false;
        entities = {};
        return;
    }
    entities.insert(entities.end(), ids.begin(), ids.end());
}

void SceneChange::addLeftOrCameBack(std::uint16_t kindMask, std::span<const std::uint32_t> ids) {
    if (kindMask == 0) return;
    // Read before add(), which clears the flag for Membership.
    const bool returns = (aspects & ChangedAspect::Membership) == 0 || onlyLeftOrCameBack;
    if (ids.size() > kFewEntities)
        add(kindMask, ChangedAspect::Membership);
    else
        add(kindMask, ChangedAspect::Membership, ids);
    // With no ids nothing was recorded, so the flag must not turn on without Membership.
    onlyLeftOrCameBack = returns && (aspects & ChangedAspect::Membership) != 0;
}

void SceneChange::merge(const SceneChange& other) {
    if (other.empty()) return;
    const bool returns = ((aspects & ChangedAspect::Membership) == 0 || onlyLeftOrCameBack) && other.onlyLeftOrCameBack;
    if (other.entitiesNamed)
        add(other.kinds, other.aspects, other.entities);
    else
        add(other.kinds, other.aspects);
    // A change without Membership leaves the flag as it was.
    if ((other.aspects & ChangedAspect::Membership) != 0) onlyLeftOrCameBack = returns;
}
