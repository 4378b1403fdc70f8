#pragma once

#include "scene/SceneMath.h"
#include "ui/inspector/EntityTab.h"

#include <cstdint>
#include <string_view>
#include <vector>

struct InspectorContext;

// The page of one line: its length, direction and centre, its colour, width and dashes,
// and its style copied, pasted or applied to other lines.
class LineEntityTab final : public EntityTab {
public:
    explicit LineEntityTab(const InspectorContext* context = nullptr);
    const InspectorContext* context;
};

// Clamped to [0.01, 1000], about the same centre.
void changeLineLength(PropertyRow& row, Structure& s, std::uint32_t line, double length);
void changeLineDirection(PropertyRow& row, Structure& s, std::uint32_t line, const Scene::Vec3d& direction);
void changeLineCenter(PropertyRow& row, Structure& s, std::uint32_t line, const Scene::Vec3d& centre);
// Clamped to [0.01, 10].
void changeLineWidth(PropertyRow& row, Structure& s, std::uint32_t line, float width);
// Clamped to [1, 255].
void changeLineFragments(PropertyRow& row, Structure& s, std::uint32_t line, int fragments);

std::vector<std::uint32_t> lineStyleTargets(bool selectedOnly, Structure& s, std::uint32_t line);
bool applyLineStyleTo(Structure& s, std::uint32_t line, const std::vector<std::uint32_t>& targets);
bool pasteLineStyleText(Structure& s, std::uint32_t line, std::string_view text);
