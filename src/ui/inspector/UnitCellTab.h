#pragma once

#include "ui/inspector/EntityTab.h"

#include <array>
#include <cstdint>

// "Unit Cell Properties": the read-only report of the inspected structure's cell, its
// space group, its matrix with a copy menu and a d-spacing calculator. Bound to no entity;
// its rows read the structure's cell and metadata every frame. Only the tab's own state,
// shared by all structures and never saved, changes here.
class UCPanelEntityTab final : public EntityTab {
public:
    UCPanelEntityTab();

    std::array<std::int32_t, 3> millerIndices{1, 0, 0};
    bool showInverseMatrix = false;
};
