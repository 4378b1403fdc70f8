#pragma once

#include "ui/dialogs/ImGuiLayerDialog.h"

#include <array>
#include <cstdint>
#include <memory>

class Structure;
class StructureList;

// "Center of Rotation": the point the active view of the current structure turns about,
// the atoms' centre of gravity or a point in Cartesian or fractional coordinates; the
// camera may move to look at it. OK writes the camera itself and records one camera
// snapshot. Bound to the structure current when it opened; closes when that one goes.
class ImGuiLayerCenterOfRotation : public ImGuiLayerDialog {
public:
    static constexpr const char* kTitle = "Center of Rotation";
    static constexpr const char* kIdSuffix = "###CenterOfRotation";
    static constexpr const char* kNeedsCellTooltip = "Only available for periodic structures (unit cell required).";
    enum Method : std::int32_t { CenterOfGravity = 0, Cartesian = 1, Fractional = 2 };

    // structures null: the application context's list.
    explicit ImGuiLayerCenterOfRotation(LayerStack* stack, StructureList* structures = nullptr);
    ~ImGuiLayerCenterOfRotation() override;

    // The radio buttons' conversions, as a click runs them.
    void choose(std::int32_t method);
    void accept();

    std::weak_ptr<Structure> structure;
    std::array<float, 3> coordinates{0.0f, 0.0f, 0.0f};
    std::int32_t positioningMethod = CenterOfGravity;
    bool snapView = true;

private:
    void readCamera();
    void drawContent();
    void drawMethodColumn(Structure& alive, bool periodic);
    void drawCoordinatesColumn();

    StructureList* structures_;
};
