#pragma once

#include <cstdint>

#include "ecs/Registry.h"
#include "scene/components/Tags.h"
#include "scene/renderdata/InstanceRecord.h"

// The flag storages looked up once per build, for the lists that run to millions of
// records. Raw: the caller holds registryMutex shared.
struct InstanceFlagPools {
    explicit InstanceFlagPools(const ecs::Registry& r)
        : visible(r.find<Scene::VisibleComponent>()), selected(r.find<Scene::SelectedComponent>()),
          lighting(r.find<Scene::EnableLightingComponent>()) {}

    std::uint16_t flags(ecs::Entity e) const {
        std::uint16_t f = 0;
        if (visible != nullptr && visible->contains(e)) f |= InstanceVisible;
        if (selected != nullptr && selected->contains(e)) f |= InstanceSelected;
        if (lighting != nullptr && lighting->contains(e)) f |= InstanceLighting;
        return f;
    }

    const ecs::SparseSet* visible;
    const ecs::SparseSet* selected;
    const ecs::SparseSet* lighting;
};
