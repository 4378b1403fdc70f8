#pragma once

#include <nlohmann/json_fwd.hpp>

#include "scene/SceneMath.h"

// The first two numbers of a JSON array (signed, unsigned or floating) as f32. Fails,
// leaving `out` untouched, for anything but an array of at least two elements that are
// all numbers.
bool readVec2FromJson(const nlohmann::json& value, Scene::Vec2f& out);
