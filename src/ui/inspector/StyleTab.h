#pragma once

#include "ui/inspector/EntityTab.h"

// "Styles": the display settings of the structure as a whole, kept in its scene context:
// the background, a scale factor per kind of object, the ambient-occlusion shading, the
// thermal ellipsoids and the defaults of polyhedra, boxes, surfaces and vectors that
// objects without a value of their own use. Bound to no entity.
class StylePanelEntityTab final : public EntityTab {
public:
    StylePanelEntityTab();
};
