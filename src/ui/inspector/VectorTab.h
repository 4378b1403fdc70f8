#pragma once

#include "scene/SceneMath.h"
#include "ui/inspector/EntityTab.h"

#include <cstdint>
#include <string_view>
#include <vector>

struct InspectorContext;

// The page of one vector: its position, direction and length, its type and the overrides
// of the structure's vector style, and its style copied, pasted or applied to others.
class VectorEntityTab final : public EntityTab {
public:
    explicit VectorEntityTab(const InspectorContext* context = nullptr);
    const InspectorContext* context;
};

// The vector types 0 to 5 by value, and the combo's order of them.
extern const char* const kVectorTypeNames[6];
extern const std::int32_t kVectorTypeOrder[6];

// Stores |length| along the unit direction (a direction too short to normalise stays).
void changeVectorLength(PropertyRow& row, Structure& s, std::uint32_t vector, float length);
void changeVectorDirection(PropertyRow& row, Structure& s, std::uint32_t vector, const Scene::Vec3d& direction);
void changeVectorType(PropertyRow& row, Structure& s, std::uint32_t vector, std::int32_t type);

enum class VectorApplyTarget : std::uint8_t { All, SameType, Selected };
// "Same type": other vectors whose parent atom has the inspected parent's atomic number;
// vectors without a parent atom are never targets of it.
std::vector<std::uint32_t> vectorStyleTargets(VectorApplyTarget target, Structure& s, std::uint32_t vector);
bool applyVectorStyleTo(Structure& s, std::uint32_t vector, const std::vector<std::uint32_t>& targets);
bool pasteVectorStyleText(Structure& s, std::uint32_t vector, std::string_view text);
