#pragma once

#include "ui/viewport/ViewportTool.h"

#include <cstdint>
#include <vector>

// Drags the object under the mouse, or the whole selection when the grabbed object is
// part of it, in the plane of the screen; atoms of a crystal move within their site's
// symmetry. A drag that changed the document is one whole-scene undo step.
class MoveObjectsTool final : public DragTool {
public:
    explicit MoveObjectsTool(ToolSlot* slot) : DragTool(ToolId::MoveObjects, slot) {}
    std::uint32_t grabbed() const { return grabbed_; }
    bool moved() const { return moved_; }

protected:
    void pressed(Structure& structure) override;
    bool mayStartDrag() override;
    void applyDrag(std::int32_t x0, std::int32_t y0, std::int32_t x, std::int32_t y) override;
    // One whole-scene undo step when the drag moved something.
    void finishDrag() override;
    void reset() override;

private:
    // One entity by the pixel delta (last minus current position); update ends the step
    // with a structure update. False for kinds that cannot move and for atoms that did not.
    bool moveEntity(Structure& structure, std::uint32_t entity, std::int32_t dx, std::int32_t dy, bool update);
    void moveSelection(Structure& structure, const std::vector<std::uint32_t>& selected, std::int32_t dx,
                       std::int32_t dy);
    void showRefusal(const char* text) const;

    std::uint32_t grabbed_ = 0xFFFFFFFFu;
    bool moved_ = false;
};

// Atoms, labels, surfaces, vectors, boxes, polyhedra, reference axes and lines.
bool isMovableKind(Structure& structure, std::uint32_t entity);
// With no selection, isMovableKind; otherwise whether the entity is selected.
bool isMovableUnderSelection(Structure& structure, std::uint32_t entity);
