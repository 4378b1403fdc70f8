#include "scene/SceneChange.h"

void SceneChange::add(std::uint16_t kindMask, std::uint8_t aspectMask) {
    if (kindMask == 0 || aspectMask == 0) return;
    kinds |= kindMask;
    aspects |= aspectMask;
    entitiesNamed = false;
    entities = {};
}

void SceneChange::add(std::uint16_t kindMask, std::uint8_t aspectMask, std::span<const std::uint32_t> ids) {
    if (kindMask == 0 || aspectMask == 0 || ids.empty()) return;
    kinds |= kindMask;
    aspects |= aspectMask;
    if (!entitiesNamed) return;
    if (entities.size() + ids.size() > kFewEntities) {
        entitiesNamed = false;
        entities = {};
        return;
    }
    entities.insert(entities.end(), ids.begin(), ids.end());
}

void SceneChange::merge(const SceneChange& other) {
    if (other.empty()) return;
    if (other.entitiesNamed)
        add(other.kinds, other.aspects, other.entities);
    else
        add(other.kinds, other.aspects);
}
