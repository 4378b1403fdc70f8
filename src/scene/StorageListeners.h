#pragma once

#include "ecs/Registry.h"

namespace Scene {

// Whether any of the storages of these types has listeners, which would hear calls made
// storage by storage (or side by side on several cores) in another order than one entity
// after another. Makes each storage it asks about that does not exist yet, so that writers
// running side by side afterwards find theirs made.
template <class... T>
[[nodiscard]] bool anyStorageListened(ecs::Registry& registry) {
    const auto listened = [&]<class C>() {
        ecs::Storage<C>& storage = registry.storage<C>();
        return !storage.onConstruct().empty() || !storage.onUpdate().empty() || !storage.onDestroy().empty();
    };
    return (listened.template operator()<T>() || ...);
}

}  // namespace Scene
