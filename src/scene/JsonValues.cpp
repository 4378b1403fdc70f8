/*
 * Validates a whole JSON array before converting its leading pair.
 */
#include "scene/JsonValues.h"

#include <nlohmann/json.hpp>

bool readVec2FromJson(const nlohmann::json& value, Scene::Vec2f& out) {
    if (!value.is_array() || value.size() < 2) return false;
    // Elements past the second count too: [1, 2, 3] gives (1, 2), but [1, 2, null] fails.
    for (const nlohmann::json& element : value) {
        if (!element.is_number()) return false;
    }
    out = {value[0].get<float>(), value[1].get<float>()};
    return true;
}
