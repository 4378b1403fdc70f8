#pragma once

#include "scene/SceneMath.h"
#include "ui/inspector/EntityTab.h"

#include <cstdint>

// "Properties" of one symmetry operation of the structure's space group, addressed by its
// position in the cell's operation list: its text, type and (W | w) matrix with a copy
// menu, and a calculator applying it to a point. Reads the document only; the calculator's
// point and its wrap switch are the tab's own and kept across operations and structures.
class SymOpPanelEntityTab final : public EntityTab {
public:
    SymOpPanelEntityTab();

    // The operation selector over the cell's operations; nothing without a valid cell.
    // Its entries are rebuilt when their number differs from the operations'.
    void drawEntityList(Structure& structure);
    // The rebuild alone: one entry per operation, its text with "−" as the minus sign.
    void rebuildOperationEntries(Structure& structure);

    std::uint32_t selectedIndex = 0;
    Scene::Vec3d calculatorInput{0.0, 0.0, 0.0};
    bool wrapToUnitCell = false;
};
